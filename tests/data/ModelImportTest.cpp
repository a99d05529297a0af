// Tests of the import readers: curves from ".dat" files and models from native
// project files and the four related model formats, including a seeded
// random-mutation run over every model reader.
#include "data/ModelImport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/Section2D.h"

namespace xbr {
namespace {

using Grid = std::vector<std::vector<double>>;
using Flags = std::vector<std::vector<bool>>;
using Pairs = std::vector<std::pair<double, double>>;

// Builds the path under the XBR_SOURCE_DIR tree where the import fixtures live. Nothing here
// checks that the file exists.
std::string Fixture(const std::string& name) {
  return std::string(XBR_SOURCE_DIR) + "/tests/data/fixtures/import/" + name;
}

// Reads the file byte for byte through rdbuf. A file that cannot be opened yields an empty string,
// which the mutation test asserts against.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// These helpers copy the model's array types into standard containers, so EXPECT_EQ can compare
// and print them. PairVec puts re first and im second, for example a topography point (x, height).
std::vector<double> Vec(const arofdoubleM& a) { return {a.begin(), a.end()}; }
Grid Mat(const ararofdoubleM& a) {
  Grid out;
  for (const arofdoubleM& row : a) out.push_back(Vec(row));
  return out;
}
Flags BoolMat(const ararofboolM& a) {
  Flags out;
  for (const arofboolM& row : a) out.emplace_back(row.begin(), row.end());
  return out;
}
Pairs PairVec(const arofcomplexM& a) {
  Pairs out;
  for (const ComplexM& c : a) out.emplace_back(c.re, c.im);
  return out;
}

// Captions are markup strings: one letter in the symbol font, followed by a smaller "m" in arial.
// QuantityCaption must return them exactly.
const std::string kRho = "<font name=symbol>r<font name=arial size=-3>m";
const std::string kEta = "<font name=symbol>h<font name=arial size=-3>m";
const std::string kSigma = "<font name=symbol>s<font name=arial size=-3>m";
const std::string kChi = "<font name=symbol>c<font name=arial size=-3>m";

// Checks what every imported record must satisfy and that it fills a read-only
// model section the way the imported-model window does.
void ExpectConsistentAndShowable(const ImportedModel& m) {
  // Two grid lines in each direction give at least one column and one cell: columns are x lines
  // minus one and cells are z lines minus one. For example, x lines {0, 5, 10} give 2 columns.
  ASSERT_GE(m.XNodes.size(), 2u);
  ASSERT_GE(m.ZNodes.size(), 2u);
  const std::size_t columns = m.XNodes.size() - 1, cells = m.ZNodes.size() - 1;
  // A grid is indexed by column, then by cell: the outer size must equal columns and each row must
  // equal cells.
  auto sized = [&](const auto& grid) {
    if (grid.size() != columns) return false;
    for (const auto& row : grid)
      if (row.size() != cells) return false;
    return true;
  };
  ASSERT_TRUE(sized(m.Fixed));
  ASSERT_TRUE(sized(m.First.Values));
  ASSERT_TRUE(sized(m.First.Limits));
  if (m.Second) {
    ASSERT_TRUE(sized(m.Second->Values));
    ASSERT_TRUE(sized(m.Second->Limits));
  }
  // Topography x (re) must never decrease; equal neighbours are allowed.
  for (std::size_t k = 1; k < m.Topography.size(); ++k)
    ASSERT_LE(m.Topography[k - 1].re, m.Topography[k].re);

  // Each parameter that is present gets its own section. Initialise and LoadValues must accept the
  // grid and values unchanged, and LastCol/LastRow must end up one below the column and cell
  // counts.
  for (const ImportedParameter* p : {&m.First, m.Second ? &*m.Second : nullptr}) {
    if (p == nullptr) continue;
    TTModelSection2d section;
    section.TopoCoefficient = m.TopoCoefficient;
    ASSERT_TRUE(section.Initialise(m.XNodes, m.ZNodes, m.Topography, p->StartValue));
    ASSERT_TRUE(section.LoadValues(p->Values));
    section.Fixed = m.Fixed;
    section.ReadOnly = true;
    ASSERT_EQ(section.LastCol + 1, static_cast<int>(columns));
    ASSERT_EQ(section.LastRow + 1, static_cast<int>(cells));
  }
}

// ------------------------------------------------------------------ every model kind

struct ExpectedParameter {
  ImportedQuantity quantity;
  std::string caption;
  int scaleMode;
  double start, min, max;
  Grid values;
};

// A fixture file together with its whole expected record. second is nullopt when the file carries
// only one parameter.
struct ModelCase {
  std::string file;
  ImportFileKind kind;
  std::vector<double> x, z;
  Pairs topography;
  double coefficient;
  ExpectedParameter first;
  Flags fixed;
  std::optional<ExpectedParameter> second;
};

// Scalars use EXPECT_DOUBLE_EQ, which tolerates rounding from the text conversion. Grids are
// compared exactly.
void ExpectParameter(const ImportedParameter& p, const ExpectedParameter& e) {
  EXPECT_EQ(p.Quantity, e.quantity);
  EXPECT_EQ(p.Caption, e.caption);
  EXPECT_EQ(p.ScaleMode, e.scaleMode);
  EXPECT_DOUBLE_EQ(p.StartValue, e.start);
  EXPECT_DOUBLE_EQ(p.ColourMin, e.min);
  EXPECT_DOUBLE_EQ(p.ColourMax, e.max);
  EXPECT_EQ(Mat(p.Values), e.values);
}

TEST(ModelImport, ReadsEveryModelKind) {
  // Native, W7r, H5t and E6n are covered once each, and Qfx twice: with both parameters and with
  // one.
  const std::vector<ModelCase> cases = {
      // A "Model" comment among the data lines is not the model mark; the
      // topography is put in ascending x.
      {"native_eta.xbr", ImportFileKind::Native, {0, 5, 10}, {0, 1, 2.5, 4},
       {{0, 0}, {10, 1.5}}, 0.5,
       {ImportedQuantity::Resistivity, kRho, 1, 100, 10, 1000, {{110, 120, 130}, {210, 220, 230}}},
       {{false, false, false}, {false, false, false}},
       ExpectedParameter{ImportedQuantity::Polarizability, kEta, 0, 2, 0, 5,
                         {{0.5, 1.5, 2.5}, {3.5, 4.5, 5.5}}}},
      // Two parameters; the skipped rows hold numbers of any count; flags last.
      {"gravmag.qfx", ImportFileKind::Qfx, {0, 10, 20}, {0, 5, 10}, {{0, 0}, {20, -1}}, 2,
       {ImportedQuantity::Density, kSigma, 0, 0, -0.5, 0.5, {{0.1, 0.2}, {0.3, 0.4}}},
       {{false, true}, {true, false}},
       ExpectedParameter{ImportedQuantity::Susceptibility, kChi, 0, 0, 0, 0.01,
                         {{0.001, 0.002}, {0.003, 0.004}}}},
      // "grav" only in the title line does not count; one parameter has no
      // flag rows (and here not even its skipped rows).
      {"mag_only.qfx", ImportFileKind::Qfx, {0, 1, 2}, {0, 1}, {}, 1,
       {ImportedQuantity::Susceptibility, kChi, 0, 0, 0, 0.05, {{0.01}, {0.02}}},
       {{false}, {false}}, std::nullopt},
      {"resistivity_eta.w7r", ImportFileKind::W7r, {0, 2, 4}, {0, 1, 3}, {{0, 2}, {4, 0}}, 1,
       {ImportedQuantity::Resistivity, kRho, 1, 50, 5, 500, {{10, 20}, {30, 40}}},
       {{false, true}, {true, true}},
       ExpectedParameter{ImportedQuantity::Polarizability, kEta, 0, 0.5, 0, 10, {{1, 2}, {3, 4}}}},
      // Kilometres: grid lines 0 and 0.5 become 0 and 500, topography too.
      {"kilometres.h5t", ImportFileKind::H5t, {0, 500}, {0, 10, 30}, {{0, 100}, {500, 0}}, 0,
       {ImportedQuantity::Resistivity, kRho, 1, 20, 2, 200, {{15, 25}}}, {{false, true}},
       std::nullopt},
      // Header order minimum, maximum, start; topography ends at "config".
      {"selfpotential.e6n", ImportFileKind::E6n, {0, 5, 10}, {0, 2}, {{0, 0}, {10, 1}}, 2,
       {ImportedQuantity::Resistivity, kRho, 1, 30, 1, 1000, {{40}, {50}}}, {{true}, {false}},
       std::nullopt},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Fixture(c.file);
    // The reader is chosen from the extension, so checking Kind also checks dispatch.
    const ModelImportResult r = ReadImportedModelFile(path);
    ASSERT_TRUE(r.ok()) << r.Describe();
    // An empty Message is part of success; refusals carry kNoModelMessage.
    ASSERT_TRUE(r.Message.empty());
    const ImportedModel& m = *r.Model;
    EXPECT_EQ(m.Kind, c.kind);
    // The title of an imported model is the path it was read from.
    EXPECT_EQ(m.Title, path);
    EXPECT_EQ(Vec(m.XNodes), c.x);
    EXPECT_EQ(Vec(m.ZNodes), c.z);
    EXPECT_EQ(PairVec(m.Topography), c.topography);
    EXPECT_DOUBLE_EQ(m.TopoCoefficient, c.coefficient);
    ExpectParameter(m.First, c.first);
    EXPECT_EQ(BoolMat(m.Fixed), c.fixed);
    ASSERT_EQ(m.Second.has_value(), c.second.has_value());
    if (c.second) ExpectParameter(*m.Second, *c.second);
    // Only native files store limits. Every other reader must leave each limit equal to a default
    // ComplexM.
    if (c.kind != ImportFileKind::Native) {
      for (const ImportedParameter* p : {&m.First, m.Second ? &*m.Second : nullptr})
        if (p != nullptr)
          for (const arofcomplexM& column : p->Limits)
            for (const ComplexM& l : column) EXPECT_EQ(l, ComplexM{});
    }
    ExpectConsistentAndShowable(m);
  }
}

// The rows after the native values are per-cell lower/upper limit pairs, where a zero pair means
// unset. They must not be read as fixed flags, which all stay false.
TEST(ModelImport, NativeBoundRowsAreLimitsNotFixedFlags) {
  const ModelImportResult r = ReadImportedModelFile(Fixture("native_eta.xbr"));
  ASSERT_TRUE(r.ok()) << r.Describe();
  // Three default pairs: a column of three cells with no limits.
  const Pairs unset{{0, 0}, {0, 0}, {0, 0}};
  // In the first parameter, column 0 limits only its middle cell (50 to 500), and column 1 limits
  // every cell to 1 to 10.
  EXPECT_EQ(PairVec(r.Model->First.Limits[0]), (Pairs{{0, 0}, {50, 500}, {0, 0}}));
  EXPECT_EQ(PairVec(r.Model->First.Limits[1]), (Pairs{{1, 10}, {1, 10}, {1, 10}}));
  EXPECT_EQ(PairVec(r.Model->Second->Limits[0]), unset);
  EXPECT_EQ(PairVec(r.Model->Second->Limits[1]), (Pairs{{0, 1}, {0, 2}, {0, 3}}));
  for (const arofboolM& column : r.Model->Fixed)
    for (bool f : column) EXPECT_FALSE(f);
}

// Which parameters a file carries is decided by words in it.
TEST(ModelImport, ParameterWordsDecideQuantities) {
  // A one-cell model with blocks for two parameters (values 5 and 6) and a single final flag. The
  // same body therefore serves both one- and two-parameter reads.
  const std::string qfxBody =
      "mdl\n0 1\n0 1\n0 1\n5\nskipped\n0 1\n6\nskipped\n1\n";
  // Also a one-cell model: value 5 and flag 1 for resistivity, then a second header and value 6
  // that are used only when a second parameter is detected.
  const std::string w7rBody = "model\n1 1 10\n0 1\n0 1\nunused\n5\n1\n2 0 10\n6\n";
  struct Case {
    const char* name;
    ImportFileKind kind;
    std::string text;
    ImportedQuantity first;
    bool second;
    std::size_t topography;
  };
  // "grav" makes Density first, and "mag" alone or no word gives Susceptibility. Both words, in
  // any case, give Density plus Susceptibility. Qfx ignores words on the title line, while w7r
  // reads "ETA" on its first line as a second parameter. After "TOPO", lines up to the model mark
  // give points: "0 1" and "2 3 4" count, and "note" is skipped.
  const std::vector<Case> cases = {
      {"grav only", ImportFileKind::Qfx, "title\ngravity\n" + qfxBody,
       ImportedQuantity::Density, false, 0},
      {"mag only", ImportFileKind::Qfx, "title\nmag\n" + qfxBody,
       ImportedQuantity::Susceptibility, false, 0},
      {"neither", ImportFileKind::Qfx, "title\n" + qfxBody, ImportedQuantity::Susceptibility,
       false, 0},
      {"both, any case", ImportFileKind::Qfx, "title\nGRAVITY and MAGNETICS\n" + qfxBody,
       ImportedQuantity::Density, true, 0},
      {"both only in the title line", ImportFileKind::Qfx, "grav mag\n" + qfxBody,
       ImportedQuantity::Susceptibility, false, 0},
      {"w7r resistivity only, no topography", ImportFileKind::W7r, "section\n" + w7rBody,
       ImportedQuantity::Resistivity, false, 0},
      {"w7r with ETA in the first line", ImportFileKind::W7r, "section with ETA\n" + w7rBody,
       ImportedQuantity::Resistivity, true, 0},
      {"w7r topography up to the model line", ImportFileKind::W7r,
       "section\nTOPO\n0 1\nnote\n2 3 4\n" + w7rBody, ImportedQuantity::Resistivity, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModelImportResult r = ReadImportedModelText(c.text, c.kind);
    ASSERT_TRUE(r.ok()) << r.Describe();
    EXPECT_EQ(r.Model->First.Quantity, c.first);
    EXPECT_EQ(r.Model->Second.has_value(), c.second);
    EXPECT_EQ(r.Model->Topography.size(), c.topography);
    if (c.second) {
      // With two parameters, the second takes 6 and the one flag is set, both from the last lines
      // of the body.
      EXPECT_EQ(Mat(r.Model->Second->Values), (Grid{{6}}));
      EXPECT_EQ(BoolMat(r.Model->Fixed), (Flags{{true}}));
    }
    ExpectConsistentAndShowable(*r.Model);
  }
}

// ------------------------------------------------------------------ refusals

TEST(ModelImport, DamagedModelsAreRefusedWithTheReason) {
  struct Case {
    const char* name;
    ImportFileKind kind;
    std::string text;
    int line;
    std::string reason;  // substring
  };
  // A native file starts with a line of column names and a data line; the "model" mark has to come
  // after such data lines.
  const std::string xbrHead = "c1x c1z p1x p1z res\n1 0 2 0 5\n";
  // Line is where the reader stopped, or 0 when the whole file is at fault, as with no mark. "*"
  // is an absent value and is not counted, so a row of "3 *" holds one of two values. H5t grid
  // lines are in kilometres, so 1e306 times 1000 is out of range. Three limit numbers cannot form
  // the 2 pairs two cells need.
  const std::vector<Case> cases = {
      {"no mark at all", ImportFileKind::W7r, "section\n0 1\n0 1\n", 0,
       "no line containing \"model\" or \"mdl\""},
      {"w7r needs \"model\", not \"mdl\"", ImportFileKind::W7r, "section\nmdl\n1 1 10\n", 0,
       "no line containing \"model\" after the first line"},
      {"native \"Model\" does not end the data", ImportFileKind::Native,
       xbrHead + "Model\n0 1\n0 1\n1 1 1\n5\n0 0\n", 0,
       "no line containing \"model\" after the data lines"},
      {"one x line", ImportFileKind::Qfx, "mdl\n5\n0 1\n", 2, "the grid has 1 x lines"},
      {"z lines not increasing", ImportFileKind::E6n, "mdl\n0 1\n0 2 2\n", 3,
       "the grid z lines do not increase at line 3"},
      {"short header", ImportFileKind::E6n, "mdl\n0 1\n0 1\n1 1000\n5\n", 4,
       "the resistivity header has 2 numbers"},
      {"absent value shortens a row", ImportFileKind::W7r,
       "t\nmodel\n1 1 10\n0 1 2\n0 1 2\nu\n1 2\n3 *\n0 0\n0 0\n", 8,
       "resistivity column 2 has 1 values (2 expected)"},
      {"flag row too long", ImportFileKind::H5t, "model\n1 1 10\n0 1\n0 1\nu\n5\n0 1\n", 7,
       "fixed-flag column 1 has 2 flags (1 expected)"},
      {"odd limits count", ImportFileKind::Native, xbrHead + "model\n0 1\n0 1 2\n1 1 10\n5 6\n1 2 3\n",
       8, "resistivity limits column 1 has 3 numbers (4 expected: 2 pairs)"},
      {"file ends before the flags", ImportFileKind::W7r,
       "t\nmodel\n1 1 10\n0 1 2\n0 1\nu\n5\n6\n", 9,
       "the file ends before fixed-flag column 1 of 2"},
      {"two qfx parameters need flags", ImportFileKind::Qfx,
       "t\ngrav mag\nmdl\n0 1\n0 1\n0 1\n5\ns\n0 1\n6\ns\n", 12,
       "the file ends before fixed-flag column 1 of 1"},
      {"kilometres overflow", ImportFileKind::H5t, "model\n1 1 10\n0 1e306\n", 3,
       "grid x line 2 is out of range"},
      {"overlong line", ImportFileKind::E6n, "mdl\n" + std::string(kMaxImportLineLength + 1, '1'), 2,
       "longer than"},
  };
  // Every refusal has the same status and fixed message; the detail lies only in Line and in
  // Reason, which is matched as a substring.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModelImportResult r = ReadImportedModelText(c.text, c.kind);
    EXPECT_EQ(r.Status, ImportStatus::NoData);
    EXPECT_EQ(r.Message, kNoModelMessage);
    EXPECT_FALSE(r.Model.has_value());
    EXPECT_EQ(r.Line, c.line);
    EXPECT_NE(r.Reason.find(c.reason), std::string::npos) << r.Reason;
  }
}

TEST(ModelImport, FilesAreDispatchedByExtension) {
  // The extension is matched without regard to case and only on the last path component. Both "/"
  // and "\\" end a component, so a dotted folder name does not count.
  const std::vector<std::pair<std::string, ImportFileKind>> kinds = {
      {"a/b/MODEL.XBR", ImportFileKind::Native}, {"x.Dat", ImportFileKind::Curve},
      {"s.qfx", ImportFileKind::Qfx},           {"s.W7r", ImportFileKind::W7r},
      {"s.h5t", ImportFileKind::H5t},           {"s.e6n", ImportFileKind::E6n},
      {"s.y3p", ImportFileKind::Y3p},           {"s.txt", ImportFileKind::Unknown},
      {"noext", ImportFileKind::Unknown},       {"dir.xbr/file", ImportFileKind::Unknown},
      {"C:\\dir.w7r\\file", ImportFileKind::Unknown}};
  for (const auto& [path, kind] : kinds) EXPECT_EQ(ImportKindOf(path), kind) << path;

  // Each refusal is of the right kind and says what happened.
  const ModelImportResult y3p = ReadImportedModelFile(Fixture("section.y3p"));
  // .y3p is recognised but has no model reader, so it is refused as Unsupported and the message
  // names the extension.
  EXPECT_EQ(y3p.Status, ImportStatus::Unsupported);
  EXPECT_NE(y3p.Message.find(".y3p"), std::string::npos);
  // A curve file is not a model. "model.txt" does not exist, yet it is Unsupported rather than
  // FileError, so the extension is judged before the file is opened.
  EXPECT_EQ(ReadImportedModelFile(Fixture("curve.dat")).Status, ImportStatus::Unsupported);
  EXPECT_EQ(ReadImportedModelFile("model.txt").Status, ImportStatus::Unsupported);

  const ModelImportResult missing = ReadImportedModelFile(Fixture("missing.w7r"));
  EXPECT_EQ(missing.Status, ImportStatus::FileError);
  EXPECT_FALSE(missing.Reason.empty());
  // A folder with a model extension passes dispatch but cannot be read as a file, so it is a
  // FileError rather than NoData.
  const std::string dir = ::testing::TempDir() + "/import_dir.w7r";
  std::filesystem::create_directories(dir);
  EXPECT_EQ(ReadImportedModelFile(dir).Status, ImportStatus::FileError);

  struct Damaged {
    const char* file;
    int line;
    const char* reason;
  };
  for (const Damaged& d : {Damaged{"short_row.w7r", 8, "resistivity column 2 has 1 values"},
                           Damaged{"truncated_limits.xbr", 11,
                                   "the file ends before resistivity limits column 2 of 2"},
                           Damaged{"no_model.e6n", 0, "no line containing"}}) {
    SCOPED_TRACE(d.file);
    // Damaged files on disk give the same kind of refusal as text input, and Describe includes the
    // fixed message.
    const ModelImportResult r = ReadImportedModelFile(Fixture(d.file));
    EXPECT_EQ(r.Status, ImportStatus::NoData);
    EXPECT_EQ(r.Message, kNoModelMessage);
    EXPECT_EQ(r.Line, d.line);
    EXPECT_NE(r.Reason.find(d.reason), std::string::npos) << r.Reason;
    EXPECT_NE(r.Describe().find(kNoModelMessage), std::string::npos);
  }
}

// ------------------------------------------------------------------ curves

TEST(CurveImport, KeepsLinesWithTwoNumbersInFileOrder) {
  const CurveImportResult r = ReadImportedCurveFile(Fixture("curve.dat"));
  ASSERT_TRUE(r.ok()) << r.Reason;
  // Title and comment lines (fewer than two numbers) are skipped; extra
  // numbers and words on a line are ignored; "," is a decimal separator.
  EXPECT_EQ(PairVec(r.Curve.ImportedPoints), (Pairs{{0.5, 12}, {1.5, 14.25}, {2.5, 13}}));
  // The label is the file name without its folders, while Title is always "Import".
  EXPECT_EQ(r.Curve.LastPointLabel, "curve.dat");
  EXPECT_EQ(r.Curve.Title, "Import");
}

TEST(CurveImport, FewerThanTwoPointsOrUnreadableFileImportsNothing) {
  // One point is too few, yet the point that was read is still returned with the NoData status.
  const CurveImportResult one = ReadImportedCurveText("x y\n1 2\n3\n", "one.dat");
  EXPECT_EQ(one.Status, ImportStatus::NoData);
  EXPECT_EQ(one.Curve.ImportedPoints.size(), 1u);
  EXPECT_EQ(ReadImportedCurveText("", "e.dat").Status, ImportStatus::NoData);

  // An overlong line refuses the whole curve: Line points at it (3) and the two points read before
  // it are discarded.
  const CurveImportResult longLine =
      ReadImportedCurveText("1 2\n3 4\n" + std::string(kMaxImportLineLength + 5, '5') + "\n", "l.dat");
  EXPECT_EQ(longLine.Status, ImportStatus::NoData);
  EXPECT_EQ(longLine.Line, 3);
  EXPECT_TRUE(longLine.Curve.ImportedPoints.empty());

  const CurveImportResult missing = ReadImportedCurveFile(Fixture("missing.dat"));
  EXPECT_EQ(missing.Status, ImportStatus::FileError);
  EXPECT_FALSE(missing.Reason.empty());
}

TEST(ModelImport, CaptionsAndScalesPerQuantity) {
  // Resistivity alone uses scale mode 1; the other three quantities use 0.
  EXPECT_EQ(QuantityCaption(ImportedQuantity::Resistivity), kRho);
  EXPECT_EQ(QuantityCaption(ImportedQuantity::Polarizability), kEta);
  EXPECT_EQ(QuantityCaption(ImportedQuantity::Density), kSigma);
  EXPECT_EQ(QuantityCaption(ImportedQuantity::Susceptibility), kChi);
  EXPECT_EQ(QuantityScaleMode(ImportedQuantity::Resistivity), 1);
  EXPECT_EQ(QuantityScaleMode(ImportedQuantity::Polarizability), 0);
  EXPECT_EQ(QuantityScaleMode(ImportedQuantity::Density), 0);
  EXPECT_EQ(QuantityScaleMode(ImportedQuantity::Susceptibility), 0);
}

// ------------------------------------------------------------------ random mutation

std::vector<std::string> Lines(const std::string& text) {
  // Each piece keeps its "\n", so JoinLines restores the exact text. A final line without "\n" is
  // kept as it is, and "\r" stays inside its line.
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    out.push_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l;
  return s;
}

// Reader marks and keywords, numbers at the edge of range or not numbers at all, separators and
// line ends, and NUL and 0xFF bytes.
const std::vector<std::string> kInsertions = {
    "0",    "7",   "-",     ".",   ",",    " ",      "\t",  "\n",     "\r",  "*",     "{",
    "model", "mdl", "Model", "topo", "eta", "eta_a", "grav", "mag", "config", "1e308", "nan",
    "-1e300", "0 0 0 0", "\n\n", std::string(1, '\0'), "\xff"};

// Applies one to three random edits. The text is split into lines again before each step because
// earlier steps change it.
std::string Mutate(std::string text, std::mt19937& rng, const std::vector<std::string>& seeds) {
  auto pick = [&](std::size_t n) {
    // Uniform draw from 0 to n-1. For n == 0 it returns 0 instead of forming an empty range.
    return std::uniform_int_distribution<std::size_t>(0, n == 0 ? 0 : n - 1)(rng);
  };
  const int steps = 1 + static_cast<int>(pick(3));
  for (int s = 0; s < steps; ++s) {
    std::vector<std::string> lines = Lines(text);
    switch (pick(7)) {
      case 0:  // flip a byte
        // XOR with a value from 1 to 255, so the chosen byte always changes.
        if (!text.empty()) text[pick(text.size())] ^= static_cast<char>(1 + pick(255));
        break;
      case 1:  // insert a token
        text.insert(pick(text.size() + 1), kInsertions[pick(kInsertions.size())]);
        break;
      case 2:  // delete a line
        if (!lines.empty()) {
          lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(pick(lines.size())));
          text = JoinLines(lines);
        }
        break;
      case 3:  // duplicate a line
        if (!lines.empty()) {
          const std::size_t i = pick(lines.size());
          lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), lines[i]);
          text = JoinLines(lines);
        }
        break;
      case 4:  // truncate
        // The new length ranges from 0 to the full size, so the text may also stay unchanged.
        text.resize(pick(text.size() + 1));
        break;
      case 5: {  // drop the last number of a line, or add one in front
        if (lines.empty()) break;
        std::string& l = lines[pick(lines.size())];
        std::string end;
        // The line ending is set aside so that cutting at the last space cannot remove it; it is
        // appended again below.
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) {
          end.insert(end.begin(), l.back());
          l.pop_back();
        }
        const std::size_t blank = l.rfind(' ');
        // Half the time the line is cut at its last space, otherwise "3 " is put in front. For
        // example, "0 1\n" becomes "0\n" or "3 0 1\n". A line with no space always gets the
        // prefix.
        if (pick(2) == 0 && blank != std::string::npos)
          l.resize(blank);
        else
          l.insert(0, "3 ");
        l += end;
        text = JoinLines(lines);
        break;
      }
      default: {  // splice in a line of another seed
        // The source seed may be the mutant's own, and the line may go at the very end.
        const std::vector<std::string> other = Lines(seeds[pick(seeds.size())]);
        if (other.empty()) break;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(pick(lines.size() + 1)),
                     other[pick(other.size())]);
        text = JoinLines(lines);
      }
    }
  }
  return text;
}

