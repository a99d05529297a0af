// Tests of the model section: initialisation, topography mapping, cell lookup,
// value edits, half-space replacement, floating layer and the undo ring.
#include "model/Section2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace xbr {
namespace {

// Non-finite values used as inputs that must be refused.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Copying into std::vector<bool> lets EXPECT_EQ compare and print the whole flag array.
std::vector<bool> Flags(const arofboolM& a) { return std::vector<bool>(a.begin(), a.end()); }

arofdoubleM Reals(std::initializer_list<double> v) { return arofdoubleM(v); }
std::vector<double> Vec(const arofdoubleM& a) { return {a.begin(), a.end()}; }

// Node positions 0, step, 2·step and so on. For example, Even(4, 10.0) gives 0, 10, 20, 30, the
// boundaries of three cells.
arofdoubleM Even(int count, double step) {
  arofdoubleM out;
  for (int k = 0; k < count; ++k) out.push_back(k * step);
  return out;
}

// A flat section of cols x rows cells, 10 units wide and 5 deep each.
TTModelSection2d Flat(int cols, int rows, double start = 100.0) {
  TTModelSection2d s;
  EXPECT_TRUE(s.Initialise(Even(cols + 1, 10.0), Even(rows + 1, 5.0), arofcomplexM(), start));
  return s;
}

// Only layer 0 is read, from row 0 to LastRow, so floating layers do not show up here.
std::vector<double> Column(const TTModelSection2d& s, int i) {
  std::vector<double> out;
  for (int j = 0; j <= s.LastRow; ++j) out.push_back(s.Layers[0][i][j]);
  return out;
}

// ================================================================ initialisation

TEST(Section2DInitialise, BuildsUniformModelAndFirstColourRange) {
  TTModelSection2d s;
  int gridEvents = 0, valueEvents = 0;
  s.OnChangingGrid = [&](TTModelSection2d&) { ++gridEvents; };
  s.OnAfterChangingParameter = [&](TTModelSection2d&) { ++valueEvents; };
  // Four x nodes give three columns (LastCol 2) and three z nodes give two rows (LastRow 1), which
  // makes 6 cells.
  ASSERT_TRUE(s.Initialise(Reals({-5, 0, 10, 30}), Reals({1, 2, 4}), arofcomplexM(), 100.0));

  EXPECT_EQ(s.LastCol, 2);
  EXPECT_EQ(s.LastRow, 1);
  EXPECT_EQ(s.CellCount, 6);
  EXPECT_TRUE(s.IsConsistent());
  EXPECT_EQ(s.Layers.Length(), 1);
  for (int i = 0; i <= 2; ++i)
    for (int j = 0; j <= 1; ++j) {
      EXPECT_EQ(s.Layers[0][i][j], 100.0);
      EXPECT_FALSE(s.Fixed[i][j]);
      EXPECT_FALSE(s.Selected[i][j]);
      EXPECT_EQ(s.Limits[i][j], (ComplexM{0, 0}));
    }
  EXPECT_EQ(s.HalfSpace, 100.0);
  EXPECT_EQ(s.CursorValue, 100.0);
  // With a start value of 100, the first colour range runs from a tenth of it to ten times it.
  EXPECT_DOUBLE_EQ(s.Scale.ColourMin, 10.0);
  EXPECT_DOUBLE_EQ(s.Scale.ColourMax, 1000.0);
  EXPECT_EQ(s.ModelLeft, -5.0);
  EXPECT_EQ(s.ModelRight, 30.0);
  EXPECT_EQ(s.ModelTop, 1.0);
  EXPECT_EQ(s.ModelBottom, 4.0);
  EXPECT_EQ(Flags(s.XAnchored),
            (std::vector<bool>(4, false)));
  // Initialisation leaves exactly one undo slot: the initial state.
  EXPECT_EQ(s.UndoSlotsInUse(), 1);
  EXPECT_GE(gridEvents, 1);
  EXPECT_EQ(valueEvents, 1);
}

TEST(Section2DInitialise, RefusesBadInputWithoutChangingAnything) {
  const arofcomplexM none;
  const arofcomplexM unsorted{{10, 1}, {0, 2}};
  const arofcomplexM nanTopo{{0, kNaN}};
  struct Case {
    const char* name;
    arofdoubleM x, z;
    arofcomplexM points;
    double v;
  } cases[] = {
      {"one column boundary", Reals({0}), Reals({0, 1}), none, 5},
      {"one row boundary", Reals({0, 1}), Reals({0}), none, 5},
      {"repeated x", Reals({0, 1, 1}), Reals({0, 1}), none, 5},
      {"decreasing z", Reals({0, 1}), Reals({0, 2, 1}), none, 5},
      {"NaN boundary", Reals({0, kNaN}), Reals({0, 1}), none, 5},
      {"infinite boundary", Reals({0, 1}), Reals({0, kInf}), none, 5},
      {"unsorted topography", Reals({0, 1}), Reals({0, 1}), unsorted, 5},
      {"NaN topography", Reals({0, 1}), Reals({0, 1}), nanTopo, 5},
      {"NaN start value", Reals({0, 1}), Reals({0, 1}), none, kNaN},
  };
  // Each bad input is tried on a section that already holds an edit. A refusal must leave the
  // nodes, that edited value and the half-space exactly as they were.
  for (const Case& c : cases) {
    TTModelSection2d s = Flat(2, 2, 50.0);
    s.SetCellValue(1, 1, 7.0);
    const std::vector<double> x = Vec(s.XNodes);
    EXPECT_FALSE(s.Initialise(c.x, c.z, c.points, c.v)) << c.name;
    EXPECT_EQ(Vec(s.XNodes), x) << c.name;
    EXPECT_EQ(s.Layers[0][1][1], 7.0) << c.name;
    EXPECT_EQ(s.HalfSpace, 50.0) << c.name;
    EXPECT_TRUE(s.IsConsistent()) << c.name;
  }
  // A refusal on a section never initialised leaves it empty, with LastCol -1 and no layers.
  TTModelSection2d fresh;
  EXPECT_FALSE(fresh.Initialise(Reals({0}), Reals({0, 1}), none, 1));
  EXPECT_EQ(fresh.LastCol, -1);
  EXPECT_TRUE(fresh.Layers.empty());
}

TEST(Section2DInitialise, StartValueZeroKeepsHalfSpace) {
  TTModelSection2d s = Flat(2, 2, 40.0);
  // A start value of 0 means no new value, so the previous half-space of 40 is kept and fills
  // every cell.
  ASSERT_TRUE(s.Initialise(Even(4, 1.0), Even(3, 1.0), arofcomplexM(), 0.0));
  EXPECT_EQ(s.HalfSpace, 40.0);
  EXPECT_EQ(s.CursorValue, 40.0);
  for (int i = 0; i <= s.LastCol; ++i) EXPECT_EQ(Column(s, i), (std::vector<double>{40, 40}));
}

TEST(Section2DInitialise, ReinitialiseKeepsSurvivingFixedAndBoundsClearsSelectionAndRange) {
  TTModelSection2d s = Flat(3, 3, 100.0);
  s.Fixed[0][0] = true;
  s.Limits[0][0] = {1, 5};
  s.Fixed[2][2] = true;  // lost: column 2 does not survive
  s.Limits[2][2] = {2, 6};
  s.Selected[0][1] = true;
  s.Scale.SetColourRange(3, 30);

  // The grid becomes 2 columns by 4 rows. Cells whose indices still exist keep Fixed and Limits,
  // cells in new rows start unfixed with {0, 0} limits, and the whole selection is cleared.
  ASSERT_TRUE(s.Initialise(Even(3, 10.0), Even(5, 5.0), arofcomplexM(), 200.0));
  EXPECT_TRUE(s.IsConsistent());
  EXPECT_TRUE(s.Fixed[0][0]);
  EXPECT_EQ(s.Limits[0][0], (ComplexM{1, 5}));
  EXPECT_FALSE(s.Fixed[0][3]);  // new row
  EXPECT_EQ(s.Limits[1][3], (ComplexM{0, 0}));
  EXPECT_FALSE(s.Selected[0][1]);
  // Only the first initialisation sets the colour range.
  EXPECT_EQ(s.Scale.ColourMin, 3.0);
  EXPECT_EQ(s.Scale.ColourMax, 30.0);
  EXPECT_EQ(s.HalfSpace, 200.0);
  EXPECT_EQ(s.Layers[0][1][2], 200.0);
}

TEST(Section2DInitialise, SecondParameterIsCreatedFromSecondStart) {
  TTModelSection2d s;
  s.HasSecond = true;
  s.SecondStart = 3.0;
  ASSERT_TRUE(s.Initialise(Even(3, 1.0), Even(4, 1.0), arofcomplexM(), 10.0));
  // Two columns by three rows shows that SecondValues is indexed by column first and row second.
  ASSERT_EQ(s.SecondValues.Length(), 2);
  EXPECT_EQ(s.SecondValues[1].Length(), 3);
  EXPECT_EQ(s.SecondValues[1][2], 3.0);
  EXPECT_EQ(s.SecondLimits[0][0], (ComplexM{0, 0}));
  EXPECT_TRUE(s.IsConsistent());
}

TEST(Section2DInitialise, AnchorsMarkBoundariesWithinTolerance) {
  TTModelSection2d s = Flat(3, 2);
  // An offset of 0.000009 from node 10 still counts as anchored, while 29.99 is too far from node
  // 30.
  s.SetAnchors(Reals({10.000009, 29.99}), Reals({5.0}));
  EXPECT_EQ(Flags(s.XAnchored),
            (std::vector<bool>{false, true, false, false}));
  EXPECT_EQ(Flags(s.ZAnchored),
            (std::vector<bool>{false, true, false}));
}

TEST(Section2DInitialise, LoadValuesChecksShapeAndClamps) {
  TTModelSection2d s = Flat(2, 1);
  ararofdoubleM good(2, arofdoubleM(1, 0.0));
  good[0][0] = 5;
  good[1][0] = 5e12;
  ASSERT_TRUE(s.LoadValues(good));
  EXPECT_EQ(Column(s, 0), (std::vector<double>{5}));
  // A value of 5e12 is stored as the upper limit 1e9.
  EXPECT_EQ(Column(s, 1), (std::vector<double>{1e9}));

  // Three columns against a grid of two are refused. A NaN is refused too, and then no value is
  // written, since column 0 keeps its earlier 5.
  ararofdoubleM wrong(3, arofdoubleM(1, 1.0));
  EXPECT_FALSE(s.LoadValues(wrong));
  good[0][0] = kNaN;
  EXPECT_FALSE(s.LoadValues(good));
  EXPECT_EQ(Column(s, 0), (std::vector<double>{5}));
}

// ================================================================ topography mapping

// Elevations 10, 5, 0 at x = 0, 10, 20 give relief 0, 5, 10 and span 10;
// maximum depth D = 20.
TTModelSection2d WithTopography(double coefficient) {
  TTModelSection2d s;
  const arofcomplexM topo{{0, 10}, {10, 5}, {20, 0}};
  EXPECT_TRUE(s.Initialise(Reals({0, 10, 20}), Reals({0, 5, 10, 20}), topo, 100.0));
  s.TopoCoefficient = coefficient;
  return s;
}

TEST(Section2DTopography, ReliefAndExtents) {
  TTModelSection2d s = WithTopography(1.0);
  EXPECT_TRUE(s.TopoOn);
  EXPECT_EQ(Vec(s.Relief), (std::vector<double>{0, 5, 10}));
  EXPECT_EQ(s.ReliefSpan, 10.0);
  // The bottom lies at the maximum depth of 20 plus the relief span of 10.
  EXPECT_EQ(s.ModelBottom, 30.0);
  EXPECT_DOUBLE_EQ(s.PlotDepth(2.0, 15.0), 2.0 + 7.5);

  TTModelSection2d flat = Flat(2, 2);
  EXPECT_FALSE(flat.TopoOn);
  EXPECT_EQ(flat.ReliefSpan, 0.0);
  EXPECT_EQ(flat.NodeElevation(1, 2), 10.0);
  EXPECT_EQ(flat.PlotDepth(3.0, 5.0), 3.0);
}

// The cases fit elev = r + z·(D/F + span − r)/(D/F) above depth D/F and z + span below it, where F
// = 0 means plain r + z. For example, with F = 1, node (1, 1) has relief 5 and depth 5, so 5 +
// 5·(20 + 10 − 5)/20 = 11.25.
TEST(Section2DTopography, NodeElevationForFlatteningCoefficients) {
  struct Case {
    double f;
    int i, j;
    double expected;
  } cases[] = {
      // F = 0: every row follows the surface.
      {0, 0, 2, 10},
      {0, 1, 1, 10},
      {0, 1, 3, 25},
      {0, 2, 3, 30},
      // F = 1: flattens linearly, flat at the maximum depth.
      {1, 0, 0, 0},
      {1, 1, 0, 5},
      {1, 1, 1, 11.25},
      {1, 1, 2, 17.5},
      {1, 0, 2, 15},
      {1, 0, 3, 30},
      {1, 1, 3, 30},
      {1, 2, 3, 30},
      // F = 2: flat below D / F = 10.
      {2, 0, 1, 10},
      {2, 1, 1, 12.5},
      {2, 0, 2, 20},
      {2, 1, 2, 20},
      {2, 2, 2, 20},
      {2, 0, 3, 30},
  };
  for (const Case& c : cases) {
    TTModelSection2d s = WithTopography(c.f);
    EXPECT_DOUBLE_EQ(s.NodeElevation(c.i, c.j), c.expected)
        << "F " << c.f << " node (" << c.i << ", " << c.j << ")";
  }
  TTModelSection2d s = WithTopography(1.0);
  // A column index of 3, a row index of 4 or a negative index is outside the nodes and gives NaN.
  EXPECT_TRUE(std::isnan(s.NodeElevation(3, 0)));
  EXPECT_TRUE(std::isnan(s.NodeElevation(0, 4)));
  EXPECT_TRUE(std::isnan(s.NodeElevation(-1, 0)));
}

// Every coefficient must map back exactly, both at the node depths and at depths above, between
// and beyond the boundaries. The depths are chosen so that both sides of the D/F bend are crossed.
TEST(Section2DTopography, InverseMappingRoundTrips) {
  for (double f : {0.0, 0.5, 1.0, 2.0, 5.0}) {
    TTModelSection2d s = WithTopography(f);
    for (int i = 0; i <= 2; ++i) {
      for (int j = 0; j <= 3; ++j)
        EXPECT_NEAR(s.DepthAtNode(i, s.NodeElevation(i, j)), s.ZNodes[j], 1e-12)
            << "F " << f << " node (" << i << ", " << j << ")";
      // Depths between and beyond the boundaries, on both branches of the mapping.
      for (double z : {-3.0, 1.7, 7.3, 12.0, 19.9, 26.0}) {
        EXPECT_NEAR(s.DepthAtNode(i, s.ElevationOfDepth(i, z)), z, 1e-12) << "F " << f;
      }
    }
    // Inside a column the row line through (x, y) is found exactly.
    for (double x : {0.0, 3.0, 10.0, 14.5, 20.0})
      for (double z : {0.0, 2.5, 9.0, 15.0, 20.0}) {
        const double y = s.ElevationAt(x, z);
        EXPECT_NEAR(s.DepthAt(x, y), z, 1e-12) << "F " << f << " x " << x << " z " << z;
      }
  }
  TTModelSection2d s = WithTopography(1.0);
  // NaN is returned for an x outside the model, a column that does not exist, or a NaN elevation.
  // Without topography, depth and plotted elevation are the same.
  EXPECT_TRUE(std::isnan(s.DepthAt(25.0, 1.0)));
  EXPECT_TRUE(std::isnan(s.DepthAtNode(5, 1.0)));
  EXPECT_TRUE(std::isnan(s.DepthAtNode(0, kNaN)));
  TTModelSection2d flat = Flat(2, 2);
  EXPECT_EQ(flat.DepthAt(5.0, 7.25), 7.25);
}

// ================================================================ cell lookup

TEST(Section2DCellAt, FindsCellsAndRefusesOutsideOrTooSmallGrids) {
  // A point on a boundary shared by two cells belongs to the cell with the lower index. Points
  // outside the grid or NaN coordinates find no cell.
  TTModelSection2d s = Flat(3, 2);  // x 0..30, z 0..10
  struct Case {
    double x, y;
    int i, j;  // -1: no cell
  } cases[] = {
      {5, 2, 0, 0},    {25, 7, 2, 1},  {10, 5, 0, 0},  // shared boundaries: the first cell
      {0, 0, 0, 0},    {30, 10, 2, 1}, {-0.1, 2, -1, -1},
      {31, 2, -1, -1}, {5, 10.1, -1, -1}, {5, -0.1, -1, -1},
      {kNaN, 2, -1, -1},
  };
  for (const Case& c : cases) {
    const auto cell = s.CellAt(c.x, c.y);
    if (c.i < 0) {
      EXPECT_FALSE(cell.has_value()) << c.x << ", " << c.y;
    } else {
      ASSERT_TRUE(cell.has_value()) << c.x << ", " << c.y;
      EXPECT_EQ(*cell, (IntPoint{c.i, c.j})) << c.x << ", " << c.y;
    }
  }
  // A grid of only one column or only one row, or an empty section, never yields a cell.
  EXPECT_FALSE(Flat(1, 3).CellAt(5, 2).has_value());
  EXPECT_FALSE(Flat(3, 1).CellAt(5, 2).has_value());
  EXPECT_FALSE(TTModelSection2d().CellAt(5, 2).has_value());
}

TEST(Section2DCellAt, FollowsTheTopographicQuadrilaterals) {
  // With topography, the row boundaries at a given x are the mapped row lines there, not the flat
  // z nodes.
  TTModelSection2d s = WithTopography(1.0);
  // Row 1 at x = 15 lies between the row lines of depths 5 and 10 there.
  const double top1 = s.ElevationAt(15.0, 5.0);
  const double top2 = s.ElevationAt(15.0, 10.0);
  EXPECT_EQ(*s.CellAt(15.0, (top1 + top2) / 2), (IntPoint{1, 1}));
  EXPECT_EQ(*s.CellAt(15.0, top1 - 1e-9), (IntPoint{1, 0}));
  // Above the surface at x = 20 (surface plotted at 10) there is no cell.
  EXPECT_FALSE(s.CellAt(20.0, 9.0).has_value());
  EXPECT_EQ(*s.CellAt(20.0, 10.5), (IntPoint{1, 0}));
}

// ================================================================ value edits

TEST(Section2DValues, SetCellValueClampsRefusesAndReportsChange) {
  struct Case {
    double v, stored;
  } cases[] = {{0, 1e-6}, {2e9, 1e9}, {-5, 1e-6}, {50, 50}, {1e-6, 1e-6}, {1e9, 1e9}};
  for (const Case& c : cases) {
    TTModelSection2d s = Flat(2, 2);
    EXPECT_TRUE(s.SetCellValue(1, 0, c.v)) << c.v;
    EXPECT_EQ(s.Layers[0][1][0], c.stored) << c.v;
    EXPECT_FALSE(s.SetCellValue(1, 0, c.v)) << "same value again " << c.v;
  }
  TTModelSection2d s = Flat(2, 2);
  // NaN, infinity, out-of-range indices and an uninitialised section are all refused, and no cell
  // changes.
  EXPECT_FALSE(s.SetCellValue(0, 0, kNaN));
  EXPECT_FALSE(s.SetCellValue(0, 0, kInf));
  EXPECT_FALSE(s.SetCellValue(2, 0, 5));
  EXPECT_FALSE(s.SetCellValue(0, -1, 5));
  EXPECT_FALSE(TTModelSection2d().SetCellValue(0, 0, 5));
  for (int i = 0; i <= 1; ++i) EXPECT_EQ(Column(s, i), (std::vector<double>{100, 100}));
}

// Only a fixed cell has its limit pair widened to contain the new value, and a pair of {0, 0}
// counts as unset. The widening uses the clamped value, so 0 widens the lower limit to 1e-6.
TEST(Section2DValues, FixedCellBoundsWidenToContainNewValue) {
  struct Case {
    ComplexM before;
    double v;
    ComplexM after;
  } cases[] = {
      {{0, 0}, 50, {0, 50}},   // unset pair
      {{10, 20}, 5, {5, 20}},  // below
      {{10, 20}, 30, {10, 30}},
      {{10, 20}, 15, {10, 20}},
      {{10, 20}, 0, {1e-6, 20}},  // clamped value widens the pair
  };
  for (const Case& c : cases) {
    TTModelSection2d s = Flat(2, 2);
    s.Fixed[1][1] = true;
    s.Limits[1][1] = c.before;
    s.Limits[0][0] = c.before;  // not fixed: untouched
    s.SetCellValue(1, 1, c.v);
    s.SetCellValue(0, 0, c.v);
    EXPECT_EQ(s.Limits[1][1], c.after) << c.v;
    EXPECT_EQ(s.Limits[0][0], c.before) << c.v;
  }
}

TEST(Section2DValues, ApplyEditOperations) {
  TTModelSection2d s = Flat(2, 2);
  std::vector<std::pair<int, int>> redrawn;
  s.OnCellChanged = [&](int i, int j) { redrawn.emplace_back(i, j); };
  s.CursorValue = 7;
  // Operation 0 writes the cursor value. With 10 and 25, operations 1 and 2 turn 100 into 110 and
  // 75. Operation 3 and an out-of-range cell return false and leave the cell as it was.
  // OnCellChanged fires only for cells that actually changed.
  EXPECT_TRUE(s.ApplyEdit(0, 0, 0, 10));
  EXPECT_FALSE(s.ApplyEdit(0, 0, 0, 10));  // already the cursor value: not redrawn
  EXPECT_TRUE(s.ApplyEdit(1, 0, 1, 10));
  EXPECT_TRUE(s.ApplyEdit(1, 1, 2, 25));
  EXPECT_FALSE(s.ApplyEdit(0, 1, 3, 10));
  EXPECT_FALSE(s.ApplyEdit(5, 1, 0, 10));
  EXPECT_EQ(s.Layers[0][0][0], 7);
  EXPECT_DOUBLE_EQ(s.Layers[0][1][0], 110);
  EXPECT_DOUBLE_EQ(s.Layers[0][1][1], 75);
  EXPECT_EQ(s.Layers[0][0][1], 100);
  EXPECT_EQ(redrawn, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 1}}));
}

