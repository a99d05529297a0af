#pragma once
// Rules every user of a model grid shares: the model section, the forward
// mesh and the regularisation read boundaries and map depths the same way.

#include <algorithm>
#include <cmath>

#include "base/DynArray.h"

namespace xbr {

// At least two boundaries, all finite, each larger than the one before.
inline bool StrictlyIncreasingFinite(const arofdoubleM& v) {
  if (v.Length() < 2) return false;
  for (int k = 0; k < v.Length(); ++k) {
    if (!std::isfinite(v[k])) return false;
    if (k > 0 && !(v[k] > v[k - 1])) return false;
  }
  return true;
}

// Surface-following depths under topography. A column's ground lies at
// `ground` (plotted downward from the highest ground `top`); a line at depth d
// below the ground is stretched by `stretch` so that, with a coefficient of 1,
// the deepest line (`bottom`) lies flat at top + bottom:
//   y(d) = min(ground + d * stretch, top + d),
//   stretch = 1 + coefficient * (top - ground) / bottom.
// Without a positive bottom there is nothing to stretch over: lines follow
// the ground (y = ground + d).
inline double SurfaceStretch(double coefficient, double ground, double top, double bottom) {
  return bottom > 0.0 ? 1.0 + coefficient * (top - ground) / bottom : 1.0;
}

inline double SurfaceFollowingDepth(double ground, double top, double d, double coefficient,
                                    double bottom) {
  return std::min(ground + d * SurfaceStretch(coefficient, ground, top, bottom), top + d);
}

}  // namespace xbr
