/*
 * Turns a data range into contour levels and colours. EffectiveScale picks the range, and
 * ComputeContourLevels spreads the levels over it, rounds them and samples the band and isoline
 * colour ramps. NudgeOffLevels moves mesh values that equal a level, and LevelLabelDecimals and
 * LevelLabel format the labels to the precision of the levels.
 */
#include "views/ContourLevels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/Supermath2d.h"

namespace xbr {

ScaleLimits EffectiveScale(double dataMin, double dataMax, bool useUserLimits, double& userMin,
                           double& userMax, bool logScale) {
  ScaleLimits s;
  if (useUserLimits && userMin < userMax && userMin != MissingValue && (userMin > 0 || !logScale)) {
    s.scaleMin = userMin;
    s.scaleMax = userMax;
  } else {
    s.scaleMin = dataMin;
    s.scaleMax = dataMax;
    // Writing back makes the user limits follow the data until they are used.
    userMin = dataMin;
    userMax = dataMax;
  }
  // Both ends at 5 give 0.05 to 500; both at 0 stay 0, and ComputeContourLevels widens that case
  // to 0–1.
  if (s.scaleMin == s.scaleMax) {
    s.scaleMin /= 100.0;
    s.scaleMax *= 100.0;
  }
  return s;
}

namespace {

// Rounds v to a multiple of the power of ten just below the smaller of its
// magnitude and the spacing (spacing <= 0 or not finite: magnitude alone).
double RoundLevel(double v, double spacing) {
  // v = 123.4 with spacing 20: w = min(2.09, 1.30), p = 10, result 120.
  if (v == 0.0 || !std::isfinite(v)) return v;
  double w = std::log10(std::fabs(v));
  if (spacing > 0 && std::isfinite(spacing)) w = std::min(w, std::log10(spacing));
  const double p = std::pow(10.0, std::floor(w));
  if (!(p > 0) || !std::isfinite(p)) return v;
  return p * static_cast<double>(RoundHalfEven(v / p));
}

}  // namespace

ContourLevelSet ComputeContourLevels(double scaleMin, double scaleMax, bool logScale,
                                     int levelCount, const ContourPalette& palette) {
  ContourLevelSet out;
  if (levelCount < 1) return out;
  const int n = levelCount;
  const bool logarithmic = logScale && scaleMin > 0;
  double lo = scaleMin, hi = scaleMax;
  if (logarithmic) {
    lo = std::log(scaleMin);
    hi = std::log(scaleMax);
  }
  // Near-equal ends are widened by a decade each way on a log scale, or by doubling hi and halving
  // lo on a linear one; 0 and 0 stay equal, hence the fallback to 0–1.
  if (std::fabs(lo - hi) < 1e-7) {
    if (logarithmic) {
      hi += std::log(10.0);
      lo -= std::log(10.0);
    } else {
      hi = 2 * hi;
      lo = lo / 2;
    }
    if (lo == hi) {
      lo = 0;
      hi = 1;
    }
  }

  out.levels.resize(n);
  for (int k = 0; k < n; ++k) {
    // lo 0, hi 100 and n = 3 give 25, 50 and 75; neither end is a level.
    const double level = lo + (hi - lo) * (k + 1) / (n + 1);
    out.levels[k] = logarithmic ? std::exp(level) : level;
  }

  // Spacings come from the unrounded copy, so rounding one level does not change the step used for
  // the next.
  const arofdoubleM raw = out.levels.Copy();
  for (int k = 0; k < n; ++k) {
    double spacing = 0;
    if (k + 1 < n)
      spacing = raw[k + 1] - raw[k];
    else if (k > 0)
      spacing = raw[k] - raw[k - 1];
    out.levels[k] = RoundLevel(out.levels[k], spacing);
  }
  for (int k = 1; k + 1 < n; ++k)
    if (out.levels[k - 1] < 0 && out.levels[k + 1] > 0) out.levels[k] = 0.0;

  const arofintM ramp4 = ColourRamp(
      200, arofintM{palette.minContour, palette.contour13, palette.contour23, palette.maxContour}, 3);
  const arofintM ramp2 = ColourRamp(200, arofintM{palette.minIsoline, palette.maxIsoline}, 1);
  out.fillColours.resize(n + 1);
  out.lineColours.resize(n);
  // Fill k is taken at round(200k/n), from 0 for band 0 to 200 for band n; isolines use
  // 200k/(n+1). For n = 4, fills sit at 0, 50, 100, 150 and 200 and lines at 0, 40, 80 and 120.
  for (int k = 0; k <= n; ++k)
    out.fillColours[k] = ramp4[RoundHalfEven(200.0 * k / n)];
  for (int k = 0; k < n; ++k)
    out.lineColours[k] = ramp2[RoundHalfEven(200.0 * k / (n + 1))];
  return out;
}

int NudgeOffLevels(std::vector<dVertex3d>& vertices, int vertexCount, const arofdoubleM& levels) {
  int moved = 0;
  const int last = std::min<int>(vertexCount, static_cast<int>(vertices.size()) - 1);
  for (int i = 1; i <= last; ++i) {
    double& z = vertices[i].z;
    for (double level : levels) {
      if (z == level) {
        // z = 100 becomes 100.001; the 1e-20 still moves z = 0, where z / 100000 adds nothing.
        // Each vertex is moved at most once.
        z = z + z / 100000.0 + 1e-20;
        ++moved;
        break;
      }
    }
  }
  return moved;
}

int LevelLabelDecimals(const arofdoubleM& levels, int k) {
  const int n = levels.Length();
  if (k < 0 || k >= n) return 0;
  const double level = levels[k];
  if (level == 0.0 || !std::isfinite(level)) return 0;
  // For levels {0.5, 1.0}, k = 1: c = 0, the spacing 0.5 gives -0.30, the floor is -1, so one
  // decimal and "1.0".
  double c = std::log10(std::fabs(level));
  double spacing = 0;
  if (k > 0)
    spacing = level - levels[k - 1];
  else if (n > 1)
    spacing = levels[1] - level;
  if (spacing > 0 && std::isfinite(spacing)) c = std::min(c, std::log10(spacing));
  const double f = std::floor(c);
  // Beyond the digits a double carries more decimals only print noise.
  return f < 0 ? static_cast<int>(std::min(-f, 17.0)) : 0;
}

std::string LevelLabel(const arofdoubleM& levels, int k) {
  if (k < 0 || k >= levels.Length()) return {};
  if (levels[k] == 0.0) return "0";
  // %f of any finite double has at most 309 integer digits, and the decimals are capped at 17, so
  // this buffer holds it.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", LevelLabelDecimals(levels, k), levels[k]);
  return buf;
}

}  // namespace xbr
