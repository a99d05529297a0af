// The triangle mesh of a contour image: vertices built from a rectangular grid
// of columns and rows (with an optional surface relief), and two triangles per
// grid cell with their neighbour links, which the band fill and the isoline
// tracer walk.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/DynArray.h"

namespace xbr {

// A point of the drawing plane (x right, y down).
struct PlanePoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const PlanePoint&, const PlanePoint&) = default;
};

// One mesh vertex. Vertex arrays are 1-based: element 0 is not used.
struct dVertex3d {
  double x = 0;  // drawing position (x0, or its logarithm on a logarithmic bottom axis)
  double y = 0;  // drawing depth (y0, or its logarithm on a logarithmic left axis)
  double z = 0;  // value
  std::uint8_t onBoundary = 0;  // 1 on the outer ring of the grid
  double x0 = 0;  // x as built from the grid
  double y0 = 0;  // depth as built from the grid
  std::string label;  // the value as shown next to the grid point
};

// One mesh triangle; edge k joins v[k] and v[(k + 1) % 3]. Triangle arrays are
// 1-based as well; index 0 in nb means "no neighbour".
struct dTriangle {
  std::array<std::int32_t, 3> v{};
  std::array<std::int32_t, 3> nb{};
  std::array<std::uint8_t, 3> nbEdge{};   // number of the same edge inside nb[k]
  std::array<std::int32_t, 3> boundary{}; // 1 when edge k lies on the grid boundary
  std::array<std::uint8_t, 3> visited{};  // work flags of the isoline tracer
};

// Grids with more nodes than this lose their deepest rows.
inline constexpr int kMaxGridNodes = 20000;

// Drops the last row (from gridY and from every column of values) until
// columns * rows <= kMaxGridNodes or a single row is left. Returns the number of
// rows dropped. The arrays are resized in place, so pass copies of arrays that
// belong to somebody else.
int ReduceGridRows(arofdoubleM& gridY, ararofdoubleM& values);

struct VertexBuildInput {
  arofdoubleM gridX;           // column positions, ascending
  arofdoubleM gridY;           // row depths, ascending
  ararofdoubleM values;        // [column][row]
  arofdoubleM surfaceOffsets;  // per column (any other length counts as all zero)
  bool extendBottom = true;    // the last row lies flat at the deepest offset
  double reliefFactor = 0;     // how far the relief reaches down into the grid
};

struct VertexBuildResult {
  double deepestOffset = 0;    // S: the largest surface offset
  double shallowestOffset = 0; // the smallest surface offset
};

// Fills vertices[1 .. nX * nY] (vertex of column i, row j at i * nY + j + 1)
// from the grid; vertices[0] is a blank placeholder. The grid must be
// consistent (values has nX columns of nY rows).
VertexBuildResult BuildVertices(const VertexBuildInput& in, std::vector<dVertex3d>& vertices);

// Rebuilds only the values and labels of existing vertices (same grid shape).
void RefreshVertexValues(const ararofdoubleM& values, int rows, std::vector<dVertex3d>& vertices);

// Two triangles per grid cell, numbered from 1 cell by cell (columns outer,
// rows inner); triangles[0] is a blank placeholder. Nothing but the
// placeholder for fewer than two columns or rows.
void BuildTriangles(int columns, int rows, std::vector<dTriangle>& triangles);

}  // namespace xbr
