// Tests of the native file writer: every variant read back through the real
// reader gives the same survey (and model), and the save variants write only
// what their data allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data/DataReader.h"
#include "app/core/ProjectSave.h"
#include "data/DataWriter.h"

namespace xbr {
namespace {

namespace fs = std::filesystem;

constexpr double kMiss = MissingValue;

// A fresh folder that is removed with everything in it at the end of a test.
class TempFolder {
 public:
  // Two random numbers in the folder name keep parallel or repeated runs from sharing a folder,
  // and create_directories also makes any missing parents.
  TempFolder() {
    std::random_device rd;
    path_ =
        fs::temp_directory_path() / ("xbr-writer-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  // The error_code overload of remove_all reports failure instead of throwing, so a folder that
  // cannot be removed never throws out of the destructor.
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Joins a file name onto the folder and returns it as a string, the form the writer and reader
  // calls take.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Binary mode keeps line ends exactly as written, so a comparison with "old" or with another read
// sees the bytes on disk.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// getline drops each newline, and a text ending in one yields no empty last line, which the line
// count in the layout test relies on.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A small survey: two profiles, a pole-pole measurement in a borehole, a
// pole-dipole one, a source whose receivers are not in file order, a weight
// that is not one digit (0.75), an extra node and topography.
std::string SurveyText(bool sres, bool eta) {
  // The header names sres or res and adds eta_a only when eta is asked for, so one row table
  // serves all four header variants.
  std::string header = std::string("prof c1x c2x p1x p2x c1z c2z p1z p2z ") +
                       (sres ? "sres" : "res") + (eta ? " eta_a" : "") + " weight\n";
  // Each row is split in two: the front holds profile, C1/C2/P1/P2 x and z, and resistance, with
  // "*" for an absent electrode; the back holds eta and weight.
  const std::vector<std::pair<std::string, std::string>> rows = {
      // geometry and resistance, then eta and weight
      {"1 0 * 10 * 2 * 5 * 12.5", "1.5 0.75"},        {"1 0 30 10 20 2 2 5 5 3.25", "2 1"},
      {"1 0 30 10 20 2 2 4 4 6.5", "2.5 0.5"},        {"2 0 30 10 20 4 4 6.5 6.5 0.125", "0.5 0.3"},
      {"2 1.25 * 10 20 0 * 7.75 7.75 47.125", "3 1"},
  };
  std::string text = header;
  // The back part is read word by word so its eta value can be left out when eta is false, while
  // the weight always ends the row.
  for (const auto& [front, back] : rows) {
    std::istringstream tail(back);
    std::string etaValue, weight;
    tail >> etaValue >> weight;
    text += front + " " + (eta ? etaValue + " " : "") + weight + "\n";
  }
  // This line gives the survey one extra node, which the round trips compare through ExtraNodes.
  text += "*** 40 0\n";
  // The "topo" keyword and two x z points make the topography that both the survey and the model
  // grid use.
  text += "topo\n-5 1.5\n45 0.5\n";
  return text;
}

// A non-negative reader code counts as success, and PrepareDataset runs before any test looks at
// the sources, as it does again on every read-back.
SurveyDataset ReadPrepared(const std::string& text) {
  SurveyDataset ds;
  std::istringstream in(text);
  const ReadResult r = ReadNativeData(in, ds, {});
  EXPECT_GE(r.code, 0) << r.Describe();
  ds.PrepareDataset({}, 1);
  return ds;
}

// Gives every measurement calculated values that differ from the observed.
void FakeCalculation(SurveyDataset& ds) {
  // Calculated resistance is twice the observed and calculated eta is observed plus one, so a file
  // written from calculated data can never pass as observed; without eta there is no calculated
  // eta.
  for (source& s : ds.Sources)
    for (int r = 0; r < s.ReceiverCount(); ++r) {
      s.resCalc[r] = s.res[r] * 2;
      s.etaaCalc[r] = ds.HasEta ? s.etaa[r] + 1 : kMiss;
    }
  // The save variants that need calculated data check this flag, so without it they would refuse
  // to write.
  ds.HasCalculated = true;
}

// The survey read back must be the written one, measurement by measurement.
void ExpectSameSurvey(const SurveyDataset& written, const SurveyDataset& read, bool observed) {
  EXPECT_EQ(read.HasEta, written.HasEta);
  EXPECT_EQ(read.SresHeader, written.SresHeader);
  ASSERT_EQ(read.Sources.size(), written.Sources.size());
  for (std::size_t i = 0; i < written.Sources.size(); ++i) {
    const source& a = written.Sources[i];
    const source& b = read.Sources[i];
    SCOPED_TRACE("source " + std::to_string(i));
    EXPECT_EQ(b.c1x, a.c1x);
    EXPECT_EQ(b.c1z, a.c1z);
    EXPECT_EQ(b.c2x, a.c2x);
    EXPECT_EQ(b.c2z, a.c2z);
    ASSERT_EQ(b.ReceiverCount(), a.ReceiverCount());
    for (int r = 0; r < a.ReceiverCount(); ++r) {
      SCOPED_TRACE("receiver " + std::to_string(r));
      EXPECT_EQ(b.p1xz[r], a.p1xz[r]);
      EXPECT_EQ(b.p2xz[r], a.p2xz[r]);
      EXPECT_EQ(b.profile[r], a.profile[r]);
      // The observed flag selects which column the file should hold: in an observed save,
      // read-back res must equal res, otherwise resCalc.
      EXPECT_DOUBLE_EQ(b.res[r], observed ? a.res[r] : a.resCalc[r]);
      if (written.HasEta) EXPECT_DOUBLE_EQ(b.etaa[r], observed ? a.etaa[r] : a.etaaCalc[r]);
      // Weights keep one significant digit.
      EXPECT_DOUBLE_EQ(b.weight[r], a.weight[r] == 0.75 ? 0.8 : a.weight[r]);
    }
  }
  ASSERT_EQ(read.ExtraNodes.size(), written.ExtraNodes.size());
  for (std::size_t i = 0; i < written.ExtraNodes.size(); ++i)
    EXPECT_EQ(read.ExtraNodes[i], written.ExtraNodes[i]);
  ASSERT_EQ(read.Topography.size(), written.Topography.size());
  for (std::size_t i = 0; i < written.Topography.size(); ++i)
    EXPECT_EQ(read.Topography[i], written.Topography[i]);
}

// A model over the survey: values, limits and, with polarizability data, the
// second parameter, all with few enough digits to survive the text.
TTModelSection2d ModelFor(const SurveyDataset& ds) {
  // Six x nodes and four z nodes, plus the topography, make the grid; 20 becomes the start value
  // that the round trip reads back.
  TTModelSection2d section;
  section.HasSecond = ds.HasEta;
  section.SecondStart = 2;
  const arofdoubleM x{-5, 0, 10, 20, 30, 45};
  const arofdoubleM z{0, 2.5, 5, 8};
  EXPECT_TRUE(section.Initialise(x, z, ds.Topography, 20));
  for (int i = 0; i <= section.LastCol; ++i)
    for (int j = 0; j <= section.LastRow; ++j) {
      // Values step by 10 across columns and 0.25 down rows, for example cell (1,2) = 5 + 10 + 0.5
      // = 15.5, so every value has few digits and EXPECT_DOUBLE_EQ holds after the text round
      // trip.
      section.SetCellValue(i, j, 5 + 10 * i + 0.25 * j);
      if (section.HasSecond) section.SecondValues[i][j] = 0.5 + i;
    }
  // Only these cells get non-default limits, so a limit written to the wrong cell shows up as a
  // mismatch.
  section.Limits[1][2] = ComplexM{1, 100};
  section.Limits[4][0] = ComplexM{0.002, 2500};
  if (section.HasSecond) section.SecondLimits[0][0] = ComplexM{0.25, 4};
  section.TopoCoefficient = 0.5;
  EXPECT_TRUE(section.Scale.SetColourRange(2, 200));
  return section;
}

// Asserting the sizes first stops the inner loop from indexing past a shorter row.
void ExpectSameMatrix(const ararofdoubleM& a, const ararofdoubleM& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].size(), b[i].size());
    for (std::size_t j = 0; j < a[i].size(); ++j)
      EXPECT_DOUBLE_EQ(a[i][j], b[i][j]) << i << "," << j;
  }
}

// Complex limits are compared exactly with EXPECT_EQ, so both of their parts must survive the text
// unchanged.
void ExpectSameMatrix(const ararofcomplexM& a, const ararofcomplexM& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].size(), b[i].size());
    for (std::size_t j = 0; j < a[i].size(); ++j) EXPECT_EQ(a[i][j], b[i][j]) << i << "," << j;
  }
}

