/*
 * Checks how PseudoSectionCore and the mesh helpers turn a grid of values into a drawable mesh.
 * BuildTriangles gives two linked triangles per grid cell, and BuildVertices places one vertex per
 * grid node with surface relief. Rebuild combines them, drops deep rows when the grid is too
 * large, and keeps the view extents unless reset. XyzText exports the vertices and MouseZoneAt
 * maps a pointer position to a zone. Triangle and vertex vectors start with an unused slot 0,
 * which is why a neighbour index of 0 means none.
 */
#include "views/PseudoSectionCore.h"
#include "views/PseudoSectionMesh.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace xbr {
namespace {

// Builds values[i][j] with i the column (x) and j the row (y), the layout the mesh code reads.
ararofdoubleM Values(int columns, int rows, double (*f)(int, int)) {
  ararofdoubleM v(columns);
  for (int i = 0; i < columns; ++i) {
    v[i].resize(rows);
    for (int j = 0; j < rows; ++j) v[i][j] = f(i, j);
  }
  return v;
}

arofdoubleM Range(int n, double step = 1.0) {
  arofdoubleM a(n);
  for (int i = 0; i < n; ++i) a[i] = i * step;
  return a;
}

// A 4 × 3 grid has 3 × 2 cells, so 12 triangles, 10 boundary edges and 9 + 8 + 6 = 23 distinct
// edges.
TEST(PseudoSectionMesh, TrianglesShareEdgesWithTheirNeighbours) {
  const int nX = 4, nY = 3;
  std::vector<dTriangle> t;
  BuildTriangles(nX, nY, t);
  ASSERT_EQ(static_cast<int>(t.size()) - 1, 2 * (nX - 1) * (nY - 1));

  int boundaryEdges = 0;
  std::set<std::pair<int, int>> edges;
  for (int i = 1; i < static_cast<int>(t.size()); ++i) {
    for (int e = 0; e < 3; ++e) {
      // Edge e of a triangle runs from its vertex e to vertex e+1.
      const int a = t[i].v[e], b = t[i].v[(e + 1) % 3];
      edges.insert({std::min(a, b), std::max(a, b)});
      if (t[i].nb[e] == 0) {
        EXPECT_EQ(t[i].boundary[e], 1);
        ++boundaryEdges;
        continue;
      }
      EXPECT_EQ(t[i].boundary[e], 0);
      const dTriangle& n = t[t[i].nb[e]];
      // nbEdge names the matching edge in the neighbour, so each link can be followed back.
      const int k = t[i].nbEdge[e];
      EXPECT_EQ(n.nb[k], i) << "triangle " << i << " edge " << e;
      // The same edge, walked the other way round.
      EXPECT_EQ(n.v[k], b);
      EXPECT_EQ(n.v[(k + 1) % 3], a);
    }
  }
  EXPECT_EQ(boundaryEdges, 2 * (nX - 1) + 2 * (nY - 1));
  // Every grid edge plus one diagonal per cell.
  EXPECT_EQ(static_cast<int>(edges.size()), (nX - 1) * nY + nX * (nY - 1) + (nX - 1) * (nY - 1));

  std::vector<dTriangle> none;
  // A single column has no cells, so only the unused slot 0 remains.
  BuildTriangles(1, 5, none);
  EXPECT_EQ(none.size(), 1u);
}

// Vertex (i, j) sits at index i·3 + j + 1, column by column, and its z is the grid value. With
// column offsets 0, 2 and 4 the deepest is 4. Factor 1 adds the gap to that deepest offset in
// proportion to depth: column 0, row 1 gives 5 + 0 + 4·5/10 = 7, and every bottom row reaches 10 +
// 4 = 14. Only the centre vertex is off the boundary.
TEST(PseudoSectionMesh, VerticesFollowReliefAndExtendBottom) {
  VertexBuildInput in;
  in.gridX = {0.0, 1.0, 2.0};
  in.gridY = {0.0, 5.0, 10.0};
  in.values = Values(3, 3, [](int i, int j) { return 10.0 * i + j; });
  in.surfaceOffsets = {0.0, 2.0, 4.0};
  std::vector<dVertex3d> v;

  struct Case {
    double factor;
    bool extend;
    double y[3][3];  // [column][row]
  } cases[] = {
      // Factor 0: every row follows the surface; the last row lies flat when extended.
      {0.0, true, {{0, 5, 14}, {2, 7, 14}, {4, 9, 14}}},
      {0.0, false, {{0, 5, 10}, {2, 7, 12}, {4, 9, 14}}},
      // Factor 1: the relief fades out linearly and the bottom is flat at S + depth.
      {1.0, false, {{0, 7, 14}, {2, 8, 14}, {4, 9, 14}}},
  };
  for (const Case& c : cases) {
    in.reliefFactor = c.factor;
    in.extendBottom = c.extend;
    const VertexBuildResult r = BuildVertices(in, v);
    EXPECT_EQ(r.deepestOffset, 4.0);
    EXPECT_EQ(r.shallowestOffset, 0.0);
    ASSERT_EQ(v.size(), 10u);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const dVertex3d& p = v[i * 3 + j + 1];
        EXPECT_DOUBLE_EQ(p.y0, c.y[i][j]) << "factor " << c.factor << " i " << i << " j " << j;
        EXPECT_EQ(p.x0, in.gridX[i]);
        EXPECT_EQ(p.z, 10.0 * i + j);
        EXPECT_EQ(p.onBoundary, (i == 1 && j == 1) ? 0 : 1);
      }
  }
  // v[6] is column 1, row 2, with value 12, labelled with one decimal.
  EXPECT_EQ(v[6].label, "12.0");
}

