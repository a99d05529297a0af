// ModelConstruct: layout of the model's column and row boundaries from the
// survey's electrode positions (see ModelConstruct.h).
#include "model/ModelConstruct.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "base/Supermath2d.h"

namespace xbr {
namespace {

// Two positions closer than this are the same position.
constexpr double kSamePosition = 1e-5;

bool AllFiniteAscending(const arofdoubleM& v) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!std::isfinite(v[i])) return false;
    if (i > 0 && !(v[i] > v[i - 1])) return false;
  }
  return true;
}

// With exactly two positions a single interval would become a single cell, so
// at least one intermediate boundary is always inserted.
int EffectiveIntermediate(int intermediate, std::size_t positions) {
  return positions == 2 ? std::max(intermediate, 1) : intermediate;
}

bool StepAndFactorUsable(double step, double factor) {
  return std::isfinite(step) && step > 0.0 && factor >= MeshSettings::kMinFactor &&
         factor <= MeshSettings::kMaxFactor;
}

// Geometric layout around a single position. Step q (q = 1, 2, ...) is
// step * factor^q. Across the profile the layout is symmetric about the
// electrode with `count` steps on each side; in depth it starts at the surface
// and grows downward to `count` boundaries (at least two, so that there is a row).
std::vector<double> GeometricLayout(MeshAxis axis, double position, int count, double step,
                                    double factor) {
  std::vector<double> out;
  double power = 1.0;
  if (axis == MeshAxis::X) {
    const std::size_t n = static_cast<std::size_t>(count);
    out.assign(2 * n + 1, position);
    for (std::size_t q = 1; q <= n; ++q) {
      power *= factor;
      out[n + q] = out[n + q - 1] + step * power;
      out[n - q] = out[n - q + 1] - step * power;
    }
  } else {
    const int n = std::max(count, 2);
    out.reserve(static_cast<std::size_t>(n));
    out.push_back(0.0);
    for (int q = 1; q < n; ++q) {
      power *= factor;
      out.push_back(out.back() + step * power);
    }
  }
  return out;
}

// Every interval between neighbouring positions divided into k + 1 equal parts.
std::vector<double> IntermediateLayout(const arofdoubleM& e, int k) {
  const std::size_t n = e.size();
  std::vector<double> out;
  out.reserve((n - 1) * static_cast<std::size_t>(k + 1) + 1);
  for (std::size_t m = 0; m + 1 < n; ++m) {
    const double gap = e[m + 1] - e[m];
    for (int r = 0; r <= k; ++r) out.push_back(e[m] + gap * r / (k + 1));
  }
  out.push_back(e[n - 1]);
  return out;
}

// "Regular mesh": with d = 0.8 x the central gap, the first gap g with
// J = round(g / d) - 1 > 0 is divided into J + 1 equal parts, and the scan goes
// on from that gap, so that a part that still needs dividing would be divided
// again (with exact arithmetic no part does: each is at most 1.25 d). Every
// division adds at least one boundary and the total is capped, so the loop
// ends for any input. Returns false when the layout is refused.
// With a positive cell size, d is that size instead.
bool Regularise(std::vector<double>& bounds, double cellSize) {
  arofdoubleM gaps;
  gaps.reserve(bounds.size() - 1);
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) gaps.push_back(bounds[i + 1] - bounds[i]);
  const double d = cellSize > 0.0 ? cellSize : 0.8 * RobustCentre(gaps);
  if (!std::isfinite(d) || !(d > 0.0)) return false;

  std::vector<double> out;
  out.reserve(bounds.size());
  out.push_back(bounds.front());
  // Boundaries still to be placed, the next one last.
  std::vector<double> pending(bounds.rbegin(), bounds.rend() - 1);
  const double cap = static_cast<double>(kMaxMeshBoundaries);
  while (!pending.empty()) {
    const double a = out.back();
    const double g = pending.back() - a;
    const double ratio = g / d;
    if (!(ratio < cap)) return false;  // also catches NaN
    const std::int64_t j = RoundHalfEven(ratio) - 1;
    if (j <= 0) {
      out.push_back(pending.back());
      pending.pop_back();
      continue;
    }
    if (out.size() + pending.size() + static_cast<std::size_t>(j) > kMaxMeshBoundaries)
      return false;
    for (std::int64_t r = j; r >= 1; --r)
      pending.push_back(a + g * static_cast<double>(r) / static_cast<double>(j + 1));
  }
  bounds = std::move(out);
  return true;
}

