/*
 * Cuts each mesh triangle into pieces, one per band it spans. AppendTriangleBands adds triangles
 * that lie wholly in one band directly. For the others it clips a copy of the triangle with Clip
 * against each band's lower and upper level; Crossing gives the cut points. Every piece goes into
 * the flat BandPolygons list. BuildBands does this for triangles from index 1.
 */
#include "views/ContourBands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace xbr {

namespace {

struct ClipPoint {
  double x, y, z;
};

// At most a triangle cut by two levels: five corners.
struct ClipPolygon {
  std::array<ClipPoint, 8> p;
  int n = 0;
  void Add(const ClipPoint& q) { p[n++] = q; }
};

ClipPoint Crossing(const ClipPoint& a, const ClipPoint& b, double level) {
  // Interpolate from the lower end so that both triangles of a shared edge get
  // bit-identical points.
  const ClipPoint& lo = a.z <= b.z ? a : b;
  const ClipPoint& hi = a.z <= b.z ? b : a;
  // Clip calls this only when the level lies strictly between the two ends, so hi.z - lo.z is
  // never zero; ends at 1 and 3 with level 2 give f = 0.5.
  const double f = (level - lo.z) / (hi.z - lo.z);
  return {lo.x + f * (hi.x - lo.x), lo.y + f * (hi.y - lo.y), level};
}

// Keeps the part of the polygon with z >= level (above) or z <= level.
ClipPolygon Clip(const ClipPolygon& in, double level, bool keepAbove) {
  ClipPolygon out;
  // A point exactly on the level counts as inside for both sides, so it belongs to the pieces of
  // both neighbouring bands.
  auto inside = [&](const ClipPoint& q) { return keepAbove ? q.z >= level : q.z <= level; };
  for (int i = 0; i < in.n; ++i) {
    const ClipPoint& cur = in.p[i];
    const ClipPoint& next = in.p[(i + 1) % in.n];
    const bool ci = inside(cur), ni = inside(next);
    if (ci) out.Add(cur);
    // A crossing is added only where the edge strictly straddles the level; a vertex lying on the
    // level adds no duplicate point.
    if (ci != ni && cur.z != next.z) {
      const double lo = std::min(cur.z, next.z), hi = std::max(cur.z, next.z);
      if (lo < level && level < hi) out.Add(Crossing(cur, next, level));
    }
  }
  return out;
}

void AddPolygon(const PlanePoint* pts, int n, int band, BandPolygons& out) {
  if (n < 3) return;
  out.points.insert(out.points.end(), pts, pts + n);
  // starts opens with 0, and each polygon appends its end offset, which is where the next polygon
  // begins.
  out.starts.push_back(static_cast<int>(out.points.size()));
  out.bands.push_back(band);
}

void AddTriangle(const dVertex3d& a, const dVertex3d& b, const dVertex3d& c, int band,
                 BandPolygons& out) {
  const PlanePoint pts[3] = {{a.x, a.y}, {b.x, b.y}, {c.x, c.y}};
  AddPolygon(pts, 3, band, out);
}

}  // namespace

PlanePoint LevelCrossing(const dVertex3d& a, const dVertex3d& b, double level) {
  const ClipPoint p = Crossing({a.x, a.y, a.z}, {b.x, b.y, b.z}, level);
  return {p.x, p.y};
}

void AppendTriangleBands(const dVertex3d& a, const dVertex3d& b, const dVertex3d& c,
                         const arofdoubleM& levels, BandPolygons& out) {
  const int n = levels.Length();
  if (n == 0) return;
  const double z0 = a.z, z1 = b.z, z2 = c.z;
  if (std::isnan(z0) || std::isnan(z1) || std::isnan(z2)) return;
  const double* L = levels.data();

  if (z0 < L[0] && z1 < L[0] && z2 < L[0]) return AddTriangle(a, b, c, 0, out);
  if (z0 > L[n - 1] && z1 > L[n - 1] && z2 > L[n - 1]) return AddTriangle(a, b, c, n, out);
  // For a flat triangle, lower_bound finds the first level >= z0, so a value equal to a level goes
  // to the band below it: levels {1, 2} with z = 2 give band 1.
  if (z0 == z1 && z1 == z2) {
    const int k = static_cast<int>(std::lower_bound(L, L + n, z0) - L);
    return AddTriangle(a, b, c, k, out);
  }

  const double zmin = std::min({z0, z1, z2});
  const double zmax = std::max({z0, z1, z2});
  // Bands whose interval meets [zmin, zmax]: band k lies between L[k - 1] and L[k].
  const int firstBand = static_cast<int>(std::lower_bound(L, L + n, zmin) - L);
  const int lastCut = static_cast<int>(std::upper_bound(L, L + n, zmax) - L) - 1;
  const int lastBand = lastCut + 1;

  ClipPolygon tri;
  tri.Add({a.x, a.y, z0});
  tri.Add({b.x, b.y, z1});
  tri.Add({c.x, c.y, z2});
  PlanePoint pts[8];
  for (int k = firstBand; k <= lastBand; ++k) {
    ClipPolygon piece = tri;
    // A level at or below zmin does not cut the triangle, so it is skipped.
    if (k > 0 && L[k - 1] > zmin) piece = Clip(piece, L[k - 1], true);
    if (k < n && L[k] < zmax) piece = Clip(piece, L[k], false);
    // A piece can collapse to fewer than three points, for example when a level only touches a
    // corner.
    if (piece.n < 3) continue;
    for (int i = 0; i < piece.n; ++i) pts[i] = {piece.p[i].x, piece.p[i].y};
    AddPolygon(pts, piece.n, k, out);
  }
}

BandPolygons BuildBands(const std::vector<dVertex3d>& vertices,
                        const std::vector<dTriangle>& triangles, int triangleCount,
                        const arofdoubleM& levels) {
  BandPolygons out;
  // Triangles are read from index 1, so the count is capped at size - 1.
  const int count = std::min<int>(triangleCount, static_cast<int>(triangles.size()) - 1);
  out.points.reserve(static_cast<std::size_t>(std::max(count, 0)) * 4);
  out.bands.reserve(static_cast<std::size_t>(std::max(count, 0)) * 3 / 2);
  out.starts.reserve(out.bands.capacity() + 1);
  for (int t = 1; t <= count; ++t) {
    const dTriangle& tri = triangles[t];
    AppendTriangleBands(vertices[tri.v[0]], vertices[tri.v[1]], vertices[tri.v[2]], levels, out);
  }
  return out;
}

}  // namespace xbr
