/*
 * Tests the contouring steps on small regular meshes. MakeMesh turns a function on a unit grid
 * into vertices and triangles through BuildVertices and BuildTriangles. BuildBands cuts the
 * triangles into filled polygons per band, and Area checks them against exact areas. TraceIsolines
 * and SmoothIsoline are checked on planar and bowl-shaped fields, and PseudoSectionCore chains
 * levels, vertex transform and RenderPicture into picture pixels.
 */
#include "views/ContourBands.h"
#include "views/Isolines.h"
#include "views/PseudoSectionCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace xbr {
namespace {

struct Mesh {
  std::vector<dVertex3d> vertices;
  std::vector<dTriangle> triangles;
  // One fewer than the vector holds; this is the count passed to BuildBands and TraceIsolines.
  int triangleCount() const { return static_cast<int>(triangles.size()) - 1; }
};

// A grid of unit cells at x = 0 .. columns - 1, y = 0 .. rows - 1 with z = f(x, y).
Mesh MakeMesh(int columns, int rows, const std::function<double(double, double)>& f) {
  VertexBuildInput in;
  for (int i = 0; i < columns; ++i) in.gridX.push_back(i);
  for (int j = 0; j < rows; ++j) in.gridY.push_back(j);
  in.values.resize(columns);
  for (int i = 0; i < columns; ++i)
    for (int j = 0; j < rows; ++j) in.values[i].push_back(f(i, j));
  // Without a bottom extension the mesh covers exactly (columns - 1) x (rows - 1) unit cells, so
  // the band areas must sum to that.
  in.extendBottom = false;
  Mesh m;
  BuildVertices(in, m.vertices);
  BuildTriangles(columns, rows, m.triangles);
  return m;
}

// Shoelace area of polygon p, whose points run from starts[p] up to starts[p + 1] - 1. A unit
// square gives 1.
double Area(const BandPolygons& b, int p) {
  double a = 0;
  for (int i = b.starts[p]; i < b.starts[p + 1]; ++i) {
    // The last point pairs with the first to close the polygon.
    const int j = i + 1 < b.starts[p + 1] ? i + 1 : b.starts[p];
    a += b.points[i].x * b.points[j].y - b.points[j].x * b.points[i].y;
  }
  return std::fabs(a) / 2;
}

TEST(ContourBands, PlaneCutByOneLevelSplitsTheSquareAtTheLevel) {
  const Mesh m = MakeMesh(2, 2, [](double x, double) { return x; });
  // On z = x the level 0.3 splits the square along the line x = 0.3. Band 0 must lie left of it
  // with area 0.3, band 1 right of it with area 0.7.
  const BandPolygons b = BuildBands(m.vertices, m.triangles, m.triangleCount(), {0.3});
  double area[2] = {0, 0};
  for (int p = 0; p < b.Count(); ++p) {
    ASSERT_GE(b.bands[p], 0);
    ASSERT_LE(b.bands[p], 1);
    area[b.bands[p]] += Area(b, p);
    for (int i = b.starts[p]; i < b.starts[p + 1]; ++i) {
      if (b.bands[p] == 0)
        EXPECT_LE(b.points[i].x, 0.3 + 1e-12);
      else
        EXPECT_GE(b.points[i].x, 0.3 - 1e-12);
    }
  }
  EXPECT_NEAR(area[0], 0.3, 1e-12);
  EXPECT_NEAR(area[1], 0.7, 1e-12);
}

TEST(ContourBands, PiecesTileEveryTriangleAcrossManyLevels) {
  const Mesh m = MakeMesh(5, 4, [](double x, double y) { return std::sin(x) * 3 + y * y; });
  const arofdoubleM levels = {-2.05, -1.05, 0.05, 1.05, 2.05, 4.05, 6.05};
  const BandPolygons b = BuildBands(m.vertices, m.triangles, m.triangleCount(), levels);
  double total = 0;
  for (int p = 0; p < b.Count(); ++p) total += Area(b, p);
  // 5 x 4 nodes make 4 x 3 unit cells; any gap or overlap between the pieces would change the
  // total of 12.
  EXPECT_NEAR(total, 4.0 * 3.0, 1e-9);
  // Each triangle gives one piece per band it meets, never a sliver.
  for (int p = 0; p < b.Count(); ++p) EXPECT_GE(b.starts[p + 1] - b.starts[p], 3);
}

TEST(ContourBands, UniformTrianglesTakeOneColour) {
  struct Case {
    double value;
    int band;
  } cases[] = {{-5, 0}, {50, 3}, {15, 2}};
  for (const Case& c : cases) {
    const Mesh m = MakeMesh(2, 2, [&](double, double) { return c.value; });
    const BandPolygons b = BuildBands(m.vertices, m.triangles, m.triangleCount(), {1.0, 10.0, 20.0});
    ASSERT_EQ(b.Count(), 2) << c.value;
    EXPECT_EQ(b.bands[0], c.band);
    EXPECT_EQ(b.bands[1], c.band);
    // A triangle that no level crosses comes out whole, as a 3-point piece.
    EXPECT_EQ(b.starts[1], 3);
  }
}

TEST(Isolines, LinesOfAPlanarFieldAreStraightAndOpen) {
  const Mesh mesh = MakeMesh(6, 5, [](double x, double y) { return x + 2 * y; });
  for (const double level : {0.5, 4.5, 7.3, 12.5}) {
    // TraceIsolines marks the triangles it visits, so each level gets a fresh copy.
    std::vector<dTriangle> t = mesh.triangles;
    const std::vector<IsolinePath> lines = TraceIsolines(mesh.vertices, t, mesh.triangleCount(), level);
    ASSERT_EQ(lines.size(), 1u) << level;
    const IsolinePath& line = lines[0];
    EXPECT_FALSE(line.closed);
    ASSERT_GE(line.points.size(), 2u);
    for (const PlanePoint& p : line.points) EXPECT_NEAR(p.x + 2 * p.y, level, 1e-12);
    // Both ends on the grid boundary.
    for (const PlanePoint& p : {line.points.front(), line.points.back()}) {
      // The grid spans x 0 .. 5 and y 0 .. 4, so an open line must end on one of those four edges.
      const bool onBoundary = std::fabs(p.x) < 1e-12 || std::fabs(p.x - 5) < 1e-12 ||
                              std::fabs(p.y) < 1e-12 || std::fabs(p.y - 4) < 1e-12;
      EXPECT_TRUE(onBoundary) << p.x << "," << p.y;
    }
    // Smoothing a straight line keeps it straight and keeps its ends.
    const std::vector<PlanePoint> smooth = SmoothIsoline(line.points, false);
    for (const PlanePoint& p : smooth) EXPECT_NEAR(p.x + 2 * p.y, level, 1e-9);
    EXPECT_EQ(smooth.front(), line.points.front());
    EXPECT_EQ(smooth.back(), line.points.back());
  }
}

TEST(Isolines, LineAroundAPeakIsClosedAndSmoothedAllRound) {
  // A bowl centred on (3, 3), so level 2.5 is a ring of radius about 1.58 around the centre.
  // Linear interpolation keeps the ring between radius 1 and 2.
  const Mesh mesh = MakeMesh(7, 7, [](double x, double y) { return (x - 3) * (x - 3) + (y - 3) * (y - 3); });
  std::vector<dTriangle> t = mesh.triangles;
  const std::vector<IsolinePath> lines = TraceIsolines(mesh.vertices, t, mesh.triangleCount(), 2.5);
  ASSERT_EQ(lines.size(), 1u);
  const IsolinePath& ring = lines[0];
  EXPECT_TRUE(ring.closed);
  ASSERT_GE(ring.points.size(), 8u);
  // The trace ends back at its start, which then stands twice at the end.
  EXPECT_EQ(ring.points[ring.points.size() - 1], ring.points[0]);
  EXPECT_EQ(ring.points[ring.points.size() - 2], ring.points[0]);
  for (const PlanePoint& p : ring.points) {
    const double r2 = (p.x - 3) * (p.x - 3) + (p.y - 3) * (p.y - 3);
    EXPECT_GT(r2, 1.0);
    EXPECT_LT(r2, 4.0);
  }
  const std::vector<PlanePoint> smooth = SmoothIsoline(ring.points, true);
  ASSERT_FALSE(smooth.empty());
  EXPECT_NEAR(smooth.front().x, smooth.back().x, 1e-12);
  EXPECT_NEAR(smooth.front().y, smooth.back().y, 1e-12);

  // Every crossed edge is visited once: a second level traced on the same
  // triangles starts from clean flags.
  EXPECT_EQ(TraceIsolines(mesh.vertices, t, mesh.triangleCount(), 2.5).size(), 1u);
  // No level inside the field range: no lines.
  EXPECT_TRUE(TraceIsolines(mesh.vertices, t, mesh.triangleCount(), 100.0).empty());
}

TEST(Isolines, SmoothingUsesQuadraticPiecesBetweenMidpoints) {
  // The midpoints (1, 0) and (2, 1) join through a quadratic piece with control point (2, 0). At t
  // = 0.2 that piece gives x = 0.64 + 0.64 + 0.08 = 1.36 and y = 0.04, the third expected point.
  // The end points stay as given.
  const std::vector<PlanePoint> s = SmoothIsoline({{0, 0}, {2, 0}, {2, 2}}, false);
  const std::vector<PlanePoint> expected = {{0, 0},       {1, 0},       {1.36, 0.04}, {1.75, 0.25},
                                            {1.91, 0.49}, {1.96, 0.64}, {2, 1},       {2, 2}};
  ASSERT_EQ(s.size(), expected.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    EXPECT_NEAR(s[i].x, expected[i].x, 1e-12) << i;
    EXPECT_NEAR(s[i].y, expected[i].y, 1e-12) << i;
  }
  // Two points leave nothing to round, so both are returned unchanged.
  EXPECT_EQ(SmoothIsoline({{0, 0}, {1, 1}}, false).size(), 2u);
}

TEST(PseudoSectionPicture, BandsAndIsolinesInPicturePixels) {
  PseudoSectionCore core;
  core.ImageWidth = 100;
  core.ImageHeight = 50;
  core.LevelCount = 3;
  // Values 1, 5 and 9 rise across three columns and are constant in depth; the picture is 100 x 50
  // pixels.
  core.SetGrid({0.0, 10.0, 20.0}, {0.0, 5.0}, {{1.0, 1.0}, {5.0, 5.0}, {9.0, 9.0}});
  core.Rebuild(true);
  core.ComputeLevels();
  core.TransformVertices(false, 10, false, 10);
  core.UpdateViewExtents();
  ASSERT_TRUE(core.CanRenderPicture());
  PseudoSectionPicture pic = core.RenderPicture();
  ASSERT_GT(pic.bands.Count(), 0);
  for (const PlanePoint& p : pic.bands.points) {
    EXPECT_GE(p.x, 0);
    EXPECT_LE(p.x, 100);
    EXPECT_GE(p.y, 0);
    EXPECT_LE(p.y, 50);
  }
  // Three levels across a field rising left to right: three vertical isolines.
  ASSERT_EQ(pic.isolines.size(), 3u);
  for (const auto& line : pic.isolines) {
    EXPECT_FALSE(line.closed);
    EXPECT_EQ(line.colour, core.LineColours[line.level]);
    for (const PlanePoint& p : line.points) EXPECT_NEAR(p.x, line.points.front().x, 1e-9);
  }

  core.ShowIsolines = false;
  EXPECT_TRUE(core.RenderPicture().isolines.empty());
  // FillBands is static and shared, so it is set back to true for any code that runs later.
  PseudoSectionCore::FillBands = false;
  EXPECT_EQ(core.RenderPicture().bands.Count(), 0);
  PseudoSectionCore::FillBands = true;

  // A grid of one row gives no triangles and nothing to draw.
  core.SetGrid({0.0, 10.0}, {0.0}, {{1.0}, {2.0}});
  core.Rebuild(true);
  core.ComputeLevels();
  EXPECT_FALSE(core.CanRenderPicture());
}

}  // namespace
}  // namespace xbr