// Growth of the cells outside the electrodes, and how far the model reaches
// there as a fraction of the largest electrode distance: below the deepest
// electrode (or below a surface line) and beside the outermost ones (beside a
// single borehole further, since its data look sideways only).
constexpr double kOuterGrowth = 1.1;
constexpr double kDepthReach = 0.2;
constexpr double kSideReach = 0.1;
constexpr double kSingleHoleReach = 0.5;

// Steps step*g, step*g^2, ... until their sum reaches `reach`.
std::vector<double> OuterSteps(double step, double reach, double growth = kOuterGrowth) {
  std::vector<double> steps;
  if (!(step > 0.0) || !std::isfinite(reach)) return steps;
  double total = 0.0, s = step;
  while (total < reach * (1.0 - 1e-9) && steps.size() < kMaxMeshBoundaries / 4) {
    s *= growth;
    steps.push_back(s);
    total += s;
  }
  return steps;
}

// Steps that bridge the gap (a, b) from both ends: step*g, step*g^2, ... from
// each end (g = kBridgeGrowth) until the two runs meet, scaled to fill the gap
// exactly. Returns the boundaries strictly inside the gap. The data see
// little of the ground towards a remote electrode, so its cells grow faster
// than those beside the others.
constexpr double kBridgeGrowth = 1.4;
std::vector<double> BridgeGap(double a, double b, double step) {
  const std::vector<double> half = OuterSteps(step, 0.5 * (b - a), kBridgeGrowth);
  std::vector<double> steps(half.begin(), half.end());
  steps.insert(steps.end(), half.rbegin(), half.rend());
  const double total = std::accumulate(steps.begin(), steps.end(), 0.0);
  std::vector<double> inside;
  if (!(total > 0.0)) return inside;
  double at = a;
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) inside.push_back(at += steps[i] * (b - a) / total);
  return inside;
}

// "Regular mesh" with a cell size and remote electrodes: the stretches of
// boundaries between gaps wider than `coreSize` are regularised each on its
// own and those gaps bridged by growing cells.
bool RegulariseAroundRemoteGaps(std::vector<double>& bounds, double cellSize, double coreSize) {
  std::vector<double> out, stretch;
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    stretch.push_back(bounds[i]);
    const bool last = i + 1 == bounds.size();
    if (!last && !(bounds[i + 1] - bounds[i] > coreSize)) continue;
    if (stretch.size() > 1 && !Regularise(stretch, cellSize)) return false;
    out.insert(out.end(), stretch.begin(), stretch.end());
    stretch.clear();
    if (!last)
      for (double b : BridgeGap(bounds[i], bounds[i + 1], cellSize)) out.push_back(b);
    if (out.size() > kMaxMeshBoundaries) return false;
  }
  bounds = std::move(out);
  return true;
}

// Largest distance between two electrode positions of the survey.
double LargestElectrodeDistance(const arofdoubleM& x, const arofdoubleM& z) {
  const double dx = x.empty() ? 0.0 : x[x.size() - 1] - x[0];
  const double dz = z.empty() ? 0.0 : z[z.size() - 1] - z[0];
  return std::hypot(dx, dz);
}

// Positions thinned to at least `distance` apart: a position closer than that
// to the last kept one is passed over, and the last position replaces the last
// kept one when it is that close to it, so both ends stay. A distance of zero
// keeps every position.
arofdoubleM MergedPositions(const arofdoubleM& positions, double distance) {
  const std::size_t n = positions.size();
  if (!(distance > 0.0) || n < 3) return positions;
  arofdoubleM out;
  out.push_back(positions[0]);
  for (std::size_t i = 1; i + 1 < n; ++i)
    if (positions[i] - out.back() >= distance) out.push_back(positions[i]);
  if (out.size() > 1 && positions[n - 1] - out.back() < distance) out.back() = positions[n - 1];
  else out.push_back(positions[n - 1]);
  return out;
}

