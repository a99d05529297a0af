// Mesh lines, nodes, element matrices and electrode ties of the forward solver.
#include "engine/ForwardMesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "base/GridRules.h"
#include "base/SurveyTypes.h"
#include "base/Supermath2d.h"

namespace xbr {

namespace {

constexpr double PositionTolerance = 1e-5;

// A buried electrode within this fraction of the mesh spacing (the target
// spacing over the refinement) of its nearest x-line is tied to that line: its
// node moves sideways onto the electrode instead of the mesh getting a line of
// its own. The electrodes of an inclined borehole each have an x of their
// own, and a line per electrode would multiply the mesh; the moved node keeps
// the electrode at its true position and moves at most halfway to the next
// line. Without a target spacing every electrode gets its line.
constexpr double kTieFraction = 0.25;

// Linear-triangle stiffness and mass of corners (p0, p1, p2) of the cell, each
// scaled by 1/2 (the cell is the average of its two triangulations).
void AddHalfTriangle(const std::array<double, 4>& x, const std::array<double, 4>& z,
                     const std::array<int, 3>& corner, MeshElement& e) {
  const double ax = x[corner[1]] - x[corner[0]], az = z[corner[1]] - z[corner[0]];
  const double bx = x[corner[2]] - x[corner[0]], bz = z[corner[2]] - z[corner[0]];
  const double area = 0.5 * std::fabs(ax * bz - az * bx);
  if (!(area > 0.0)) return;  // degenerate triangle (coincident nodes): no coupling
  double b[3], c[3];
  for (int i = 0; i < 3; ++i) {
    const int next = corner[(i + 1) % 3], prev = corner[(i + 2) % 3];
    b[i] = z[next] - z[prev];
    c[i] = x[prev] - x[next];
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int p = corner[i] * 4 + corner[j];
      e.stiffness[p] += (b[i] * b[j] + c[i] * c[j]) / (8.0 * area);
      e.mass[p] += i == j ? area / 12.0 : area / 24.0;
    }
  e.area += area / 2.0;
}

}  // namespace

namespace {

// Lines of `nodes` with each interval split into `parts[i]` equal steps; the
// index of every original line in the result goes to `lineOf`.
std::vector<double> Subdivide(const arofdoubleM& nodes, const std::vector<int>& parts, std::vector<int>& lineOf) {
  std::vector<double> out;
  lineOf.assign(nodes.Length(), 0);
  for (int i = 0; i + 1 < nodes.Length(); ++i) {
    lineOf[i] = static_cast<int>(out.size());
    const double a = nodes[i], w = nodes[i + 1] - nodes[i];
    for (int s = 0; s < parts[i]; ++s) out.push_back(a + w * s / parts[i]);
  }
  lineOf[nodes.Length() - 1] = static_cast<int>(out.size());
  out.push_back(nodes[nodes.Length() - 1]);
  return out;
}

// The ground points the padding can follow: finite, in ascending x.
void UsableSurface(const arofdoubleM& x, const arofdoubleM& depth, arofdoubleM& ux, arofdoubleM& ud) {
  ux = arofdoubleM();
  ud = arofdoubleM();
  if (x.Length() != depth.Length()) return;
  for (int i = 0; i < x.Length(); ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(depth[i])) continue;
    if (!ux.empty() && !(x[i] > ux[ux.Length() - 1])) continue;
    ux.push_back(x[i]);
    ud.push_back(depth[i]);
  }
}

int PartsFor(double width, double target, int refine) {
  int n = 1;
  if (target > 0.0 && std::isfinite(width / target)) n = static_cast<int>(std::ceil(width / target - 1e-9));
  return std::clamp(n, 1, 4096) * std::max(1, refine);
}

}  // namespace

