/*
 * Reads and writes the overlay files of a model section: boundary polylines, borehole log lists
 * with their data files, and 1-D logs of model values taken from a column or loaded into one.
 * Reading goes through ReadSmallFile, which caps the file size, then Lines, with LineNumbers
 * refusing any line holding a token that is not a finite number. Writing goes through
 * WriteFileAtomically. A boundary file alternates a point line and a pen line, and
 * BoundaryFileText writes the same pairs that ParseBoundaryFile reads. A log list holds three
 * lines per log: ReadCarotageList resolves each data file against the list's folder and
 * ReadLogData fills its points, after which LevelLogs may shift logs to their group's mean centre.
 * ExtractLogText writes depth, value, top and bottom lines, which ParseLogText reads back for
 * LoadLogIntoColumn.
 */
#include "model/Overlays.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "data/AtomicFile.h"
#include "data/TextFile.h"
#include "base/Supermath2d.h"

namespace xbr {

namespace {

// Overlay files are small; anything larger than this is not one of them.
constexpr std::size_t kMaxOverlayFile = std::size_t{64} << 20;

// A null reason only drops the message; a given one is prefixed with the path.
bool ReadSmallFile(const std::string& path, std::string& text, std::string* reason) {
  std::string why;
  if (ReadTextFile(path, kMaxOverlayFile, text, why)) return true;
  if (reason) *reason = path + ": " + why;
  return false;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  // One trailing '\r' is stripped, so CRLF files read like LF ones; a last line without a newline
  // is still kept.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool Blank(const std::string& line) {
  // An empty line, or one of spaces and tabs only, is blank.
  return line.find_first_not_of(" \t") == std::string::npos;
}

// Numbers of a line; false when a token is not a number.
bool LineNumbers(const std::string& line, std::vector<double>& out) {
  out.clear();
  for (double v : ParseReals(line)) {
    // MissingValue or a non-finite value refuses the whole line, and out may then hold the numbers
    // before it; a line with no token gives true and an empty out.
    if (v == MissingValue || !std::isfinite(v)) return false;
    out.push_back(v);
  }
  return true;
}

void Say(std::string* reason, const std::string& text) {
  if (reason) *reason = text;
}

}  // namespace

// ---------------------------------------------------------------- boundaries

std::string PenText(const BoundaryPen& pen) {
  // Three integers separated by spaces, the form ParsePenText reads back.
  return std::to_string(pen.colour) + " " + std::to_string(pen.width) + " " + std::to_string(pen.style);
}

std::optional<BoundaryPen> ParsePenText(const std::string& text) {
  std::vector<double> n;
  if (!LineNumbers(text, n) || n.size() != 3) return std::nullopt;
  BoundaryPen pen;
  // Allowed ranges are colour 0..0xFFFFFF, width 0..50 and style 0..3; fractions inside them are
  // truncated by the casts, so "255 1.7 0" gives width 1.
  if (n[0] < 0 || n[0] > 0xFFFFFF || n[1] < 0 || n[1] > 50 || n[2] < 0 || n[2] > 3) return std::nullopt;
  pen.colour = static_cast<std::int32_t>(n[0]);
  pen.width = static_cast<int>(n[1]);
  pen.style = static_cast<int>(n[2]);
  return pen;
}

std::string BoundaryFileText(const std::vector<BoundaryLine>& lines) {
  std::string text;
  for (const BoundaryLine& line : lines) {
    // All points go on one line as alternating x and z, followed by the pen line, so each boundary
    // line takes two lines of the file.
    for (const ComplexM& p : line.points) text += FormatDefaultReal(p.re) + " " + FormatDefaultReal(p.im) + " ";
    text += '\n';
    text += PenText(line.pen);
    text += '\n';
  }
  return text;
}

std::optional<std::vector<BoundaryLine>> ParseBoundaryFile(const std::string& text, std::string* reason) {
  const std::vector<std::string> lines = Lines(text);
  std::vector<BoundaryLine> out;
  std::vector<double> numbers;
  // Lines are read in pairs: points, then pen. A point line with fewer than two numbers is skipped
  // together with its pen line, while an odd count of numbers refuses the file; for example "0 0
  // 10 5" then "255 1 0" gives one line of two points.
  for (std::size_t k = 0; k < lines.size(); k += 2) {
    if (Blank(lines[k]) && (k + 1 >= lines.size() || Blank(lines[k + 1]))) continue;
    if (!LineNumbers(lines[k], numbers)) {
      Say(reason, "line " + std::to_string(k + 1) + ": a point that is not a number");
      return std::nullopt;
    }
    if (numbers.size() < 2) continue;  // skipped together with its pen line
    if (numbers.size() % 2 != 0) {
      Say(reason, "line " + std::to_string(k + 1) + ": an x without its z");
      return std::nullopt;
    }
    BoundaryLine line;
    for (std::size_t q = 0; q + 1 < numbers.size(); q += 2) line.points.push_back(ComplexM{numbers[q], numbers[q + 1]});
    // A blank or missing pen line leaves the line's default pen.
    if (k + 1 < lines.size() && !Blank(lines[k + 1])) {
      const auto pen = ParsePenText(lines[k + 1]);
      if (!pen) {
        Say(reason, "line " + std::to_string(k + 2) + ": not a pen");
        return std::nullopt;
      }
      line.pen = *pen;
    }
    out.push_back(std::move(line));
  }
  // An empty file, or one holding only skipped pairs, is refused.
  if (out.empty()) {
    Say(reason, "no boundary line in the file");
    return std::nullopt;
  }
  return out;
}

bool WriteBoundaryFile(const std::string& path, const std::vector<BoundaryLine>& lines, std::string* reason) {
  return WriteFileAtomically(path, BoundaryFileText(lines), reason);
}

std::optional<std::vector<BoundaryLine>> ReadBoundaryFile(const std::string& path, std::string* reason) {
  std::string text;
  if (!ReadSmallFile(path, text, reason)) return std::nullopt;
  return ParseBoundaryFile(text, reason);
}

BoundaryPolylines ToPolylines(const std::vector<BoundaryLine>& lines) {
  BoundaryPolylines out;
  // Pens are dropped and the point order is kept.
  for (const BoundaryLine& line : lines) out.push_back(line.points);
  return out;
}

// ---------------------------------------------------------------- borehole logs

bool ReadLogData(const std::string& path, carotagedata& log, std::string* reason) {
  std::string text;
  if (!ReadSmallFile(path, text, reason)) return false;
  // Points and extras are cleared, but settings already set from the list, such as logFlag, are
  // kept and read below; lowest and highest start at ±1e19 so the first point sets both.
  log.points = arofcomplexM{};
  log.firstExtra = arofintM{};
  log.secondExtra = arofintM{};
  log.lowest = 1e19;
  log.highest = -1e19;
  arofdoubleM values;
  for (const std::string& line : Lines(text)) {
    const arofdoubleM n = ParseReals(line);
    // Lines with fewer than two numbers, or with the first two missing, are skipped silently.
    if (n.Length() < 2 || n[0] == MissingValue || n[1] == MissingValue) continue;
    double v = n[1];
    if (log.logFlag != 0) {
      // With a nonzero log flag, non-positive values are dropped and the rest are stored as
      // natural logs, so 100 becomes about 4.605.
      if (!(v > 0)) continue;
      v = std::log(v);
    }
    if (!std::isfinite(n[0]) || !std::isfinite(v)) continue;
    log.points.push_back(ComplexM{n[0], v});
    const auto extra = [&](int q) {
      // The third and fourth columns become rounded integers, or -1 where they are absent or
      // unreadable; they are pushed for every kept point so that they stay parallel to points.
      return n.Length() > q && n[q] != MissingValue && std::isfinite(n[q]) ? static_cast<std::int32_t>(std::lround(n[q])) : -1;
    };
    log.firstExtra.push_back(extra(2));
    log.secondExtra.push_back(extra(3));
    log.lowest = std::min(log.lowest, v);
    log.highest = std::max(log.highest, v);
    values.push_back(v);
  }
  if (values.empty()) {
    Say(reason, path + ": no log point in the file");
    return false;
  }
  // RobustCentre is taken over the stored values, logged ones included; LevelLogs uses it.
  log.centre = RobustCentre(values);
  return true;
}

std::optional<CarotageList> ReadCarotageList(const std::string& path, std::string* reason) {
  std::string text;
  if (!ReadSmallFile(path, text, reason)) return std::nullopt;
  std::vector<std::string> lines = Lines(text);
  while (!lines.empty() && Blank(lines.back())) lines.pop_back();
  if (lines.empty()) {
    Say(reason, "no log in the list");
    return std::nullopt;
  }
  if (lines.size() % 3 != 0) {
    Say(reason, "the last log entry is cut short (three lines per log)");
    return std::nullopt;
  }
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  CarotageList list;
  std::vector<double> n;
  // A bad description refuses the whole list, while a missing or unreadable data file only adds a
  // message and skips that log.
  for (std::size_t k = 0; k < lines.size(); k += 3) {
    if (!LineNumbers(lines[k + 2], n) || n.size() < 7) {
      Say(reason, "line " + std::to_string(k + 3) +
                      ": the description needs x, width, mode, levelling, group, extra and log flag");
      return std::nullopt;
    }
    carotagedata log;
    std::filesystem::path data(lines[k]);
    // A relative data path is taken from the list file's folder.
    if (data.is_relative()) data = folder / data;
    log.dataFile = data.string();
    log.name = lines[k + 1];
    log.x = n[0];
    log.width = n[1];
    log.mode = static_cast<int>(std::lround(n[2]));
    log.levelling = static_cast<int>(std::lround(n[3]));
    log.group = static_cast<int>(std::lround(n[4]));
    log.extraSetting = static_cast<int>(std::lround(n[5]));
    log.logFlag = static_cast<int>(std::lround(n[6]));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(data, ec)) {
      list.messages.push_back("Log file not found: " + lines[k]);
      continue;
    }
    std::string why;
    if (!ReadLogData(log.dataFile, log, &why)) {
      list.messages.push_back("Log file skipped: " + why);
      continue;
    }
    list.logs.push_back(std::move(log));
  }
  return list;
}

