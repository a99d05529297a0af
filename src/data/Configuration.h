// Project configuration file (".cfg"): the inversion options of one project,
// written beside it with every project save that includes the model and
// offered for loading when the project is opened.
//
// Layout, one value per line:
//    1  "KvarXBR2d1.01"
//    2  StopRms value            3  StopRms on
//    4  StopReduction value      5  StopReduction on
//    6  StopIterations count     7  1 (ignored)          8  StopIterations on
//    9  MinValue[0]             10  MaxValue[0]
//   11  MinValue[1]             12  MaxValue[1]
//   13  RobustL1                14  UseReference        15  AutoSwitchElectrodes
//   16  InversionStyle          17  secondaryScheme     18  InitialDamping
//   19  FocusThreshold          20  FocusSharpness      21  Autoex
//   22  SmoothnessRatio         23  FocusFilter         24  SpareReal
//   25  LargeModel              26  SpareReal2          27, 28  1 (ignored)
//   29  n, the number of RowGroups pairs
//   30 … 29 + n  one "factor group" pair per line
//   then named lines "Name value": DataErrorPercent, DataErrorFloor,
//   FactorRule, DataErrorHuber, DataErrorTermPercent, and with a project's
//   view VerticalExaggeration and PaneLayout (a file without them keeps the
//   defaults; unknown names are warned about and ignored, so earlier readers
//   skip the newer lines)
// Reals are written in the program's default real format (scientific, 23
// characters wide), integers in decimal, booleans as "TRUE" or "FALSE".
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "data/DataReader.h"
#include "engine/InversionSettings.h"

namespace xbr {

inline constexpr std::string_view kConfigurationMarker = "KvarXBR2d1.01";

// How a project is shown, kept with it in its configuration.
struct ProjectView {
  // Vertical exaggeration of the model picture: 0 chooses it (true scale
  // where that leaves the picture tall enough), a positive value is kept.
  double VerticalExaggeration = 0.0;
  // 0 chooses (stacked when the model is much wider than deep),
  // 1 side by side, 2 data and model panes stacked.
  int PaneLayout = 0;
  bool operator==(const ProjectView&) const = default;
};

std::string FormatConfiguration(const InversionSettings& settings);
// The same followed by the view's named lines.
std::string FormatConfiguration(const InversionSettings& settings, const ProjectView& view);
// Writes the file atomically; false with the reason in *error on failure.
bool WriteConfiguration(const std::string& path, const InversionSettings& settings,
                        std::string* error = nullptr);
bool WriteConfiguration(const std::string& path, const InversionSettings& settings,
                        const ProjectView& view, std::string* error = nullptr);

// Reads a configuration into settings; code 0 when it was taken, -1 when it
// was refused, in which case settings are not touched at all:
//   - the first line does not contain the marker (text after it is allowed);
//   - the file ends before line 29, or line 29 is not a count;
//   - the count differs from the number of pair lines that follow (blank
//     lines at the end and the named lines after the pairs do not count).
// Otherwise every line is read from its start and the rest of it ignored. A
// number line that does not convert, or whose value lies outside the range
// the program setup accepts, leaves its setting as it was and adds a warning.
// A boolean line is true exactly when its trimmed text is "true" in any case.
// Pair lines take the first two integers; a grouping with a pair line that
// lacks them, or that the grouping editor could not have produced, leaves
// RowGroups as it was (with a warning).
// The view lines fill *view when given (and are skipped silently otherwise);
// a refused file leaves *view untouched too.
ReadResult ReadConfiguration(std::istream& in, InversionSettings& settings,
                             ProjectView* view = nullptr);
ReadResult ReadConfiguration(const std::string& path, InversionSettings& settings,
                             ProjectView* view = nullptr);

}  // namespace xbr