void ExpectSameLines(const arofdoubleM& a, const arofdoubleM& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_DOUBLE_EQ(a[i], b[i]) << i;
}

// ------------------------------------------------------------------ round trips

TEST(DataWriter, EveryNativeVariantReadsBackAsTheSameSurvey) {
  // The observed variants are 1 and 3, and the model variants are 1 and 4, as worked out below.
  struct Case {
    const char* name;
    int filterIndex;
    bool sres;
    bool eta;
  };
  const std::vector<Case> cases = {
      {"project with sres and eta", 1, true, true},
      {"project, resistivity only", 1, false, false},
      {"calculated data with eta", 2, false, true},
      {"observed data", 3, false, false},
      {"observed data with sres", 3, true, false},
      {"model with calculated data and eta", 4, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    SurveyDataset ds = ReadPrepared(SurveyText(c.sres, c.eta));
    FakeCalculation(ds);
    const TTModelSection2d section = ModelFor(ds);
    std::vector<std::string> configurations;
    // Records each requested configuration path and reports success instead of writing, so the
    // test can check which variants ask for one.
    const ConfigurationWriter writeConfiguration = [&](const std::string& path, std::string*) {
      configurations.push_back(path);
      return true;
    };

    // The name is given as survey.txt, but the written path must end in .xbr, so the writer sets
    // the extension itself.
    const NativeSaveResult saved =
        SaveNativeVariant(c.filterIndex, folder / "survey.txt", ds, &section, writeConfiguration);
    ASSERT_TRUE(saved.dataWritten) << saved.reason;
    EXPECT_EQ(saved.dataPath, folder / "survey.xbr");
    const bool observed = c.filterIndex == 1 || c.filterIndex == 3;
    const bool withModel = c.filterIndex == 1 || c.filterIndex == 4;
    EXPECT_EQ(configurations, withModel ? std::vector<std::string>{folder / "survey.cfg"}
                                        : std::vector<std::string>{});
    EXPECT_EQ(saved.configurationWritten, withModel);

    SurveyDataset back;
    const ReadResult r = ReadNativeFile(saved.dataPath, back, {});
    // The reader returns 1 for a file that carries a model and 0 for data alone, and any warning
    // counts as a failed round trip.
    ASSERT_EQ(r.code, withModel ? 1 : 0) << r.Describe();
    EXPECT_TRUE(r.warnings.empty());
    back.PrepareDataset({}, 1);
    ExpectSameSurvey(ds, back, observed);
    if (!withModel) continue;

    ExpectSameLines(back.ModelX, section.XNodes);
    ExpectSameLines(back.ModelZ, section.ZNodes);
    ExpectSameMatrix(back.ModelValues[0], section.Layers[0]);
    ExpectSameMatrix(back.ModelLimits[0], section.Limits);
    EXPECT_EQ(back.StartValue[0], 20);
    EXPECT_EQ(back.ColourRange[0], (ComplexM{2, 200}));
    EXPECT_EQ(back.TopoCoefficient, 0.5);
    // The section holds only values and limits for the second parameter, so its start value and
    // colour range are compared with the dataset's own.
    if (c.eta) {
      ExpectSameMatrix(back.ModelValues[1], section.SecondValues);
      ExpectSameMatrix(back.ModelLimits[1], section.SecondLimits);
      EXPECT_EQ(back.StartValue[1], ds.StartValue[1]);
      EXPECT_EQ(back.ColourRange[1], ds.ColourRange[1]);
    }
  }
}

TEST(DataWriter, LinesAreLaidOutAsTheReaderExpects) {
  SurveyDataset ds = ReadPrepared(SurveyText(true, true));
  std::string text;
  // The second argument chooses observed data and the third whether a model is written, as the
  // later read-back with code 1 shows.
  ASSERT_TRUE(NativeFileText(ds, true, false, text));
  const std::vector<std::string> lines = Lines(text);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "prof  C1x  C2x P1x  P2x C1z  C2z  P1z  P2z  sres  eta_a  weight");
  const auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  // The pole-pole measurement: "*" for the absent C2 and P2, the weight 0.75
  // to one digit and no blank after it.
  EXPECT_TRUE(has("1 0.000 * 10.000 * 2.000 * 5.000 * 12.5 1.5 0.8")) << text;
  EXPECT_TRUE(has("*** " + FormatDefaultReal(40) + " " + FormatDefaultReal(0))) << text;
  EXPECT_TRUE(has("topo"));
  EXPECT_TRUE(has("-5.00 1.50")) << text;
  // One header, five measurements, one extra node line, the topo keyword and two topography
  // points.
  EXPECT_EQ(lines.size(), 1u + 5u + 1u + 1u + 2u);

  // With both flags cleared, the header must fall back to res and drop eta_a, which shows the
  // header follows these flags.
  ds.HasEta = false;
  ds.SresHeader = false;
  ASSERT_TRUE(NativeFileText(ds, true, false, text));
  EXPECT_EQ(Lines(text)[0], "prof  C1x  C2x P1x  P2x C1z  C2z  P1z  P2z  res  weight");
}

