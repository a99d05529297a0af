// Readers of the native ".xbr" survey/project files and of general-array
// cross-borehole ".dat" files.
//
// Both readers collect everything into local arrays first and hand them to the
// dataset only when the file is accepted, so a refused file never leaves the
// dataset half-overwritten. Nothing is ever sized by a count read from a file:
// counts only say how many lines to read, and lines are read while they come.
#include "data/DataReader.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>

namespace xbr {

std::string ReadResult::Describe() const {
  if (line > 0) return "line " + std::to_string(line) + ": " + reason;
  return reason;
}

namespace {

enum class LineStatus { Ok, End, TooLong, Failed };

// Hands out the lines of a stream one at a time, counting them from 1.
//
// A trailing "\r" is removed, so files with CR LF line ends read like LF ones.
// A line longer than kMaxLineLength is refused rather than truncated: no line
// of a survey file comes near that length, so such a line means the file is
// damaged or not a survey file, and silently cutting it could turn garbage into
// plausible numbers. The reader stops accumulating at the cap, reports TooLong
// and hands out nothing more, so memory stays bounded whatever the input.
class LineReader {
 public:
  explicit LineReader(std::istream& in) : in_(in), finished_(!in) {}

  LineStatus Next(std::string& line) {
    using traits = std::char_traits<char>;
    line.clear();
    if (finished_) return LineStatus::End;
    std::streambuf* buf = in_.rdbuf();
    if (buf == nullptr) {
      finished_ = true;
      return LineStatus::End;
    }
    try {
      traits::int_type c = buf->sbumpc();
      if (traits::eq_int_type(c, traits::eof())) {
        finished_ = true;
        return LineStatus::End;
      }
      ++count_;
      while (!traits::eq_int_type(c, traits::eof()) && traits::to_char_type(c) != '\n') {
        // One character beyond the cap is kept so that a line of exactly the
        // cap followed by "\r" is still accepted.
        if (line.size() > kMaxLineLength) {
          finished_ = true;
          line.clear();
          return LineStatus::TooLong;
        }
        line.push_back(traits::to_char_type(c));
        c = buf->sbumpc();
      }
      if (traits::eq_int_type(c, traits::eof())) finished_ = true;
    } catch (...) {
      // A file stream whose read fails (a directory, an I/O error) may throw
      // from its buffer; that ends the file.
      finished_ = true;
      line.clear();
      return LineStatus::Failed;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxLineLength) {
      finished_ = true;
      line.clear();
      return LineStatus::TooLong;
    }
    return LineStatus::Ok;
  }

  // Number of the line last handed out (or refused).
  int Number() const { return count_ > INT_MAX - 1 ? INT_MAX - 1 : static_cast<int>(count_); }
  // Number of the line after the last one, where a missing line was expected.
  int NextNumber() const { return Number() + 1; }