std::string ForwardMesh::BuildLines(const arofdoubleM& xNodes, const arofdoubleM& zNodes,
                                    const arofdoubleM& modelRelief, double topoCoeff,
                                    bool secondaryScheme, const MeshOptions& options) {
  const int nx = xNodes.Length(), nz = zNodes.Length();
  if (nx < 3 || nz < 3)
    return "The model grid needs at least two columns and two rows (it has " +
           std::to_string(std::max(0, nx - 1)) + " columns and " + std::to_string(std::max(0, nz - 1)) +
           " rows).";
  if (!StrictlyIncreasingFinite(xNodes)) return "The column boundaries are not strictly ascending.";
  if (!StrictlyIncreasingFinite(zNodes)) return "The row boundaries are not strictly ascending.";
  if (!modelRelief.empty() && modelRelief.Length() != nx)
    return "The relief has " + std::to_string(modelRelief.Length()) + " values for " +
           std::to_string(nx) + " column boundaries.";
  for (double r : modelRelief)
    if (!std::isfinite(r)) return "The relief holds a value that is not a number.";

  builtForSecondary = secondaryScheme;
  const bool refined = options.refine > 1;
  const int refine = std::max(1, options.refine);
  const double growth = refined ? 1.0 + kRefinedPaddingStep / refine : kPaddingGrowth;
  const int maxPaddingLines = kMaxPaddingLines * refine;
  meshGrowthX = meshGrowthZ = growth;
  topoCoefficient = std::isfinite(topoCoeff) ? topoCoeff : 1.0;
  modelColumns = nx - 1;
  modelRows = nz - 1;
  modelBottom = zNodes[nz - 1];
  relief = arofdoubleM(nx, 0.0);
  for (int i = 0; i < modelRelief.Length(); ++i) relief[i] = modelRelief[i];
  reliefSpan = std::max(0.0, *std::max_element(relief.begin(), relief.end()));
  const elecarray* electrodes = options.electrodes;
  surfaceX_ = arofdoubleM();
  surfaceDepth_ = arofdoubleM();
  if (options.surfaceX && options.surfaceDepth)
    UsableSurface(*options.surfaceX, *options.surfaceDepth, surfaceX_, surfaceDepth_);

  // Columns: every model column split to the target spacing; an electrode
  // between two lines gets a line of its own (or moves the nearest split line
  // onto it), so that every electrode has a node at its x.
  // The target spacing holds among the electrodes and grows with the distance
  // from them (half the distance), so wide margins of the model stay coarse.
  // A remote electrode (of a pole array) is a point of its own: the way to
  // it grades from the other electrodes and towards it, and is not divided
  // at the electrodes' spacing over its whole length.
  double exLo = xNodes[0], exHi = xNodes[nx - 1], ezHi = zNodes[nz - 1];
  std::vector<double> remoteX;
  if (electrodes && !electrodes->empty()) {
    const std::vector<bool> remote = RemoteElectrodes(*electrodes);
    exLo = std::numeric_limits<double>::infinity();
    exHi = -exLo;
    ezHi = 0.0;
    for (std::size_t i = 0; i < electrodes->size(); ++i) {
      const ElectrodeRecord& e = (*electrodes)[i];
      if (!std::isfinite(e.x) || !std::isfinite(e.z)) continue;
      ezHi = std::max(ezHi, std::max(0.0, e.z));
      if (remote[i]) {
        remoteX.push_back(e.x);
        continue;
      }
      exLo = std::min(exLo, e.x);
      exHi = std::max(exHi, e.x);
    }
    if (!(exLo <= exHi)) exLo = xNodes[0], exHi = xNodes[nx - 1], ezHi = zNodes[nz - 1];
  }
  const auto graded = [&](double a, double b, double lo, double hi, const std::vector<double>& points) {
    double gap = std::max({0.0, lo - b, a - hi});
    for (const double p : points) gap = std::min(gap, std::max({0.0, p - b, a - p}));
    return options.targetSpacing > 0.0 ? std::max(options.targetSpacing, 0.5 * gap) : 0.0;
  };
  std::vector<int> xParts(nx - 1);
  for (int i = 0; i + 1 < nx; ++i)
    xParts[i] = PartsFor(xNodes[i + 1] - xNodes[i], graded(xNodes[i], xNodes[i + 1], exLo, exHi, remoteX), options.refine);
  std::vector<int> lineOfX;
  std::vector<double> inner = Subdivide(xNodes, xParts, lineOfX);
  std::vector<char> isModelLine(inner.size(), 0);
  for (const int l : lineOfX) isModelLine[l] = 1;
  tieLimit_ = options.targetSpacing > 0.0 ? kTieFraction * options.targetSpacing / refine : 0.0;
  if (electrodes) {
    std::vector<double> extra;
    std::vector<const ElectrodeRecord*> buried;  // off every line, for the tie pass
    for (const ElectrodeRecord& e : *electrodes) {
      if (!(e.x > inner.front() + PositionTolerance && e.x < inner.back() - PositionTolerance)) continue;
      const auto it = std::lower_bound(inner.begin(), inner.end(), e.x);
      const int hi = static_cast<int>(it - inner.begin()), lo = hi - 1;
      if (tieLimit_ > 0.0 && std::isfinite(e.z) && e.z > 0.0) {
        if (std::min(e.x - inner[lo], inner[hi] - e.x) > PositionTolerance) buried.push_back(&e);
        continue;
      }
      const int near = e.x - inner[lo] <= inner[hi] - e.x ? lo : hi;
      if (std::fabs(inner[near] - e.x) <= PositionTolerance) continue;
      const double step = inner[hi] - inner[lo];
      if (!isModelLine[near] && std::fabs(inner[near] - e.x) < 0.25 * step) {
        inner[near] = e.x;  // a split line moves onto the electrode
        isModelLine[near] = 2;
      } else {
        extra.push_back(e.x);
      }
    }
    // Buried electrodes off every line, from left to right: tied to the nearest
    // line when it is close enough, else given a line of their own, which the
    // next ones may be tied to. Two electrodes at one depth are never tied
    // towards each other from the two lines of one gap, which could squeeze
    // the cell between their nodes to nothing.
    std::sort(buried.begin(), buried.end(), [](const ElectrodeRecord* a, const ElectrodeRecord* b) {
      return a->x < b->x;
    });
    std::vector<double> lines = inner;
    lines.insert(lines.end(), extra.begin(), extra.end());
    std::sort(lines.begin(), lines.end());
    struct Tie {
      double line, x, z;
    };
    std::vector<Tie> ties;
    for (const ElectrodeRecord* e : buried) {
      const double x = e->x;
      const auto it = std::lower_bound(lines.begin(), lines.end(), x);
      if (it == lines.begin() || it == lines.end()) continue;
      const double lo = *(it - 1), hi = *it;
      const double line = x - lo <= hi - x ? lo : hi;
      if (std::fabs(x - line) <= PositionTolerance) continue;
      const double other = line == lo ? hi : lo;
      const bool squeezed = std::any_of(ties.begin(), ties.end(), [&](const Tie& t) {
        return t.line == other && std::fabs(t.z - e->z) <= PositionTolerance &&
               (t.x - other) * (x - line) < 0.0;
      });
      if (std::fabs(x - line) <= tieLimit_ && !squeezed) {
        ties.push_back({line, x, e->z});
        continue;
      }
      extra.push_back(x);
      lines.insert(it, x);
    }
    if (!extra.empty()) {
      std::vector<double> merged = inner;
      merged.insert(merged.end(), extra.begin(), extra.end());
      std::sort(merged.begin(), merged.end());
      std::vector<double> unique;
      for (const double v : merged)
        if (unique.empty() || v - unique.back() > PositionTolerance) unique.push_back(v);
      inner = std::move(unique);
      for (int i = 0; i < nx; ++i)
        lineOfX[i] = static_cast<int>(std::lower_bound(inner.begin(), inner.end(), xNodes[i] - PositionTolerance) -
                                      inner.begin());
    }
  }

  std::vector<int> zParts(nz - 1);
  for (int j = 0; j + 1 < nz; ++j)
    zParts[j] = PartsFor(zNodes[j + 1] - zNodes[j], graded(zNodes[j], zNodes[j + 1], 0.0, ezHi, {}), options.refine);

  // Padding: lines beyond the model whose spacings grow geometrically from the
  // edge spacing until the mesh reaches several model sizes out, where the
  // potential (or, in the secondary scheme, the secondary potential) has
  // decayed. The reach is tied to the model's size, not to its cell size, so
  // refining the grid never pulls the outer boundary in.
  const double size = std::max(xNodes[nx - 1] - xNodes[0], zNodes[nz - 1] - zNodes[0]);
  const double reach = (refined ? kRefinedPaddingReach : kPaddingReach) * size;
  const auto paddingSpacings = [&](double edge) {
    std::vector<double> steps;
    double step = edge, total = 0.0;
    while (total < reach && static_cast<int>(steps.size()) < maxPaddingLines) {
      step *= growth;
      total += step;
      steps.push_back(step);
    }
    return steps;
  };
  const int ni = static_cast<int>(inner.size());
  const std::vector<double> left = paddingSpacings(inner[1] - inner[0]);
  const std::vector<double> right = paddingSpacings(inner[ni - 1] - inner[ni - 2]);
  // Both sides get the same count, so model line i is mesh line lineOfX[i] + extraColumns.
  extraColumns = static_cast<int>(std::max(left.size(), right.size()));
  const int e = extraColumns;
  meshX = arofdoubleM(ni + 2 * e, 0.0);
  for (int i = 0; i < ni; ++i) meshX[e + i] = inner[i];
  const auto stepAt = [growth](const std::vector<double>& steps, int i) {
    // The shorter side keeps growing at the same rate.
    if (i < static_cast<int>(steps.size())) return steps[i];
    return steps.back() * std::pow(growth, i + 1 - static_cast<int>(steps.size()));
  };
  for (int i = 1; i <= e; ++i) meshX[e - i] = meshX[e - i + 1] - stepAt(left, i - 1);
  const int h = meshX.Length() - 1;
  for (int i = 1; i <= e; ++i) meshX[h - e + i] = meshX[h - e + i - 1] + stepAt(right, i - 1);
  modelLineX.resize(nx);
  for (int i = 0; i < nx; ++i) modelLineX[i] = lineOfX[i] + e;
  meshRelief = arofdoubleM(meshX.Length(), 0.0);
  for (int k = 0; k < meshX.Length(); ++k) meshRelief[k] = SurfaceDepthAt(meshX[k]);
  cellColumn.assign(meshX.Length() - 1, 0);
  for (int i = 0; i + 1 < nx; ++i)
    for (int k = modelLineX[i]; k < modelLineX[i + 1]; ++k) cellColumn[k] = i;
  for (int k = 0; k < modelLineX[0]; ++k) cellColumn[k] = 0;
  for (int k = modelLineX[nx - 1]; k + 1 < meshX.Length(); ++k) cellColumn[k] = nx - 2;

  // Rows: each model row split to the target spacing, and into enough parts
  // that every electrode inside it (at its own column) gets a node of its own.
  std::vector<int> xLineOfElectrode;
  if (electrodes) {
    std::vector<std::vector<int>> count(meshX.Length(), std::vector<int>(nz - 1, 0));
    for (const ElectrodeRecord& el : *electrodes) {
      const int k = LineOfElectrode(el);
      if (k < 0) continue;
      const double depth = ElectrodeDepth(el);
      for (int j = 0; j + 1 < nz; ++j) {
        const double top = SurfaceFollowingDepth(meshRelief[k], zNodes[j]);
        const double bottom = SurfaceFollowingDepth(meshRelief[k], zNodes[j + 1]);
        const double tol = 1e-6 * (bottom - top);
        if (depth > top + tol && depth < bottom - tol) {
          ++count[k][j];
          break;
        }
      }
    }
    for (int j = 0; j + 1 < nz; ++j) {
      int most = 0;
      for (const auto& c : count) most = std::max(most, c[j]);
      zParts[j] = std::max(zParts[j], most + 1);
    }
  }
  std::vector<int> lineOfZ;
  const std::vector<double> depthLines = Subdivide(zNodes, zParts, lineOfZ);
  const std::vector<double> below = paddingSpacings(depthLines[depthLines.size() - 1] - depthLines[depthLines.size() - 2]);
  extraRows = static_cast<int>(below.size());
  meshZ = arofdoubleM(static_cast<int>(depthLines.size()) + extraRows, 0.0);
  for (std::size_t j = 0; j < depthLines.size(); ++j) meshZ[static_cast<int>(j)] = depthLines[j];
  const int nd = static_cast<int>(depthLines.size());
  for (int j = 1; j <= extraRows; ++j) meshZ[nd - 1 + j] = meshZ[nd - 2 + j] + below[j - 1];
  modelLineZ = lineOfZ;
  cellRow.assign(meshZ.Length() - 1, nz - 2);
  for (int j = 0; j + 1 < nz; ++j)
    for (int l = modelLineZ[j]; l < modelLineZ[j + 1]; ++l) cellRow[l] = j;

  nodeCountX = meshX.Length();
  nodeCountZ = meshZ.Length();
  const long long count = static_cast<long long>(nodeCountX) * nodeCountZ;
  if (count > std::numeric_limits<int>::max() / 64 ||
      count * (std::min(meshX.Length(), meshZ.Length()) + 2) > kMaxBandEntries)
    return "The forward mesh would have " + std::to_string(count) +
           " nodes, too many for the memory of its matrices; coarsen the model grid or the refinement.";
  nodeCount = static_cast<int>(count);
  elementCount = (nodeCountX - 1) * (nodeCountZ - 1);
  bandWidth = std::min(nodeCountX, nodeCountZ);
  xFastNumbering = bandWidth != nodeCountZ;
  depth_.assign(static_cast<std::size_t>(nodeCount), 0.0);
  for (int k = 0; k < nodeCountX; ++k)
    for (int j = 0; j < nodeCountZ; ++j) depth_[static_cast<std::size_t>(k) * nodeCountZ + j] = LineDepth(k, j);
  shiftedX_.clear();
  placed_.clear();
  placementWarnings_.clear();
  if (electrodes) placementWarnings_ = PlaceElectrodes(*electrodes);
  nodes.clear();
  elements.clear();
  return {};
}