arofdoubleM ToArray(const std::vector<double>& v) {
  arofdoubleM out;
  out.reserve(v.size());
  for (double x : v) out.push_back(x);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- settings

bool MeshSettings::SetIntermediate(MeshAxis a, int count) {
  if (count < 0 || count > kMaxIntermediate) return false;
  Intermediate(a) = count;
  return true;
}

bool MeshSettings::SetNodeCount(MeshAxis a, int count) {
  if (count < kMinNodeCount || count > kMaxNodeCount) return false;
  NodeCount(a) = count;
  return true;
}

bool MeshSettings::SetStartStep(MeshAxis a, double step) {
  if (!std::isfinite(step) || !(step > 0.0)) return false;
  StartStep(a) = step;
  return true;
}

bool MeshSettings::SetStartStep(MeshAxis a, std::string_view text) {
  const double v = ParseFloatInRange(text);
  return !IsMissing(v) && SetStartStep(a, v);
}

bool MeshSettings::SetFactor(MeshAxis a, double factor) {
  if (!(factor >= kMinFactor && factor <= kMaxFactor)) return false;
  Factor(a) = factor;
  return true;
}

bool MeshSettings::SetFactor(MeshAxis a, std::string_view text) {
  const double v = ParseFloatInRange(text, true, kMinFactor, kMaxFactor);
  return !IsMissing(v) && SetFactor(a, v);
}

bool MeshSettings::SetStartResistivity(double value) {
  if (!(value >= kMinStartResistivity && value <= kMaxStartResistivity)) return false;
  StartResistivity = value;
  return true;
}

bool MeshSettings::SetStartResistivity(std::string_view text) {
  const double v = ParseFloatInRange(text, true, kMinStartResistivity, kMaxStartResistivity);
  return !IsMissing(v) && SetStartResistivity(v);
}

bool MeshSettings::SetStartPolarizability(double value) {
  if (!std::isfinite(value) || !(value <= kMaxStartPolarizability)) return false;
  StartPolarizability = value;
  return true;
}

bool MeshSettings::SetStartPolarizability(std::string_view text) {
  const double v = ParseFloatInRange(text, true, 0.0, kMaxStartPolarizability);
  return !IsMissing(v) && SetStartPolarizability(v);
}

// ---------------------------------------------------------------- preparing

namespace {

// Fills the cell size and the geometric layouts from step h for the survey.
void ApplyCellSize(MeshSettings& settings, double h, const arofdoubleM& surveyX,
                   const arofdoubleM& surveyZ) {
  settings.CellSize = h;
  settings.SurveySize =
      settings.CoreSize > 0.0 ? settings.CoreSize : LargestElectrodeDistance(surveyX, surveyZ);
  settings.StartStepX = h;
  settings.StartStepZ = h;
  settings.FactorX = kOuterGrowth;
  settings.FactorZ = kOuterGrowth;
  const double d = settings.SurveySize;
  const auto count = [&](double reach) {
    const std::size_t n = OuterSteps(h, reach).size();
    return static_cast<int>(std::clamp<std::size_t>(n, MeshSettings::kMinNodeCount,
                                                    MeshSettings::kMaxNodeCount - 1));
  };
  settings.NodeCountX = count(kSingleHoleReach * d);
  settings.NodeCountZ = count(kDepthReach * d) + 1;  // boundaries, not steps
}

// Cells of a layout lying inside a gap between neighbouring positions wider
// than coreSize (none when coreSize is zero).
std::size_t BridgeCells(const arofdoubleM& bounds, const arofdoubleM& positions, double coreSize) {
  if (!(coreSize > 0.0)) return 0;
  std::size_t count = 0;
  for (std::size_t k = 1; k < positions.size(); ++k) {
    const double a = positions[k - 1], b = positions[k];
    if (!(b - a > coreSize)) continue;
    for (std::size_t i = 1; i < bounds.size(); ++i)
      if (bounds[i - 1] >= a && bounds[i] <= b) ++count;
  }
  return count;
}

// Defaults from the typical electrode spacing `spacing`, positions closer
// than `merge` sharing a boundary. A positive `cellSize` is taken as it is,
// without the cell budget.
void PrepareForSpacing(MeshSettings& settings, const arofdoubleM& surveyX,
                       const arofdoubleM& surveyZ, double spacing, double merge, double cellSize) {
  settings.FactorX = 1.0;
  settings.FactorZ = 1.0;
  settings.NodeCountX = 10;
  settings.NodeCountZ = 15;
  settings.MergeDistance = merge;
  if (std::isfinite(cellSize) && cellSize > 0.0) {
    ApplyCellSize(settings, cellSize, surveyX, surveyZ);
    return;
  }
  if (IsMissing(spacing) || !std::isfinite(spacing) || !(spacing > 0.0)) return;
  // Half the typical electrode spacing resolves what lies between electrodes.
  double h = 0.5 * spacing;
  ApplyCellSize(settings, h, surveyX, surveyZ);
  // Coarsen uniformly until the model stays within the cell budget; the
  // (merged) electrode positions stay boundaries, so the count cannot fall
  // below theirs. Cells wider than the whole survey divide nothing and only stretch the
  // outer cells, so the coarsening stops before that.
  // The cells that bridge the gaps to remote electrodes do not count: the
  // data see little there, and coarsening for them would coarsen the cells
  // among the other electrodes.
  for (int pass = 0; pass < 30; ++pass) {
    const arofdoubleM x = LayoutAxis(settings, MeshAxis::X, surveyX);
    const arofdoubleM z = LayoutAxis(settings, MeshAxis::Z, surveyZ);
    if (x.size() < 2 || z.size() < 2) return;
    const double cells = static_cast<double>(x.size() - 1 - BridgeCells(x, surveyX, settings.CoreSize)) *
                         static_cast<double>(z.size() - 1 - BridgeCells(z, surveyZ, settings.CoreSize));
    if (cells <= static_cast<double>(kDefaultMaxCells)) return;
    const double coarser = h * std::max(1.05, std::sqrt(cells / static_cast<double>(kDefaultMaxCells)));
    if (coarser > settings.SurveySize) return;
    h = coarser;
    ApplyCellSize(settings, h, surveyX, surveyZ);
  }
}

}  // namespace

double TypicalElectrodeSpacing(const elecarray& electrodes) {
  std::vector<std::pair<double, double>> p;
  p.reserve(electrodes.size());
  for (const ElectrodeRecord& e : electrodes)
    if (std::isfinite(e.x) && std::isfinite(e.z)) p.emplace_back(e.x, e.z);
  std::sort(p.begin(), p.end());
  arofdoubleM nearest;
  for (std::size_t i = 0; i < p.size(); ++i) {
    double best = std::numeric_limits<double>::infinity();
    // Sorted by x: a neighbour farther in x alone than the best cannot be nearer.
    const auto consider = [&](std::size_t j) {
      const double d = std::hypot(p[j].first - p[i].first, p[j].second - p[i].second);
      if (d >= kSamePosition) best = std::min(best, d);
    };
    for (std::size_t j = i + 1; j < p.size() && p[j].first - p[i].first < best; ++j) consider(j);
    for (std::size_t j = i; j-- > 0 && p[i].first - p[j].first < best;) consider(j);
    if (std::isfinite(best)) nearest.push_back(best);
  }
  return nearest.empty() ? MissingValue : RobustCentre(nearest);
}

namespace {

// The electrode spacing the cells follow: the lower quartile of the gaps
// between neighbouring positions of both directions, each list first thinned
// to `merge` apart. A survey whose boreholes are sampled more densely than its
// surface line (or the other way round) gets cells of the finer spacing as
// long as a quarter of the gaps have it; a few odd gaps change nothing.
// MissingValue without any gap.
double LowerQuartileGap(const arofdoubleM& surveyX, const arofdoubleM& surveyZ, double merge) {
  std::vector<double> gaps;
  for (const arofdoubleM* list : {&surveyX, &surveyZ}) {
    const arofdoubleM nodes = MergedPositions(*list, merge);
    for (std::size_t i = 1; i < nodes.size(); ++i)
      if (std::isfinite(nodes[i] - nodes[i - 1])) gaps.push_back(nodes[i] - nodes[i - 1]);
  }
  if (gaps.empty()) return MissingValue;
  const std::size_t quartile = (gaps.size() - 1) / 4;
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(quartile), gaps.end());
  return gaps[quartile];
}

}  // namespace

