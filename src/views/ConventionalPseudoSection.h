// The conventional pseudo-section of a survey line: every measurement plotted
// at the middle of its electrodes against a pseudo-depth, then resampled on a
// grid of columns and depth levels that the contour-image chart triangulates
// and fills. Used for surface lines and any data that have no cross-hole
// pseudo-image.
//
// Pseudo-depth: the median depth of investigation of the array, taken as a
// fraction of the largest distance L between its electrodes. For a homogeneous
// half-space it is about 0.17-0.19 L for four-electrode arrays (Wenner 0.173,
// Schlumberger 0.18-0.19, dipole-dipole 0.14-0.2), about 0.3 L for
// pole-dipole and 0.87 L for pole-pole; the rule uses 0.19, 0.30 and 0.87 by
// the number of electrodes present. Electrodes below the surface add their
// mean depth. Remote electrodes (RemoteElectrodes) count as absent: a
// pole-dipole measurement recorded with its far current return is plotted as
// a pole-dipole one.
#pragma once

#include <span>
#include <vector>

#include "data/SurveyDataset.h"
#include "base/DynArray.h"

namespace xbr {

struct ConventionalPoint {
  double x = 0;      // midpoint of the electrodes' x range
  double depth = 0;  // pseudo-depth, positive down
  double value = 0;
};

// Fraction of the largest electrode distance used as pseudo-depth for an
// array of 2, 3 or 4 electrodes (0 for fewer).
double PseudoDepthFraction(int electrodeCount);

// The pseudo-position of one array; electrodes with x == MissingValue are
// absent. False when fewer than two electrodes are present or they coincide.
bool PseudoPosition(std::span<const ComplexM> electrodes, double& x, double& depth);

// One point per measurement of `profile` (profile index; -1 takes all) whose
// value (values[r], measurement order) is finite and not MissingValue.
std::vector<ConventionalPoint> ConventionalPseudoPoints(const SurveyDataset& ds, std::span<const double> values,
                                                        int profile);

struct ConventionalGrid {
  arofdoubleM x;         // columns, ascending
  arofdoubleM depth;     // levels, ascending
  ararofdoubleM values;  // [column][level]
};

// Resamples the points on at most maxColumns x maxLevels nodes: the distinct
// depths (or evenly spaced levels when there are more) and the distinct
// midpoints (or evenly spaced columns). Along each level the value is
// interpolated linearly between its points and held constant beyond its
// ends; levels without points are interpolated between their neighbours.
// With logValues the interpolation runs on logarithms (non-positive values
// are left out). False when no point is usable.
bool ConventionalPseudoGrid(const std::vector<ConventionalPoint>& points, bool logValues, ConventionalGrid& out,
                            int maxColumns = 200, int maxLevels = 40);

}  // namespace xbr