TEST(Section2DValues, ApplyEditToSelectionSkipsValueAndUnselectedCells) {
  TTModelSection2d s = Flat(3, 1);
  s.Display.ParameterStep = 50;
  s.SetCellValue(1, 0, 40);
  s.Selected[0][0] = s.Selected[1][0] = true;
  // In the selection form, the second argument is a value to skip. The step comes from
  // Display.ParameterStep, so 100 becomes 150 while the selected cell holding 40 is left alone.
  EXPECT_TRUE(s.ApplyEditToSelection(1, 40));  // cell (1,0) holds the skip value
  EXPECT_EQ(s.Layers[0][0][0], 150);
  EXPECT_EQ(s.Layers[0][1][0], 40);
  EXPECT_EQ(s.Layers[0][2][0], 100);
  s.CursorValue = 150;
  EXPECT_TRUE(s.ApplyEditToSelection(0, 150));
  EXPECT_EQ(s.Layers[0][1][0], 150);
  EXPECT_FALSE(s.ApplyEditToSelection(0, 150));  // every selected cell holds it now
  // An unknown operation changes nothing.
  EXPECT_FALSE(s.ApplyEditToSelection(7, 0));
}

TEST(Section2DValues, SetHalfSpaceReplacesBitEqualCellsInEveryLayer) {
  TTModelSection2d s = Flat(2, 2, 100.0);
  s.HasSecond = true;
  s.SecondValues = ararofdoubleM(2, arofdoubleM(2, 100.0));
  // A value only one ulp away from the half-space must survive, because only cells exactly equal
  // to the old half-space are replaced.
  const double near = std::nextafter(100.0, 200.0);
  s.SetCellValue(0, 1, near);
  ASSERT_TRUE(s.PushFloatingLayer());
  s.SetCellValue(1, 1, 30);  // floating layer; its other cells hold 100 (transparent)
  int events = 0;
  s.OnAfterChangingParameter = [&](TTModelSection2d&) { ++events; };

  // Cells of the floating layer at the old half-space value are transparent and follow it to 5000.
  // The colour maximum widens to take in 5000, and the change fires a single event.
  ASSERT_TRUE(s.SetHalfSpace(5000));
  EXPECT_EQ(s.HalfSpace, 5000);
  EXPECT_EQ(Column(s, 0), (std::vector<double>{5000, near}));
  EXPECT_EQ(Column(s, 1), (std::vector<double>{5000, 5000}));
  EXPECT_EQ(s.Layers[1][0][0], 5000);  // still transparent
  EXPECT_EQ(s.Layers[1][1][1], 30);
  EXPECT_EQ(s.VisibleValue(0, 1), near);
  EXPECT_EQ(s.SecondValues[0][0], 100);  // the second parameter is not touched
  EXPECT_EQ(s.Scale.ColourMin, 10);
  EXPECT_EQ(s.Scale.ColourMax, 5000);  // widened
  EXPECT_EQ(events, 1);

  // A half-space of 0 is clamped to 1e-6, which also lowers the colour minimum.
  EXPECT_TRUE(s.SetHalfSpace(0));  // clamped
  EXPECT_EQ(s.HalfSpace, 1e-6);
  EXPECT_EQ(s.Scale.ColourMin, 1e-6);
  EXPECT_EQ(s.Layers[0][0][0], 1e-6);
  EXPECT_FALSE(s.SetHalfSpace(kNaN));
}

