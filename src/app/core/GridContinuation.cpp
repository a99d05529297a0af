/*
 * Decides whether a finished inversion should be continued on a finer grid and performs it.
 * ContinuationParts checks the conditions and picks a subdivision factor of 2 to 4, or 0 to
 * decline. ContinueOnFinerGrid subdivides the section and fills the new cells by bilinear
 * interpolation of log-resistivity between old cell centres. ContinueWhenAsked combines the two,
 * and TakeContinuationBack undoes a successful continuation with two Undo steps.
 */
#include "app/core/GridContinuation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/Supermath2d.h"
#include "engine/Regularisation.h"
#include "model/GridOperations.h"
#include "model/ModelConstruct.h"

namespace xbr {

namespace {

// Indices of the two centres around v and the weight of the second; the
// nearest centre alone beyond the outermost ones.
struct Bracket {
  int lo = 0, hi = 0;
  double t = 0.0;
};

// Centres must be ascending and non-empty. For centres 0, 1, 3 and v = 2, upper_bound gives hi 2
// and lo 1, with t = 0.5.
Bracket Locate(const std::vector<double>& centres, double v) {
  const int n = static_cast<int>(centres.size());
  if (v <= centres.front()) return {0, 0, 0.0};
  if (v >= centres.back()) return {n - 1, n - 1, 0.0};
  const int hi = static_cast<int>(std::upper_bound(centres.begin(), centres.end(), v) - centres.begin());
  const int lo = hi - 1;
  return {lo, hi, (v - centres[lo]) / (centres[hi] - centres[lo])};
}

// For n nodes there are n − 1 centres.
std::vector<double> Centres(const arofdoubleM& nodes) {
  std::vector<double> c;
  for (int k = 0; k + 1 < nodes.Length(); ++k) c.push_back(0.5 * (nodes[k] + nodes[k + 1]));
  return c;
}

bool SameNodes(const arofdoubleM& a, const arofdoubleM& b) {
  if (a.Length() != b.Length() || a.Length() < 2) return false;
  // The tolerance scales with the span: a span of 100 allows 1e-7. Fewer than two nodes never
  // match, and the negated comparison below also fails on NaN.
  const double tolerance = 1e-9 * std::max(1.0, std::fabs(a.back() - a[0]));
  for (int k = 0; k < a.Length(); ++k)
    if (!(std::fabs(a[k] - b[k]) <= tolerance)) return false;
  return true;
}

}  // namespace

// Counts interior cells strictly above or below all four neighbours, with every column taken as
// long as the first. A grid narrower than 3 in either direction gives 0.
double StrictExtremaFraction(const ararofdoubleM& v) {
  const int columns = v.Length(), rows = columns > 0 ? v[0].Length() : 0;
  int interior = 0, extrema = 0;
  for (int i = 1; i + 1 < columns; ++i)
    for (int j = 1; j + 1 < rows; ++j) {
      const double c = v[i][j];
      const double n[4] = {v[i - 1][j], v[i + 1][j], v[i][j - 1], v[i][j + 1]};
      bool above = true, below = true;
      for (double x : n) {
        above = above && c > x;
        below = below && c < x;
      }
      ++interior;
      if (above || below) ++extrema;
    }
  return interior > 0 ? static_cast<double>(extrema) / interior : 0.0;
}

bool HasDefaultGrid(const TTModelSection2d& section, const SurveyDataset& ds) {
  // A default grid is the one the mesh settings for a new survey would build; a loaded model
  // (HasModel) never counts.
  if (ds.HasModel || !section.Initialised()) return false;
  MeshSettings settings;
  PrepareForNewSurvey(settings, ds.SurveyXNodes, ds.SurveyZNodes, ds.Electrodes);
  const MeshLayout layout = BuildBoundaries(settings, ds.SurveyXNodes, ds.SurveyZNodes);
  return layout.Valid() && SameNodes(section.XNodes, layout.ResultX) && SameNodes(section.ZNodes, layout.ResultZ);
}

int ContinuationParts(const TTModelSection2d& section, const SurveyDataset& ds,
                      const InversionSettings& settings, double chiSquared, bool stopped) {
  // Continuation requires resistivity mode, the discrepancy factor rule, a regularised style that
  // is not a large model, and chi² ≤ 1.1 (NaN fails). No fixed or limited cell may be present.
  if (stopped || ds.ParameterMode != 0 || settings.FactorRule != kFactorDiscrepancy) return 0;
  if (!IsRegularisedStyle(settings.InversionStyle) || settings.LargeModel) return 0;
  if (!(chiSquared <= 1.1) || !section.Initialised() || section.Layers.empty()) return 0;
  for (int c = 0; c <= section.LastCol; ++c)
    for (int r = 0; r <= section.LastRow; ++r) {
      if (c < section.Fixed.Length() && r < section.Fixed[c].Length() && section.Fixed[c][r]) return 0;
      if (c < section.Limits.Length() && r < section.Limits[c].Length() &&
          (section.Limits[c][r].re != 0.0 || section.Limits[c][r].im != 0.0))
        return 0;
    }
  if (!(StrictExtremaFraction(section.Layers[0]) > kSpikyModelFraction)) return 0;
  if (!HasDefaultGrid(section, ds)) return 0;
  const double spacing = TypicalElectrodeSpacing(ds.Electrodes);
  if (IsMissing(spacing) || !(spacing > 0.0)) return 0;
  // The cells among the electrodes: the columns between the outermost ones
  // and the rows down to the deepest one, remote electrodes left out.
  const ElectrodeBox box = CoreElectrodeBox(ds.Electrodes);
  // Their typical size, the robust centre of their widths and heights.
  arofdoubleM widths, heights;
  for (int c = 0; c <= section.LastCol; ++c) {
    const double mid = 0.5 * (section.XNodes[c] + section.XNodes[c + 1]);
    if (mid >= box.xMin && mid <= box.xMax) widths.push_back(section.XNodes[c + 1] - section.XNodes[c]);
  }
  for (int r = 0; r <= section.LastRow; ++r) {
    // Rows are taken from the top until one's upper boundary lies below the deepest core
    // electrode; the first row is always taken.
    if (r > 0 && section.ZNodes[r] > box.zMax) break;
    heights.push_back(section.ZNodes[r + 1] - section.ZNodes[r]);
  }
  // When no column centre lies inside the box, the first column's width stands in.
  if (widths.empty()) widths.push_back(section.XNodes[1] - section.XNodes[0]);
  const double side = std::sqrt(RobustCentre(widths) * RobustCentre(heights));
  // A side of 0.5 with spacing 1 gives round(0.5 / 0.25) = 2. The factor then drops while the
  // refined cell count exceeds kContinuationMaxCells, and anything below 2 declines.
  int parts = std::min(4, static_cast<int>(std::lround(side / (0.25 * spacing))));
  const double cells = static_cast<double>(section.LastCol + 1) * (section.LastRow + 1);
  while (parts >= 2 && cells * parts * parts > kContinuationMaxCells) --parts;
  return parts >= 2 ? parts : 0;
}

bool ContinueOnFinerGrid(TTModelSection2d& section, int parts) {
  if (parts < 2 || section.Layers.empty()) return false;
  const std::vector<double> oldX = Centres(section.XNodes), oldZ = Centres(section.ZNodes);
  const ararofdoubleM old = section.Layers[0].DeepCopy();
  // Logarithms need positive finite values. The check comes before Subdivide, so a refusal leaves
  // the section unchanged.
  for (const arofdoubleM& column : old)
    for (double v : column)
      if (!(v > 0.0) || !std::isfinite(v)) return false;
  if (!Subdivide(section, parts)) return false;
  const std::vector<double> newX = Centres(section.XNodes), newZ = Centres(section.ZNodes);
  for (int c = 0; c <= section.LastCol; ++c) {
    const Bracket bx = Locate(oldX, newX[c]);
    for (int r = 0; r <= section.LastRow; ++r) {
      const Bracket bz = Locate(oldZ, newZ[r]);
      // Interpolating logarithms is geometric: halfway between 10 and 1000 gives 100, not 505.
      const double v = (1 - bx.t) * (1 - bz.t) * std::log(old[bx.lo][bz.lo]) +
                       bx.t * (1 - bz.t) * std::log(old[bx.hi][bz.lo]) +
                       (1 - bx.t) * bz.t * std::log(old[bx.lo][bz.hi]) + bx.t * bz.t * std::log(old[bx.hi][bz.hi]);
      section.Layers[0][c][r] = std::exp(v);
    }
  }
  // The snapshot is taken after the new values are written, so one Undo removes them.
  section.PushSnapshot();
  if (section.OnAfterChangingParameter) section.OnAfterChangingParameter(section);
  return true;
}

int ContinueWhenAsked(TTModelSection2d& section, const SurveyDataset& ds, const InversionSettings& settings,
                      double chiSquared, bool stopped) {
  const int parts = ContinuationParts(section, ds, settings, chiSquared, stopped);
  return parts >= 2 && ContinueOnFinerGrid(section, parts) ? parts : 0;
}

// Meant right after a successful ContinueOnFinerGrid: the first Undo drops the interpolated model,
// the second the subdivision.
void TakeContinuationBack(TTModelSection2d& section) {
  section.Undo();  // the interpolated model
  section.Undo();  // the division
}

}  // namespace xbr