double AutomaticMeshSpacing(const elecarray& electrodes, double fraction) {
  const int n = electrodes.Length();
  if (n < 2) return 0.0;
  std::vector<std::pair<double, double>> p;
  p.reserve(n);
  for (const ElectrodeRecord& e : electrodes)
    if (std::isfinite(e.x) && std::isfinite(e.z)) p.push_back({e.x, std::max(0.0, e.z)});
  std::sort(p.begin(), p.end());
  std::vector<double> nearest;
  for (std::size_t i = 0; i < p.size(); ++i) {
    double best = std::numeric_limits<double>::infinity();
    // Sorted by x: stop once the x distance alone exceeds the best.
    for (std::size_t j = i + 1; j < p.size() && p[j].first - p[i].first < best; ++j)
      best = std::min(best, std::hypot(p[j].first - p[i].first, p[j].second - p[i].second));
    for (std::size_t j = i; j-- > 0 && p[i].first - p[j].first < best;)
      best = std::min(best, std::hypot(p[j].first - p[i].first, p[j].second - p[i].second));
    if (best > PositionTolerance && std::isfinite(best)) nearest.push_back(best);
  }
  if (nearest.empty()) return 0.0;
  std::nth_element(nearest.begin(), nearest.begin() + nearest.size() / 2, nearest.end());
  return fraction * nearest[nearest.size() / 2];
}

