// Tests of the column and row operations: values and attributes follow the
// geometry, anchored column boundaries stay, bad input is refused.
#include "model/GridOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace xbr {
namespace {

// Tests the column and row operations on a model section (insert, delete, move, respace, coarsen,
// refine, subdivide, maximum depth) by building small sections with known values and checking node
// lists, per-cell arrays, callback counts and undo slot counts after each call. Grid() and Hilly()
// build the sections, EventCounter counts the section's callbacks, and Vec, Flags and ValuesOf
// copy containers into std::vector so whole arrays compare in one EXPECT_EQ. Grid() ends with a
// snapshot, so slot counts and Undo are measured from that state. A seeded random sequence of 400
// mixed steps checks that the invariants hold throughout.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Copies a bool array into std::vector<bool> so it can be compared with a braced list and printed
// on failure.
std::vector<bool> Flags(const arofboolM& a) { return std::vector<bool>(a.begin(), a.end()); }

using Cells = std::vector<std::vector<double>>;

std::vector<double> Vec(const arofdoubleM& a) { return {a.begin(), a.end()}; }

// One inner vector per column, indexed [i][j] as the layer is, so a whole layer is checked against
// a literal table.
Cells ValuesOf(const ararofdoubleM& layer) {
  Cells out;
  for (const auto& column : layer) out.push_back(Vec(column));
  return out;
}

// Four columns (x 0, 10, 20, 30, 40), three rows (z 0, 5, 10, 20); cell (i, j)
// holds 10 (i + 1) + j and second value 1000 + 10 i + j. Cell (1, 1) is fixed
// with bounds (1, 50), cell (2, 0) selected.
TTModelSection2d Grid() {
  TTModelSection2d s;
  s.HasSecond = true;
  EXPECT_TRUE(s.Initialise(arofdoubleM{0, 10, 20, 30, 40}, arofdoubleM{0, 5, 10, 20},
                           arofcomplexM(), 100.0));
  for (int i = 0; i <= 3; ++i)
    for (int j = 0; j <= 2; ++j) {
      // Cell (i, j) gets 10 (i + 1) + j, e.g. (2, 1) holds 31, and its second value 1021, so after
      // a split or merge the source cell of every value can be read from its digits.
      s.SetCellValue(i, j, 10.0 * (i + 1) + j);
      s.SecondValues[i][j] = 1000.0 + 10 * i + j;
    }
  s.Fixed[1][1] = true;
  s.Limits[1][1] = {1, 50};
  s.Selected[2][0] = true;
  // Snapshot taken after setup, so Undo returns here and UndoSlotsInUse is counted from this
  // state.
  s.PushSnapshot();
  return s;
}

// Each field counts one callback: grid for OnChangingGrid, values for OnAfterChangingParameter,
// redraws for OnRedraw, cells for OnCellChanged. The lambdas capture this, so the counter must
// outlive any call the section makes to them.
struct EventCounter {
  int grid = 0, values = 0, redraws = 0, cells = 0;
  void Attach(TTModelSection2d& s) {
    s.OnChangingGrid = [this](TTModelSection2d&) { ++grid; };
    s.OnAfterChangingParameter = [this](TTModelSection2d&) { ++values; };
    s.OnRedraw = [this] { ++redraws; };
    s.OnCellChanged = [this](int, int) { ++cells; };
  }
};

// ================================================================ insert

TEST(GridInsert, ColumnSplitKeepsValuesAndAttributesInBothHalves) {
  TTModelSection2d s = Grid();
  // Anchors x 30 (index 3) so the test sees the anchor flag shift to index 4 when a boundary is
  // inserted before it.
  s.SetAnchors(arofdoubleM{30}, arofdoubleM());
  // With a floating layer present the split must reach both layers; the following SetCellValue
  // writes to layer 1, as the check on Layers[1] shows.
  ASSERT_TRUE(s.PushFloatingLayer());
  s.SetCellValue(1, 2, 7);  // floating layer
  EventCounter events;
  events.Attach(s);
  // Recorded after setup so that only the insert's own snapshot is counted.
  const int slots = s.UndoSlotsInUse();

  // 15 lies inside column 1 (10 to 20), so both halves carry 20, 21, 22 and every later column
  // moves up one index: Selected[2][0] becomes [3][0], LastCol goes from 3 to 4 and CellCount
  // becomes 5 × 3 = 15.
  ASSERT_TRUE(InsertColumnBoundary(s, 15));
  EXPECT_TRUE(s.IsConsistent());
  EXPECT_EQ(Vec(s.XNodes), (std::vector<double>{0, 10, 15, 20, 30, 40}));
  EXPECT_EQ(Flags(s.XAnchored),
            (std::vector<bool>{false, false, false, false, true, false}));
  EXPECT_EQ(ValuesOf(s.Layers[0]),
            (Cells{{10, 11, 12}, {20, 21, 22}, {20, 21, 22}, {30, 31, 32}, {40, 41, 42}}));
  EXPECT_EQ(s.Layers[1][2][2], 7);  // every layer splits
  EXPECT_TRUE(s.Fixed[1][1] && s.Fixed[2][1]);
  EXPECT_EQ(s.Limits[2][1], (ComplexM{1, 50}));
  EXPECT_TRUE(s.Selected[3][0]);
  EXPECT_FALSE(s.Selected[2][0]);
  EXPECT_EQ(s.SecondValues[2][2], 1012);
  EXPECT_EQ(s.SecondValues[3][0], 1020);
  EXPECT_EQ(s.LastCol, 4);
  EXPECT_EQ(s.CellCount, 15);
  EXPECT_EQ(events.grid, 1);
  EXPECT_EQ(events.values, 1);
  EXPECT_EQ(events.redraws, 1);
  EXPECT_EQ(s.UndoSlotsInUse(), slots + 1);

  // The halves are independent arrays.
  s.MergeLayers();
  // If both halves shared one array, this write would also change column 2.
  s.SetCellValue(1, 0, 99);
  EXPECT_EQ(s.Layers[0][2][0], 20);
}

TEST(GridInsert, RowSplitAndUndoRestoresTheGrid) {
  TTModelSection2d s = Grid();
  // 7 lies in row 1 (5 to 10), so every column repeats its row 1 value, e.g. 11 twice in column 0.
  ASSERT_TRUE(InsertRowBoundary(s, 7, false));
  EXPECT_EQ(Vec(s.ZNodes), (std::vector<double>{0, 5, 7, 10, 20}));
  EXPECT_EQ(Vec(s.Layers[0][0]), (std::vector<double>{10, 11, 11, 12}));
  EXPECT_TRUE(s.Fixed[1][1] && s.Fixed[1][2]);
  EXPECT_EQ(Vec(s.SecondValues[3]), (std::vector<double>{1030, 1031, 1031, 1032}));
  EXPECT_EQ(s.ZAnchored.Length(), 5);

  // Undo returns to the snapshot taken in Grid(); IsConsistent also checks SecondValues against
  // the restored dimensions.
  ASSERT_TRUE(s.Undo());
  EXPECT_TRUE(s.IsConsistent());  // the second parameter is fitted to the restored grid
  EXPECT_EQ(Vec(s.ZNodes), (std::vector<double>{0, 5, 10, 20}));
  EXPECT_EQ(Vec(s.Layers[0][0]), (std::vector<double>{10, 11, 12}));
}

TEST(GridInsert, RefusesPositionsOnOrOutsideBoundaries) {
  // 0 and 40 are the outer column boundaries, -1 and 41 lie outside, 10 is an inner boundary, and
  // NaN and infinity are no positions. Halved they give 0, -0.5, 20, 20.5, 5, NaN and infinity for
  // rows, each on a boundary, outside or not a number.
  for (double x : {0.0, -1.0, 40.0, 41.0, 10.0, kNaN, kInf}) {
    TTModelSection2d s = Grid();
    EventCounter events;
    events.Attach(s);
    const int slots = s.UndoSlotsInUse();
    EXPECT_FALSE(InsertColumnBoundary(s, x)) << x;
    EXPECT_FALSE(InsertRowBoundary(s, x / 2)) << x / 2;  // 0, 20 and 5 are row boundaries
    EXPECT_EQ(s.LastCol, 3);
    EXPECT_EQ(s.LastRow, 2);
    EXPECT_EQ(s.UndoSlotsInUse(), slots);
    // A refused operation must leave no snapshot and fire no callback.
    EXPECT_EQ(events.grid + events.values + events.redraws, 0);
  }
}

TEST(GridInsert, AtPointerWithoutTopographyUsesTheDepthItself) {
  TTModelSection2d s = Grid();
  // Without topography the pointer's y is the depth: 12.3 lies between 10 and 20 and becomes
  // ZNodes[3].
  ASSERT_TRUE(InsertRowBoundaryAtPointer(s, 10.0, 12.3));
  EXPECT_EQ(Vec(s.ZNodes), (std::vector<double>{0, 5, 10, 12.3, 20}));
  // x 50 lies beyond the last column boundary 40, so no column is under the pointer.
  EXPECT_FALSE(InsertRowBoundaryAtPointer(s, 50.0, 3.0));  // outside the columns
}

// Elevations 10, 5, 0, 0 at x = 0, 10, 20, 30: relief 0, 5, 10, 10.
TTModelSection2d Hilly(double coefficient) {
  TTModelSection2d s;
  EXPECT_TRUE(s.Initialise(arofdoubleM{0, 10, 20, 30}, arofdoubleM{0, 5, 10, 20},
                           arofcomplexM{{0, 10}, {10, 5}, {20, 0}}, 100.0));
  s.TopoCoefficient = coefficient;
  return s;
}

TEST(GridInsert, ColumnUnderTopographyGetsItsRelief) {
  TTModelSection2d s = Hilly(1.0);
  // The new node at x 5 gets relief halfway between 0 at x 0 and 5 at x 10, that is 2.5.
  ASSERT_TRUE(InsertColumnBoundary(s, 5));
  EXPECT_EQ(Vec(s.Relief), (std::vector<double>{0, 2.5, 5, 10, 10}));
  EXPECT_TRUE(s.IsConsistent());
}

TEST(GridInsert, RowThroughThePointerUnderTopography) {
  for (double f : {0.0, 1.0, 2.0}) {
    for (double x : {3.0, 10.0, 14.0}) {
      TTModelSection2d s = Hilly(f);
      // y is the plotted elevation of depth 7 at x, plus 0.4. It is tried for three topography
      // coefficients and for x on a node (10) and between nodes.
      const double y = s.ElevationAt(x, 7.0) + 0.4;
      ASSERT_TRUE(InsertRowBoundaryAtPointer(s, x, y)) << f << " " << x;
      // Depth 7 lies between rows 5 and 10, so the new boundary becomes ZNodes[2] and LastRow
      // grows from 2 to 3.
      ASSERT_EQ(s.LastRow, 3);
      // The new row line passes through the pointer as the cells are drawn.
      EXPECT_NEAR(s.ElevationAt(x, s.ZNodes[2]), y, 1e-12) << f << " " << x;
    }
  }
}

// ================================================================ delete

TEST(GridDelete, ColumnMergesToTheMeanAndKeepsTheFirstColumnsAttributes) {
  TTModelSection2d s = Grid();  // logarithmic display: the mean is still arithmetic
  ASSERT_EQ(s.Scale.ScaleMode, ColourScale::Logarithmic);
  EventCounter events;
  events.Attach(s);
  // Removing x 20 merges columns 1 and 2 into arithmetic means: (20 + 30) / 2 = 25, then 26 and
  // 27.
  ASSERT_TRUE(DeleteColumnBoundary(s, 2));
  EXPECT_TRUE(s.IsConsistent());
  EXPECT_EQ(Vec(s.XNodes), (std::vector<double>{0, 10, 30, 40}));
  EXPECT_EQ(ValuesOf(s.Layers[0]), (Cells{{10, 11, 12}, {25, 26, 27}, {40, 41, 42}}));
  EXPECT_TRUE(s.Fixed[1][1]);
  // The merged cell is (1, 0); the selection that was at (2, 0) does not carry over.
  EXPECT_FALSE(s.Selected[1][0]);  // column 2's selection went with it
  // These are column 1's own second values, not means with column 2.
  EXPECT_EQ(Vec(s.SecondValues[1]), (std::vector<double>{1010, 1011, 1012}));
  EXPECT_EQ(events.grid, 1);
  EXPECT_EQ(events.values, 1);
}

TEST(GridDelete, RowMergesToTheMean) {
  TTModelSection2d s = Grid();
  // Removing z 10 merges rows 1 and 2: in column 3, 41 and 42 give 41.5.
  ASSERT_TRUE(DeleteRowBoundary(s, 2));
  EXPECT_EQ(Vec(s.ZNodes), (std::vector<double>{0, 5, 20}));
  EXPECT_EQ(Vec(s.Layers[0][3]), (std::vector<double>{40, 41.5}));
  EXPECT_TRUE(s.Fixed[1][1]);
  EXPECT_TRUE(s.IsConsistent());
}

TEST(GridDelete, RefusesOuterAnchoredAndLastPossibleBoundaries) {
  TTModelSection2d s = Grid();
  // Anchors column x 20 (index 2) and row z 10 (index 2).
  s.SetAnchors(arofdoubleM{20}, arofdoubleM{10});
  // -1 and 5 are out of range, 0 and 4 are the outer boundaries, and 2 is anchored.
  for (int k : {-1, 0, 4, 5, 2}) EXPECT_FALSE(DeleteColumnBoundary(s, k)) << k;
  // -1 and 4 are out of range; 0 and 3 are the outer boundaries.
  for (int k : {-1, 0, 3, 4}) EXPECT_FALSE(DeleteRowBoundary(s, k)) << k;
  EXPECT_EQ(s.LastCol, 3);
  EXPECT_EQ(s.LastRow, 2);

  // Row z 10 is anchored yet removed, so row anchors do not block deletion.
  ASSERT_TRUE(DeleteRowBoundary(s, 2));  // anchored rows may go
  EXPECT_FALSE(DeleteRowBoundary(s, 1));  // two rows remain
  // Removing x 10 leaves 0, 20, 30, 40, so the anchored x 20 becomes index 1.
  ASSERT_TRUE(DeleteColumnBoundary(s, 1));
  EXPECT_EQ(s.LastCol, 2);  // three columns
  ASSERT_TRUE(DeleteColumnBoundary(s, 2));  // boundary 30
  EXPECT_EQ(s.LastCol, 1);
  // Only 0, 20, 40 are left and index 1 is the anchored x 20, so the call is refused.
  EXPECT_FALSE(DeleteColumnBoundary(s, 1));  // two columns remain
  EXPECT_TRUE(s.IsConsistent());
}

// ================================================================ move

TEST(GridMove, ColumnBoundaryBetweenItsNeighbours) {
  TTModelSection2d s = Grid();
  EventCounter events;
  events.Attach(s);
  const int slots = s.UndoSlotsInUse();
  // 25 lies strictly between neighbours 10 and 30.
  ASSERT_TRUE(MoveColumnBoundary(s, 2, 25));
  EXPECT_EQ(Vec(s.XNodes), (std::vector<double>{0, 10, 25, 30, 40}));
  // Six cell events are 2 columns × 3 rows; an inner move fires per-cell redraws, not OnRedraw.
  EXPECT_EQ(events.cells, 6);  // columns 1 and 2 redrawn, not the whole section
  EXPECT_EQ(events.redraws, 0);
  EXPECT_EQ(events.grid, 1);
  EXPECT_EQ(s.UndoSlotsInUse(), slots + 1);
  EXPECT_EQ(s.Layers[0][2][0], 30);  // values stay with their cells

  // Equal to a neighbour (10, 30), beyond one (31, 5) or NaN: each is refused.
  for (double x : {10.0, 30.0, 31.0, 5.0, kNaN}) EXPECT_FALSE(MoveColumnBoundary(s, 2, x)) << x;
  // Index 5 is past the last boundary, index 4.
  EXPECT_FALSE(MoveColumnBoundary(s, 5, 45));
  // The false argument skips the snapshot, so the slot count stays at slots + 1.
  ASSERT_TRUE(MoveColumnBoundary(s, 2, 26, false));  // while dragging: no snapshot
  EXPECT_EQ(s.UndoSlotsInUse(), slots + 1);

  // Outer boundaries move; the extents do not.
  ASSERT_TRUE(MoveColumnBoundary(s, 0, -5));
  ASSERT_TRUE(MoveColumnBoundary(s, 4, 45));
  EXPECT_EQ(s.XNodes[0], -5);
  EXPECT_EQ(s.XNodes[4], 45);
  EXPECT_EQ(s.ModelLeft, 0);
  EXPECT_EQ(s.ModelRight, 40);
  EXPECT_EQ(events.redraws, 2);

  // Anchors the boundary now at x 26 (index 2), after which it may not move.
  s.SetAnchors(arofdoubleM{26}, arofdoubleM());
  EXPECT_FALSE(MoveColumnBoundary(s, 2, 27));  // anchored
}

TEST(GridMove, RowBoundaryButNotTheMaximumDepth) {
  TTModelSection2d s = Grid();
  // Anchors z 5 (index 1), which is later moved anyway.
  s.SetAnchors(arofdoubleM(), arofdoubleM{5});
  // Index 3 is the bottom boundary z 20.
  EXPECT_FALSE(MoveRowBoundaryToDepth(s, 3, 25));  // the bottom stays
  // 10 and 20 equal the neighbours of boundaries 1 and 2, so both moves are refused.
  EXPECT_FALSE(MoveRowBoundaryToDepth(s, 1, 10));
  EXPECT_FALSE(MoveRowBoundaryToDepth(s, 2, 20));
  ASSERT_TRUE(MoveRowBoundaryToDepth(s, 1, 6));  // anchored rows may move
  // MoveRowBoundary takes pointer coordinates; with no topography y 12.5 is the depth itself.
  ASSERT_TRUE(MoveRowBoundary(s, 2, 15.0, 12.5));
  // The top boundary moves to -1, but ModelTop stays 0.
  ASSERT_TRUE(MoveRowBoundaryToDepth(s, 0, -1));
  EXPECT_EQ(Vec(s.ZNodes), (std::vector<double>{-1, 6, 12.5, 20}));
  EXPECT_EQ(s.ModelTop, 0);
}

TEST(GridMove, RowFollowsThePointerUnderTopography) {
  TTModelSection2d s = Hilly(1.0);
  // y is where depth 8 is drawn at x 17, so moving row 2 to that pointer must give back depth 8
  // through the topography.
  const double x = 17.0, y = s.ElevationAt(17.0, 8.0);
  ASSERT_TRUE(MoveRowBoundary(s, 2, x, y));
  EXPECT_NEAR(s.ZNodes[2], 8.0, 1e-12);
}

// ================================================================ respace

TEST(GridRespace, EvenSpacingBetweenAnchors) {
  // Free nodes are spaced evenly between the fixed ones, the ends always fixed. With anchor 6,
  // nodes 1 and 5 go to 2 and 4 between 0 and 6. With anchors 0 and 1, nodes 5 and 6 go to 4 and 7
  // between 1 and 10.
  struct Case {
    std::vector<double> nodes;
    std::vector<double> anchors;
    std::vector<double> expected;
  } cases[] = {
      {{0, 1, 5, 6, 10}, {6}, {0, 2, 4, 6, 10}},
      {{0, 1, 5, 6, 10}, {}, {0, 2.5, 5, 7.5, 10}},
      {{0, 1, 5, 6, 10}, {0, 1}, {0, 1, 4, 7, 10}},
      {{0, 1, 5, 6, 10}, {1, 5, 6}, {0, 1, 5, 6, 10}},  // nothing free: no change
  };
  for (const Case& c : cases) {
    for (GridAxis axis : {GridAxis::Columns, GridAxis::Rows}) {
      arofdoubleM list;
      for (double v : c.nodes) list.push_back(v);
      arofdoubleM anchors;
      for (double v : c.anchors) anchors.push_back(v);
      // The other axis has two cells, so cell (1, 1) exists on either axis.
      arofdoubleM other{0, 1, 2};
      TTModelSection2d s;
      const bool columns = axis == GridAxis::Columns;
      ASSERT_TRUE(s.Initialise(columns ? list : other, columns ? other : list, arofcomplexM(), 5));
      s.SetCellValue(1, 1, 9);
      if (columns)
        s.SetAnchors(anchors, arofdoubleM());
      else
        s.SetAnchors(arofdoubleM(), anchors);
      const int slots = s.UndoSlotsInUse();
      // A Respace that moves nothing must return false and push no snapshot.
      const bool changed = c.expected != c.nodes;
      EXPECT_EQ(Respace(s, axis), changed);
      EXPECT_EQ(Vec(columns ? s.XNodes : s.ZNodes), c.expected);
      EXPECT_EQ(s.UndoSlotsInUse(), slots + (changed ? 1 : 0));
      // Values stay with their cell index when boundaries move.
      EXPECT_EQ(s.Layers[0][1][1], 9);
      EXPECT_TRUE(s.IsConsistent());
    }
  }
}

// ================================================================ coarsen and refine

TEST(GridCoarsenRefine, CoarsenDeletesEverySecondFreeBoundary) {
  // Free inner boundaries are counted from the left and the first, third and so on are removed.
  // With anchor 1 the free ones are 2, 3, 4, 5, so 2 and 4 go. With anchors 2 and 3 they are 1, 4,
  // 5, so 1 and 5 stay and 4 goes.
  struct Case {
    std::vector<double> anchors;
    std::vector<double> expected;
  } cases[] = {
      {{}, {0, 2, 4, 6}},
      {{1}, {0, 1, 3, 5, 6}},
      {{2, 3}, {0, 2, 3, 5, 6}},
  };
  for (const Case& c : cases) {
    for (GridAxis axis : {GridAxis::Columns, GridAxis::Rows}) {
      arofdoubleM list{0, 1, 2, 3, 4, 5, 6};
      arofdoubleM anchors;
      for (double v : c.anchors) anchors.push_back(v);
      const bool columns = axis == GridAxis::Columns;
      TTModelSection2d s;
      ASSERT_TRUE(s.Initialise(columns ? list : arofdoubleM{0, 1},
                               columns ? arofdoubleM{0, 1} : list, arofcomplexM(), 5));
      if (columns)
        s.SetAnchors(anchors, arofdoubleM());
      else
        s.SetAnchors(arofdoubleM(), anchors);
      ASSERT_TRUE(Coarsen(s, axis));
      EXPECT_EQ(Vec(columns ? s.XNodes : s.ZNodes), c.expected);
      EXPECT_TRUE(s.IsConsistent());
    }
  }
  // Merged cells hold means: 10, 20, 30, 40 in four columns -> 15, 35.
  TTModelSection2d s;
  ASSERT_TRUE(s.Initialise(arofdoubleM{0, 1, 2, 3, 4}, arofdoubleM{0, 1}, arofcomplexM(), 5));
  for (int i = 0; i < 4; ++i) s.SetCellValue(i, 0, 10.0 * (i + 1));
  ASSERT_TRUE(Coarsen(s, GridAxis::Columns));
  EXPECT_EQ(ValuesOf(s.Layers[0]), (Cells{{15}, {35}}));
  // With two columns left nothing more can be deleted.
  EXPECT_FALSE(Coarsen(s, GridAxis::Columns));
}

TEST(GridCoarsenRefine, RefineDoublesAtMidpointsKeepingValues) {
  TTModelSection2d s = Grid();
  EventCounter events;
  events.Attach(s);
  ASSERT_TRUE(Refine(s, GridAxis::Columns));
  EXPECT_EQ(Vec(s.XNodes), (std::vector<double>{0, 5, 10, 15, 20, 25, 30, 35, 40}));
  EXPECT_EQ(s.LastCol, 7);
  // Columns 2k and 2k + 1 both come from old column k, hence i / 2.
  for (int i = 0; i <= 7; ++i) EXPECT_EQ(s.Layers[0][i][0], 10.0 * (i / 2 + 1)) << i;
  EXPECT_EQ(events.values, 1);
  EXPECT_EQ(events.redraws, 1);

  ASSERT_TRUE(Refine(s, GridAxis::Rows));
  EXPECT_EQ(Vec(s.ZNodes), (std::vector<double>{0, 2.5, 5, 7.5, 10, 15, 20}));
  // Column 7 came from old column 3 (40, 41, 42), and each row now appears twice.
  EXPECT_EQ(Vec(s.Layers[0][7]), (std::vector<double>{40, 40, 41, 41, 42, 42}));
  EXPECT_TRUE(s.IsConsistent());
  // One snapshot per command: undo returns to the column-refined grid.
  ASSERT_TRUE(s.Undo());
  EXPECT_EQ(s.LastCol, 7);
  EXPECT_EQ(s.LastRow, 2);
}

// Every cell into k × k with its values and attributes, as one command; parts
// outside 2 … 8 are refused.
TEST(GridCoarsenRefine, SubdivideSplitsEveryCellKeepingValuesAndAttributes) {
  TTModelSection2d s = Grid();
  EventCounter events;
  events.Attach(s);
  for (const int bad : {0, 1, 9}) EXPECT_FALSE(Subdivide(s, bad)) << bad;
  // 4 × 3 cells become 12 × 9: LastCol 11 and LastRow 8. ZNodes[8] lies two thirds through row 2
  // (10 to 20): 10 + 20 / 3 = 50 / 3.
  ASSERT_TRUE(Subdivide(s, 3));
  EXPECT_EQ(s.LastCol, 11);
  EXPECT_EQ(s.LastRow, 8);
  EXPECT_NEAR(s.XNodes[1], 10.0 / 3.0, 1e-12);
  EXPECT_NEAR(s.ZNodes[8], 50.0 / 3.0, 1e-12);
  for (int i = 0; i <= 11; ++i)
    for (int j = 0; j <= 8; ++j) {
      // New cell (i, j) holds the values of old cell (i / 3, j / 3).
      EXPECT_EQ(s.Layers[0][i][j], 10.0 * (i / 3 + 1) + j / 3) << i << "," << j;
      EXPECT_EQ(s.SecondValues[i][j], 1000.0 + 10 * (i / 3) + j / 3);
      EXPECT_EQ(s.Fixed[i][j], i / 3 == 1 && j / 3 == 1);
      // Only the nine cells from old (1, 1) carry its upper bound 50; the checks expect 0 in all
      // others.
      EXPECT_EQ(s.Limits[i][j].im, i / 3 == 1 && j / 3 == 1 ? 50.0 : 0.0);
    }
  EXPECT_TRUE(s.IsConsistent());
  EXPECT_EQ(events.grid, 1);
  EXPECT_EQ(events.redraws, 1);
  ASSERT_TRUE(s.Undo());
  EXPECT_EQ(s.LastCol, 3);
  EXPECT_EQ(s.LastRow, 2);
}

// ================================================================ maximum depth

TEST(GridMaximumDepth, MustExceedTheLastButOneBoundary) {
  TTModelSection2d s;
  // Elevations 3 and 0 give a relief span of 3, added to the bottom depth in ModelBottom.
  ASSERT_TRUE(s.Initialise(arofdoubleM{0, 10, 20}, arofdoubleM{0, 20, 40, 60},
                           arofcomplexM{{0, 3}, {20, 0}}, 10));
  // 40 equals the last-but-one boundary, so the bottom must lie deeper than that.
  EXPECT_FALSE(SetMaximumDepth(s, 40));
  EXPECT_FALSE(SetMaximumDepth(s, kNaN));
  ASSERT_TRUE(SetMaximumDepth(s, 40.5));
  EXPECT_EQ(s.ZNodes[3], 40.5);
  // 40.5 + 3 = 43.5; after undo, 60 + 3 = 63.
  EXPECT_EQ(s.ModelBottom, 43.5);  // plus the relief span
  EXPECT_EQ(s.ModelHeight, 43.5);
  ASSERT_TRUE(s.Undo());
  EXPECT_EQ(s.ZNodes[3], 60);
  EXPECT_EQ(s.ModelBottom, 63);
}

// ================================================================ refusals and invariants

TEST(GridRefusals, ReadOnlyAndUninitialisedSectionsRefuseEveryOperation) {
  // Never initialised, so it has no grid to operate on.
  TTModelSection2d empty;
  TTModelSection2d readOnly = Grid();
  readOnly.ReadOnly = true;
  for (TTModelSection2d* s : {&empty, &readOnly}) {
    EXPECT_FALSE(InsertColumnBoundary(*s, 15));
    EXPECT_FALSE(InsertRowBoundary(*s, 7));
    EXPECT_FALSE(InsertRowBoundaryAtPointer(*s, 15, 7));
    EXPECT_FALSE(DeleteColumnBoundary(*s, 1));
    EXPECT_FALSE(DeleteRowBoundary(*s, 1));
    EXPECT_FALSE(MoveColumnBoundary(*s, 1, 12));
    EXPECT_FALSE(MoveRowBoundary(*s, 1, 15, 7));
    EXPECT_FALSE(Respace(*s, GridAxis::Columns));
    EXPECT_FALSE(Coarsen(*s, GridAxis::Rows));
    EXPECT_FALSE(Refine(*s, GridAxis::Columns));
    EXPECT_FALSE(SetMaximumDepth(*s, 100));
  }
  EXPECT_EQ(Vec(readOnly.XNodes), (std::vector<double>{0, 10, 20, 30, 40}));
  EXPECT_EQ(Vec(readOnly.ZNodes), (std::vector<double>{0, 5, 10, 20}));
}

TEST(GridRefusals, InconsistentSectionIsRefused) {
  TTModelSection2d s = Grid();
  // A one-element Fixed column no longer matches three rows; both operations refuse such a section
  // before changing anything.
  s.Fixed[2] = arofboolM(1, false);  // a column of the wrong length
  EXPECT_FALSE(InsertColumnBoundary(s, 15));
  EXPECT_FALSE(DeleteRowBoundary(s, 1));
}

// A long random sequence of operations and undos keeps every array sized to
// the grid, the boundaries increasing, the values in range and the anchored
// column boundaries where they were.
TEST(GridRefusals, RandomSequencesKeepTheSectionConsistent) {
  // Fixed seed, so a failure recurs at the same step.
  std::mt19937 random(12345);
  TTModelSection2d s;
  s.HasSecond = true;
  ASSERT_TRUE(s.Initialise(arofdoubleM{0, 3, 7, 12, 20, 26, 31}, arofdoubleM{0, 1, 3, 6, 10, 15},
                           arofcomplexM{{0, 4}, {15, 1}, {31, 3}}, 50));
  s.SetAnchors(arofdoubleM{7, 20}, arofdoubleM{3});
  // Dropping older states keeps Undo from going back before the anchors were set, which would
  // break the anchor check below.
  s.ResetUndo();  // the oldest state held has the anchors
  s.PushSnapshot();
  const std::set<double> anchoredX{7, 20};
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  // pick(n) returns 0 to n inclusive, so pick(1) is a coin toss.
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n)(random); };

  for (int step = 0; step < 400; ++step) {
    const GridAxis axis = pick(1) ? GridAxis::Columns : GridAxis::Rows;
    switch (pick(10)) {
      // The range runs past both ends of 0 to 31, so refused inserts are exercised too.
      case 0: InsertColumnBoundary(s, uniform(-2, 33)); break;
      case 1: InsertRowBoundary(s, uniform(-1, 16)); break;
      // Indices run to LastCol + 2, including outer and out-of-range boundaries.
      case 2: DeleteColumnBoundary(s, pick(s.LastCol + 2)); break;
      case 3: DeleteRowBoundary(s, pick(s.LastRow + 2)); break;
      case 4: {  // mostly between the neighbours, sometimes beyond them
        const int k = pick(s.LastCol + 1);
        const double lo = k > 0 ? s.XNodes[k - 1] : s.XNodes[0] - 3;
        // For the last boundary there is no right neighbour, so the range reaches 3 units beyond
        // it.
        const double hi = k <= s.LastCol ? s.XNodes[k + 1] : s.XNodes[k] + 3;
        MoveColumnBoundary(s, k, uniform(lo - 0.5, hi + 0.5));
        break;
      }
      case 5: {
        const int k = pick(s.LastRow + 1);
        const double lo = k > 0 ? s.ZNodes[k - 1] : s.ZNodes[0] - 3;
        const double hi = k <= s.LastRow ? s.ZNodes[k + 1] : s.ZNodes[k] + 3;
        if (pick(1))
          MoveRowBoundaryToDepth(s, k, uniform(lo - 0.5, hi + 0.5));
        else
          MoveRowBoundary(s, k, uniform(0, 31), uniform(0, 20));
        break;
      }
      case 6: Respace(s, axis); break;
      case 7: Coarsen(s, axis); break;
      case 8:
        // Caps growth, since each Refine doubles the cells along one axis.
        if (s.CellCount < 2000) Refine(s, axis);
        break;
      case 9: s.Undo(); break;
      case 10:
        // A wide range of values, so the loop below checks that stored values stay between
        // ValueFloor and ValueCeiling.
        s.SetCellValue(pick(s.LastCol), pick(s.LastRow), uniform(-5, 2e9));
        s.PushSnapshot();
        break;
    }
    ASSERT_TRUE(s.IsConsistent()) << "step " << step;
    std::set<double> anchored;
    for (int k = 0; k < s.XAnchored.Length(); ++k)
      if (s.XAnchored[k]) anchored.insert(s.XNodes[k]);
    // The anchored column positions must be exactly 7 and 20 after every step, whatever indices
    // they have moved to.
    ASSERT_EQ(anchored, anchoredX) << "step " << step;
    for (const auto& column : s.Layers[0])
      for (double v : column) ASSERT_TRUE(v >= ValueFloor && v <= ValueCeiling) << "step " << step;
  }
}

}  // namespace
}  // namespace xbr