TEST(Section2DValues, FloatingLayerIsTransparentAtHalfSpaceAndMerges) {
  TTModelSection2d s = Flat(2, 1, 100.0);
  s.SetCellValue(0, 0, 10);
  s.SetCellValue(1, 0, 20);
  ASSERT_TRUE(s.PushFloatingLayer());
  EXPECT_EQ(s.CurrentLayer, 1);
  // A second push while a floating layer exists is refused.
  EXPECT_FALSE(s.PushFloatingLayer());  // one floating layer at a time
  s.SetCellValue(1, 0, 55);
  EXPECT_EQ(s.VisibleValue(0, 0), 10);  // floating cell holds the half-space value
  EXPECT_EQ(s.VisibleValue(1, 0), 55);
  EXPECT_EQ(s.Layers[0][1][0], 20);

  // Merging writes the non-transparent floating cells into layer 0 and drops the floating layer.
  // With only one layer left, a second merge has nothing to do.
  ASSERT_TRUE(s.MergeLayers());
  EXPECT_EQ(s.Layers.Length(), 1);
  EXPECT_EQ(s.CurrentLayer, 0);
  EXPECT_EQ(Column(s, 0), (std::vector<double>{10}));
  EXPECT_EQ(Column(s, 1), (std::vector<double>{55}));
  EXPECT_FALSE(s.MergeLayers());
}

