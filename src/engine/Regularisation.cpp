// Parameters, flatness filter, user boundaries, focusing weights and reference
// model of the inversion; see Regularisation.h.
#include "engine/Regularisation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>

#include "base/GridRules.h"
#include "base/Supermath2d.h"

namespace xbr {

namespace {

constexpr double kValueFloor = 1e-6;         // smallest cell value of the model section
constexpr double kBoundaryWeakening = 0.1;   // share of a coupling kept across a user boundary
constexpr double kNearElectrodeFactor = 0.2; // coupling into a cell an electrode lies on
constexpr double kVertexTolerance = 1e-10;   // corners closer than this are one vertex
constexpr double kInwardShift = 1e-10;       // edges moved into the quadrilateral for the cut test

bool AllFinite(const arofdoubleM& v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

bool AllFinite(std::span<const double> v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// Values of matching shape with finite entries.
bool ValuesFit(const ararofdoubleM& values, int columns, int rows) {
  if (!HasShape(values, columns, rows)) return false;
  for (const arofdoubleM& column : values)
    if (!AllFinite(column)) return false;
  return true;
}

int MapColumns(const ParameterMap& map) { return static_cast<int>(map.ParameterOfCell.size()); }
int MapRows(const ParameterMap& map) {
  return map.ParameterOfCell.empty() ? 0 : static_cast<int>(map.ParameterOfCell[0].size());
}

// ---------------------------------------------------------------- geometry of the boundary test

struct Point2 {
  double x = 0.0, z = 0.0;
};

double Cross(Point2 a, Point2 b) { return a.x * b.z - a.z * b.x; }
Point2 Sub(Point2 a, Point2 b) { return {a.x - b.x, a.z - b.z}; }

// Side of c relative to the line a → b: positive, negative or 0.
double Orientation(Point2 a, Point2 b, Point2 c) { return Cross(Sub(b, a), Sub(c, a)); }

bool OppositeSides(double s, double t) { return (s > 0.0 && t < 0.0) || (s < 0.0 && t > 0.0); }

// Proper crossing: the bounding boxes overlap and the end points of each
// segment lie strictly on different sides of the other's line.
bool SegmentsCross(Point2 a, Point2 b, Point2 c, Point2 d) {
  if (std::max(std::min(a.x, b.x), std::min(c.x, d.x)) > std::min(std::max(a.x, b.x), std::max(c.x, d.x)))
    return false;
  if (std::max(std::min(a.z, b.z), std::min(c.z, d.z)) > std::min(std::max(a.z, b.z), std::max(c.z, d.z)))
    return false;
  return OppositeSides(Orientation(c, d, a), Orientation(c, d, b)) &&
         OppositeSides(Orientation(a, b, c), Orientation(a, b, d));
}

// Point where the line a → b meets the line c → d (they cross, so not parallel).
Point2 CrossingPoint(Point2 a, Point2 b, Point2 c, Point2 d) {
  const Point2 r = Sub(b, a), s = Sub(d, c);
  const double t = Cross(Sub(c, a), s) / Cross(r, s);
  return {a.x + t * r.x, a.z + t * r.z};
}

struct Quad {
  std::array<int, 4> vertex{};    // indices into the shared vertex list
  std::array<Point2, 4> corner{}; // C0 top left, C1 top right, C2 bottom right, C3 bottom left
};

std::array<Point2, 2> Edge(const Quad& q, int k) { return {q.corner[k], q.corner[(k + 1) % 4]}; }

// Edge k moved kInwardShift into the quadrilateral: the top edge down, the
// right edge left, the bottom edge up, the left edge right.
std::array<Point2, 2> InwardEdge(const Quad& q, int k) {
  std::array<Point2, 2> e = Edge(q, k);
  for (Point2& p : e) switch (k) {
      case 0: p.z += kInwardShift; break;
      case 1: p.x -= kInwardShift; break;
      case 2: p.z -= kInwardShift; break;
      default: p.x += kInwardShift; break;
    }
  return e;
}

// The only edge of q the segment crosses, or −1 when it crosses none or several.
int SingleCrossedEdge(const Quad& q, Point2 a, Point2 b) {
  int found = -1;
  for (int k = 0; k < 4; ++k) {
    const auto e = Edge(q, k);
    if (SegmentsCross(a, b, e[0], e[1])) {
      if (found >= 0) return -1;
      found = k;
    }
  }
  return found;
}

// Shared vertex list: corners closer than kVertexTolerance in both
// coordinates are one vertex.
class VertexList {
 public:
  int Add(Point2 p) {
    for (auto it = byX_.lower_bound(p.x - kVertexTolerance);
         it != byX_.end() && it->first <= p.x + kVertexTolerance; ++it) {
      const Point2& v = points_[static_cast<std::size_t>(it->second)];
      if (std::fabs(v.x - p.x) < kVertexTolerance && std::fabs(v.z - p.z) < kVertexTolerance)
        return it->second;
    }
    const int index = static_cast<int>(points_.size());
    points_.push_back(p);
    byX_.emplace(p.x, index);
    return index;
  }
  Point2 operator[](int i) const { return points_[static_cast<std::size_t>(i)]; }

 private:
  std::vector<Point2> points_;
  std::multimap<double, int> byX_;
};

struct Range {
  double lo = 0.0, hi = 0.0;
};
Range RangeOf(double a, double b) { return {std::min(a, b), std::max(a, b)}; }
bool Within(Range inner, Range outer) {
  return inner.lo >= outer.lo - kVertexTolerance && inner.hi <= outer.hi + kVertexTolerance;
}

// An edge lies along a cut edge when its x range and depth range lie within
// those of the cut edge, or contain them. This is a range test only: with
// topography a slanted edge's ranges can hold those of a vertical edge that
// merely touches it, and that edge counts as lying along it too.
bool LiesAlong(std::array<Point2, 2> edge, std::array<Point2, 2> cut) {
  const Range ex = RangeOf(edge[0].x, edge[1].x), ez = RangeOf(edge[0].z, edge[1].z);
  const Range cx = RangeOf(cut[0].x, cut[1].x), cz = RangeOf(cut[0].z, cut[1].z);
  return (Within(ex, cx) && Within(ez, cz)) || (Within(cx, ex) && Within(cz, ez));
}

bool PolylinesFinite(const BoundaryPolylines& polylines) {
  for (const auto& line : polylines)
    for (const ComplexM& p : line)
      if (!std::isfinite(p.re) || !std::isfinite(p.im)) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- grid and map

bool GridIsValid(const RegularisationGrid& g) {
  if (g.XNodes.Length() < 2 || g.ZNodes.Length() < 2) return false;
  if (!AllFinite(g.XNodes) || !AllFinite(g.ZNodes)) return false;
  if (!StrictlyIncreasingFinite(g.XNodes) || !StrictlyIncreasingFinite(g.ZNodes)) return false;
  const int columns = g.Columns(), rows = g.Rows();
  if (!ValuesFit(g.Values, columns, rows)) return false;
  if (!g.Fixed.empty() && !HasShape(g.Fixed, columns, rows)) return false;
  if (!g.Relief.empty() && (g.Relief.Length() != g.XNodes.Length() || !AllFinite(g.Relief)))
    return false;
  return std::isfinite(g.TopoCoefficient) && g.TopoCoefficient >= 0.0;
}

double DepthAtColumn(const RegularisationGrid& g, int k, double d) {
  if (g.Relief.empty()) return d;
  const double b = g.Relief[static_cast<std::size_t>(k)];
  const double c = *std::max_element(g.Relief.begin(), g.Relief.end());
  return SurfaceFollowingDepth(b, c, d, g.TopoCoefficient, g.ZNodes.back());
}

bool ParameterMapFits(const ParameterMap& map, int columns, int rows) {
  if (columns < 1 || rows < 1 || map.ParameterCount < 0) return false;
  if (MapColumns(map) != columns || static_cast<int>(map.CellsOfParameter.size()) != map.ParameterCount)
    return false;
  int mapped = 0;
  for (const auto& column : map.ParameterOfCell) {
    if (static_cast<int>(column.size()) != rows) return false;
    for (int p : column) {
      if (p < -1 || p >= map.ParameterCount) return false;
      if (p >= 0) ++mapped;
    }
  }
  std::vector<char> listed(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
  int total = 0;
  for (int p = 0; p < map.ParameterCount; ++p) {
    const auto& cells = map.CellsOfParameter[static_cast<std::size_t>(p)];
    if (cells.empty()) return false;
    for (const IntPoint& c : cells) {
      if (c.x < 0 || c.x >= columns || c.y < 0 || c.y >= rows) return false;
      if (map.ParameterOfCell[static_cast<std::size_t>(c.x)][static_cast<std::size_t>(c.y)] != p)
        return false;
      char& seen = listed[static_cast<std::size_t>(c.x) * static_cast<std::size_t>(rows) +
                          static_cast<std::size_t>(c.y)];
      if (seen) return false;
      seen = 1;
      ++total;
    }
  }
  return total == mapped;
}

// ---------------------------------------------------------------- parameters

namespace {

void BuildBlocks(const RegularisationGrid& g, ParameterMap& out) {
  const int columns = g.Columns(), rows = g.Rows();
  std::vector<std::vector<std::int64_t>> code(static_cast<std::size_t>(columns),
                                              std::vector<std::int64_t>(static_cast<std::size_t>(rows)));
  for (int i = 0; i < columns; ++i)
    for (int j = 0; j < rows; ++j)
      code[i][j] = RoundHalfEven(100.0 * std::log(std::max(g.Values[i][j], kValueFloor)));

  auto& of = out.ParameterOfCell;
  of.assign(static_cast<std::size_t>(columns), std::vector<int>(static_cast<std::size_t>(rows), -1));
  int count = 0;
  std::vector<IntPoint> stack;
  for (int i = 0; i < columns; ++i)
    for (int j = 0; j < rows; ++j) {
      if (of[i][j] >= 0) continue;
      const int p = count++;
      of[i][j] = p;
      stack.push_back({i, j});
      while (!stack.empty()) {
        const IntPoint c = stack.back();
        stack.pop_back();
        const IntPoint next[4] = {{c.x - 1, c.y}, {c.x + 1, c.y}, {c.x, c.y - 1}, {c.x, c.y + 1}};
        for (const IntPoint& n : next) {
          if (n.x < 0 || n.x >= columns || n.y < 0 || n.y >= rows) continue;
          if (of[n.x][n.y] >= 0 || code[n.x][n.y] != code[c.x][c.y]) continue;
          of[n.x][n.y] = p;
          stack.push_back(n);
        }
      }
    }
  out.ParameterCount = count;
  out.CellsOfParameter.assign(static_cast<std::size_t>(count), {});
  for (int i = 0; i < columns; ++i)
    for (int j = 0; j < rows; ++j) out.CellsOfParameter[static_cast<std::size_t>(of[i][j])].push_back({i, j});
}

}  // namespace

bool BuildParameters(const RegularisationGrid& g, const InversionSettings& s, bool honourFixed,
                     ParameterMap& out) {
  if (!GridIsValid(g)) return false;
  const int columns = g.Columns(), rows = g.Rows();

  if (s.InversionStyle == kBlocks) {
    ParameterMap built;
    BuildBlocks(g, built);
    out = std::move(built);
    return true;
  }

  // One (factor, group) pair per row.
  std::vector<IntPoint> groups;
  // A grouping made for another number of rows (the rows changed after it was
  // set up) no longer says which rows belong together: every cell is then its
  // own parameter, as the inversion start does.
  if (s.LargeModel && s.RowGroups.Length() == rows) {
    groups.assign(s.RowGroups.begin(), s.RowGroups.end());
    for (const IntPoint& q : groups)
      if (q.x < 1) return false;
  } else {
    for (int j = 0; j < rows; ++j) groups.push_back({1, j});
  }

  const bool useFixed = honourFixed && !g.Fixed.empty();
  ParameterMap built;
  built.ParameterOfCell.assign(static_cast<std::size_t>(columns),
                               std::vector<int>(static_cast<std::size_t>(rows), -1));
  // Labels floor(i / factor) + offset are renumbered in order of first
  // appearance; a label whose cells are all fixed gets no parameter.
  std::vector<int> parameterOfLabel;
  int offset = 0;
  for (int first = 0; first < rows;) {
    int last = first;
    while (last + 1 < rows && groups[static_cast<std::size_t>(last + 1)].y ==
                                  groups[static_cast<std::size_t>(first)].y)
      ++last;
    const int factor = groups[static_cast<std::size_t>(first)].x;
    const int labels = (columns - 1) / factor + 1;
    parameterOfLabel.resize(static_cast<std::size_t>(offset + labels), -1);
    for (int i = 0; i < columns; ++i)
      for (int j = first; j <= last; ++j) {
        if (useFixed && g.Fixed[i][j]) continue;
        int& p = parameterOfLabel[static_cast<std::size_t>(i / factor + offset)];
        if (p < 0) {
          p = built.ParameterCount++;
          built.CellsOfParameter.emplace_back();
        }
        built.ParameterOfCell[i][j] = p;
        built.CellsOfParameter[static_cast<std::size_t>(p)].push_back({i, j});
      }
    offset += labels;
    first = last + 1;
  }
  out = std::move(built);
  return true;
}

bool AverageParameters(RegularisationGrid& g, const ParameterMap& map, int mode) {
  if (mode != 0 && mode != 1) return false;
  if (!GridIsValid(g) || !ParameterMapFits(map, g.Columns(), g.Rows())) return false;
  if (mode == 0)
    for (const auto& cells : map.CellsOfParameter)
      for (const IntPoint& c : cells)
        if (!(g.Values[c.x][c.y] > 0.0)) return false;

  for (const auto& cells : map.CellsOfParameter) {
    double area = 0.0, sum = 0.0;
    for (const IntPoint& c : cells) {
      const double a = (g.XNodes[c.x + 1] - g.XNodes[c.x]) * (g.ZNodes[c.y + 1] - g.ZNodes[c.y]);
      const double v = g.Values[c.x][c.y];
      area += a;
      sum += a * (mode == 0 ? std::log(v) : v);
    }
    if (!(area > 0.0)) continue;
    const double mean = sum / area;
    const double value = mode == 0 ? std::exp(mean) : mean;
    for (const IntPoint& c : cells) g.Values[c.x][c.y] = value;
  }
  return true;
}

double TransformValue(double v, int mode, double a) {
  if (mode == 0) return v > 0.0 ? std::log(v) : std::nan("");
  if (mode == 1 && a > 0.0 && std::isfinite(a)) return SignedLog(v, a);
  return std::nan("");
}

bool TransformedParameters(const ararofdoubleM& values, const ParameterMap& map, int mode,
                           double polarizabilityThreshold, std::vector<double>& out) {
  if (!ParameterMapFits(map, MapColumns(map), MapRows(map))) return false;
  if (!ValuesFit(values, MapColumns(map), MapRows(map))) return false;
  std::vector<double> m(static_cast<std::size_t>(map.ParameterCount));
  for (int p = 0; p < map.ParameterCount; ++p) {
    const IntPoint c = map.CellsOfParameter[static_cast<std::size_t>(p)].front();
    m[static_cast<std::size_t>(p)] = TransformValue(values[c.x][c.y], mode, polarizabilityThreshold);
    if (!std::isfinite(m[static_cast<std::size_t>(p)])) return false;
  }
  out = std::move(m);
  return true;
}

// ---------------------------------------------------------------- flatness filter

bool IsRegularisedStyle(int style) {
  return style == kSmoothnessConstrained || style == kOccam || style == kFocused;
}

bool blocknearelec(std::span<const IntPoint> electrodeNodes, int i, int j) {
  for (const IntPoint& e : electrodeNodes)
    if ((e.x == i || e.x == i + 1) && (e.y == j || e.y == j + 1)) return true;
  return false;
}

bool mblocknearelec(std::span<const IntPoint> electrodeNodes, int i0, int j0, int i1, int j1) {
  for (const IntPoint& e : electrodeNodes)
    if (e.x >= i0 && e.x <= i1 + 1 && e.y >= j0 && e.y <= j1 + 1) return true;
  return false;
}

CellBox ParameterBox(const std::vector<IntPoint>& cells) {
  CellBox box;
  if (cells.empty()) return box;
  box.i0 = cells.front().x;
  box.j0 = cells.front().y;
  box.i1 = cells.back().x;
  box.j1 = cells.back().y;
  for (const IntPoint& c : cells) {
    if (c.x <= box.i0 && c.y <= box.j0) {
      box.i0 = c.x;
      box.j0 = c.y;
    }
    if (c.x >= box.i1 && c.y >= box.j1) {
      box.i1 = c.x;
      box.j1 = c.y;
    }
  }
  return box;
}

bool BuildFlatnessFilter(const RegularisationGrid& g, const ParameterMap& map,
                         const InversionSettings& s, std::span<const IntPoint> electrodeNodes,
                         FlatnessFilterLists& filter) {
  if (!GridIsValid(g) || !ParameterMapFits(map, g.Columns(), g.Rows())) return false;
  const double r = s.SmoothnessRatio;
  if (!std::isfinite(r) || !(r > 0.0)) return false;

  FlatnessFilterLists lists(static_cast<std::size_t>(map.ParameterCount));
  if (!IsRegularisedStyle(s.InversionStyle)) {
    filter = std::move(lists);
    return true;
  }
  const double above = r < 1.0 ? r : 1.0;       // a_v
  const double left = r > 1.0 ? 1.0 / r : 1.0;  // a_h
  const auto& of = map.ParameterOfCell;
  const auto& x = g.XNodes;
  const auto& z = g.ZNodes;

  for (int p = 0; p < map.ParameterCount; ++p) {
    const CellBox b = ParameterBox(map.CellsOfParameter[static_cast<std::size_t>(p)]);
    const bool boxNearElectrode =
        s.SurfaceLayers <= 1 || mblocknearelec(electrodeNodes, b.i0, b.j0, b.i1, b.j1);
    auto near = [&](int i, int j) {
      return boxNearElectrode || !blocknearelec(electrodeNodes, i, j) ? 1.0 : kNearElectrodeFactor;
    };
    auto& list = lists[static_cast<std::size_t>(p)];

    // One pass along the box's top row (upward) or left column (leftward):
    // a new entry for each change of neighbour, later cells of the same
    // neighbour add their share to it. A neighbour that is the parameter
    // itself (possible for patches that are not rectangles) adds nothing to R
    // and is left out.
    auto pass = [&](int from, int to, auto neighbourAt, auto ownAt, auto share, double multiplier,
                    auto nearAt) {
      int previous = -2, remembered = -1;
      for (int k = from; k <= to; ++k) {
        const int u = neighbourAt(k);
        const bool own = ownAt(k) >= 0;
        const double w = share(k) * multiplier * nearAt(k);
        if (u >= 0 && u != previous && own) {
          if (u != p) {
            list.push_back({p, u, w});
            remembered = u;
          } else {
            remembered = -1;
          }
        } else if (u >= 0 && u == remembered && own) {
          list.back().weight += w;
        }
        previous = u;
      }
    };

    // The roughness of the model as the integral of its squared gradient: a
    // coupling across a shared edge weighs the edge's length over the
    // distance between the two centres, so refining the grid neither weakens
    // nor strengthens the smoothing, and thin or wide cells are coupled
    // according to their shape.
    const double height = std::fabs(z[b.j0] - z[b.j1 + 1]);
    const double width = std::fabs(x[b.i0] - x[b.i1 + 1]);
    if (b.j0 > 0 && width > 0.0) {
      const double distance = 0.5 * (height + std::fabs(z[b.j0] - z[b.j0 - 1]));
      pass(
          b.i0, b.i1, [&](int i) { return of[i][b.j0 - 1]; }, [&](int i) { return of[i][b.j0]; },
          [&](int i) { return std::fabs(x[i] - x[i + 1]) / distance; }, above,
          [&](int i) { return near(i, b.j0 - 1); });
    }
    if (b.i0 > 0 && height > 0.0) {
      const double distance = 0.5 * (width + std::fabs(x[b.i0] - x[b.i0 - 1]));
      pass(
          b.j0, b.j1, [&](int j) { return of[b.i0 - 1][j]; }, [&](int j) { return of[b.i0][j]; },
          [&](int j) { return std::fabs(z[j] - z[j + 1]) / distance; }, left,
          [&](int j) { return near(b.i0 - 1, j); });
    }
  }

  // Mirror every built coupling into the neighbour's list (once).
  std::vector<std::size_t> built(lists.size());
  for (std::size_t p = 0; p < lists.size(); ++p) built[p] = lists[p].size();
  for (std::size_t p = 0; p < lists.size(); ++p)
    for (std::size_t e = 0; e < built[p]; ++e) {
      const FilterEntry entry = lists[p][e];
      lists[static_cast<std::size_t>(entry.neighbour)].push_back(
          {entry.neighbour, entry.own, entry.weight});
    }
  filter = std::move(lists);
  return true;
}

// ---------------------------------------------------------------- user boundaries

bool testb(const RegularisationGrid& g, const ParameterMap& map, const BoundaryPolylines& polylines,
           FlatnessFilterLists& filter, std::vector<std::pair<int, int>>* separatedPairs) {
  if (!GridIsValid(g) || !ParameterMapFits(map, g.Columns(), g.Rows())) return false;
  if (static_cast<int>(filter.size()) != map.ParameterCount || !PolylinesFinite(polylines)) return false;
  for (const auto& list : filter)
    for (const FilterEntry& e : list)
      if (e.neighbour < 0 || e.neighbour >= map.ParameterCount) return false;

  // 1. A quadrilateral per parameter, corners in a shared vertex list.
  VertexList vertices;
  std::vector<Quad> quads(static_cast<std::size_t>(map.ParameterCount));
  for (int p = 0; p < map.ParameterCount; ++p) {
    const CellBox b = ParameterBox(map.CellsOfParameter[static_cast<std::size_t>(p)]);
    const double xl = g.XNodes[b.i0], xr = g.XNodes[b.i1 + 1];
    const double zt = g.ZNodes[b.j0], zb = g.ZNodes[b.j1 + 1];
    Quad& q = quads[static_cast<std::size_t>(p)];
    q.corner = {Point2{xl, DepthAtColumn(g, b.i0, zt)}, Point2{xr, DepthAtColumn(g, b.i1 + 1, zt)},
                Point2{xr, DepthAtColumn(g, b.i1 + 1, zb)}, Point2{xl, DepthAtColumn(g, b.i0, zb)}};
    for (int k = 0; k < 4; ++k) q.vertex[k] = vertices.Add(q.corner[k]);
  }

  std::vector<std::array<int, 2>> cutEdges;
  for (const auto& line : polylines) {
    if (line.size() < 2) continue;
    std::vector<Point2> points;
    for (const ComplexM& c : line) points.push_back({c.re, c.im});

    // 2. Where the line turns inside a quadrilateral (enters through one edge,
    // leaves through one edge), the turn point gives way to the entry and exit
    // points, so the piece between them cuts that quadrilateral.
    std::vector<Point2> refined{points.front()};
    for (std::size_t k = 1; k + 1 < points.size(); ++k) {
      const Point2 previous = points[k - 1], here = points[k], next = points[k + 1];
      bool found = false;
      Point2 entry, exit;
      for (const Quad& q : quads) {
        const int in = SingleCrossedEdge(q, previous, here);
        if (in < 0) continue;
        const int out = SingleCrossedEdge(q, next, here);
        if (out < 0) continue;
        const auto ein = Edge(q, in), eout = Edge(q, out);
        entry = CrossingPoint(previous, here, ein[0], ein[1]);
        exit = CrossingPoint(next, here, eout[0], eout[1]);
        found = true;  // the last quadrilateral in parameter order counts
      }
      if (found) {
        refined.push_back(entry);
        refined.push_back(exit);
      } else {
        refined.push_back(here);
      }
    }
    refined.push_back(points.back());

    // 3. Cut edges of every quadrilateral a segment passes through.
    for (std::size_t k = 0; k + 1 < refined.size(); ++k) {
      const Point2 a = refined[k], b = refined[k + 1];
      const Point2 d = Sub(b, a);
      const double length = std::hypot(d.x, d.z);
      if (!(length > 0.0)) continue;
      for (const Quad& q : quads) {
        int crossed = 0;
        for (int e = 0; e < 4; ++e) {
          const auto edge = InwardEdge(q, e);
          if (SegmentsCross(a, b, edge[0], edge[1])) ++crossed;
        }
        if (crossed != 2) continue;
        std::array<double, 4> distance{};
        for (int c = 0; c < 4; ++c) distance[c] = std::fabs(Cross(d, Sub(q.corner[c], a))) / length;
        std::array<int, 4> order{0, 1, 2, 3};
        std::stable_sort(order.begin(), order.end(),
                         [&](int u, int v) { return distance[u] < distance[v]; });
        const int ca = order[0], cb = order[1], cc = order[2];
        if ((ca + 2) % 4 != cb) {  // neighbouring corners: their edge is cut
          cutEdges.push_back({q.vertex[ca], q.vertex[cb]});
        } else if (cc == (ca + 1) % 4) {
          cutEdges.push_back({q.vertex[ca], q.vertex[cc]});
          cutEdges.push_back({q.vertex[cc], q.vertex[cb]});
        } else {
          cutEdges.push_back({q.vertex[cb], q.vertex[cc]});
          cutEdges.push_back({q.vertex[cc], q.vertex[ca]});
        }
      }
    }
  }

  // 4. The quadrilateral that owns a cut edge is separated from every other
  // quadrilateral with an edge along it.
  std::set<std::pair<int, int>> pairs;
  for (const auto& cut : cutEdges) {
    int owner = -1;
    for (int p = 0; p < map.ParameterCount && owner < 0; ++p) {
      const Quad& q = quads[static_cast<std::size_t>(p)];
      for (int k = 0; k < 4; ++k) {
        const int u = q.vertex[k], v = q.vertex[(k + 1) % 4];
        if ((u == cut[0] && v == cut[1]) || (u == cut[1] && v == cut[0])) {
          owner = p;
          break;
        }
      }
    }
    if (owner < 0) continue;
    const std::array<Point2, 2> cutLine{vertices[cut[0]], vertices[cut[1]]};
    for (int n = 0; n < map.ParameterCount; ++n) {
      if (n == owner) continue;
      const Quad& q = quads[static_cast<std::size_t>(n)];
      for (int k = 0; k < 4; ++k)
        if (LiesAlong(Edge(q, k), cutLine)) {
          pairs.insert({owner, n});
          pairs.insert({n, owner});
          break;
        }
    }
  }

  // 5. Each separated pair keeps a tenth of its couplings.
  for (const auto& [p, q] : pairs)
    for (FilterEntry& e : filter[static_cast<std::size_t>(p)])
      if (e.neighbour == q) e.weight *= kBoundaryWeakening;

  if (separatedPairs) {
    separatedPairs->clear();
    for (const auto& pq : pairs)
      if (pq.first < pq.second) separatedPairs->push_back(pq);
  }
  return true;
}

// ---------------------------------------------------------------- focusing

bool FocusingValues(const InversionSettings& s, int mode, const ParameterMap& map,
                    std::span<const double> parameterVector, const ararofdoubleM& otherGrid,
                    double polarizabilityThreshold, std::vector<double>& out) {
  if (mode != 0 && mode != 1) return false;
  if (!ParameterMapFits(map, MapColumns(map), MapRows(map))) return false;
  if (s.FocusFilter == 0) {
    if (static_cast<int>(parameterVector.size()) != map.ParameterCount || !AllFinite(parameterVector))
      return false;
    out.assign(parameterVector.begin(), parameterVector.end());
    return true;
  }
  if (s.FocusFilter != 1) return false;
  // The other parameter: resistivity (ln) in polarizability mode, polarizability
  // (SignedLog) in resistivity mode.
  return TransformedParameters(otherGrid, map, mode == 1 ? 0 : 1, polarizabilityThreshold, out);
}

bool FocusingWeights(const FlatnessFilterLists& filter, const InversionSettings& s,
                     std::span<const double> values, std::vector<std::vector<double>>& out) {
  std::vector<std::vector<double>> f(filter.size());
  if (s.InversionStyle != kFocused) {
    for (std::size_t p = 0; p < filter.size(); ++p) f[p].assign(filter[p].size(), 1.0);
    out = std::move(f);
    return true;
  }
  const double eps = s.FocusThreshold;
  if (!std::isfinite(eps) || !(eps > 0.0)) return false;
  if (values.size() != filter.size() || !AllFinite(values)) return false;
  const int n = static_cast<int>(values.size());
  for (std::size_t p = 0; p < filter.size(); ++p) {
    f[p].reserve(filter[p].size());
    for (const FilterEntry& e : filter[p]) {
      if (e.own < 0 || e.own >= n || e.neighbour < 0 || e.neighbour >= n) return false;
      f[p].push_back(FocusWeight(values[static_cast<std::size_t>(e.own)],
                                 values[static_cast<std::size_t>(e.neighbour)], eps));
    }
  }
  out = std::move(f);
  return true;
}

// ---------------------------------------------------------------- reference

bool ReferenceModel(const ararofdoubleM& values, const ParameterMap& map,
                    std::span<const double> parameterVector, const InversionSettings& s, int mode,
                    double polarizabilityThreshold, std::vector<double>& out) {
  const int columns = MapColumns(map), rows = MapRows(map);
  if (!ParameterMapFits(map, columns, rows) || !ValuesFit(values, columns, rows)) return false;
  if (static_cast<int>(parameterVector.size()) != map.ParameterCount || !AllFinite(parameterVector))
    return false;

  if (!s.UseAverageWindow) {
    arofdoubleM m;
    m.reserve(parameterVector.size());
    for (double v : parameterVector) m.push_back(v);
    const double centre = map.ParameterCount > 0 ? RobustCentre(m) : 0.0;
    out.assign(parameterVector.size(), centre);
    return true;
  }

  const int wc = s.AverageWindowColumns, wr = s.AverageWindowRows;
  if (wc < 0 || wr < 0) return false;
  std::vector<std::vector<double>> t(static_cast<std::size_t>(columns),
                                     std::vector<double>(static_cast<std::size_t>(rows)));
  for (int i = 0; i < columns; ++i)
    for (int j = 0; j < rows; ++j) {
      t[i][j] = TransformValue(values[i][j], mode, polarizabilityThreshold);
      if (!std::isfinite(t[i][j])) return false;
    }
  std::vector<double> reference(static_cast<std::size_t>(map.ParameterCount));
  arofdoubleM window;
  for (int p = 0; p < map.ParameterCount; ++p) {
    window.clear();
    for (const IntPoint& c : map.CellsOfParameter[static_cast<std::size_t>(p)])
      for (int i = std::max(0, c.x - wc); i <= std::min(columns - 1, c.x + wc); ++i)
        for (int j = std::max(0, c.y - wr); j <= std::min(rows - 1, c.y + wr); ++j)
          window.push_back(t[i][j]);
    reference[static_cast<std::size_t>(p)] = MeanValid(window);
  }
  out = std::move(reference);
  return true;
}

}  // namespace xbr