 private:
  std::istream& in_;
  bool finished_;
  long long count_ = 0;
};

std::string StatusReason(LineStatus status) {
  if (status == LineStatus::TooLong)
    return "line is longer than " + std::to_string(kMaxLineLength) + " characters";
  return "read error";
}

ReadResult Refuse(int line, std::string reason) {
  ReadResult r;
  r.code = -1;
  r.line = line;
  r.reason = std::move(reason);
  return r;
}

bool Contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// ASCII lower case; other bytes (UTF-8, garbage) are left as they are.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A token as it may appear in a message: at most 24 characters, unprintable
// bytes shown as "?".
std::string Quote(std::string_view token) {
  std::string out;
  for (std::size_t i = 0; i < token.size() && i < 24; ++i) {
    const unsigned char c = static_cast<unsigned char>(token[i]);
    out.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
  }
  if (token.size() > 24) out += "...";
  return out;
}

// First token of the line that converts to a number (as ParseReals would take
// it); false when there is none.
bool FirstNumber(std::string_view line, double& value, std::string& token) {
  const arofstrM words = ParseWords(line);
  for (const std::string& w : words) {
    const double v = ParseFloatInRange(w);
    if (v != MissingValue) {
      value = v;
      token = w;
      return true;
    }
  }
  return false;
}

arofdoubleM MissingRow() { return arofdoubleM(row::Count, MissingValue); }

// Largest coordinate magnitude (m) a survey may carry. Surveys span metres to
// kilometres; anything beyond this is a damaged number, and values near the
// limits of the number format make the geometry overflow to infinities.
constexpr double kMaxCoordinate = 1e7;

bool IsCoordinateColumn(int column) { return column >= row::C1x && column <= row::P2z; }

// A data column token: "*" is absent; anything else must be a finite decimal
// number. False (value untouched) when it is neither.
bool DataValue(const std::string& token, double& value) {
  if (token == "*") {
    value = MissingValue;
    return true;
  }
  const double v = ParseFloatInRange(token);
  if (v == MissingValue) return false;
  value = v;
  return true;
}

std::string NotANumber(std::size_t position, std::string_view name, std::string_view token) {
  return "column " + std::to_string(position + 1) + " (" + std::string(name) + "): \"" +
         Quote(token) + "\" is not a number (an absent value is written *)";
}

std::string BeyondRange(std::size_t position, std::string_view name, double v) {
  return "column " + std::to_string(position + 1) + " (" + std::string(name) + "): " +
         FormatGeneral(6, v) + " lies beyond the coordinate range of +/-1e7 m";
}

bool OutOfRange(double v) { return v != MissingValue && !(std::fabs(v) <= kMaxCoordinate); }

// Empty when every (x, z) pair lies within the coordinate range.
std::string PairsOutOfRange(const arofcomplexM& pairs, std::string_view what) {
  for (const ComplexM& p : pairs)
    if (OutOfRange(p.re) || OutOfRange(p.im))
      return std::string(what) + " (" + FormatGeneral(6, p.re) + ", " + FormatGeneral(6, p.im) +
             ") lies beyond the coordinate range of +/-1e7 m";
  return {};
}

// ------------------------------------------------------------------ native file

// Column keys in the order they are tested, and the row index each one fills.
struct ColumnKey {
  std::string_view key;
  int column;
};
constexpr std::array<ColumnKey, 13> kColumnKeys{{
    {"pr", row::Profile},
    {"c1x", row::C1x},
    {"c2x", row::C2x},
    {"p1x", row::P1x},
    {"p2x", row::P2x},
    {"c1z", row::C1z},
    {"c2z", row::C2z},
    {"p1z", row::P1z},
    {"p2z", row::P2z},
    {"ro_a", row::Roa},
    {"eta_a", row::Eta},
    {"res", row::Res},
    {"weight", row::Weight},
}};

// The header key of a row slot, for messages.
std::string_view ColumnName(int column) {
  for (const ColumnKey& k : kColumnKeys)
    if (k.column == column) return k.key;
  return "?";
}

struct NativeHeader {
  std::array<long long, row::Count> position;  // token position, -1 when absent
  long long hits = 0;                          // minimum token count of a data line
  bool hasEta = false;
  bool sres = false;