TEST(Section2DValues, ClearModelAndClearValues) {
  TTModelSection2d s = Flat(2, 2);
  s.SetCellValue(0, 0, 3);
  s.Fixed[0][0] = s.Selected[1][1] = true;
  s.Limits[0][0] = {1, 4};
  // ClearValues puts every value back to the half-space but keeps Fixed and Selected. ClearModel
  // also clears both flags and the limits.
  ASSERT_TRUE(s.ClearValues());
  EXPECT_EQ(s.Layers[0][0][0], 100);
  EXPECT_TRUE(s.Fixed[0][0]);
  EXPECT_TRUE(s.Selected[1][1]);

  s.SetCellValue(0, 0, 3);
  ASSERT_TRUE(s.ClearModel());
  EXPECT_EQ(s.Layers[0][0][0], 100);
  EXPECT_FALSE(s.Fixed[0][0]);
  EXPECT_FALSE(s.Selected[1][1]);
  EXPECT_EQ(s.Limits[0][0], (ComplexM{0, 0}));
  // Both pushed a snapshot: one undo returns to the cleared values with flags.
  ASSERT_TRUE(s.Undo());
  EXPECT_EQ(s.Layers[0][0][0], 100);
  EXPECT_TRUE(s.Fixed[0][0]);
}

TEST(Section2DValues, ReadOnlySectionRefusesEveryEdit) {
  TTModelSection2d s = Flat(2, 2);
  s.SetCellValue(0, 0, 5);
  s.PushSnapshot();
  s.Selected[0][0] = true;
  // The flag is set after a snapshot and a selection already exist, so every edit method below,
  // including Undo, must refuse with real work available.
  s.ReadOnly = true;
  EXPECT_FALSE(s.SetCellValue(1, 1, 7));
  EXPECT_FALSE(s.ApplyEdit(1, 1, 0, 10));
  EXPECT_FALSE(s.ApplyEditToSelection(1, 0));
  EXPECT_FALSE(s.SetHalfSpace(3));
  EXPECT_FALSE(s.ClearModel());
  EXPECT_FALSE(s.ClearValues());
  EXPECT_FALSE(s.PushFloatingLayer());
  EXPECT_FALSE(s.LoadValues(ararofdoubleM(2, arofdoubleM(2, 1.0))));
  EXPECT_FALSE(s.Undo());
  EXPECT_FALSE(s.ColourBarSetHalfSpace(3));
  EXPECT_FALSE(s.ColourBarSetCursor(50));
  EXPECT_EQ(Column(s, 0), (std::vector<double>{5, 100}));
  EXPECT_EQ(Column(s, 1), (std::vector<double>{100, 100}));
  EXPECT_EQ(s.HalfSpace, 100);
  EXPECT_EQ(s.Layers.Length(), 1);
}

