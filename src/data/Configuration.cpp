// Reading and writing the project configuration file.
#include "data/Configuration.h"

#include <fstream>
#include <functional>
#include <vector>

#include "data/AtomicFile.h"
#include "base/Supermath2d.h"

namespace xbr {

namespace {

// A configuration is a few dozen lines plus one per model row; anything much
// larger is not one.
constexpr std::size_t kMaxConfigurationSize = std::size_t{16} << 20;
constexpr int kFixedLines = 29;

// Written as "TRUE" or "FALSE"; ReadBoolLine takes "true" in any case, and everything else,
// "FALSE" included, reads as false.
std::string Bool(bool v) { return v ? "TRUE" : "FALSE"; }

// An all-blank line comes back empty, which lets the reader drop blank lines at the end of the
// file and stop its scan for named lines at a blank one.
std::string_view TrimLine(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The line is trimmed first, so the token runs from the first non-blank character to the next
// space or tab: "  12.5 note" gives "12.5", and a blank line gives an empty view.
std::string_view FirstToken(std::string_view s) {
  s = TrimLine(s);
  std::size_t end = 0;
  while (end < s.size() && s[end] != ' ' && s[end] != '\t') ++end;
  return s.substr(0, end);
}

// The length test rejects anything that is not four characters before lowercasing (ASCII letters
// only). So " True\r" is true, while "yes", "1" and "truee" are false.
bool ReadBoolLine(std::string_view line) {
  const std::string_view t = TrimLine(line);
  if (t.size() != 4) return false;
  std::string lower(t);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == "true";
}

// Splits at LF, CR LF or lone CR; false when a line is longer than the readers accept.
bool SplitLines(std::string_view text, std::vector<std::string_view>& lines, int& longLine) {
  // The lines are views into `text`, so `text` must outlive them. "a\r\nb\rc\n" gives "a", "b" and
  // "c". A final break adds no empty line, but "a\n\n" gives "a" and "". Empty text gives no lines
  // at all.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    if (end - pos > kMaxLineLength) {
      // This is the 1-based number of the overlong line, which becomes the refusal's line.
      longLine = static_cast<int>(lines.size()) + 1;
      return false;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size()) {
      // A CR directly followed by LF is taken as one break; a lone CR or a lone LF is one break on
      // its own.
      if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
      ++pos;
    }
  }
  return true;
}

ReadResult Refuse(std::string reason, int line = 0) {
  ReadResult r;
  r.code = -1;
  r.reason = std::move(reason);
  r.line = line;
  return r;
}

}  // namespace

std::string FormatConfiguration(const InversionSettings& s) {
  std::string out;
  auto line = [&](const std::string& text) {
    out += text;
    out += '\n';
  };
  auto real = [&](double v) { line(FormatDefaultReal(v)); };
  auto integer = [&](long long v) { line(std::to_string(v)); };
  auto boolean = [&](bool v) { line(Bool(v)); };

  line(std::string(kConfigurationMarker));
  real(s.StopRms.value);
  boolean(s.StopRms.enabled);
  real(s.StopReduction.value);
  boolean(s.StopReduction.enabled);
  integer(s.StopIterations.value);
  integer(1);
  boolean(s.StopIterations.enabled);
  real(s.MinValue[0]);
  real(s.MaxValue[0]);
  real(s.MinValue[1]);
  real(s.MaxValue[1]);
  boolean(s.RobustL1);
  boolean(s.UseReference);
  boolean(s.AutoSwitchElectrodes);
  integer(s.InversionStyle);
  boolean(s.secondaryScheme);
  real(s.InitialDamping);
  real(s.FocusThreshold);
  real(s.FocusSharpness);
  boolean(s.Autoex);
  real(s.SmoothnessRatio);
  integer(s.FocusFilter);
  real(s.SpareReal);
  boolean(s.LargeModel);
  real(s.SpareReal2);
  integer(1);
  integer(1);
  integer(static_cast<long long>(s.RowGroups.size()));
  for (const IntPoint& p : s.RowGroups) line(std::to_string(p.x) + " " + std::to_string(p.y));
  // Named settings after the grouping; files without them read as the defaults.
  line("DataErrorPercent " + FormatDefaultReal(s.DataErrorPercent));
  // Names consist only of letters, which is how the reader tells named lines from the pair lines
  // before them.
  line("DataErrorFloor " + FormatDefaultReal(s.DataErrorFloor));
  line("FactorRule " + std::to_string(s.FactorRule));
  line("DataErrorHuber " + FormatDefaultReal(s.DataErrorHuber));
  line("DataErrorTermPercent " + FormatDefaultReal(s.DataErrorTermPercent));
  return out;
}

// The view's lines go after the settings' named lines. The reader matches named lines by name, so
// their order does not matter.
std::string FormatConfiguration(const InversionSettings& s, const ProjectView& view) {
  std::string out = FormatConfiguration(s);
  out += "VerticalExaggeration " + FormatDefaultReal(view.VerticalExaggeration) + "\n";
  out += "PaneLayout " + std::to_string(view.PaneLayout) + "\n";
  return out;
}

