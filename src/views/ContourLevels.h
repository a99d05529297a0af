// Contour levels and their colours: the colour scale in effect, the level
// values (linear or logarithmic, rounded to readable numbers), the band and
// isoline colours, the nudge that keeps vertex values off the levels, and the
// texts of the level labels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/DynArray.h"
#include "views/PseudoSectionMesh.h"

namespace xbr {

// Colours are 0x00BBGGRR integers.
struct ContourPalette {
  std::int32_t minContour = 255;         // lowest band: red
  std::int32_t contour13 = 65535;        // yellow
  std::int32_t contour23 = 32768;        // green (0, 128, 0)
  std::int32_t maxContour = 16711680;    // highest band: blue
  std::int32_t minIsoline = 16711680;    // lowest isoline: blue
  std::int32_t maxIsoline = 255;         // highest isoline: red
};

// The colour scale in effect for data running from dataMin to dataMax.
struct ScaleLimits {
  double scaleMin = 0;
  double scaleMax = 0;
};

// The user limits apply when switched on, ordered, set (not MissingValue) and,
// for a logarithmic scale, positive; otherwise the scale is the data range and
// the user limits are set to it (they follow the data until used). A scale of
// zero width is widened to [min / 100, max * 100].
ScaleLimits EffectiveScale(double dataMin, double dataMax, bool useUserLimits, double& userMin,
                           double& userMax, bool logScale);

struct ContourLevelSet {
  arofdoubleM levels;       // levelCount values, ascending
  arofintM fillColours;     // levelCount + 1 band colours, lowest band first
  arofintM lineColours;     // levelCount isoline colours
};

// Levels spread evenly over the open scale range (both ends excluded), in
// ln(value) when logScale is on and scaleMin > 0, then rounded to the power of
// ten below both the level's magnitude and its spacing; a level between a
// negative and a positive neighbour becomes exactly 0. levelCount < 1 gives an
// empty set.
ContourLevelSet ComputeContourLevels(double scaleMin, double scaleMax, bool logScale,
                                     int levelCount, const ContourPalette& palette);

// Moves every vertex value that equals a level slightly up
// (z + z / 100000 + 1e-20), so no level passes exactly through a vertex.
// Returns the number of vertices moved.
int NudgeOffLevels(std::vector<dVertex3d>& vertices, int vertexCount, const arofdoubleM& levels);

// Decimals of the label of levels[k]: -floor(min(log10 spacing, log10 |L|)) when
// that is positive, else 0; the spacing is to the level below (to the level
// above for k = 0); a level of 0 has none. Only the magnitude counts when there
// is no neighbour.
int LevelLabelDecimals(const arofdoubleM& levels, int k);
// The label text of levels[k] with those decimals.
std::string LevelLabel(const arofdoubleM& levels, int k);

}  // namespace xbr