// ================================================================ undo ring

TEST(Section2DUndo, RightAfterInitialisationRestoresInitialStateAndStays) {
  TTModelSection2d s = Flat(2, 2);
  s.SetCellValue(0, 0, 3);  // an edit not yet pushed
  // The extra rounds show that undo at the oldest slot keeps restoring the initial state instead
  // of failing.
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(s.Undo()) << round;
    EXPECT_EQ(Column(s, 0), (std::vector<double>{100, 100})) << round;
    EXPECT_LE(s.UndoSlotsInUse(), 2);
  }
}

TEST(Section2DUndo, TenSlotsKeepTheLastNineChangesUndoable) {
  TTModelSection2d s = Flat(1, 1, 100.0);
  // This pushes the initial state and then eleven changes, twelve states in all. The ring keeps
  // the newest ten, so the oldest state that can be restored is change 2.
  for (int change = 1; change <= 11; ++change) {
    s.SetCellValue(0, 0, change);
    s.PushSnapshot();
  }
  EXPECT_EQ(s.UndoSlotsInUse(), 10);
  for (int k = 1; k <= 10; ++k) {
    ASSERT_TRUE(s.Undo());
    // Each undo steps back one change until the oldest state held (change 2).
    EXPECT_EQ(s.Layers[0][0][0], std::max(11 - k, 2)) << "after undo " << k;
  }
  ASSERT_TRUE(s.Undo());
  EXPECT_EQ(s.Layers[0][0][0], 2);
}

