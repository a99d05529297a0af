// Import readers: (x, y) curves from ".dat" files and model grids from native
// project files and the model files of four related modelling programs.
//
// A model file is taken in whole (it is small) and read in passes over the
// text: one for the section marks, one for the topography, one for the model
// rows. The model rows are read strictly: every row must hold exactly one
// number per cell of its grid column, or the file is refused with the reason.
// Nothing is sized by a count read from the file; per-cell arrays grow with the
// rows actually read.
#include "data/ModelImport.h"

#include "data/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

namespace xbr {

namespace {

// ------------------------------------------------------------------ text helpers

// Hands out the lines of a text one at a time, numbered from 1. A trailing
// "\r" is removed, so CR LF files read like LF ones. Copies are independent
// cursors over the same text, so a pass can start where another one stands.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}

  bool Next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = end + 1;
    ++number_;
    return true;
  }

  // Number of the line handed out last (0 before the first).
  int Number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int number_ = 0;
};

// Number of the first line longer than kMaxImportLineLength (a "\r" before the line
// end not counted); 0 when every line fits. No import file comes near that
// length, so such a line means the file is damaged or of another kind.
int FirstOverlongLine(std::string_view text) {
  LineCursor lines(text);
  std::string_view line;
  while (lines.Next(line))
    if (line.size() > kMaxImportLineLength) return lines.Number();
  return 0;
}