void PrepareForNewSurvey(MeshSettings& settings, const arofdoubleM& surveyX,
                         const arofdoubleM& surveyZ) {
  settings.CoreSize = 0.0;  // without the electrodes no remote one is known
  PrepareForSpacing(settings, surveyX, surveyZ, LowerQuartileGap(surveyX, surveyZ, 0.0), 0.0, 0.0);
}

double RemoteElectrodeCoreSize(const elecarray& electrodes) {
  const ElectrodeBox box = CoreElectrodeBox(electrodes);
  if (box.remote == 0 || box.inside < 2) return 0.0;
  // Measured as the survey size is (LargestElectrodeDistance): the diagonal
  // of the positions' box.
  return std::hypot(box.xMax - box.xMin, box.zMax - box.zMin);
}

void PrepareForNewSurvey(MeshSettings& settings, const arofdoubleM& surveyX,
                         const arofdoubleM& surveyZ, const elecarray& electrodes, double cellSize) {
  settings.CoreSize = RemoteElectrodeCoreSize(electrodes);
  const double nearest = TypicalElectrodeSpacing(electrodes);
  const double merge = IsMissing(nearest) || !std::isfinite(nearest) ? 0.0 : 0.5 * nearest;
  PrepareForSpacing(settings, surveyX, surveyZ, LowerQuartileGap(surveyX, surveyZ, merge), merge, cellSize);
}