  NativeHeader() { position.fill(-1); }
  bool Has(int column) const { return position[column] >= 0; }
};

NativeHeader ParseNativeHeader(const std::string& lowerLine) {
  NativeHeader h;
  const arofstrM tokens = ParseWords(lowerLine);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    for (const ColumnKey& k : kColumnKeys) {
      if (!Contains(token, k.key)) continue;
      h.position[k.column] = static_cast<long long>(i);
      ++h.hits;
      if (k.column == row::Eta) h.hasEta = true;
      if (k.column == row::Res && Contains(token, "sres")) h.sres = true;
    }
  }
  return h;
}

// Empty when the header names every column a measurement needs.
std::string MissingColumns(const NativeHeader& h) {
  if (!h.Has(row::C1x) && !h.Has(row::C2x)) return "header has no C1 x or C2 x column";
  if (!h.Has(row::C1z) && !h.Has(row::C2z)) return "header has no C1 z or C2 z column";
  if (!h.Has(row::P1x) && !h.Has(row::P2x)) return "header has no P1 x or P2 x column";
  if (!h.Has(row::P1z) && !h.Has(row::P2z)) return "header has no P1 z or P2 z column";
  if (!h.Has(row::Res) && !h.Has(row::Roa))
    return "header has no resistance or apparent resistivity column";
  return {};
}

void ApplyReadOptions(arofdoubleM& r, const ReadOptions& options) {
  for (const int column : {row::C1x, row::C2x, row::P1x, row::P2x}) {
    double& x = r[static_cast<std::size_t>(column)];
    if (options.replace && x == options.replaceOld) x = options.replaceNew;
    if (options.reverse && x != MissingValue) x = -x;
    if (options.shift && x != MissingValue) x += options.shiftValue;
  }
}

struct ModelBlock {
  double start = 0.0;
  ComplexM range;
  ararofdoubleM values;
  ararofcomplexM limits;
};

struct ModelSection {
  arofdoubleM x, z;
  double topoCoefficient = 0.0;
  std::array<ModelBlock, 2> blocks;
};

// Reads the model section that follows a "model" line. Every row count and row
// length must agree with the grid; on the first disagreement the reason is
// returned (empty on success) and `line` names the line it concerns.
std::string ReadModelSection(LineReader& lines, bool withEta, ModelSection& m, int& line) {
  std::string text;
  // Reads the next line; false (with the reason) when the file has none.
  auto next = [&](const std::string& what, std::string& reason) {
    const LineStatus st = lines.Next(text);
    if (st == LineStatus::Ok) {
      line = lines.Number();
      return true;
    }
    if (st == LineStatus::End) {
      line = lines.NextNumber();
      reason = "model section ends before " + what;
    } else {
      line = lines.Number();
      reason = StatusReason(st);
    }
    return false;
  };

  std::string reason;
  if (!next("its x lines", reason)) return reason;
  m.x = ParseReals(text);
  if (m.x.size() < 2)
    return "model grid has " + std::to_string(m.x.size()) + " x lines (at least 2 needed)";
  if (!next("its z lines", reason)) return reason;
  m.z = ParseReals(text);
  if (m.z.size() < 2)
    return "model grid has " + std::to_string(m.z.size()) + " z lines (at least 2 needed)";
  for (const arofdoubleM* axis : {&m.x, &m.z})
    for (double v : *axis)
      if (OutOfRange(v))
        return "model grid line " + FormatGeneral(6, v) +
               " lies beyond the coordinate range of +/-1e7 m";

  const std::size_t columns = m.x.size() - 1;
  const std::size_t cells = m.z.size() - 1;
  const int blockCount = withEta ? 2 : 1;
  for (int b = 0; b < blockCount; ++b) {
    const std::string name = b == 0 ? "resistivity" : "polarizability";
    ModelBlock& block = m.blocks[static_cast<std::size_t>(b)];

    if (!next("the " + name + " header", reason)) return reason;
    const arofdoubleM header = ParseReals(text);
    if (header.size() < 3)
      return name + " header has " + std::to_string(header.size()) +
             " numbers (at least 3 needed)";
    block.start = header[0];
    block.range = ComplexM{header[1], header[2]};
    if (b == 0) m.topoCoefficient = header.size() >= 4 ? header[3] : 0.0;

    for (std::size_t c = 0; c < columns; ++c) {
      const std::string rowName = name + " row " + std::to_string(c + 1);
      if (!next(rowName + " of " + std::to_string(columns), reason)) return reason;
      const arofdoubleM values = ParseReals(text);
      if (values.size() != cells)
        return rowName + " has " + std::to_string(values.size()) + " values (" +
               std::to_string(cells) + " expected)";
      block.values.push_back(values);
    }
    for (std::size_t c = 0; c < columns; ++c) {
      const std::string rowName = name + " limits row " + std::to_string(c + 1);
      if (!next(rowName + " of " + std::to_string(columns), reason)) return reason;
      // Whole (lower, upper) pairs only: an odd count would invent a bound.
      const std::size_t count = ParseReals(text).size();
      if (count != 2 * cells)
        return rowName + " has " + std::to_string(count) + " numbers (" +
               std::to_string(2 * cells) + " expected: " + std::to_string(cells) + " pairs)";
      block.limits.push_back(ParseComplexes(text));
    }
  }
  return {};
}

// ------------------------------------------------------------------ RES2DINV file

// The numbers a measurement line carries after its electrode count, by count:
// the row slots its coordinates go to, in file order.
struct ElectrodeLayout {
  std::array<int, 8> slots;
  int coordinates;
};

constexpr ElectrodeLayout kLayout2{{row::C1x, row::C1z, row::P1x, row::P1z}, 4};
constexpr ElectrodeLayout kLayout3{{row::C1x, row::C1z, row::P1x, row::P1z, row::P2x, row::P2z},
                                   6};
constexpr ElectrodeLayout kLayout4{{row::C1x, row::C1z, row::C2x, row::C2z, row::P1x, row::P1z,
                                    row::P2x, row::P2z},
                                   8};

// Reads a count (the first number of the line, nearest integer); false with
// the reason when it is missing or negative.
bool ReadCount(const std::string& text, const std::string& what, std::int64_t& count,
               std::string& reason) {
  double v = 0.0;
  std::string token;
  if (!FirstNumber(text, v, token)) {
    reason = what + " is not a number";
    return false;
  }
  if (v < 0.0) {
    reason = what + " " + Quote(token) + " is negative";
    return false;
  }
  count = RoundHalfEven(v);
  return true;
}

template <class Reader>
ReadResult ReadFile(const std::string& path, Reader&& read) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return Refuse(0, std::strerror(EISDIR));
  errno = 0;
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in.is_open()) {
    const int err = errno;
    return Refuse(0, err != 0 ? std::strerror(err) : "the file cannot be opened");
  }
  return read(in);
}

}  // namespace

