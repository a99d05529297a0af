// Tests of the selection shapes on the one-pixel-per-cell raster.
#include "model/ui/CellSelectionRaster.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "model/Section2D.h"

namespace xbr {
namespace {

using CellSet = std::set<std::pair<int, int>>;

arofdoubleM Even(int count, double step) {
  arofdoubleM out;
  for (int k = 0; k < count; ++k) out.push_back(k * step);
  return out;
}

CellSet Selection(const TTModelSection2d& s) {
  CellSet out;
  for (int i = 0; i <= s.LastCol; ++i)
    for (int j = 0; j <= s.LastRow; ++j)
      if (s.Selected[i][j]) out.insert({i, j});
  return out;
}

CellSet Box(int c0, int c1, int r0, int r1) {
  CellSet out;
  for (int c = c0; c <= c1; ++c)
    for (int r = r0; r <= r1; ++r) out.insert({c, r});
  return out;
}

// A 7 x 6 grid whose cells differ wildly in size: shapes still cover cells by index.
TTModelSection2d Grid() {
  TTModelSection2d s;
  EXPECT_TRUE(s.Initialise(arofdoubleM{0, 1, 50, 52, 53, 200, 201, 400}, Even(7, 3.0),
                           arofcomplexM(), 100));
  return s;
}

TEST(CellSelectionRaster, RectangleAndEllipseCoverTheirIndexBox) {
  TTModelSection2d s = Grid();
  SelectionRequest q;
  q.op = SelectRectangle;
  q.start = {2, 3};
  q.target = {0, 1};
  EXPECT_EQ(RasterSelect(s, q), 9);
  EXPECT_EQ(Selection(s), Box(0, 2, 1, 3));

  // The ellipse inscribed in columns 0..4 and rows 0..4: the edge midpoints and
  // the centre, not the corners. It replaces the rectangle.
  q.op = SelectEllipse;
  q.start = {0, 0};
  q.target = {4, 4};
  RasterSelect(s, q);
  const CellSet e = Selection(s);
  for (auto c : {std::pair{2, 0}, {0, 2}, {4, 2}, {2, 4}, {2, 2}, {1, 1}, {3, 3}})
    EXPECT_TRUE(e.count(c)) << c.first << "," << c.second;
  for (auto c : {std::pair{0, 0}, {4, 0}, {0, 4}, {4, 4}, {5, 2}})
    EXPECT_FALSE(e.count(c)) << c.first << "," << c.second;

  // Degenerate boxes: one cell, one row of cells; shapes leaving the grid are clipped.
  q.target = {0, 0};
  RasterSelect(s, q);
  EXPECT_EQ(Selection(s), Box(0, 0, 0, 0));
  q.start = {1, 5};
  q.target = {9, 5};
  RasterSelect(s, q);
  EXPECT_EQ(Selection(s), Box(1, 6, 5, 5));
}

TEST(CellSelectionRaster, FreeFormPolygonIsFilledWithItsOutline) {
  TTModelSection2d s = Grid();
  SelectionRequest q;
  q.op = SelectFreeForm;
  q.points = {{0, 0}, {4, 0}, {0, 4}};
  RasterSelect(s, q);
  const CellSet f = Selection(s);
  for (auto c : {std::pair{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 1}, {2, 2}})
    EXPECT_TRUE(f.count(c)) << c.first << "," << c.second;
  for (auto c : {std::pair{4, 4}, {3, 3}, {5, 0}})
    EXPECT_FALSE(f.count(c)) << c.first << "," << c.second;

  // One and two points: the cell, the line of cells.
  q.points = {{3, 2}};
  RasterSelect(s, q);
  EXPECT_EQ(Selection(s), Box(3, 3, 2, 2));
  q.points = {{1, 4}, {5, 4}};
  RasterSelect(s, q);
  EXPECT_EQ(Selection(s), Box(1, 5, 4, 4));
}

// Only cells whose flag changes are redrawn; the wand-add op keeps what was selected.
TEST(CellSelectionRaster, ChangedFlagsOnlyAreRedrawn) {
  TTModelSection2d s = Grid();
  CellSet redrawn;
  s.OnCellChanged = [&](int i, int j) { redrawn.insert({i, j}); };
  SelectionRequest q;
  q.op = SelectRectangle;
  q.start = {0, 0};
  q.target = {1, 1};
  RasterSelect(s, q);
  redrawn.clear();
  q.target = {2, 1};
  EXPECT_EQ(RasterSelect(s, q), 2);
  EXPECT_EQ(redrawn, (CellSet{{2, 0}, {2, 1}}));

  s.SetCellValue(6, 5, 5000);
  q.op = SelectWandAdd;
  q.seed = {6, 5};
  RasterSelect(s, q);
  EXPECT_EQ(Selection(s), []{ CellSet c = Box(0, 2, 0, 1); c.insert({6, 5}); return c; }());
}

}  // namespace
}  // namespace xbr
