// Turning a survey's measurements into the curves of a data graph: the value
// a measurement shows on a graph, the Iso-Pole groups (measurements sharing an
// electrode position or a pair of positions), the curves of one profile with
// their point labels, and the wheel scrolling of the run of shown curves.
//
// The main window owns the view state (which pane, which quantity, which
// grouping); these functions take it as arguments and put the result into
// the curve set (views/ui/Multigraphics.h) or into the measurements' `group`.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "data/SurveyDataset.h"

namespace xbr {

// ---------------------------------------------------------------- values

// The value a measurement shows on a graph, without absolute value and
// without misfit: observed -> roa (quantity 0) or res (1), calculated ->
// roaCalc or resCalc. MissingValue when the pane's resistance (res for the
// observed pane, resCalc for the calculated one) is missing or, while observed
// data exist, when roa is missing.
double GraphValue(const source& s, int receiver, bool observed, int dataQuantity, bool hasObserved);

// ---------------------------------------------------------------- Iso-Pole groups

// The electrode (or pair of electrodes) an Iso-Pole curve shares, in the
// order of the "Display" submenu.
enum class PoleGroupKind { C1 = 0, C2, P1, P2, C1C2, C1P1, C1P2, C2P1, C2P2, P1P2 };
inline constexpr int kPoleGroupKindCount = 10;
// Menu texts of the kinds: "C1", "C2", … "P1P2".
const char* PoleGroupKindText(int kind);

// One group: a position, or a pair of positions (second unused for single
// kinds). An absent electrode's position is (MissingValue, MissingValue), so
// measurements without that electrode form one group.
struct PoleGroup {
  ComplexM first;
  ComplexM second;
};

// The position (or pair) of a measurement for a kind.
PoleGroup MeasurementPoleGroup(const source& s, int receiver, int kind);

// Collects the distinct positions (or pairs; equal when every coordinate
// differs by less than PositionTolerance) of all measurements in measurement
// order and sets every measurement's `group` to the index of its entry.
std::vector<PoleGroup> BuildPoleGroups(SurveyDataset& ds, int kind);

struct PoleGroupRating {
  // Per kind: usable (its number of groups is neither 0 nor the number of
  // measurements, so the curves neither vanish nor hold one point each).
  std::array<bool, kPoleGroupKindCount> enabled{};
  // First usable kind; -1 when none is usable, and the host then switches to
  // the grouping by data level.
  int kind = -1;
  // The groups of `kind`, or of the last kind tried when none is usable; the
  // measurements' `group` matches them.
  std::vector<PoleGroup> groups;
};

// Tries every kind in menu order and leaves the groups of the first usable one.
PoleGroupRating RatePoleGroupings(SurveyDataset& ds);

// ---------------------------------------------------------------- curves

// One point of a data-graph curve: value (horizontal), position along the
// profile (vertical), label, and the measurement it shows.
struct GraphPoint {
  double x = 0.0;
  double y = 0.0;
  std::string label;
  int source = -1;
  int receiver = -1;
};

using GraphCurvePoints = std::vector<GraphPoint>;

struct GraphCurveOptions {
  bool observed = true;   // observed pane (labels from weights) or calculated pane
  int grouping = 0;       // 0 Iso-Pole (curve = `group`), 1 Iso-PsZ (curve = `levelIndex`)
  int dataQuantity = 0;   // 0 apparent value, 1 resistance
  int curveCount = 0;     // number of Iso-Pole groups (ignored for Iso-PsZ)
};

// Number of curves for a grouping: the Iso-Pole group count or the number of
// data levels (LevelValues).
int GraphCurveCount(const SurveyDataset& ds, const GraphCurveOptions& options);

// The curves of the current profile, one list per curve index: every
// measurement with a value (GraphValue) and a valid curve index becomes the
// point (value, posAlong); measurements of other profiles, with a missing
// value or with a curve index outside the count are left out. Observed
// labels come from the weights (WeightLabel); calculated labels are empty. Each curve is sorted by position
// (ties keep measurement order) and the label of its last point gets "_" and
// the 1-based curve number appended.
std::vector<GraphCurvePoints> BuildGraphCurves(const SurveyDataset& ds, const GraphCurveOptions& options);

// Label of a point for a weight (observed pane): empty for 1, "x" for 0,
// otherwise FormatReal(0, on) with as many more decimals as the weight needs
// to read back exactly (0.5 -> "0.5", 0.25 -> "0.25", 2 -> "2.0"), six at most.
std::string WeightLabel(double weight);

// ---------------------------------------------------------------- wheel scrolling

// Moves the run of shown curves one curve on (towardsEnd) or back, over the
// shown states of the listed curves in order. Towards the end: unless the last
// shown curve is the last listed one, every curve from the one after the last
// shown back to the second takes the state of the one before it and the first
// is hidden. Towards the start likewise mirrored. False when nothing moved
// (no curve shown, or the run already at that end).
bool ShiftShownRun(std::vector<bool>& shown, bool towardsEnd);

}  // namespace xbr