void PrepareForExistingModel(MeshSettings& settings, const arofdoubleM& surveyX,
                             const arofdoubleM& surveyZ, const arofdoubleM& modelXNodes,
                             const arofdoubleM& modelZNodes) {
  for (MeshAxis axis : {MeshAxis::X, MeshAxis::Z}) {
    const arofdoubleM& survey = axis == MeshAxis::X ? surveyX : surveyZ;
    const arofdoubleM& model = axis == MeshAxis::X ? modelXNodes : modelZNodes;
    if (survey.empty()) continue;

    const double n = static_cast<double>(survey.size());
    const double boundaries = std::max(static_cast<double>(model.size()), n);
    const std::int64_t k = RoundHalfEven(boundaries / n) - 1;
    settings.Intermediate(axis) =
        static_cast<int>(std::clamp<std::int64_t>(k, 0, MeshSettings::kMaxIntermediate));

    // A geometric layout puts steps s*f, s*f^2, ... after the electrode, so the
    // factor is the ratio of the two gaps and the start step the first gap / f.
    std::size_t q = 0;
    while (q < model.size() && !(std::fabs(model[q] - survey[0]) <= kSamePosition)) ++q;
    if (q + 2 >= model.size()) continue;
    const double first = std::fabs(model[q + 1] - model[q]);
    const double second = std::fabs(model[q + 2] - model[q + 1]);
    const double ratio = second / first;
    if (!(first > 0.0) || !std::isfinite(ratio) || !(ratio > 0.0)) continue;
    const double factor = std::clamp(ratio, MeshSettings::kMinFactor, MeshSettings::kMaxFactor);
    const double step = first / factor;
    if (!std::isfinite(step) || !(step > 0.0)) continue;
    settings.Factor(axis) = factor;
    settings.StartStep(axis) = step;
  }
}

// ---------------------------------------------------------------- fields

std::string MeshFieldText(double value) { return FormatReal(1, true, value); }

MeshAxisFields DescribeAxis(const MeshSettings& settings, MeshAxis axis,
                            const arofdoubleM& surveyPositions) {
  MeshAxisFields f;
  const arofdoubleM positions = MergedPositions(surveyPositions, settings.MergeDistance);
  const std::size_t n = positions.size();
  if (n == 0) return f;
  f.MaximumLabel = " Maximum";
  f.NodesLabel = " Nodes number";
  if (n == 1) {
    f.Geometric = true;
    f.MinimumLabel = axis == MeshAxis::X ? " Start X" : " Start Z";
    f.MinimumText = MeshFieldText(settings.StartStep(axis));
    f.MinimumEditable = true;
    // The last boundary the layout reaches; "*" when the settings give none.
    const arofdoubleM layout = LayoutAxis(settings, axis, positions);
    f.MaximumText = layout.empty() ? "*" : MeshFieldText(layout.back());
    f.NodesText = std::to_string(settings.NodeCount(axis));
    f.NodesEditable = true;
    f.IntermediateLabel = " Incremental factor";
    f.IntermediateText = MeshFieldText(settings.Factor(axis));
    f.IntermediateIsInteger = false;
    f.RegularVisible = false;
    return f;
  }
  f.MinimumLabel = " Minimum";
  f.MinimumText = MeshFieldText(positions[0]);
  f.MaximumText = MeshFieldText(positions[n - 1]);
  // The count of the division actually built (two positions always get one
  // intermediate boundary), before any regular-mesh refinement.
  const std::int64_t k = EffectiveIntermediate(settings.Intermediate(axis), n);
  f.NodesText = std::to_string(static_cast<std::int64_t>(n - 1) * (k + 1) + 1);
  f.IntermediateLabel = " Intermediate nodes";
  f.IntermediateText = std::to_string(settings.Intermediate(axis));
  return f;
}