// Redo walks forward again through what Undo took away, and a new change
// ends that road.
TEST(Section2DUndo, RedoBringsBackWhatUndoTookUntilTheNextChange) {
  TTModelSection2d s = Flat(1, 1, 100.0);
  for (double v : {1.0, 2.0, 3.0}) {
    s.SetCellValue(0, 0, v);
    s.PushSnapshot();
  }
  EXPECT_FALSE(s.Redo());  // nothing undone yet
  ASSERT_TRUE(s.Undo());
  EXPECT_EQ(s.Layers[0][0][0], 2);
  ASSERT_TRUE(s.Undo());
  EXPECT_EQ(s.Layers[0][0][0], 1);
  ASSERT_TRUE(s.Redo());
  EXPECT_EQ(s.Layers[0][0][0], 2);
  ASSERT_TRUE(s.Redo());
  EXPECT_EQ(s.Layers[0][0][0], 3);
  EXPECT_FALSE(s.Redo());
  ASSERT_TRUE(s.Undo());
  EXPECT_EQ(s.Layers[0][0][0], 2);
  // A new change after an undo discards the states that redo could have reached.
  s.SetCellValue(0, 0, 7);
  s.PushSnapshot();
  EXPECT_FALSE(s.Redo());
  EXPECT_EQ(s.Layers[0][0][0], 7);
  ASSERT_TRUE(s.Undo());
  EXPECT_EQ(s.Layers[0][0][0], 2);
}