double ForwardMesh::SurfaceDepthAt(double x) const {
  const int n = relief.Length();
  if (n == 0) return 0.0;
  // The model's column boundaries sit at meshX[modelLineX[i]].
  if (static_cast<int>(modelLineX.size()) != n) return relief[0];
  arofdoubleM boundaries(n, 0.0);
  for (int i = 0; i < n; ++i) boundaries[i] = meshX[modelLineX[i]];
  // Beyond the model the ground follows the given points, joined to the edge.
  const auto beyond = [&](int edge) {
    if (surfaceX_.empty()) return relief[edge];
    return relief[edge] + TableLookup(surfaceX_, surfaceDepth_, x) -
           TableLookup(surfaceX_, surfaceDepth_, boundaries[edge]);
  };
  if (x <= boundaries[0]) return beyond(0);
  if (x >= boundaries[n - 1]) return beyond(n - 1);
  return TableLookup(boundaries, relief, x);
}

bool ForwardMesh::SurfaceFor(const arofdoubleM& x, const arofdoubleM& depth) const {
  arofdoubleM ux, ud;
  UsableSurface(x, depth, ux, ud);
  if (ux.Length() != surfaceX_.Length()) return false;
  for (int i = 0; i < ux.Length(); ++i)
    if (ux[i] != surfaceX_[i] || ud[i] != surfaceDepth_[i]) return false;
  return true;
}

