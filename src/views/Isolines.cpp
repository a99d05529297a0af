/*
 * Traces the lines of one level through a triangulation and smooths a traced polyline.
 * TraceIsolines clears the visited flags of triangles 1..count, with index 0 unused, and starts
 * walks from every crossed boundary edge, giving open lines, then from remaining crossed interior
 * edges, giving closed ones. Tracer steps from triangle to neighbour through nb and nbEdge,
 * marking edges visited in the shared triangle array so no crossing starts a second walk.
 * SmoothIsoline replaces each interior vertex by a quadratic arc between the midpoints of its two
 * edges.
 */
#include "views/Isolines.h"

#include <algorithm>

#include "views/ContourBands.h"

namespace xbr {

namespace {

// Samples of (1 - t)^2 and t^2 at t = 0, 0.2, 0.5, 0.7, 0.8, 1.
constexpr double kA[6] = {1.0, 0.64, 0.25, 0.09, 0.04, 0.0};
constexpr double kB[6] = {0.0, 0.04, 0.25, 0.49, 0.64, 1.0};

class Tracer {
 public:
  Tracer(const std::vector<dVertex3d>& vertices, std::vector<dTriangle>& triangles, double level)
      : v_(vertices), t_(triangles), level_(level) {}

  // The inequalities are strict, so an edge with an end exactly at the level counts as not
  // crossed.
  bool Encloses(int t, int e) const {
    const dTriangle& tri = t_[t];
    const double za = v_[tri.v[e]].z, zb = v_[tri.v[(e + 1) % 3]].z;
    return std::min(za, zb) < level_ && level_ < std::max(za, zb);
  }

  PlanePoint CrossingOf(int t, int e) const {
    const dTriangle& tri = t_[t];
    return LevelCrossing(v_[tri.v[e]], v_[tri.v[(e + 1) % 3]], level_);
  }

  // Triangles are changed through their visited flags.
  IsolinePath Trace(int t, int e, bool closed) {
    IsolinePath path;
    path.closed = closed;
    path.points.push_back(CrossingOf(t, e));
    t_[t].visited[e] = 1;
    for (;;) {
      dTriangle& tri = t_[t];
      tri.visited[e] = 1;
      int exit = -1;
      for (int k = 0; k < 3; ++k) {
        if (k == e || tri.visited[k] || !Encloses(t, k)) continue;
        exit = k;
        break;
      }
      // The walk ends on the first triangle with no unvisited crossed edge left, and its last
      // point is written twice.
      if (exit < 0) {
        const PlanePoint last = path.points.back();
        path.points.push_back(last);
        break;
      }
      path.points.push_back(CrossingOf(t, exit));
      tri.visited[exit] = 1;
      // A boundary edge or an nb of 0 or less, the no-neighbour mark, ends the walk after its
      // crossing.
      if (tri.boundary[exit] || tri.nb[exit] <= 0) break;
      const int next = tri.nb[exit];
      e = tri.nbEdge[exit];
      t = next;
    }
    return path;
  }

 private:
  const std::vector<dVertex3d>& v_;
  std::vector<dTriangle>& t_;
  double level_;
};

}  // namespace

std::vector<IsolinePath> TraceIsolines(const std::vector<dVertex3d>& vertices,
                                       std::vector<dTriangle>& triangles, int triangleCount,
                                       double level) {
  std::vector<IsolinePath> lines;
  // Triangles are numbered from 1, so count cannot exceed size - 1.
  const int count = std::min<int>(triangleCount, static_cast<int>(triangles.size()) - 1);
  for (int t = 1; t <= count; ++t) triangles[t].visited = {0, 0, 0};
  Tracer tracer(vertices, triangles, level);
  // Open lines are traced first, so their edges are visited before the second pass looks for
  // loops.
  for (const bool open : {true, false}) {
    for (int t = 1; t <= count; ++t) {
      for (int e = 0; e < 3; ++e) {
        const dTriangle& tri = triangles[t];
        // The first pass starts only on boundary edges; the second only on interior ones, whose
        // paths are flagged closed.
        if ((tri.boundary[e] != 0) != open || tri.visited[e] || !tracer.Encloses(t, e)) continue;
        lines.push_back(tracer.Trace(t, e, !open));
      }
    }
  }
  return lines;
}

std::vector<PlanePoint> SmoothIsoline(const std::vector<PlanePoint>& input, bool closed) {
  std::vector<PlanePoint> p = input;
  std::vector<PlanePoint> out;
  // Fewer than two points give nothing; two are returned as they are.
  if (p.size() < 3) {
    if (p.size() == 2) out = p;
    return out;
  }
  const std::size_t m = p.size() - 1;
  // The last piece then bends towards p[1], closing onto the first piece when p[m - 1] repeats the
  // start.
  if (closed) p[m] = p[1];
  auto mid = [&](std::size_t i) {
    return PlanePoint{(p[i].x + p[i + 1].x) / 2, (p[i].y + p[i + 1].y) / 2};
  };
  out.reserve(m * 6 + 2);
  if (!closed) out.push_back(p[0]);
  // There is one piece per interior vertex p[1]..p[m - 1]: three open points give p0, six samples
  // and p2, eight in all.
  for (std::size_t i = 0; i + 2 <= m; ++i) {
    const PlanePoint c = p[i + 1];
    const PlanePoint a = mid(i), b = mid(i + 1);
    for (int k = 0; k < 6; ++k) {
      if (k == 0 && !out.empty() && i > 0) continue;  // same point as the end of the previous piece
      // c + kA(a - c) + kB(b - c) equals kA a + kB b + (1 - kA - kB) c, a quadratic Bezier from a
      // to b with control point c.
      out.push_back({c.x + kA[k] * (a.x - c.x) + kB[k] * (b.x - c.x),
                     c.y + kA[k] * (a.y - c.y) + kB[k] * (b.y - c.y)});
    }
  }
  if (!closed) out.push_back(p[m]);
  return out;
}

}  // namespace xbr