TEST(Section2DUndo, UndoAfterUndoThenNewChangeContinuesFromRestoredState) {
  TTModelSection2d s = Flat(1, 1, 100.0);
  for (double v : {1.0, 2.0, 3.0}) {
    s.SetCellValue(0, 0, v);
    s.PushSnapshot();
  }
  // The change to 9 replaces the undone 3. Undoing it returns to 2 and then walks on back through
  // the older states.
  s.Undo();  // -> 2
  s.SetCellValue(0, 0, 9);
  s.PushSnapshot();
  s.Undo();  // -> 2 again
  EXPECT_EQ(s.Layers[0][0][0], 2);
  s.Undo();
  EXPECT_EQ(s.Layers[0][0][0], 1);
  s.Undo();
  EXPECT_EQ(s.Layers[0][0][0], 100);
}

TEST(Section2DUndo, HalfSpaceIsNotPartOfASnapshot) {
  TTModelSection2d s = Flat(2, 1, 100.0);
  s.SetCellValue(1, 0, 30);
  s.PushSnapshot();
  // The half-space stays at 500 after undo, while the colour range that SetHalfSpace had widened
  // goes back to 1000.
  s.SetHalfSpace(500);
  s.PushSnapshot();
  ASSERT_TRUE(s.Undo());
  EXPECT_EQ(Column(s, 0), (std::vector<double>{100}));
  EXPECT_EQ(Column(s, 1), (std::vector<double>{30}));
  EXPECT_EQ(s.HalfSpace, 500);
  EXPECT_EQ(s.Scale.ColourMax, 1000);  // the colour range is restored
}