TEST(DataWriter, PolarizabilityModeWritesTheResistivityFamilyAndKeepsTheMode) {
  SurveyDataset ds = ReadPrepared(SurveyText(false, true));
  FakeCalculation(ds);
  std::string observed0, calculated0, observed1, calculated1;
  ASSERT_TRUE(NativeFileText(ds, true, false, observed0));
  ASSERT_TRUE(NativeFileText(ds, false, false, calculated0));
  // The mode is switched before roa is captured, so the last check shows that writing leaves the
  // shown values and the mode as they are, while the texts equal those written in mode 0.
  ds.SetParameterMode(1);
  const double shownRoa = ds.Sources[0].roa[0];
  ASSERT_TRUE(NativeFileText(ds, true, false, observed1));
  ASSERT_TRUE(NativeFileText(ds, false, false, calculated1));
  EXPECT_EQ(observed1, observed0);
  EXPECT_EQ(calculated1, calculated0);
  EXPECT_NE(observed0, calculated0);
  EXPECT_EQ(ds.ParameterMode, 1);
  EXPECT_EQ(ds.Sources[0].roa[0], shownRoa);
}

TEST(DataWriter, CopyModelToDatasetTakesTheDisplayedFamilyFromLayerZero) {
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    SurveyDataset ds = ReadPrepared(SurveyText(false, true));
    ds.SetParameterMode(mode);
    TTModelSection2d section = ModelFor(ds);
    // The half-space value becomes the start value of the shown family, hence 3 instead of the 20
    // from ModelFor.
    section.SetHalfSpace(3);
    ASSERT_TRUE(CopyModelToDataset(section, ds));
    const std::size_t shown = static_cast<std::size_t>(mode);
    ExpectSameMatrix(ds.ModelValues[shown], section.Layers[0]);
    ExpectSameMatrix(ds.ModelValues[1 - shown], section.SecondValues);
    ExpectSameMatrix(ds.ModelLimits[shown], section.Limits);
    ExpectSameMatrix(ds.ModelLimits[1 - shown], section.SecondLimits);
    EXPECT_EQ(ds.StartValue[shown], 3);
    EXPECT_EQ(ds.ColourRange[shown], (ComplexM{2, 200}));
    // The copy is independent of the section.
    section.SetCellValue(0, 0, 777);
    EXPECT_NE(ds.ModelValues[shown][0][0], 777);
  }

  // Polarizability data but no second parameter in the section: the other
  // family is filled with its start value so that the model stays complete.
  SurveyDataset ds = ReadPrepared(SurveyText(false, true));
  // The section comes from a survey without eta, so it has no second parameter; ModelValues[1]
  // must then be a full grid filled with this start value, for example cell [2][1] = 4.
  ds.StartValue[1] = 4;
  SurveyDataset plain = ReadPrepared(SurveyText(false, false));
  const TTModelSection2d section = ModelFor(plain);
  ASSERT_TRUE(CopyModelToDataset(section, ds));
  ASSERT_EQ(ds.ModelValues[1].Length(), section.LastCol + 1);
  EXPECT_EQ(ds.ModelValues[1][2][1], 4);
  std::string text;
  ASSERT_TRUE(NativeFileText(ds, true, true, text));
  SurveyDataset back;
  std::istringstream in(text);
  // Because the filled family is complete, the dataset written with its model reads back with code
  // 1.
  EXPECT_EQ(ReadNativeData(in, back, {}).code, 1);

  // An empty section is refused.
  EXPECT_FALSE(CopyModelToDataset(TTModelSection2d{}, ds));
}