double ForwardMesh::ElectrodeDepth(const ElectrodeRecord& e) const {
  return SurfaceDepthAt(e.x) + std::max(0.0, e.z);
}

bool ForwardMesh::PlacedFor(const elecarray& electrodes) const {
  if (static_cast<int>(placed_.size()) != electrodes.Length()) return false;
  for (int i = 0; i < electrodes.Length(); ++i)
    if (placed_[i].x != electrodes[i].x || placed_[i].z != electrodes[i].z) return false;
  return true;
}

// Puts every electrode on a node at its true position. Per x-line, the
// electrodes between two model row lines take split-line nodes there (the
// nearest ones, in depth order) and those nodes move to the electrodes'
// depths; the other split nodes of the interval are spread evenly between
// them, so depths stay ascending. Model lines never move, so the model
// cells keep their shape; an electrode on a model line uses that line.
std::vector<std::string> ForwardMesh::PlaceElectrodes(const elecarray& electrodes) {
  std::vector<std::string> warnings;
  placed_.assign(electrodes.Length(), Placed{});
  std::vector<char> fixedRow(nodeCountZ, 0);
  for (const int l : modelLineZ) fixedRow[l] = 1;
  fixedRow[nodeCountZ - 1] = 1;
  std::vector<std::vector<int>> onColumn(nodeCountX);
  for (int i = 0; i < electrodes.Length(); ++i) {
    const ElectrodeRecord& el = electrodes[i];
    placed_[i].x = el.x;
    placed_[i].z = el.z;
    int k = LineOfElectrode(el);
    if (k < 0) {
      k = static_cast<int>(std::lower_bound(meshX.begin(), meshX.end(), el.x - PositionTolerance) - meshX.begin());
      k = std::clamp(k, 0, nodeCountX - 1);
      if (k > 0 && std::fabs(meshX[k - 1] - el.x) < std::fabs(meshX[k] - el.x)) --k;
      std::ostringstream msg;
      msg << "Electrode " << i + 1 << " at x = " << el.x
          << " lies on no column boundary; it is placed on the nearest one at x = " << meshX[k] << ".";
      warnings.push_back(msg.str());
    }
    placed_[i].column = k;
    onColumn[k].push_back(i);
  }
  for (int k = 0; k < nodeCountX; ++k) {
    std::vector<int>& list = onColumn[k];
    if (list.empty()) continue;
    double* d = depth_.data() + static_cast<std::size_t>(k) * nodeCountZ;
    std::vector<double> target(electrodes.Length(), 0.0);
    for (const int i : list) target[i] = std::min(ElectrodeDepth(electrodes[i]), d[nodeCountZ - 1]);
    std::sort(list.begin(), list.end(), [&](int a, int b) { return target[a] < target[b]; });
    std::size_t next = 0;
    while (next < list.size()) {
      const double t = target[list[next]];
      // Bracketing fixed rows f0 ≤ t < f1.
      int f0 = 0;
      for (int j = 0; j < nodeCountZ; ++j)
        if (fixedRow[j] && d[j] <= t) f0 = j;
      int f1 = f0 + 1;
      while (f1 < nodeCountZ - 1 && !fixedRow[f1]) ++f1;
      const double tol = 1e-6 * (d[f1] - d[f0]);
      // Electrodes on the fixed lines of this interval.
      std::vector<int> inside;
      while (next < list.size() && target[list[next]] <= d[f1] + tol) {
        const int i = list[next++];
        if (std::fabs(target[i] - d[f0]) <= tol) placed_[i].row = f0;
        else if (std::fabs(target[i] - d[f1]) <= tol) placed_[i].row = f1;
        else inside.push_back(i);
      }
      if (inside.empty()) continue;
      std::vector<int> free;
      for (int j = f0 + 1; j < f1; ++j) free.push_back(j);
      const int p = static_cast<int>(inside.size()), m = static_cast<int>(free.size());
      if (m < p) {
        // Not enough nodes (only when the options could not split the row):
        // the nearest line, shared.
        for (const int i : inside) {
          int best = f0;
          for (int j = f0; j <= f1; ++j)
            if (std::fabs(d[j] - target[i]) < std::fabs(d[best] - target[i])) best = j;
          placed_[i].row = best;
          warnings.push_back("Electrode " + std::to_string(i + 1) + " shares a mesh node with a neighbour.");
        }
        continue;
      }
      // Monotone choice of the nearest free rows, leaving room for the rest.
      std::vector<int> chosen(p);
      int lo = 0;
      for (int a = 0; a < p; ++a) {
        int best = lo;
        for (int b = lo; b <= m - (p - a); ++b)
          if (std::fabs(d[free[b]] - target[inside[a]]) < std::fabs(d[free[best]] - target[inside[a]])) best = b;
        chosen[a] = best;
        lo = best + 1;
      }
      // Pins: the interval ends and the electrodes; the other rows spread evenly.
      std::vector<std::pair<int, double>> pins{{f0, d[f0]}};
      for (int a = 0; a < p; ++a) {
        pins.push_back({free[chosen[a]], target[inside[a]]});
        placed_[inside[a]].row = free[chosen[a]];
      }
      pins.push_back({f1, d[f1]});
      for (std::size_t q = 0; q + 1 < pins.size(); ++q) {
        const auto [ja, za] = pins[q];
        const auto [jb, zb] = pins[q + 1];
        for (int j = ja; j <= jb; ++j) d[j] = za + (zb - za) * (j - ja) / (jb - ja);
      }
    }
    for (const int i : list)
      if (placed_[i].row < 0) {
        // Below the mesh: the deepest line.
        placed_[i].row = nodeCountZ - 1;
      }
  }
  // Electrodes tied to a line beside them: their nodes move onto them. Two
  // electrodes on one node keep the first one's position.
  for (int i = 0; i < electrodes.Length(); ++i) {
    const Placed& p = placed_[i];
    if (p.column < 0 || p.row < 0 || std::fabs(meshX[p.column] - p.x) <= PositionTolerance) continue;
    if (LineOfElectrode(electrodes[i]) != p.column) continue;
    if (std::none_of(shiftedX_.begin(), shiftedX_.end(),
                     [&](const ShiftedNode& s) { return s.k == p.column && s.j == p.row; }))
      shiftedX_.push_back({p.column, p.row, p.x});
    else
      warnings.push_back("Electrode " + std::to_string(i + 1) + " shares a mesh node with a neighbour.");
  }
  return warnings;
}

