// Files of the model overlays: user boundary lines (".bnd"), borehole log
// lists (".crt") with their log data files, and one-dimensional logs of model
// values (".txt") extracted from and loaded into columns of the model section.
//
// Every reader returns nothing, with a reason, for a file it refuses, so a
// malformed file never changes what the window shows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/DynArray.h"
#include "engine/Regularisation.h"
#include "model/Section2D.h"

namespace xbr {

// ---------------------------------------------------------------- boundaries

// Pen of a boundary line: colour 0x00BBGGRR, width in pixels, style 0 solid,
// 1 dashed, 2 dotted, 3 dash-dot.
struct BoundaryPen {
  std::int32_t colour = 0;
  int width = 2;
  int style = 0;
  bool operator==(const BoundaryPen&) const = default;
};

// The pen as its text ("colour width style") and back; nullopt for a text
// that does not hold three numbers in range.
std::string PenText(const BoundaryPen& pen);
std::optional<BoundaryPen> ParsePenText(const std::string& text);

struct BoundaryLine {
  std::vector<ComplexM> points;  // (x, plotted depth) in drawing order
  BoundaryPen pen;
};

// Two lines per polyline: its points as "x z " pairs in default real output,
// then its pen.
std::string BoundaryFileText(const std::vector<BoundaryLine>& lines);
// Reads pairs of lines. A point line with fewer than two numbers is skipped
// with its pen line; an empty pen line gives the default pen. Refused: a
// point line with a token that is not a number or an odd count of numbers, a
// pen line that is not a pen, or a file without any polyline.
std::optional<std::vector<BoundaryLine>> ParseBoundaryFile(const std::string& text,
                                                           std::string* reason = nullptr);
bool WriteBoundaryFile(const std::string& path, const std::vector<BoundaryLine>& lines,
                       std::string* reason = nullptr);
std::optional<std::vector<BoundaryLine>> ReadBoundaryFile(const std::string& path,
                                                          std::string* reason = nullptr);
// The polylines as the regularisation takes them.
BoundaryPolylines ToPolylines(const std::vector<BoundaryLine>& lines);

// ---------------------------------------------------------------- borehole logs

struct carotagedata {
  std::string dataFile;
  int mode = 0;       // 0 curve, 1..3 image strip
  int logFlag = 0;    // values stored as natural logarithms
  double x = 0.0;     // profile position of the borehole
  double stripLeft = 0.0, stripRight = 0.0;
  double width = 0.0; // half-width of the strip, percent of the electrodes' x extent
  arofcomplexM points;  // (depth, value)
  arofintM firstExtra, secondExtra;
  double lowest = 1e19, highest = -1e19;
  std::string name;
  int levelling = 0;
  int group = 0;
  int extraSetting = 0;
  double centre = 0.0;
};

// Reads one log data file into `log` (points, extras, lowest, highest,
// centre). Lines with at least two numbers are points; with the log flag the
// value is stored as its natural logarithm (a value that has none is
// skipped). False with a reason when the file cannot be read or has no point.
bool ReadLogData(const std::string& path, carotagedata& log, std::string* reason = nullptr);

struct CarotageList {
  std::vector<carotagedata> logs;
  std::vector<std::string> messages;  // one per skipped entry, naming its file
};

// Reads a ".crt" list: groups of three lines (data file path, name,
// description "x width mode levelling group extra logflag"). A relative data
// path is taken from the list's folder. An entry whose data file is missing or
// unreadable is skipped with a message naming it. Refused (nullopt): a list
// that cannot be read, a group cut short, a description without its seven
// numbers, or a list without any group.
std::optional<CarotageList> ReadCarotageList(const std::string& path, std::string* reason = nullptr);

// Shifts every log whose levelling is 1 or 2 by (mean centre of its group −
// its own centre): values, lowest and highest.
void LevelLogs(std::vector<carotagedata>& logs);

// ---------------------------------------------------------------- 1-D logs of model values

// The column containing x (XNodes[i] < x < XNodes[i+1]); one line per row:
// middle depth, layer-0 value, top depth, bottom depth in default real output
// separated by blanks. Empty for x on a boundary or outside the model.
std::string ExtractLogText(const TTModelSection2d& section, double x);

// One line of a 1-D log file: (middle, value, top, bottom).
struct LogSample {
  double middle = 0.0, value = 0.0, top = 0.0, bottom = 0.0;
};
// Lines with exactly four numbers; nullopt with a reason when there is none.
std::optional<std::vector<LogSample>> ParseLogText(const std::string& text, std::string* reason = nullptr);

// Column range selected by a start and an end x: from the column with
// XNodes[i] <= start < XNodes[i+1] to the one with XNodes[i] < end <=
// XNodes[i+1]; nullopt when either lies outside or the range is empty.
std::optional<std::pair<int, int>> LogColumns(const TTModelSection2d& section, double start, double end);

struct LogLoadOptions {
  bool asNewData = true;    // the log replaces the column's values, else it is averaged with them
  bool percentLimits = false;  // true: bounds are value ∓ percent; false: the range of the log
  double percent = 10.0;
};

// Resamples the log onto the rows of column i and applies it: each row takes
// the overlap-weighted mean (geometric in logarithmic scale mode) of the
// samples whose [top, bottom] overlaps it, or the nearest sample by middle
// depth; the bounds are the smallest and largest overlapping sample (or value
// ∓ percent). Values are clamped like every cell value. Returns the rows
// written; the caller redraws and pushes one undo snapshot.
int LoadLogIntoColumn(TTModelSection2d& section, int column, const std::vector<LogSample>& log,
                      const LogLoadOptions& options);

}  // namespace xbr