ReadResult ReadNativeData(std::istream& in, SurveyDataset& ds, const ReadOptions& options) {
  LineReader lines(in);
  std::string line;

  LineStatus st = lines.Next(line);
  if (st == LineStatus::End) return Refuse(0, "file is empty");
  if (st != LineStatus::Ok) return Refuse(lines.Number(), StatusReason(st));
  const NativeHeader header = ParseNativeHeader(Lower(line));
  if (std::string missing = MissingColumns(header); !missing.empty())
    return Refuse(1, std::move(missing));

  ararofdoubleM rows;
  arofcomplexM extraNodes;
  arofcomplexM topography;

  // Measurements and extra nodes, up to a line naming "model" or "topo" (case
  // as written: "Model" is not a section mark here).
  std::string last;
  while ((st = lines.Next(line)) == LineStatus::Ok) {
    const bool extraNodeLine = Contains(line, "***");
    if (extraNodeLine) {
      const arofdoubleM numbers = ParseReals(line);
      if (numbers.size() >= 2) {
        const ComplexM node{numbers[0], numbers[1]};
        if (OutOfRange(node.re) || OutOfRange(node.im))
          return Refuse(lines.Number(), PairsOutOfRange(arofcomplexM{node}, "extra node"));
        extraNodes.push_back(node);
      }
    }
    // Lines that mark something else (extra nodes, the topography and model
    // sections) are read as before: a token that is not a number is absent.
    const bool markLine = extraNodeLine || Contains(line, "model") || Contains(line, "topo");
    const arofstrM tokens = ParseWords(line);
    if (static_cast<long long>(tokens.size()) >= header.hits) {
      arofdoubleM r = MissingRow();
      bool anyNumber = false;
      std::string malformed;  // the first token of a data column that is not a number
      for (int column = 0; column < row::Count; ++column) {
        const long long pos = header.position[static_cast<std::size_t>(column)];
        // A header with unrecognised tokens can place a column beyond H.
        if (pos >= 0 && pos < static_cast<long long>(tokens.size())) {
          const std::string& token = tokens[static_cast<std::size_t>(pos)];
          double v = MissingValue;
          if (DataValue(token, v)) {
            anyNumber = anyNumber || v != MissingValue;
          } else if (malformed.empty()) {
            malformed = NotANumber(static_cast<std::size_t>(pos), ColumnName(column), token);
          }
          r[static_cast<std::size_t>(column)] = v;
        }
      }
      // A line whose columns hold no number at all is text, not a measurement.
      if (!malformed.empty() && anyNumber && !markLine) return Refuse(lines.Number(), malformed);
      if (!header.Has(row::Profile)) r[row::Profile] = 0.0;
      if (r[row::Res] != MissingValue || r[row::Roa] != MissingValue) {
        ApplyReadOptions(r, options);
        for (int column = row::C1x; column <= row::P2z; ++column)
          if (OutOfRange(r[static_cast<std::size_t>(column)]))
            return Refuse(lines.Number(),
                          BeyondRange(static_cast<std::size_t>(
                                          header.position[static_cast<std::size_t>(column)]),
                                      ColumnName(column), r[static_cast<std::size_t>(column)]));
        rows.push_back(r);
      }
    }
    if (Contains(line, "model") || Contains(line, "topo")) {
      last = line;
      break;
    }
  }
  if (st == LineStatus::TooLong || st == LineStatus::Failed)
    return Refuse(lines.Number(), StatusReason(st));

  // Topography: (x, z) from every line with two numbers, up to a line naming
  // "model" in any case. The line is kept in lower case, so a "Model" line
  // here still opens the model section.
  if (Contains(last, "topo")) {
    while ((st = lines.Next(line)) == LineStatus::Ok) {
      const arofdoubleM numbers = ParseReals(line);
      if (numbers.size() >= 2) {
        const ComplexM point{numbers[0], numbers[1]};
        if (OutOfRange(point.re) || OutOfRange(point.im))
          return Refuse(lines.Number(), PairsOutOfRange(arofcomplexM{point}, "topography point"));
        topography.push_back(point);
      }
      last = Lower(line);
      if (Contains(last, "model")) break;
    }
    if (st == LineStatus::TooLong || st == LineStatus::Failed)
      return Refuse(lines.Number(), StatusReason(st));
  }

  if (rows.size() < 2) {
    return Refuse(0, rows.empty() ? std::string("no measurements (at least 2 needed)")
                                  : std::string("only 1 measurement (at least 2 needed)"));
  }

  ReadResult result;
  result.code = 0;
  ModelSection model;
  bool modelRead = false;
  const bool modelPresent = Contains(last, "model");
  if (modelPresent) {
    int modelLine = 0;
    const std::string why = ReadModelSection(lines, header.hasEta, model, modelLine);
    if (why.empty()) {
      modelRead = true;
      result.code = 1;
    } else {
      result.warnings.push_back("line " + std::to_string(modelLine) + ": " + why +
                                "; the model section is left out");
    }
  }

  ds.DataRows = rows;
  ds.ExtraNodes = extraNodes;
  ds.Topography = topography;
  ds.HasEta = header.hasEta;
  ds.SresHeader = header.sres;
  ds.HasModel = modelRead;
  if (modelRead) {
    ds.ModelX = model.x;
    ds.ModelZ = model.z;
    ds.TopoCoefficient = model.topoCoefficient;
    const std::size_t blocks = header.hasEta ? 2 : 1;
    for (std::size_t b = 0; b < blocks; ++b) {
      ds.StartValue[b] = model.blocks[b].start;
      ds.ColourRange[b] = model.blocks[b].range;
    }
    // Without polarizability the second block is read as empty.
    for (std::size_t b = 0; b < 2; ++b) {
      ds.ModelValues[b] = model.blocks[b].values;
      ds.ModelLimits[b] = model.blocks[b].limits;
    }
  } else if (modelPresent) {
    // A damaged model section leaves no part of a model behind.
    ds.ModelX = arofdoubleM();
    ds.ModelZ = arofdoubleM();
    for (std::size_t b = 0; b < 2; ++b) {
      ds.ModelValues[b] = ararofdoubleM();
      ds.ModelLimits[b] = ararofcomplexM();
    }
  }
  return result;
}