// In these cases the kept rows are the most for which columns × rows stays at or below 20000. For
// example 150 × 133 = 19950 while 134 rows would give 20100, and 200 × 100 = 20000 exactly. One
// row stays even with 20001 columns. Rebuild returns the number of dropped rows and trims only the
// core's own copy of the grid.
TEST(PseudoSectionMesh, LargeGridsLoseDeepRowsWithoutTouchingTheHostArrays) {
  struct Case {
    int columns, rows, keptRows;
  } cases[] = {{150, 200, 133}, {200, 150, 100}, {100, 200, 200}, {20001, 1, 1}};
  for (const Case& c : cases) {
    PseudoSectionCore core;
    const arofdoubleM x = Range(c.columns), y = Range(c.rows);
    const ararofdoubleM values = Values(c.columns, c.rows, [](int i, int j) { return 1.0 + i + j; });
    core.SetGrid(x, y, values);
    const int dropped = core.Rebuild(true);
    EXPECT_EQ(dropped, c.rows - c.keptRows);
    EXPECT_EQ(core.GridY.Length(), c.keptRows);
    EXPECT_EQ(core.VertexCount, c.columns * c.keptRows);
    // The host's arrays keep their size.
    EXPECT_EQ(y.Length(), c.rows);
    EXPECT_EQ(values[0].Length(), c.rows);
  }
}

TEST(PseudoSectionMesh, RebuildKeepsTrianglesAndExtentsUnlessReset) {
  PseudoSectionCore core;
  // Range(3, 2.0) is 0, 2, 4 and the values 1 + i·j run from 1 to 5; 2 × 2 cells give 8 triangles.
  core.SetGrid(Range(3), Range(3, 2.0), Values(3, 3, [](int i, int j) { return 1.0 + i * j; }));
  core.Rebuild(true);
  EXPECT_EQ(core.TriangleCount, 8);
  EXPECT_EQ(core.ViewXMax, 2.0);
  EXPECT_EQ(core.ViewYMax, 4.0);
  EXPECT_EQ(core.DataMin, 1.0);
  EXPECT_EQ(core.DataMax, 5.0);

  core.ViewXMax = 99;  // Redraw's own extents stay without reset
  core.GridValues = Values(3, 3, [](int, int) { return 7.0; });
  // Rebuild(false) keeps the view extents but reads GridValues into the vertices again.
  core.Rebuild(false);
  EXPECT_EQ(core.ViewXMax, 99);
  // Vertices[5] is the vertex at column 1, row 1.
  EXPECT_EQ(core.Vertices[5].z, 7.0);
  EXPECT_EQ(core.ScaleMin, 0.07);  // equal values widen the scale a hundredfold
  EXPECT_EQ(core.ScaleMax, 700.0);

  // A changed shape rebuilds the triangles even without reset.
  core.SetGrid(Range(4), Range(3), Values(4, 3, [](int, int) { return 1.0; }));
  // A 4 × 3 grid has 3 × 2 cells, so 12 triangles.
  core.Rebuild(false);
  EXPECT_EQ(core.TriangleCount, 12);

  // Values that do not cover the grid give an empty mesh, never a read past the end.
  core.SetGrid(Range(4), Range(3), Values(3, 3, [](int, int) { return 1.0; }));
  core.Rebuild(true);
  EXPECT_EQ(core.VertexCount, 0);
  EXPECT_EQ(core.TriangleCount, 0);
}

TEST(PseudoSectionMesh, XyzExportHasHeaderAndOneLinePerVertex) {
  PseudoSectionCore core;
  core.SetGrid({0.0, 10.0}, {0.0, 2.5}, Values(2, 2, [](int i, int j) { return 100.0 + 10 * i + j; }));
  core.Rebuild(true);
  // A header, then one CRLF-ended line per vertex in column order. y is written negated, and every
  // number uses 14-decimal scientific form with a four-digit exponent.
  EXPECT_EQ(core.XyzText(),
            "X -Y  Z\r\n"
            " 0.00000000000000E+0000  0.00000000000000E+0000  1.00000000000000E+0002\r\n"
            " 0.00000000000000E+0000 -2.50000000000000E+0000  1.01000000000000E+0002\r\n"
            " 1.00000000000000E+0001  0.00000000000000E+0000  1.10000000000000E+0002\r\n"
            " 1.00000000000000E+0001 -2.50000000000000E+0000  1.11000000000000E+0002\r\n");
}

TEST(PseudoSectionMesh, MouseZones) {
  // Rectangles as the cases read them: left, top, right, bottom, in pixels.
  const PixelRect plot{100, 50, 300, 250};
  const PixelRect image{120, 60, 280, 240};
  struct Case {
    double x, y;
    int zone;
  } cases[] = {{200, 100, 0}, {50, 100, 1}, {350, 100, 2}, {200, 10, 3}, {200, 300, 4},
               {110, 55, 7},  // inside the plot but off the image: unchanged
               {10, 10, 7}};  // corner outside everything: unchanged
  // Zone 0 is inside the image, zones 1 and 2 lie left and right of the plot, and zones 3 and 4
  // lie above and below it. Anywhere else returns the zone passed in, here 7.
  for (const Case& c : cases) EXPECT_EQ(MouseZoneAt(c.x, c.y, image, plot, 7), c.zone) << c.x << "," << c.y;
}

}  // namespace
}  // namespace xbr