TEST(DataWriter, SaveVariantsWithoutTheirDataWriteNothing) {
  struct Case {
    const char* name;
    int filterIndex;
    bool observed;
    bool calculated;
    bool section;
  };
  const std::vector<Case> cases = {
      {"project without observed data", 1, false, true, true},
      {"observed data in modelling mode", 3, false, true, true},
      {"calculated data before a calculation", 2, true, false, true},
      {"model with calculated before a calculation", 4, true, false, true},
      {"project without a model", 1, true, true, false},
      {"not a native variant", 8, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    SurveyDataset ds = ReadPrepared(SurveyText(false, false));
    if (c.calculated) FakeCalculation(ds);
    // HasObserved is set after reading, so one survey can stand in for both modelling mode and a
    // loaded data file.
    ds.HasObserved = c.observed;
    const TTModelSection2d section = ModelFor(ds);
    bool configured = false;
    const NativeSaveResult saved =
        SaveNativeVariant(c.filterIndex, folder / "survey.xbr", ds, c.section ? &section : nullptr,
                          [&](const std::string&, std::string*) { return configured = true; });
    EXPECT_FALSE(saved.dataWritten);
    EXPECT_FALSE(configured);
    EXPECT_FALSE(saved.reason.empty());
    EXPECT_FALSE(fs::exists(folder / "survey.xbr"));
  }
}

TEST(DataWriter, ModelThatDoesNotMatchItsGridIsRefusedAndTheOldFileKept) {
  TempFolder folder;
  const std::string path = folder / "survey.xbr";
  { std::ofstream(path) << "old"; }
  SurveyDataset ds = ReadPrepared(SurveyText(false, false));
  // Three nodes on each axis mean a 2 by 2 model, but the second column holds only one value, so
  // the matrix does not fit the grid.
  ds.ModelX = arofdoubleM{0, 1, 2};
  ds.ModelZ = arofdoubleM{0, 1, 2};
  ds.ModelValues[0] = ararofdoubleM{arofdoubleM{1, 2}, arofdoubleM{1}};
  ds.ModelLimits[0] = ararofcomplexM{arofcomplexM(2), arofcomplexM(2)};
  std::string reason;
  // The last two flags ask for observed data and the model; the mismatch is found before the old
  // file is touched.
  EXPECT_FALSE(WriteDataFile(path, ds, true, true, &reason));
  EXPECT_NE(reason.find("does not match"), std::string::npos) << reason;
  EXPECT_EQ(Slurp(path), "old");
  // Without the model the same dataset is written.
  EXPECT_TRUE(WriteDataFile(path, ds, true, false, &reason)) << reason;
  // Written without the model, the same dataset replaces the old content.
  EXPECT_NE(Slurp(path), "old");
}

}  // namespace
}  // namespace xbr