int ForwardMesh::LineOfElectrode(const ElectrodeRecord& el) const {
  const int n = meshX.Length();
  if (n == 0 || !std::isfinite(el.x)) return -1;
  const int hi = static_cast<int>(std::lower_bound(meshX.begin(), meshX.end(), el.x - PositionTolerance) - meshX.begin());
  if (hi < n && std::fabs(meshX[hi] - el.x) <= PositionTolerance) return hi;
  if (!(std::isfinite(el.z) && el.z > 0.0) || hi <= 0 || hi >= n) return -1;
  const int lo = hi - 1;
  const double toLo = el.x - meshX[lo], toHi = meshX[hi] - el.x;
  if (!(std::min(toLo, toHi) <= tieLimit_)) return -1;
  return toLo <= toHi ? lo : hi;
}

double ForwardMesh::SurfaceFollowingDepth(double b, double d) const {
  return xbr::SurfaceFollowingDepth(b, reliefSpan, d, topoCoefficient, modelBottom);
}

double ForwardMesh::LineDepth(int k, int j) const {
  // Padding columns beyond the model carry the edge column's lines, shifted
  // with the ground there.
  if (!modelLineX.empty() && (k < modelLineX.front() || k > modelLineX.back())) {
    const int edge = k < modelLineX.front() ? modelLineX.front() : modelLineX.back();
    return SurfaceFollowingDepth(meshRelief[edge], meshZ[j]) + (meshRelief[k] - meshRelief[edge]);
  }
  return SurfaceFollowingDepth(meshRelief[k], meshZ[j]);
}