namespace {
// The reason from WriteFileAtomically gets the quoted path in front of it. `error` may be null.
bool WriteConfigurationText(const std::string& path, const std::string& text, std::string* error) {
  std::string reason;
  if (WriteFileAtomically(path, text, &reason)) return true;
  if (error) *error = "cannot write \"" + path + "\": " + reason;
  return false;
}
}  // namespace

bool WriteConfiguration(const std::string& path, const InversionSettings& settings,
                        std::string* error) {
  return WriteConfigurationText(path, FormatConfiguration(settings), error);
}

bool WriteConfiguration(const std::string& path, const InversionSettings& settings,
                        const ProjectView& view, std::string* error) {
  return WriteConfigurationText(path, FormatConfiguration(settings, view), error);
}

ReadResult ReadConfiguration(std::istream& in, InversionSettings& settings, ProjectView* view) {
  std::string text;
  // The text is read in 64 KiB chunks, and the size is checked after each one, so an oversized
  // stream is given up at most one chunk past the limit. The `gcount() > 0` test keeps the final
  // partial chunk.
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxConfigurationSize) return Refuse("file too large for a configuration");
  }
  // Only bad() counts as a read error. The failed read that ends the loop at end of file sets fail
  // and eof, not bad.
  if (in.bad()) return Refuse("read error");

  std::vector<std::string_view> lines;
  int longLine = 0;
  if (!SplitLines(text, lines, longLine)) return Refuse("line too long", longLine);

  if (lines.empty() || lines[0].find(kConfigurationMarker) == std::string_view::npos)
    return Refuse("not a project configuration (no \"" + std::string(kConfigurationMarker) +
                      "\" on the first line)",
                  1);
  // Fewer than 29 lines means there is no count line; the refusal points at the last line that is
  // present.
  if (lines.size() < static_cast<std::size_t>(kFixedLines))
    return Refuse("file ends before the grouping count", static_cast<int>(lines.size()));

  // The grouping count and the pair lines decide whether the file is taken at all.
  const arofintM count = ParseInts(FirstToken(lines[kFixedLines - 1]));
  if (count.empty() || count[0] < 0) return Refuse("grouping count is not a number", kFixedLines);
  std::size_t present = lines.size() - kFixedLines;
  while (present > 0 && TrimLine(lines[kFixedLines + present - 1]).empty()) --present;
  // Named lines ("Name value") may follow the pairs; a name is a word of two
  // or more letters, which no pair line starts with.
  const auto named = [](std::string_view l) {
    // A name is a first token of at least two ASCII letters. "DataErrorFloor 0.1" is a named line;
    // "3 4" is not.
    const std::string_view t = FirstToken(l);
    if (t.size() < 2) return false;
    for (char c : t)
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
  };
  std::size_t namedLines = 0;
  while (namedLines < present && named(lines[kFixedLines + present - 1 - namedLines])) ++namedLines;
  const std::size_t firstNamed = present - namedLines;
  present = firstNamed;
  if (static_cast<std::size_t>(count[0]) != present)
    return Refuse("grouping count " + std::to_string(count[0]) + " but " +
                      std::to_string(present) + " grouping lines",
                  kFixedLines);

  // Fill a copy; the caller's settings change only when the whole file is taken.
  InversionSettings next = CopySettings(settings);
  // Starting from the caller's view keeps its values wherever the file has no view line. Without a
  // view the lines are still parsed, but the result is discarded.
  ProjectView nextView = view ? *view : ProjectView{};
  ReadResult result;
  result.code = 0;
  auto warn = [&](int lineNumber, const std::string& what) {
    result.warnings.push_back("line " + std::to_string(lineNumber) + ": " + what +
                              ", previous value kept");
  };
  // Line numbers are 1-based, as in the layout in the header and in the warnings.
  auto line = [&](int n) { return lines[static_cast<std::size_t>(n - 1)]; };
  auto real = [&](int n, const std::function<bool(double)>& set) {
    // MissingValue marks a token that does not convert. A setter that returns false is reported as
    // out of range.
    const double v = ParseFloatInRange(FirstToken(line(n)));
    if (v == MissingValue) {
      warn(n, "not a number");
    } else if (!set(v)) {
      warn(n, "value out of range");
    }
  };
  auto integer = [&](int n, const std::function<bool(int)>& set) {
    const arofintM v = ParseInts(FirstToken(line(n)));
    if (v.empty()) {
      warn(n, "not a whole number");
    } else if (!set(v[0])) {
      warn(n, "value out of range");
    }
  };
  // This builds a setter that accepts every number, for the spare reals, which have no range.
  auto any = [](double& field) { return [&field](double v) { field = v; return true; }; };

  real(2, [&](double v) { return next.SetStopRmsValue(v); });
  next.StopRms.enabled = ReadBoolLine(line(3));
  real(4, [&](double v) { return next.SetStopReductionValue(v); });
  next.StopReduction.enabled = ReadBoolLine(line(5));
  integer(6, [&](int v) { return next.SetStopIterationsCount(v); });
  next.StopIterations.enabled = ReadBoolLine(line(8));
  real(9, [&](double v) { return next.SetMinValue(0, v); });
  real(10, [&](double v) { return next.SetMaxValue(0, v); });
  real(11, [&](double v) { return next.SetMinValue(1, v); });
  real(12, [&](double v) { return next.SetMaxValue(1, v); });
  next.RobustL1 = ReadBoolLine(line(13));
  next.UseReference = ReadBoolLine(line(14));
  next.AutoSwitchElectrodes = ReadBoolLine(line(15));
  integer(16, [&](int v) { return next.SetInversionStyle(v); });
  next.secondaryScheme = ReadBoolLine(line(17));
  real(18, [&](double v) { return next.SetInitialDamping(v); });
  real(19, [&](double v) { return next.SetFocusThreshold(v); });
  real(20, [&](double v) { return next.SetFocusSharpness(v); });
  next.Autoex = ReadBoolLine(line(21));
  real(22, [&](double v) { return next.SetSmoothnessRatio(v); });
  integer(23, [&](int v) { return next.SetFocusFilter(v); });
  real(24, any(next.SpareReal));
  next.LargeModel = ReadBoolLine(line(25));
  real(26, any(next.SpareReal2));

  Points groups;
  bool groupsReadable = true;
  for (std::size_t k = 0; k < present; ++k) {
    const int n = kFixedLines + 1 + static_cast<int>(k);
    // The whole line is parsed, not just its first token, so both numbers of the pair are
    // available.
    const arofintM pair = ParseInts(line(n));
    // The first bad pair line ends the loop, and RowGroups keeps its previous value.
    if (pair.size() < 2) {
      warn(n, "cells grouping line is not two whole numbers");
      groupsReadable = false;
      break;
    }
    groups.push_back(IntPoint{pair[0], pair[1]});
  }
  // The grouping is validated as a whole, even an empty one when the count is 0. The warning
  // points at the first pair line.
  if (groupsReadable && !next.SetRowGroups(groups))
    warn(kFixedLines + 1, "not a valid cells grouping");

  // Named lines are applied in file order, so when a name appears twice, the later line wins.
  for (std::size_t k = 0; k < namedLines; ++k) {
    const int n = kFixedLines + 1 + static_cast<int>(firstNamed + k);
    std::string_view rest = TrimLine(line(n));
    const std::string_view name = FirstToken(rest);
    // The value is the first token after the name; the rest of the line is ignored.
    rest = TrimLine(rest.substr(name.size()));
    const auto setReal = [&](const std::function<bool(double)>& set) {
      const double v = ParseFloatInRange(FirstToken(rest));
      if (v == MissingValue) warn(n, "not a number");
      else if (!set(v)) warn(n, "value out of range");
    };
    if (name == "DataErrorPercent") {
      setReal([&](double v) { return next.SetDataErrorPercent(v); });
    } else if (name == "DataErrorFloor") {
      setReal([&](double v) { return next.SetDataErrorFloor(v); });
    } else if (name == "DataErrorHuber") {
      setReal([&](double v) { return next.SetDataErrorHuber(v); });
    } else if (name == "DataErrorTermPercent") {
      setReal([&](double v) { return next.SetDataErrorTermPercent(v); });
    } else if (name == "FactorRule") {
      const arofintM v = ParseInts(FirstToken(rest));
      if (v.empty()) warn(n, "not a whole number");
      else if (!next.SetFactorRule(v[0])) warn(n, "value out of range");
    } else if (name == "VerticalExaggeration") {
      setReal([&](double v) {
        // The range is checked here rather than by a setter. A value that is not a number fails
        // both comparisons.
        if (!(v >= 0.0 && v <= 100.0)) return false;
        nextView.VerticalExaggeration = v;
        return true;
      });
    } else if (name == "PaneLayout") {
      const arofintM v = ParseInts(FirstToken(rest));
      if (v.empty()) warn(n, "not a whole number");
      else if (v[0] < 0 || v[0] > 2) warn(n, "value out of range");
      else nextView.PaneLayout = v[0];
    } else {
      // An unknown name only adds a warning, so newer files still load and simply lose those
      // lines.
      result.warnings.push_back("line " + std::to_string(n) + ": unknown setting \"" +
                                std::string(name) + "\" ignored");
    }
  }

  // The caller's settings change only here, after every refusal check has passed. Warnings do not
  // keep the file from being taken.
  settings = next;
  if (view) *view = nextView;
  return result;
}

ReadResult ReadConfiguration(const std::string& path, InversionSettings& settings, ProjectView* view) {
  // Opening in binary mode keeps CR characters in the text, so SplitLines handles every kind of
  // line break itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) return Refuse("cannot open \"" + path + "\"");
  return ReadConfiguration(in, settings, view);
}

}  // namespace xbr
