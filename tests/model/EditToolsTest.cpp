// Tests of the toolkit-free parts of the editing tools: status texts, moving
// a lifted selection through the floating layer, the boundary under the pointer.
#include "model/EditTools.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace xbr {
namespace {

arofdoubleM Even(int count, double step) {
  arofdoubleM out;
  for (int k = 0; k < count; ++k) out.push_back(k * step);
  return out;
}

// 6 x 5 cells of 10 x 5 units at 100; every cell changed is counted.
struct Fixture {
  TTModelSection2d s;
  std::multiset<std::pair<int, int>> redrawn;
  Fixture() {
    EXPECT_TRUE(s.Initialise(Even(7, 10.0), Even(6, 5.0), arofcomplexM(), 100.0));
    s.OnCellChanged = [this](int i, int j) { redrawn.insert({i, j}); };
  }
};

TEST(EditStatusTexts, PositionValueFixedMarkAndBounds) {
  Fixture f;
  TTModelSection2d& s = f.s;
  s.ToolMode = ToolRectangle;
  auto texts = ModelStatusTexts(s, 12.5, 3.5);
  EXPECT_EQ(texts[0], "");  // no current cell yet
  EXPECT_EQ(texts[2], "Rect selection");

  s.CurrentCell = {1, 0};
  s.CellValue = 250;
  texts = ModelStatusTexts(s, 12.5, 3.5);
  EXPECT_EQ(texts[0], "X:12.5 Z:3.5 cellX:2 cellZ:1");
  EXPECT_EQ(texts[1], "250.0");
  s.Fixed[1][0] = true;
  s.Limits[1][0] = {10, 500};
  texts = ModelStatusTexts(s, 12.5, 3.5);
  EXPECT_EQ(texts[1], "250.0, fix (10.0, 500.0)");
  s.Limits[1][0] = {500, 500};  // equal bounds are not shown
  EXPECT_EQ(ModelStatusTexts(s, 12.5, 3.5)[1], "250.0, fix ");

  const std::pair<int, const char*> tools[] = {
      {1, "Editing"}, {2, "Free-form selection"}, {3, "MagicWand"}, {4, "Elleptic selection"},
      {5, "Rect selection"}, {6, "Moving selection"}, {7, "Add col/row"},
      {8, "Remove col/row"}, {9, "Resize col/row"}, {0, ""}};
  for (const auto& [tool, text] : tools) EXPECT_EQ(ToolStatusText(tool), text) << tool;
}

// Lifting with clear leaves the half-space behind in layer 0; moving shows the
// values at their destinations in the floating layer; destinations outside the
// grid are dropped but come back when the move returns; the merge keeps the
// moved values and lets transparent (half-space) lifted cells show what lay beneath.
TEST(EditMoveSelection, LiftMoveOutsideAndBackThenMerge) {
  Fixture f;
  TTModelSection2d& s = f.s;
  s.SetCellValue(1, 1, 500);
  s.SetCellValue(2, 1, 100);  // a selected cell at the half-space value
  s.SetCellValue(4, 1, 7);    // lies under that cell's destination
  s.SetCellValue(3, 1, 9);    // lies under the 500's destination
  s.Selected[1][1] = s.Selected[2][1] = true;

  const auto lifted = LiftSelection(s, true);
  ASSERT_EQ(lifted.size(), 2u);
  EXPECT_EQ(s.Layers.Length(), 2);
  EXPECT_EQ(s.CurrentLayer, 1);
  EXPECT_EQ(s.Layers[0][1][1], 100);  // cleared to the half-space
  f.redrawn.clear();

  // Two columns right: (1,1) -> (3,1), (2,1) -> (4,1).
  EXPECT_EQ(MoveLiftedCells(s, lifted, 2, 0), 4);
  EXPECT_EQ(s.VisibleValue(3, 1), 500);
  EXPECT_EQ(s.VisibleValue(4, 1), 7);  // a transparent cell shows layer 0
  EXPECT_TRUE(s.Selected[3][1] && s.Selected[4][1]);
  EXPECT_FALSE(s.Selected[1][1] || s.Selected[2][1]);
  EXPECT_EQ(f.redrawn, (std::multiset<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 1}, {4, 1}}));

  // Four columns right: (2,1) -> (6,1) leaves the grid.
  f.redrawn.clear();
  MoveLiftedCells(s, lifted, 4, 0);
  EXPECT_EQ(s.VisibleValue(5, 1), 500);
  EXPECT_TRUE(s.Selected[5][1]);
  EXPECT_EQ(f.redrawn.count({5, 1}), 1u);
  EXPECT_EQ(f.redrawn.count({3, 1}), 1u);
  // The same offset again changes nothing and redraws nothing.
  f.redrawn.clear();
  EXPECT_EQ(MoveLiftedCells(s, lifted, 4, 0), 0);
  EXPECT_TRUE(f.redrawn.empty());

  MoveLiftedCells(s, lifted, 2, 0);
  EXPECT_TRUE(s.Selected[3][1] && s.Selected[4][1]);
  ASSERT_TRUE(s.MergeLayers());
  EXPECT_EQ(s.Layers.Length(), 1);
  EXPECT_EQ(s.Layers[0][3][1], 500);
  EXPECT_EQ(s.Layers[0][4][1], 7);
  EXPECT_EQ(s.Layers[0][1][1], 100);
  EXPECT_EQ(s.Layers[0][5][1], 100);
}