double ForwardMesh::NodeDepth(int k, int j) const {
  if (!depth_.empty() && depth_.size() == static_cast<std::size_t>(nodeCountX) * nodeCountZ)
    return depth_[static_cast<std::size_t>(k) * nodeCountZ + j];
  return LineDepth(k, j);
}

double ForwardMesh::DepthAtColumn(int k, double d) const {
  return SurfaceFollowingDepth(relief[std::clamp(k, 0, relief.Length() - 1)], d);
}

namespace {
int NearestLine(const std::vector<int>& lines, int index) {
  if (lines.empty()) return 0;
  const auto it = std::lower_bound(lines.begin(), lines.end(), index);
  if (it == lines.begin()) return 0;
  if (it == lines.end()) return static_cast<int>(lines.size()) - 1;
  const int hi = static_cast<int>(it - lines.begin());
  return index - lines[hi - 1] <= lines[hi] - index ? hi - 1 : hi;
}
}  // namespace

int ForwardMesh::NearestModelColumnLine(int k) const { return NearestLine(modelLineX, k); }
int ForwardMesh::NearestModelRowLine(int j) const { return NearestLine(modelLineZ, j); }

void ForwardMesh::BuildNodesAndElements() {
  nodes.assign(nodeCount, MeshNode{});
  const int lastK = nodeCountX - 1, lastJ = nodeCountZ - 1;
  for (int k = 0; k < nodeCountX; ++k)
    for (int j = 0; j < nodeCountZ; ++j) {
      MeshNode& n = nodes[NodeNumber(k, j)];
      n.x = meshX[k];
      n.z = NodeDepth(k, j);
      const bool side = k == 0 || k == lastK;
      if (j == lastJ) n.boundaryKind = side ? 3 : 2;
      else n.boundaryKind = side ? 1 : 0;
    }
  for (const ShiftedNode& s : shiftedX_) nodes[NodeNumber(s.k, s.j)].x = s.x;

  elements.assign(elementCount, MeshElement{});
  for (int k = 0; k < nodeCountX - 1; ++k)
    for (int l = 0; l < nodeCountZ - 1; ++l) {
      MeshElement& e = elements[ElementNumber(k, l)];
      e.node = {NodeNumber(k, l), NodeNumber(k, l + 1), NodeNumber(k + 1, l), NodeNumber(k + 1, l + 1)};
      e.modelColumn = cellColumn[k];
      e.modelRow = cellRow[l];
      std::array<double, 4> x, z;
      for (int q = 0; q < 4; ++q) {
        x[q] = nodes[e.node[q]].x;
        z[q] = nodes[e.node[q]].z;
      }
      // Both diagonals, so that the cell has no preferred direction.
      AddHalfTriangle(x, z, {0, 1, 2}, e);
      AddHalfTriangle(x, z, {1, 3, 2}, e);
      AddHalfTriangle(x, z, {0, 1, 3}, e);
      AddHalfTriangle(x, z, {0, 3, 2}, e);
    }
}

