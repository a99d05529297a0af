// Filled colour bands of a triangle mesh: every triangle is cut along the
// contour levels that pass through it, and each piece is the exact part of the
// triangle whose values lie in one band (between two neighbouring levels, below
// the first or above the last).
#pragma once

#include <vector>

#include "base/DynArray.h"
#include "views/PseudoSectionMesh.h"

namespace xbr {

// Polygons kept in one flat list: polygon p has the points
// points[starts[p]] .. points[starts[p + 1] - 1] and is filled with band
// number bands[p] (0 below the first level, n above the last).
struct BandPolygons {
  std::vector<PlanePoint> points;
  std::vector<int> starts{0};
  std::vector<int> bands;

  int Count() const { return static_cast<int>(bands.size()); }
  void Clear() {
    points.clear();
    starts.assign(1, 0);
    bands.clear();
  }
};

// Appends the band pieces of one triangle with corners a, b, c (drawing
// position x, y and value z of each vertex). A triangle with a value that is
// not a number gives nothing.
void AppendTriangleBands(const dVertex3d& a, const dVertex3d& b, const dVertex3d& c,
                         const arofdoubleM& levels, BandPolygons& out);

// The band pieces of triangles 1 .. triangleCount.
BandPolygons BuildBands(const std::vector<dVertex3d>& vertices,
                        const std::vector<dTriangle>& triangles, int triangleCount,
                        const arofdoubleM& levels);

// The point where `level` crosses the edge from a to b, interpolated linearly;
// the same whichever end comes first, so neighbouring pieces share it exactly.
PlanePoint LevelCrossing(const dVertex3d& a, const dVertex3d& b, double level);

}  // namespace xbr