ReadResult ReadNativeFile(const std::string& path, SurveyDataset& ds, const ReadOptions& options) {
  return ReadFile(path, [&](std::istream& in) { return ReadNativeData(in, ds, options); });
}

ReadResult ReadRes2dInvData(std::istream& in, SurveyDataset& ds) {
  LineReader lines(in);
  std::string line;

  // Reads the next line; on failure `refusal` says why.
  ReadResult refusal;
  auto next = [&](const std::string& endReason, int endLine) {
    const LineStatus st = lines.Next(line);
    if (st == LineStatus::Ok) return true;
    refusal = st == LineStatus::End ? Refuse(endLine, endReason)
                                    : Refuse(lines.Number(), StatusReason(st));
    return false;
  };
  auto endOfHeader = [](int n) {
    return "file ends before line " + std::to_string(n) + " (6 header lines expected)";
  };

  // Lines 1 to 6: array type (3), measurement count (4), IP flag (6).
  for (int n = 1; n <= 3; ++n)
    if (!next(endOfHeader(n), 0)) return refusal;
  double value = 0.0;
  std::string token;
  if (!FirstNumber(line, value, token)) return Refuse(3, "array type is not a number");
  const std::int64_t arrayType = RoundHalfEven(value);
  if (arrayType != 12 && arrayType != 13)
    return Refuse(3, "array type " + Quote(token) + " is not 12 or 13");

  if (!next(endOfHeader(4), 0)) return refusal;
  std::int64_t announced = 0;
  std::string reason;
  if (!ReadCount(line, "measurement count", announced, reason)) return Refuse(4, reason);

  if (!next(endOfHeader(5), 0) || !next(endOfHeader(6), 0)) return refusal;
  if (!FirstNumber(line, value, token)) return Refuse(6, "IP flag is not a number");
  const bool ip = value != 0.0;

  const std::string noMeasur = "no line containing \"measur\"";
  bool surface = false;
  for (;;) {
    if (!next(noMeasur + " or \"surface\"", 0)) return refusal;
    const std::string low = Lower(line);
    if (Contains(low, "surface")) {
      surface = true;
      break;
    }
    if (Contains(low, "measur")) break;
  }

  arofcomplexM extraNodes;
  if (surface) {
    if (!next("file ends before the surface electrode count", lines.NextNumber())) return refusal;
    std::int64_t electrodes = 0;
    if (!ReadCount(line, "surface electrode count", electrodes, reason))
      return Refuse(lines.Number(), reason);
    for (std::int64_t i = 0; i < electrodes; ++i) {
      if (!next("file announces " + std::to_string(electrodes) + " surface electrodes but has " +
                    std::to_string(i),
                lines.NextNumber()))
        return refusal;
      for (char& c : line)
        if (c == ',') c = ' ';
      const arofdoubleM numbers = ParseReals(line);
      if (!numbers.empty()) {
        if (OutOfRange(numbers[0]))
          return Refuse(lines.Number(), "surface electrode x " + FormatGeneral(6, numbers[0]) +
                                            " lies beyond the coordinate range of +/-1e7 m");
        extraNodes.push_back(ComplexM{numbers[0], 0.0});
      }
    }
    for (;;) {
      if (!next(noMeasur + " after the surface electrodes", 0)) return refusal;
      if (Contains(Lower(line), "measur")) break;
    }
  }

  const std::size_t valueSlot = arrayType == 12 ? row::Roa : row::Res;
  ararofdoubleM rows;
  for (std::int64_t k = 0; k < announced; ++k) {
    if (!next("file announces " + std::to_string(announced) + " measurements but has " +
                  std::to_string(k),
              lines.NextNumber()))
      return refusal;
    const int here = lines.Number();
    const arofstrM tokens = ParseWords(line);
    if (tokens.empty()) return Refuse(here, "measurement line is empty");
    const double count = ParseFloatInRange(tokens[0]);
    const std::int64_t n = count == MissingValue ? 0 : RoundHalfEven(count);
    const ElectrodeLayout* layout = n == 2 ? &kLayout2 : n == 3 ? &kLayout3 : n == 4 ? &kLayout4
                                                                              : nullptr;
    if (layout == nullptr)
      return Refuse(here, "electrode count " + Quote(tokens[0]) + " is not 2, 3 or 4");
    const std::size_t needed = static_cast<std::size_t>(layout->coordinates) + 1 + (ip ? 1 : 0);
    if (tokens.size() - 1 < needed)
      return Refuse(here, std::to_string(n) + " electrodes need " + std::to_string(needed) +
                              " numbers after the count, the line has " +
                              std::to_string(tokens.size() - 1));
    arofdoubleM r = MissingRow();
    // Every number of the line is taken as it stands: "*" is absent, anything
    // else that is not a finite number refuses the file.
    static constexpr std::array<std::string_view, row::Count> kDatNames{
        "C1 x", "C1 z", "C2 x", "C2 z", "P1 x", "P1 z", "P2 x", "P2 z",
        "resistance", "apparent resistivity", "weight", "IP value", "profile"};
    const auto take = [&](std::size_t t, int slot) {
      double v = MissingValue;
      if (!DataValue(tokens[t], v)) return NotANumber(t, kDatNames[slot], tokens[t]);
      if (IsCoordinateColumn(slot) && OutOfRange(v)) return BeyondRange(t, kDatNames[slot], v);
      r[static_cast<std::size_t>(slot)] = v;
      return std::string();
    };
    std::size_t t = 1;
    std::string bad;
    for (int i = 0; i < layout->coordinates && bad.empty(); ++i)
      bad = take(t++, layout->slots[static_cast<std::size_t>(i)]);
    if (bad.empty()) bad = take(t++, static_cast<int>(valueSlot));
    if (bad.empty() && ip) bad = take(t, row::Eta);
    if (!bad.empty()) return Refuse(here, bad);
    rows.push_back(r);
  }

  // Measurements with every electrode underground form one profile per
  // current-electrode borehole (its x); any surface electrode puts the
  // measurement into profile -999. An absent z counts as underground.
  for (arofdoubleM& r : rows) {
    const bool underground = r[row::C1z] != 0.0 && r[row::C2z] != 0.0 && r[row::P1z] != 0.0 &&
                             r[row::P2z] != 0.0;
    r[row::Profile] = underground ? r[row::C1x] : -999.0;
  }

  ReadResult result;
  result.code = 0;
  if (rows.size() < 2)
    result.warnings.push_back(rows.empty() ? "the file has no measurements"
                                           : "the file has only 1 measurement");
  ds.DataRows = rows;
  ds.ExtraNodes = extraNodes;
  ds.Topography = arofcomplexM();
  ds.HasEta = ip;
  ds.SresHeader = false;
  ds.HasModel = false;
  return result;
}

ReadResult OpenRes2dInvDataFile(const std::string& path, SurveyDataset& ds) {
  return ReadFile(path, [&](std::istream& in) { return ReadRes2dInvData(in, ds); });
}

}  // namespace xbr