void ForwardMesh::TieSources(const Asource& sources, const elecarray& electrodes) {
  currentElectrodes = arofintM();
  dataCount = 0;
  double sx = 0.0, sz = 0.0;
  int count = 0;
  const bool placed = PlacedFor(electrodes) && !nodes.empty();
  auto add = [&](int index, double x, double z) {
    // The electrode's node when it was placed, else its depth below the
    // highest surface point.
    if (index >= 0 && index < electrodes.Length()) {
      if (placed) {
        const MeshNode& n = nodes[NodeNumber(placed_[index].column, placed_[index].row)];
        x = n.x;
        z = n.z;
      } else {
        x = electrodes[index].x;
        z = electrodes[index].zRef;
      }
    }
    sx += x;
    sz += z;
    ++count;
  };
  for (const source& s : sources) {
    dataCount += s.p1.Length();
    add(s.c1, s.c1x, s.c1z);
    if (s.c2 >= 0) add(s.c2, s.c2x, s.c2z);
    for (const int c : {s.c1, s.c2}) {
      if (c < 0) continue;
      if (std::find(currentElectrodes.begin(), currentElectrodes.end(), c) == currentElectrodes.end())
        currentElectrodes.push_back(c);
    }
  }
  sourceCentre = count > 0 ? ComplexM{sx / count, sz / count} : ComplexM{0.0, 0.0};
}

std::vector<std::string> ForwardMesh::TieElectrodes(elecarray& electrodes) const {
  if (PlacedFor(electrodes)) {
    for (int i = 0; i < electrodes.Length(); ++i) {
      ElectrodeRecord& el = electrodes[i];
      el.engineSlots[SlotMeshColumn] = placed_[i].column;
      el.engineSlots[SlotMeshRow] = placed_[i].row;
      el.engineSlots[SlotMeshNode] = NodeNumber(placed_[i].column, placed_[i].row);
    }
    return placementWarnings_;
  }
  std::vector<std::string> warnings;
  for (int i = 0; i < electrodes.Length(); ++i) {
    ElectrodeRecord& el = electrodes[i];
    int column = -1;
    for (int k = 0; k < nodeCountX; ++k)
      if (std::fabs(el.x - meshX[k]) <= PositionTolerance) {
        column = k;
        break;
      }
    if (column < 0) {
      column = 0;
      for (int k = 1; k < nodeCountX; ++k)
        if (std::fabs(el.x - meshX[k]) < std::fabs(el.x - meshX[column])) column = k;
      std::ostringstream msg;
      msg << "Electrode " << i + 1 << " at x = " << el.x
          << " lies on no column boundary; it is placed on the nearest one at x = " << meshX[column]
          << ".";
      warnings.push_back(msg.str());
    }
    int row = 0;
    double best = std::numeric_limits<double>::infinity();
    for (int j = 0; j < nodeCountZ; ++j) {
      const double d = std::fabs(el.zRef - NodeDepth(column, j));
      if (d <= best) {  // the later of equally close lines wins
        best = d;
        row = j;
      }
    }
    el.engineSlots[SlotMeshColumn] = column;
    el.engineSlots[SlotMeshRow] = row;
    el.engineSlots[SlotMeshNode] = NodeNumber(column, row);
  }
  return warnings;
}

}  // namespace xbr
