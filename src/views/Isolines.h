// Isolines of a triangle mesh: tracing the line of one level from triangle to
// triangle through the shared edges (open lines from the grid boundary first,
// closed lines inside the grid next), and smoothing a traced line into a
// polyline of quadratic Bezier pieces.
#pragma once

#include <vector>

#include "views/PseudoSectionMesh.h"

namespace xbr {

struct IsolinePath {
  std::vector<PlanePoint> points;  // edge crossings in tracing order
  bool closed = false;             // traced from an inner edge
};

// Every line of `level` through triangles 1 .. triangleCount. Clears and uses
// the triangles' visited flags, so each edge crossing is visited once. A closed
// line ends with its starting point twice.
std::vector<IsolinePath> TraceIsolines(const std::vector<dVertex3d>& vertices,
                                       std::vector<dTriangle>& triangles, int triangleCount,
                                       double level);

// The polyline that draws a traced line smoothly: the points P[1] .. P[m - 1]
// are replaced by quadratic Bezier pieces between the midpoints of the
// segments (six samples each). An open line keeps straight end segments to
// P[0] and P[m]; a closed line (last point replaced by P[1]) runs all the way
// round. Fewer than three points give the straight segment.
std::vector<PlanePoint> SmoothIsoline(const std::vector<PlanePoint>& points, bool closed);

}  // namespace xbr
