/*
 * Turns a rectangular grid of columns and rows into the 1-based vertex and triangle arrays of a
 * contour mesh. ReduceGridRows trims rows first when the grid has too many nodes, and
 * BuildVertices places each node with its surface relief. BuildTriangles links two triangles per
 * cell. All three use the vertex index i * rows + j + 1, as does RefreshVertexValues, so every
 * call must get the same row count.
 */
#include "views/PseudoSectionMesh.h"

#include <algorithm>

#include "base/Supermath2d.h"

namespace xbr {

int ReduceGridRows(arofdoubleM& gridY, ararofdoubleM& values) {
  const long long columns = values.Length();
  int dropped = 0;
  // Example: 3 columns of 8000 rows make 24000 nodes, so 1334 rows are dropped, leaving 6666 rows
  // and 19998 nodes. The single-row guard ends the loop when even one row has more than
  // kMaxGridNodes columns.
  while (columns * gridY.Length() > kMaxGridNodes && gridY.Length() > 1) {
    gridY.resize(gridY.size() - 1);
    // Only columns longer than the new row count are cut; shorter columns are left as they are.
    for (arofdoubleM& column : values)
      if (column.Length() > gridY.Length()) column.resize(gridY.size());
    ++dropped;
  }
  return dropped;
}

VertexBuildResult BuildVertices(const VertexBuildInput& in, std::vector<dVertex3d>& vertices) {
  const int nX = in.gridX.Length();
  const int nY = in.gridY.Length();
  // Offsets count only when there is exactly one per column; otherwise every column gets 0.
  const bool haveOffsets = in.surfaceOffsets.Length() == nX;
  auto offset = [&](int i) { return haveOffsets ? in.surfaceOffsets[i] : 0.0; };

  VertexBuildResult result;
  if (nX > 0) {
    result.deepestOffset = offset(0);
    result.shallowestOffset = offset(0);
    for (int i = 1; i < nX; ++i) {
      result.deepestOffset = std::max(result.deepestOffset, offset(i));
      result.shallowestOffset = std::min(result.shallowestOffset, offset(i));
    }
  }
  const double S = result.deepestOffset;
  const double bottom = nY > 0 ? in.gridY[nY - 1] : 0.0;

  // The array is sized nX * nY + 1 so that index 0 stays a blank placeholder; assign also clears
  // any earlier vertices.
  vertices.assign(static_cast<std::size_t>(nX) * nY + 1, dVertex3d{});
  for (int i = 0; i < nX; ++i) {
    const double off = offset(i);
    // Relief fades with depth at the rate the relief factor sets; a grid whose
    // last row is at depth 0 has nothing to fade over.
    const double fade = bottom != 0.0 ? (S - off) / bottom * in.reliefFactor : 0.0;
    const arofdoubleM& column = in.values[i];
    for (int j = 0; j < nY; ++j) {
      dVertex3d& v = vertices[static_cast<std::size_t>(i) * nY + j + 1];
      const double depth = in.gridY[j];
      v.x = v.x0 = in.gridX[i];
      // With extendBottom, the last row lies at its depth plus S in every column, so the mesh ends
      // on a flat line.
      if (j == nY - 1 && in.extendBottom)
        v.y0 = depth + S;
      else
        v.y0 = std::min(off + (fade + 1.0) * depth, S + depth);
      v.y = v.y0;
      v.z = column[j];
      v.onBoundary = (i == 0 || i == nX - 1 || j == 0 || j == nY - 1) ? 1 : 0;
      v.label = FormatReal(0, true, v.z);
    }
  }
  return result;
}

void RefreshVertexValues(const ararofdoubleM& values, int rows, std::vector<dVertex3d>& vertices) {
  const int columns = values.Length();
  for (int i = 0; i < columns; ++i) {
    const arofdoubleM& column = values[i];
    // Rows past rows, or past the end of a short column, keep their old value and label.
    for (int j = 0; j < rows && j < column.Length(); ++j) {
      const std::size_t index = static_cast<std::size_t>(i) * rows + j + 1;
      // Stops at the end of the vertex array when values holds more columns than the mesh was
      // built with.
      if (index >= vertices.size()) return;
      vertices[index].z = column[j];
      vertices[index].label = FormatReal(0, true, column[j]);
    }
  }
}

void BuildTriangles(int columns, int rows, std::vector<dTriangle>& triangles) {
  triangles.assign(1, dTriangle{});
  // Fewer than two columns or rows form no cell, so only the placeholder remains.
  if (columns < 2 || rows < 2) return;
  const int cellRows = rows - 1;
  const int cellColumns = columns - 1;
  triangles.resize(static_cast<std::size_t>(2) * cellColumns * cellRows + 1);
  auto vertex = [rows](int i, int j) { return static_cast<std::int32_t>(i * rows + j + 1); };
  // First triangle of cell (i, j) is 2 * (i * cellRows + j) + 1, the second follows it.
  auto first = [cellRows](int i, int j) { return static_cast<std::int32_t>(2 * (i * cellRows + j) + 1); };

  for (int i = 0; i < cellColumns; ++i) {
    for (int j = 0; j < cellRows; ++j) {
      const std::int32_t a = vertex(i, j), b = vertex(i, j + 1), c = vertex(i + 1, j + 1),
                         d = vertex(i + 1, j);
      const std::int32_t t1 = first(i, j), t2 = t1 + 1;

      dTriangle& f = triangles[t1];
      f.v = {a, b, c};
      // Edge a-b is edge 1 (c-d) of the second triangle of the cell one column to the left. Edge
      // b-c is edge 2 (d-a) of the second triangle of the next cell in the same column. Edge c-a
      // is the cell's own second triangle. A 0 marks the grid edge.
      f.nb = {i > 0 ? first(i - 1, j) + 1 : 0, j < cellRows - 1 ? first(i, j + 1) + 1 : 0, t2};
      f.nbEdge = {1, 2, 0};

      dTriangle& s = triangles[t2];
      s.v = {a, c, d};
      // Edge a-c is shared with f. Edge c-d is edge 0 of the first triangle of the cell one column
      // to the right. Edge d-a is edge 1 of the first triangle of the previous cell in the same
      // column.
      s.nb = {t1, i < cellColumns - 1 ? first(i + 1, j) : 0, j > 0 ? first(i, j - 1) : 0};
      s.nbEdge = {2, 0, 1};

      for (int k = 0; k < 3; ++k) {
        // An edge lies on the boundary exactly when it has no neighbour.
        f.boundary[k] = f.nb[k] == 0 ? 1 : 0;
        s.boundary[k] = s.nb[k] == 0 ? 1 : 0;
      }
    }
  }
}

}  // namespace xbr