void LevelLogs(std::vector<carotagedata>& logs) {
  std::map<int, std::pair<double, int>> sums;
  for (const carotagedata& log : logs) {
    // Each group's mean centre is taken over every log of the group, including logs that are not
    // levelled.
    auto& s = sums[log.group];
    s.first += log.centre;
    s.second += 1;
  }
  for (carotagedata& log : logs) {
    // A log with levelling 1 or 2 moves so that its centre becomes its group's mean: centres 2 and
    // 4 give a mean of 3, so the log with centre 2 moves up by 1 together with its points, lowest
    // and highest.
    if (log.levelling != 1 && log.levelling != 2) continue;
    const auto& s = sums[log.group];
    const double shift = s.first / s.second - log.centre;
    for (ComplexM& p : log.points) p.im += shift;
    log.lowest += shift;
    log.highest += shift;
    log.centre += shift;
  }
}

// ---------------------------------------------------------------- 1-D logs of model values

std::string ExtractLogText(const TTModelSection2d& section, double x) {
  if (!section.Initialised() || !std::isfinite(x)) return {};
  int column = -1;
  for (int i = 0; i + 1 < section.XNodes.Length(); ++i)
    if (section.XNodes[i] < x && x < section.XNodes[i + 1]) column = i;
  if (column < 0) return {};
  std::string text;
  for (int j = 0; j + 1 < section.ZNodes.Length(); ++j) {
    const double top = section.ZNodes[j], bottom = section.ZNodes[j + 1];
    // Each row gives one line: middle depth, layer-0 value, top and bottom.
    text += FormatDefaultReal((top + bottom) / 2) + " " + FormatDefaultReal(section.Layers[0][column][j]) + " " +
            FormatDefaultReal(top) + " " + FormatDefaultReal(bottom) + "\n";
  }
  return text;
}