TEST(Section2DUndo, RestoresScaleFlagsAndSelectionButNotCursor) {
  TTModelSection2d s = Flat(2, 2);
  s.Fixed[1][0] = true;
  s.PushSnapshot();
  // Undo restores the scale mode, the colour range, Fixed and Selected, but CursorValue keeps its
  // latest value of 42.
  s.Scale.ScaleMode = ColourScale::Linear;
  s.Scale.SetColourRange(1, 2);
  s.Fixed[1][0] = false;
  s.Selected[0][0] = true;
  s.CursorValue = 42;
  s.PushSnapshot();
  ASSERT_TRUE(s.Undo());
  EXPECT_EQ(s.Scale.ScaleMode, ColourScale::Logarithmic);
  EXPECT_EQ(s.Scale.ColourMin, 10);
  EXPECT_TRUE(s.Fixed[1][0]);
  EXPECT_FALSE(s.Selected[0][0]);
  EXPECT_EQ(s.CursorValue, 42);
}

TEST(Section2DUndo, EmptyRingDoesNothing) {
  TTModelSection2d s = Flat(2, 2);
  // After ResetUndo the ring is empty. Undo then only clears LastWasPush and leaves the unpushed
  // edit in place.
  s.ResetUndo();
  s.SetCellValue(0, 0, 3);
  s.undo.LastWasPush = true;
  EXPECT_FALSE(s.Undo());
  EXPECT_FALSE(s.undo.LastWasPush);
  EXPECT_EQ(s.Layers[0][0][0], 3);
  EXPECT_EQ(s.UndoSlotsInUse(), 0);
}

TEST(Section2DUndo, RestoredStateDoesNotShareStorageWithTheRing) {
  TTModelSection2d s = Flat(1, 1, 100.0);
  s.SetCellValue(0, 0, 5);
  s.PushSnapshot();
  s.Undo();  // back to 100 (the oldest slot stays in the ring)
  // If the restored state shared storage with the oldest slot, this edit would change that slot,
  // and the next undo would return 77 instead of 100.
  s.SetCellValue(0, 0, 77);  // must not write into the ring
  s.Undo();
  EXPECT_EQ(s.Layers[0][0][0], 100);
}

TEST(Section2DUndo, StampsKeepOrderWhenTheyReachTheirLimit) {
  TTModelSection2d s = Flat(1, 1, 100.0);
  s.SetCellValue(0, 0, 1);
  s.PushSnapshot();
  // The stamps are set at and just below the int32 maximum. The next push must renumber them to
  // small values while keeping their order, so that undo still finds the newest slot first.
  s.undo.stamps[0] = std::numeric_limits<std::int32_t>::max() - 1;  // initial state
  s.undo.stamps[1] = std::numeric_limits<std::int32_t>::max();      // value 1
  s.SetCellValue(0, 0, 2);
  s.PushSnapshot();
  for (std::int32_t stamp : s.undo.stamps) EXPECT_LT(stamp, 100);
  s.Undo();
  EXPECT_EQ(s.Layers[0][0][0], 1);
  s.Undo();
  EXPECT_EQ(s.Layers[0][0][0], 100);
}

}  // namespace
}  // namespace xbr