bool Has(std::string_view line, std::string_view word) {
  return line.find(word) != std::string_view::npos;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the line, in lower case, contains `word` (given in lower case).
bool HasLower(std::string_view line, std::string_view word) {
  if (word.size() > line.size()) return false;
  for (std::size_t i = 0; i + word.size() <= line.size(); ++i) {
    std::size_t k = 0;
    while (k < word.size() && LowerAscii(line[i + k]) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

std::string Count(std::size_t n) { return std::to_string(n); }

// ------------------------------------------------------------------ model rows

// A model file that cannot be imported: the line it concerns (0 for the whole
// file) and why. Thrown inside the readers and turned into a result at the top.
struct Refusal {
  int line;
  std::string reason;
};

std::string_view Need(LineCursor& c, const std::string& what) {
  std::string_view line;
  if (!c.Next(line)) throw Refusal{c.Number() + 1, "the file ends before " + what};
  return line;
}

// Skips up to n lines whose content is not used. A file may end among them;
// anything still needed after them then reports the missing line.
void Skip(LineCursor& c, std::size_t n) {
  std::string_view line;
  for (std::size_t i = 0; i < n; ++i)
    if (!c.Next(line)) return;
}

// Advances past the next line that satisfies `mark`; false at the end.
bool Seek(LineCursor& c, const std::function<bool(std::string_view)>& mark) {
  std::string_view line;
  while (c.Next(line))
    if (mark(line)) return true;
  return false;
}

// One row of grid lines, multiplied by `scale`: at least two, strictly increasing.
arofdoubleM GridLines(LineCursor& c, const std::string& axis, double scale) {
  const std::string_view line = Need(c, "the grid " + axis + " lines");
  arofdoubleM v = ParseReals(line);
  if (v.size() < 2)
    throw Refusal{c.Number(), "the grid has " + Count(v.size()) + " " + axis +
                                  " lines (at least 2 needed)"};
  for (std::size_t k = 0; k < v.size(); ++k) {
    v[k] *= scale;
    if (!std::isfinite(v[k]))
      throw Refusal{c.Number(), "grid " + axis + " line " + Count(k + 1) + " is out of range"};
    if (k > 0 && !(v[k] > v[k - 1]))
      throw Refusal{c.Number(), "the grid " + axis + " lines do not increase at line " +
                                    Count(k + 1)};
  }
  return v;
}

// A parameter header: at least `needed` numbers, named in `layout`.
arofdoubleM Header(LineCursor& c, const std::string& name, std::size_t needed,
                   const std::string& layout) {
  const std::string_view line = Need(c, "the " + name + " header");
  arofdoubleM h = ParseReals(line);
  if (h.size() < needed)
    throw Refusal{c.Number(), "the " + name + " header has " + Count(h.size()) + " numbers (" +
                                  layout + " expected)"};
  return h;
}

// The number after the required ones of a first header; 0 when absent.
double Coefficient(const arofdoubleM& header, std::size_t needed) {
  return header.size() > needed ? header[needed] : 0.0;
}

// One line of cell values per grid column, exactly one value per cell.
ararofdoubleM ValueRows(LineCursor& c, const std::string& name, std::size_t columns,
                        std::size_t cells) {
  ararofdoubleM out;
  for (std::size_t i = 0; i < columns; ++i) {
    const std::string row = name + " column " + Count(i + 1);
    const arofdoubleM v = ParseReals(Need(c, row + " of " + Count(columns)));
    if (v.size() != cells)
      throw Refusal{c.Number(), row + " has " + Count(v.size()) + " values (" + Count(cells) +
                                    " expected)"};
    out.push_back(v);
  }
  return out;
}

// One line of fixed flags per grid column, one flag per cell.
ararofboolM FlagRows(LineCursor& c, std::size_t columns, std::size_t cells) {
  ararofboolM out;
  for (std::size_t i = 0; i < columns; ++i) {
    const std::string row = "fixed-flag column " + Count(i + 1);
    const arofboolM v = ParseBools(Need(c, row + " of " + Count(columns)));
    if (v.size() != cells)
      throw Refusal{c.Number(), row + " has " + Count(v.size()) + " flags (" + Count(cells) +
                                    " expected)"};
    out.push_back(v);
  }
  return out;
}

// One line of (lower, upper) pairs per grid column, one pair per cell.
ararofcomplexM LimitRows(LineCursor& c, const std::string& name, std::size_t columns,
                         std::size_t cells) {
  ararofcomplexM out;
  for (std::size_t i = 0; i < columns; ++i) {
    const std::string row = name + " limits column " + Count(i + 1);
    const std::string_view line = Need(c, row + " of " + Count(columns));
    // Whole pairs only: an odd count would invent a bound.
    const std::size_t n = ParseReals(line).size();
    if (n != 2 * cells)
      throw Refusal{c.Number(), row + " has " + Count(n) + " numbers (" + Count(2 * cells) +
                                    " expected: " + Count(cells) + " pairs)"};
    out.push_back(ParseComplexes(line));
  }
  return out;
}

template <class T>
DynArray<DynArray<T>> Filled(std::size_t columns, std::size_t cells, const T& value) {
  DynArray<DynArray<T>> out;
  for (std::size_t i = 0; i < columns; ++i) out.push_back(DynArray<T>(cells, value));
  return out;
}

// ------------------------------------------------------------------ topography

using LinePredicate = std::function<bool(std::string_view)>;

bool LowerMark(std::string_view line, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (HasLower(line, w)) return true;
  return false;
}

// Topography block: after the first line satisfying `opens`, the (x, z) of
// every line with at least two numbers, up to a line satisfying `closes` or the
// end of the file. Without an opening line there is no topography.
arofcomplexM TopographyBlock(LineCursor c, const LinePredicate& opens,
                             const LinePredicate& closes) {
  arofcomplexM points;
  if (!Seek(c, opens)) return points;
  std::string_view line;
  while (c.Next(line)) {
    if (closes(line)) break;
    const arofdoubleM v = ParseReals(line);
    if (v.size() >= 2) points.push_back(ComplexM{v[0], v[1]});
  }
  return points;
}

// ------------------------------------------------------------------ file kinds

ImportedParameter Parameter(ImportedQuantity q) {
  ImportedParameter p;
  p.Quantity = q;
  p.Caption = QuantityCaption(q);
  p.ScaleMode = QuantityScaleMode(q);
  return p;
}

std::string NameOf(ImportedQuantity q) {
  switch (q) {
    case ImportedQuantity::Resistivity:
      return "resistivity";
    case ImportedQuantity::Polarizability:
      return "polarizability";
    case ImportedQuantity::Density:
      return "density";
    case ImportedQuantity::Susceptibility:
      return "susceptibility";
  }
  return "value";
}

// Potential-field model: density, susceptibility, or both; the words "grav"
// and "mag" anywhere after the title line say which. After the "mdl" line:
// grid, header (minimum, maximum, [coefficient]), values, skipped rows; with
// both parameters the susceptibility block follows and the fixed flags close
// the file. A single parameter carries no flags: every cell is free.
// The x and z grid lines of a model, multiplied by `scale`.
void ReadGrid(LineCursor& c, ImportedModel& m, double scale) {
  m.XNodes = GridLines(c, "x", scale);
  m.ZNodes = GridLines(c, "z", scale);
}

// A cursor after the first line containing `word` (any case); refused without one.
LineCursor AfterMark(std::string_view text, const std::string& word) {
  LineCursor c(text);
  if (!Seek(c, [&](std::string_view l) { return HasLower(l, word); }))
    throw Refusal{0, "no line containing \"" + word + "\""};
  return c;
}

ImportedModel ReadQfx(std::string_view text) {
  bool grav = false, mag = false;
  {
    LineCursor c(text);
    std::string_view line;
    c.Next(line);
    while (c.Next(line)) {
      grav = grav || HasLower(line, "grav");
      mag = mag || HasLower(line, "mag");
    }
  }
  ImportedModel m;
  // The block lies between two "topo" lines; it also ends at the model mark,
  // so a missing closing line never turns grid rows into topography.
  m.Topography = TopographyBlock(
      LineCursor(text), [](std::string_view l) { return HasLower(l, "topo"); },
      [](std::string_view l) { return LowerMark(l, {"topo", "mdl"}); });

  LineCursor c = AfterMark(text, "mdl");
  ReadGrid(c, m, 1.0);
  const std::size_t columns = m.Columns(), cells = m.Rows();

  m.First = Parameter(grav ? ImportedQuantity::Density : ImportedQuantity::Susceptibility);
  const std::string name = NameOf(m.First.Quantity);
  const arofdoubleM h = Header(c, name, 2, "minimum, maximum");
  m.First.ColourMin = h[0];
  m.First.ColourMax = h[1];
  m.TopoCoefficient = Coefficient(h, 2);
  m.First.Values = ValueRows(c, name, columns, cells);
  Skip(c, columns);

  if (grav && mag) {
    ImportedParameter second = Parameter(ImportedQuantity::Susceptibility);
    const arofdoubleM h2 = Header(c, "susceptibility", 2, "minimum, maximum");
    second.ColourMin = h2[0];
    second.ColourMax = h2[1];
    second.Values = ValueRows(c, "susceptibility", columns, cells);
    Skip(c, columns);
    m.Fixed = FlagRows(c, columns, cells);
    m.Second = std::move(second);
  }
  return m;
}

// First header of the resistivity kinds: start value, minimum, maximum, [coefficient].
void ReadStartHeader(LineCursor& c, ImportedParameter& p, double* coefficient) {
  const arofdoubleM h = Header(c, NameOf(p.Quantity), 3, "start value, minimum, maximum");
  p.StartValue = h[0];
  p.ColourMin = h[1];
  p.ColourMax = h[2];
  if (coefficient != nullptr) *coefficient = Coefficient(h, 3);
}

// Resistivity model, with polarizability when the first line names "eta".
// Topography between a "topo" line and the "model" line; after the "model"
// line: header, grid, one unused line, values, fixed flags, then the
// polarizability header and values.
ImportedModel ReadW7r(std::string_view text) {
  LineCursor c(text);
  std::string_view first;
  c.Next(first);
  const bool eta = HasLower(first, "eta");

  // The marks are looked for after the first line, which is the title.
  ImportedModel m;
  const auto isModel = [](std::string_view l) { return HasLower(l, "model"); };
  m.Topography =
      TopographyBlock(c, [](std::string_view l) { return HasLower(l, "topo"); }, isModel);
  if (!Seek(c, isModel)) throw Refusal{0, "no line containing \"model\" after the first line"};

  m.First = Parameter(ImportedQuantity::Resistivity);
  ReadStartHeader(c, m.First, &m.TopoCoefficient);
  ReadGrid(c, m, 1.0);
  const std::size_t columns = m.Columns(), cells = m.Rows();
  Skip(c, 1);
  m.First.Values = ValueRows(c, "resistivity", columns, cells);
  m.Fixed = FlagRows(c, columns, cells);

  if (eta) {
    ImportedParameter second = Parameter(ImportedQuantity::Polarizability);
    ReadStartHeader(c, second, nullptr);
    second.Values = ValueRows(c, "polarizability", columns, cells);
    m.Second = std::move(second);
  }
  return m;
}

// The model section of a native project file. Its end of the data part and its
// topography are found as the survey reader finds them, so an import sees the
// same model the survey reader would open: the data lines end at a line naming
// "model" or "topo" as written; topography then runs to a line naming "model"
// in any case. After the model line: grid, header (start value, minimum,
// maximum, [coefficient]), values, limits; with an "eta_a" column the
// polarizability header, values and limits follow.
//
// The rows after the values hold one (lower, upper) inversion bound pair per
// cell, not fixed flags: that is what the writer puts there, and reading the
// pairs as flags would mark every cell with a non-zero bound as fixed. They
// are imported as limits, and no cell of a native model is fixed.
ImportedModel ReadNative(std::string_view text) {
  LineCursor c(text);
  std::string_view line;
  c.Next(line);
  const bool eta = HasLower(line, "eta_a");

  ImportedModel m;
  bool topo = false, model = false;
  while (c.Next(line)) {
    if (Has(line, "model")) {
      model = true;
      break;
    }
    if (Has(line, "topo")) {
      topo = true;
      break;
    }
  }
  if (topo) {
    while (c.Next(line)) {
      if (HasLower(line, "model")) {
        model = true;
        break;
      }
      const arofdoubleM v = ParseReals(line);
      if (v.size() >= 2) m.Topography.push_back(ComplexM{v[0], v[1]});
    }
  }
  if (!model)
    throw Refusal{0, topo ? "no line containing \"model\" after the topography"
                          : "no line containing \"model\" after the data lines"};

  ReadGrid(c, m, 1.0);
  const std::size_t columns = m.Columns(), cells = m.Rows();
  m.First = Parameter(ImportedQuantity::Resistivity);
  ReadStartHeader(c, m.First, &m.TopoCoefficient);
  m.First.Values = ValueRows(c, "resistivity", columns, cells);
  m.First.Limits = LimitRows(c, "resistivity", columns, cells);

  if (eta) {
    ImportedParameter second = Parameter(ImportedQuantity::Polarizability);
    ReadStartHeader(c, second, nullptr);
    second.Values = ValueRows(c, "polarizability", columns, cells);
    second.Limits = LimitRows(c, "polarizability", columns, cells);
    m.Second = std::move(second);
  }
  return m;
}

// Resistivity model in kilometres. A line containing "{" announces a
// topography point on the next line; after the first "model" line: header,
// grid, one unused line, values, fixed flags. Grid lines and topography are
// converted to metres.
ImportedModel ReadH5t(std::string_view text) {
  constexpr double kMetresPerKilometre = 1000.0;
  ImportedModel m;
  {
    LineCursor c(text);
    std::string_view line;
    bool announced = false;
    while (c.Next(line)) {
      if (announced) {
        const arofdoubleM v = ParseReals(line);
        if (v.size() >= 2)
          m.Topography.push_back(
              ComplexM{v[0] * kMetresPerKilometre, v[1] * kMetresPerKilometre});
      }
      announced = Has(line, "{");
    }
  }

  LineCursor c = AfterMark(text, "model");
  m.First = Parameter(ImportedQuantity::Resistivity);
  ReadStartHeader(c, m.First, &m.TopoCoefficient);
  ReadGrid(c, m, kMetresPerKilometre);
  const std::size_t columns = m.Columns(), cells = m.Rows();
  Skip(c, 1);
  m.First.Values = ValueRows(c, "resistivity", columns, cells);
  m.Fixed = FlagRows(c, columns, cells);
  return m;
}

// Self-potential program's resistivity model. Topography after a "topo" line
// up to an "mdl" or "config" line; after the "mdl" line: grid, header
// (minimum, maximum, start value, [coefficient]), values, skipped rows, flags.
ImportedModel ReadE6n(std::string_view text) {
  ImportedModel m;
  m.Topography = TopographyBlock(
      LineCursor(text), [](std::string_view l) { return HasLower(l, "topo"); },
      [](std::string_view l) { return LowerMark(l, {"mdl", "config"}); });

  LineCursor c = AfterMark(text, "mdl");
  ReadGrid(c, m, 1.0);
  const std::size_t columns = m.Columns(), cells = m.Rows();
  m.First = Parameter(ImportedQuantity::Resistivity);
  const arofdoubleM h = Header(c, "resistivity", 3, "minimum, maximum, start value");
  m.First.ColourMin = h[0];
  m.First.ColourMax = h[1];
  m.First.StartValue = h[2];
  m.TopoCoefficient = Coefficient(h, 3);
  m.First.Values = ValueRows(c, "resistivity", columns, cells);
  Skip(c, columns);
  m.Fixed = FlagRows(c, columns, cells);
  return m;
}

// Fills what the file did not carry (free cells, unset limits), checks the
// topography and puts it in ascending x, as the model section needs it.
void Complete(ImportedModel& m) {
  const std::size_t columns = m.Columns(), cells = m.Rows();
  if (m.Fixed.empty()) m.Fixed = Filled<bool>(columns, cells, false);
  for (ImportedParameter* p : {&m.First, m.Second ? &*m.Second : nullptr}) {
    if (p != nullptr && p->Limits.empty()) p->Limits = Filled<ComplexM>(columns, cells, ComplexM{});
  }
  for (const ComplexM& p : m.Topography)
    if (!std::isfinite(p.re) || !std::isfinite(p.im))
      throw Refusal{0, "a topography point is out of range"};
  std::stable_sort(m.Topography.begin(), m.Topography.end(),
                   [](const ComplexM& a, const ComplexM& b) { return a.re < b.re; });
}

// ------------------------------------------------------------------ files

std::string ExtensionOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < start) return {};
  std::string ext = path.substr(dot);
  for (char& ch : ext) ch = LowerAscii(ch);
  return ext;
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ModelImportResult ModelRefusal(ImportStatus status, std::string message, int line,
                               std::string reason) {
  ModelImportResult r;
  r.Status = status;
  r.Message = std::move(message);
  r.Line = line;
  r.Reason = std::move(reason);
  return r;
}

ModelImportResult NoModel(int line, std::string reason) {
  return ModelRefusal(ImportStatus::NoData, std::string(kNoModelMessage), line,
                      std::move(reason));
}

std::string OverlongReason() {
  return "line is longer than " + Count(kMaxImportLineLength) + " characters";
}

}  // namespace

// ------------------------------------------------------------------ public

ImportFileKind ImportKindOf(const std::string& path) {
  const std::string ext = ExtensionOf(path);
  if (ext == ".dat") return ImportFileKind::Curve;
  if (ext == ".xbr") return ImportFileKind::Native;
  if (ext == ".qfx") return ImportFileKind::Qfx;
  if (ext == ".w7r") return ImportFileKind::W7r;
  if (ext == ".h5t") return ImportFileKind::H5t;
  if (ext == ".e6n") return ImportFileKind::E6n;
  if (ext == ".y3p") return ImportFileKind::Y3p;
  return ImportFileKind::Unknown;
}

std::string QuantityCaption(ImportedQuantity quantity) {
  const char* symbol = "r";
  switch (quantity) {
    case ImportedQuantity::Resistivity:
      symbol = "r";
      break;
    case ImportedQuantity::Polarizability:
      symbol = "h";
      break;
    case ImportedQuantity::Density:
      symbol = "s";
      break;
    case ImportedQuantity::Susceptibility:
      symbol = "c";
      break;
  }
  return std::string("<font name=symbol>") + symbol + "<font name=arial size=-3>m";
}

int QuantityScaleMode(ImportedQuantity quantity) {
  return quantity == ImportedQuantity::Resistivity ? 1 : 0;
}

std::string ModelImportResult::Describe() const {
  std::string detail = Reason;
  if (Line > 0) detail = "line " + std::to_string(Line) + ": " + detail;
  if (Message.empty()) return detail;
  if (detail.empty()) return Message;
  return Message + " (" + detail + ")";
}

ModelImportResult ReadImportedModelText(std::string_view text, ImportFileKind kind,
                                        const std::string& title) {
  using Reader = ImportedModel (*)(std::string_view);
  Reader read = nullptr;
  switch (kind) {
    case ImportFileKind::Native:
      read = ReadNative;
      break;
    case ImportFileKind::Qfx:
      read = ReadQfx;
      break;
    case ImportFileKind::W7r:
      read = ReadW7r;
      break;
    case ImportFileKind::H5t:
      read = ReadH5t;
      break;
    case ImportFileKind::E6n:
      read = ReadE6n;
      break;
    case ImportFileKind::Curve:
      return ModelRefusal(ImportStatus::Unsupported,
                          "A \".dat\" file is imported as a curve, not as a model", 0,
                          "curve file");
    case ImportFileKind::Y3p:
      return ModelRefusal(ImportStatus::Unsupported,
                          "\".y3p\" model files cannot be imported: their layout is not known",
                          0, "no layout is known for \".y3p\" files");
    case ImportFileKind::Unknown:
      return ModelRefusal(ImportStatus::Unsupported, "This kind of file cannot be imported", 0,
                          "unknown file extension");
  }
  if (read == nullptr) return NoModel(0, "unknown file kind");

  if (const int overlong = FirstOverlongLine(text); overlong > 0)
    return NoModel(overlong, OverlongReason());

  // A file that names no model at all is refused before any reading.
  {
    LineCursor c(text);
    if (!Seek(c, [](std::string_view l) { return LowerMark(l, {"model", "mdl"}); }))
      return NoModel(0, "no line containing \"model\" or \"mdl\"");
  }

  try {
    ImportedModel m = read(text);
    Complete(m);
    m.Kind = kind;
    m.Title = title;
    ModelImportResult r;
    r.Status = ImportStatus::Imported;
    r.Model = std::move(m);
    return r;
  } catch (const Refusal& refusal) {
    return NoModel(refusal.line, refusal.reason);
  }
}

ModelImportResult ReadImportedModelFile(const std::string& path) {
  const ImportFileKind kind = ImportKindOf(path);
  if (kind == ImportFileKind::Curve || kind == ImportFileKind::Y3p)
    return ReadImportedModelText({}, kind, path);
  if (kind == ImportFileKind::Unknown) {
    const std::string ext = ExtensionOf(path);
    return ModelRefusal(ImportStatus::Unsupported,
                        ext.empty() ? std::string("Files without an extension cannot be imported")
                                    : "\"" + ext + "\" files cannot be imported",
                        0, "unknown file extension");
  }
  std::string text, reason;
  bool tooLarge = false;
  if (!ReadTextFile(path, kMaxImportFileSize, text, reason, &tooLarge)) {
    if (tooLarge) return NoModel(0, reason);
    return ModelRefusal(ImportStatus::FileError, "Cannot read " + path, 0, reason);
  }
  return ReadImportedModelText(text, kind, path);
}

CurveImportResult ReadImportedCurveText(std::string_view text, const std::string& label) {
  CurveImportResult r;
  if (const int overlong = FirstOverlongLine(text); overlong > 0) {
    r.Status = ImportStatus::NoData;
    r.Line = overlong;
    r.Reason = OverlongReason();
    return r;
  }
  LineCursor c(text);
  std::string_view line;
  while (c.Next(line)) {
    const arofdoubleM v = ParseReals(line);
    if (v.size() >= 2) r.Curve.ImportedPoints.push_back(ComplexM{v[0], v[1]});
  }
  r.Curve.LastPointLabel = label;
  const std::size_t n = r.Curve.ImportedPoints.size();
  if (n >= 2) {
    r.Status = ImportStatus::Imported;
  } else {
    r.Status = ImportStatus::NoData;
    r.Reason = "the file has " + Count(n) + (n == 1 ? " point" : " points") +
               " (at least 2 needed)";
  }
  return r;
}

CurveImportResult ReadImportedCurveFile(const std::string& path) {
  std::string text, reason;
  bool tooLarge = false;
  if (!ReadTextFile(path, kMaxImportFileSize, text, reason, &tooLarge)) {
    CurveImportResult r;
    r.Status = tooLarge ? ImportStatus::NoData : ImportStatus::FileError;
    r.Reason = reason;
    return r;
  }
  return ReadImportedCurveText(text, FileNameOf(path));
}

}  // namespace xbr