std::optional<std::vector<LogSample>> ParseLogText(const std::string& text, std::string* reason) {
  std::vector<LogSample> out;
  std::vector<double> n;
  for (const std::string& line : Lines(text)) {
    // Lines without exactly four numbers are skipped, and a reversed top and bottom are swapped.
    if (!LineNumbers(line, n) || n.size() != 4) continue;
    out.push_back(LogSample{n[0], n[1], std::min(n[2], n[3]), std::max(n[2], n[3])});
  }
  if (out.empty()) {
    Say(reason, "no line with depth, value, top and bottom in the file");
    return std::nullopt;
  }
  return out;
}

std::optional<std::pair<int, int>> LogColumns(const TTModelSection2d& section, double start, double end) {
  if (!section.Initialised()) return std::nullopt;
  int first = -1, last = -1;
  for (int i = 0; i + 1 < section.XNodes.Length(); ++i) {
    // start may lie on a column's left node and end on its right node, so with nodes 0, 1, 2 the
    // range start 0, end 1 gives (0, 0).
    if (section.XNodes[i] <= start && start < section.XNodes[i + 1]) first = i;
    if (section.XNodes[i] < end && end <= section.XNodes[i + 1]) last = i;
  }
  if (first < 0 || last < 0 || last < first) return std::nullopt;
  return std::make_pair(first, last);
}