TEST(ModelImportFuzz, MutatedFilesNeverBreakTheReaders) {
  // The seven fixtures act as seeds, each with the kind that reads it. The curve file is also fed
  // to every model reader.
  const std::vector<std::pair<std::string, ImportFileKind>> files = {
      {"native_eta.xbr", ImportFileKind::Native},   {"gravmag.qfx", ImportFileKind::Qfx},
      {"mag_only.qfx", ImportFileKind::Qfx},         {"resistivity_eta.w7r", ImportFileKind::W7r},
      {"kilometres.h5t", ImportFileKind::H5t},       {"selfpotential.e6n", ImportFileKind::E6n},
      {"curve.dat", ImportFileKind::Curve}};
  std::vector<std::string> seeds;
  for (const auto& f : files) {
    seeds.push_back(Slurp(Fixture(f.first)));
    ASSERT_FALSE(seeds.back().empty()) << f.first;
  }
  const std::vector<ImportFileKind> readers = {ImportFileKind::Native, ImportFileKind::Qfx,
                                               ImportFileKind::W7r, ImportFileKind::H5t,
                                               ImportFileKind::E6n};

  // A fixed seed makes the run repeatable, and the trace prints the iteration and the input that
  // failed.
  std::mt19937 rng(0x1e9057);
  const int iterations = 20000;
  int imported = 0, refused = 0, importedOwnKind = 0;
  for (int i = 0; i < iterations; ++i) {
    // Seeds are used in turn, and each is mutated one to three times (1 + i % 3).
    const std::size_t s = static_cast<std::size_t>(i) % seeds.size();
    std::string text = seeds[s];
    for (int k = 0; k < 1 + i % 3; ++k) text = Mutate(text, rng, seeds);
    SCOPED_TRACE(::testing::Message() << "iteration " << i << ", input:\n" << text);

    for (const ImportFileKind kind : readers) {
      // Every mutant goes to all five model readers, not only its own, so each reader also meets
      // foreign formats.
      const ModelImportResult r = ReadImportedModelText(text, kind, "fuzz");
      // A model must exist exactly when the result is ok. A success must carry the requested kind
      // and pass the consistency checks; a refusal must be NoData with a reason.
      ASSERT_EQ(r.Model.has_value(), r.ok());
      if (r.ok()) {
        ++imported;
        if (kind == files[s].second) ++importedOwnKind;
        ASSERT_EQ(r.Model->Kind, kind);
        ExpectConsistentAndShowable(*r.Model);
      } else {
        ++refused;
        ASSERT_EQ(r.Status, ImportStatus::NoData);
        ASSERT_EQ(r.Message, kNoModelMessage);
        ASSERT_FALSE(r.Reason.empty());
      }
      // An ASSERT that fails inside the helper returns only from the helper, so this check ends
      // the test at the first fatal failure.
      if (::testing::Test::HasFatalFailure()) return;
    }
    const CurveImportResult c = ReadImportedCurveText(text, "fuzz.dat");
    // The curve reader succeeds exactly when it keeps two or more points.
    ASSERT_EQ(c.ok(), c.Curve.ImportedPoints.size() >= 2);
  }
  // The mutants must get past the marks: many are still read, many refused.
  EXPECT_GT(importedOwnKind, iterations / 20);
  // Own-kind successes must exceed 1000 (iterations / 20). Refusals must exceed 20000 out of
  // 100000 reader calls. imported above importedOwnKind shows that some reader accepted text
  // derived from another kind's seed.
  EXPECT_GT(refused, iterations);
  EXPECT_GT(imported, importedOwnKind);
}

}  // namespace
}  // namespace xbr