// A copy keeps the values at their first place; without the floating layer a
// move is refused.
TEST(EditMoveSelection, CopyKeepsTheOriginalAndMoveNeedsTheFloatingLayer) {
  Fixture f;
  TTModelSection2d& s = f.s;
  s.SetCellValue(0, 0, 300);
  s.Selected[0][0] = true;
  EXPECT_EQ(MoveLiftedCells(s, {{0, 0, 300}}, 1, 1), 0);
  const auto lifted = LiftSelection(s, false);
  MoveLiftedCells(s, lifted, 1, 1);
  s.MergeLayers();
  EXPECT_EQ(s.Layers[0][0][0], 300);
  EXPECT_EQ(s.Layers[0][1][1], 300);
  EXPECT_TRUE(s.Selected[1][1]);
  EXPECT_FALSE(s.Selected[0][0]);

  s.ReadOnly = true;
  EXPECT_TRUE(LiftSelection(s, true).empty());
  EXPECT_EQ(s.Layers.Length(), 1);
}

// One pixel per unit in x and two per unit in depth: a column boundary wins
// within 2 pixels when nearer than every row boundary, a row boundary within
// less than 3 pixels; anchored column boundaries are no candidates for the
// remove and resize tools; equal distances give none.
TEST(EditBoundaryUnderPointer, NearestBoundaryWithinItsReach) {
  Fixture f;
  TTModelSection2d& s = f.s;
  s.XAnchored[2] = true;  // x = 20
  s.ZAnchored[1] = true;  // z = 5
  PixelMapping m;
  m.xScale = 1.0;
  m.yScale = 2.0;
  struct Case {
    int tool;
    double x, y;
    std::optional<BoundaryHit> hit;
  };
  const Case cases[] = {
      {ToolResizeBoundary, 31.5, 12.0, BoundaryHit{0, 3}},   // 1.5 px from x 30, 4 px from z 10
      {ToolResizeBoundary, 32.0, 12.5, BoundaryHit{0, 3}},   // 2 px: still a column boundary
      {ToolResizeBoundary, 33.0, 12.5, std::nullopt},        // 3 px and 5 px
      {ToolResizeBoundary, 35.0, 11.0, BoundaryHit{1, 2}},   // row 2 px away
      {ToolResizeBoundary, 35.0, 11.5, std::nullopt},        // row 3 px away
      {ToolResizeBoundary, 31.0, 10.5, std::nullopt},        // both 1 px away
      {ToolResizeBoundary, 21.0, 12.5, std::nullopt},        // anchored x 20 is skipped
      {ToolRemoveBoundary, 21.0, 12.5, std::nullopt},
      {ToolAddBoundary, 21.0, 12.5, BoundaryHit{0, 2}},
      {ToolResizeBoundary, 45.0, 5.5, BoundaryHit{1, 1}},    // anchored rows are offered
      {ToolRemoveBoundary, 45.0, 25.0, BoundaryHit{1, 5}},   // the bottom boundary is found too
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BoundaryUnderPointer(s, c.tool, c.x, c.y, m), c.hit)
        << "tool " << c.tool << " at " << c.x << ", " << c.y;
  }
}

// Row distances are taken along the topography: with the ground falling to
// the right, a row boundary lies deeper (in plotted depth) at the right.
TEST(EditBoundaryUnderPointer, RowsFollowTheTopography) {
  TTModelSection2d s;
  s.TopoCoefficient = 0;  // every row follows the surface
  ASSERT_TRUE(s.Initialise(Even(3, 10.0), Even(4, 5.0), arofcomplexM{{0, 10}, {20, 0}}, 100));
  PixelMapping m;  // one pixel per unit
  // The surface lies 7.5 below the top at x = 15 and 2.5 at x = 5, so plotted
  // depth 13 is next to row boundary 1 (z 5) there and to row boundary 2 (z 10) here.
  EXPECT_EQ(BoundaryUnderPointer(s, ToolResizeBoundary, 15, 13, m), (BoundaryHit{1, 1}));
  EXPECT_EQ(BoundaryUnderPointer(s, ToolResizeBoundary, 5, 13, m), (BoundaryHit{1, 2}));
}

}  // namespace
}  // namespace xbr