int LoadLogIntoColumn(TTModelSection2d& section, int column, const std::vector<LogSample>& log,
                      const LogLoadOptions& options) {
  // Returns the number of rows written; 0 for an uninitialised or read-only section, a column out
  // of range, or an empty log.
  if (!section.Initialised() || column < 0 || column > section.LastCol || log.empty() || section.ReadOnly) return 0;
  const bool logScale = section.Scale.ScaleMode == ColourScale::Logarithmic;
  // In logarithmic scale, averages are taken on logs, with values floored at ValueFloor first.
  const auto forward = [&](double v) { return logScale ? std::log(std::max(v, ValueFloor)) : v; };
  const auto back = [&](double t) { return logScale ? std::exp(t) : t; };
  int written = 0;
  for (int j = 0; j <= section.LastRow; ++j) {
    const double top = section.ZNodes[j], bottom = section.ZNodes[j + 1];
    double sum = 0.0, weights = 0.0, lo = 1e300, hi = -1e300;
    for (const LogSample& s : log) {
      // Each sample is weighted by its depth overlap with the row: for row 0..2 in linear scale,
      // samples 0..1 of value 10 and 1..3 of value 20 give (10 + 20) / 2 = 15.
      const double overlap = std::min(bottom, s.bottom) - std::max(top, s.top);
      if (overlap <= 0.0) continue;
      sum += overlap * forward(s.value);
      weights += overlap;
      lo = std::min(lo, s.value);
      hi = std::max(hi, s.value);
    }
    double value;
    if (weights > 0.0) {
      value = back(sum / weights);
    } else {
      // Without any overlap the row takes the value of the sample whose middle is nearest, the
      // first one winning ties.
      const double middle = (top + bottom) / 2;
      const LogSample* nearest = &log.front();
      for (const LogSample& s : log)
        if (std::abs(s.middle - middle) < std::abs(nearest->middle - middle)) nearest = &s;
      value = lo = hi = nearest->value;
    }
    if (!std::isfinite(value)) continue;
    // Unless the log is new data, it is averaged with the cell's current value in the scale's
    // domain.
    if (!options.asNewData) value = back((forward(value) + forward(section.Layers[0][column][j])) / 2);
    value = std::clamp(value, ValueFloor, ValueCeiling);
    double lower, upper;
    if (options.percentLimits) {
      const double p = options.percent / 100.0;
      if (logScale) {
        // In log scale the log of the value is scaled by 1 ± p: 100 at 10 percent gives about
        // 63.1..158.5. Below 1 the log is negative, so the bounds come out reversed and are
        // swapped.
        lower = std::exp(std::log(value) * (1 - p));
        upper = std::exp(std::log(value) * (1 + p));
        if (lower > upper) std::swap(lower, upper);
      } else {
        lower = value - value * p;
        upper = value + value * p;
      }
    } else {
      // Without percent limits the bounds are the range of the overlapping samples, clamped.
      lower = std::clamp(lo, ValueFloor, ValueCeiling);
      upper = std::clamp(hi, ValueFloor, ValueCeiling);
    }
    ComplexM& bounds = section.Limits[column][j];
    // Zero bounds count as unset; otherwise, unless the log is new data, the existing bounds widen
    // to cover the new ones.
    if (options.asNewData || (bounds.re == 0.0 && bounds.im == 0.0)) {
      bounds = ComplexM{lower, upper};
    } else {
      bounds = ComplexM{std::min(bounds.re, lower), std::max(bounds.im, upper)};
    }
    section.Layers[0][column][j] = value;
    ++written;
  }
  return written;
}

}  // namespace xbr