// ---------------------------------------------------------------- building

arofdoubleM LayoutAxis(const MeshSettings& settings, MeshAxis axis,
                       const arofdoubleM& surveyPositions) {
  if (surveyPositions.empty() || !AllFiniteAscending(surveyPositions)) return {};
  const arofdoubleM positions = MergedPositions(surveyPositions, settings.MergeDistance);
  std::vector<double> bounds;
  if (positions.size() == 1) {
    const int count = settings.NodeCount(axis);
    const double step = settings.StartStep(axis), factor = settings.Factor(axis);
    if (count < MeshSettings::kMinNodeCount || count > MeshSettings::kMaxNodeCount ||
        !StepAndFactorUsable(step, factor))
      return {};
    bounds = GeometricLayout(axis, positions[0], count, step, factor);
  } else {
    const int requested = settings.Intermediate(axis);
    if (requested < 0 || requested > MeshSettings::kMaxIntermediate) return {};
    const int k = EffectiveIntermediate(requested, positions.size());
    if ((positions.size() - 1) * static_cast<std::size_t>(k + 1) + 1 > kMaxMeshBoundaries)
      return {};
    bounds = IntermediateLayout(positions, k);
    // Huge coordinates with tiny gaps can collapse neighbouring boundaries.
    for (std::size_t i = 1; i < bounds.size(); ++i)
      if (!(bounds[i] > bounds[i - 1]) || !std::isfinite(bounds[i])) return {};
    if (settings.Regular(axis)) {
      const bool remote = settings.CellSize > 0.0 && settings.CoreSize > 0.0;
      if (!(remote ? RegulariseAroundRemoteGaps(bounds, settings.CellSize, settings.CoreSize)
                   : Regularise(bounds, settings.CellSize)))
        return {};
      if (settings.CellSize > 0.0) {
        // Reach beside the outermost electrodes and below the deepest one
        // (as far as the electrodes that are not remote can see).
        const double d =
            remote ? settings.CoreSize
                   : std::max(settings.SurveySize, positions[positions.size() - 1] - positions[0]);
        const double h = settings.CellSize;
        if (axis == MeshAxis::X) {
          std::vector<double> padded;
          const std::vector<double> side = OuterSteps(h, kSideReach * d);
          padded.reserve(bounds.size() + 2 * side.size());
          double at = bounds.front();
          for (double step : side) padded.push_back(at -= step);
          std::reverse(padded.begin(), padded.end());
          padded.insert(padded.end(), bounds.begin(), bounds.end());
          at = bounds.back();
          for (double step : side) padded.push_back(at += step);
          bounds = std::move(padded);
        } else {
          double at = bounds.back();
          for (double step : OuterSteps(h, kDepthReach * d)) bounds.push_back(at += step);
        }
      }
    }
  }
  if (bounds.size() > kMaxMeshBoundaries) return {};
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    if (!std::isfinite(bounds[i])) return {};
    if (i > 0 && !(bounds[i] > bounds[i - 1])) return {};
  }
  return ToArray(bounds);
}

MeshLayout BuildBoundaries(const MeshSettings& settings, const arofdoubleM& surveyX,
                           const arofdoubleM& surveyZ) {
  MeshLayout layout;
  arofdoubleM x = LayoutAxis(settings, MeshAxis::X, surveyX);
  arofdoubleM z = LayoutAxis(settings, MeshAxis::Z, surveyZ);
  if (x.size() < 2 || z.size() < 2) return layout;
  layout.ResultX = x;
  layout.ResultZ = z;
  return layout;
}

MeshLayout DefaultMeshForSurvey(const arofdoubleM& surveyX, const arofdoubleM& surveyZ) {
  MeshSettings settings;
  PrepareForNewSurvey(settings, surveyX, surveyZ);
  return BuildBoundaries(settings, surveyX, surveyZ);
}

MeshLayout DefaultMeshForSurvey(const arofdoubleM& surveyX, const arofdoubleM& surveyZ,
                                const elecarray& electrodes) {
  MeshSettings settings;
  PrepareForNewSurvey(settings, surveyX, surveyZ, electrodes);
  return BuildBoundaries(settings, surveyX, surveyZ);
}

}  // namespace xbr
