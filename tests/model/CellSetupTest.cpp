// Tests of the cell setup form: what it shows for a cell and what applying it writes.
#include "model/CellSetup.h"

#include <gtest/gtest.h>

namespace xbr {
namespace {

// 3 x 2 cells at 100; cells (0, 0) and (1, 0) selected, (1, 0) at 40 with bounds (20, 60).
TTModelSection2d Grid() {
  TTModelSection2d s;
  EXPECT_TRUE(s.Initialise(arofdoubleM{0, 1, 2, 3}, arofdoubleM{0, 1, 2}, arofcomplexM(), 100));
  s.Selected[0][0] = s.Selected[1][0] = true;
  s.SetCellValue(1, 0, 40);
  s.Limits[1][0] = {20, 60};
  return s;
}

TEST(CellSetup, FillShowsValueFlagsAndUnsetBoundsAsStars) {
  TTModelSection2d s = Grid();
  CellSetupForm f = FillCellSetup(s, 2, 1);
  EXPECT_EQ(f.value, "100.00");
  EXPECT_EQ(f.lower, "*");
  EXPECT_EQ(f.upper, "*");
  EXPECT_FALSE(f.selectionRows || f.applyValue || f.applyFixed || f.applyLower || f.applyUpper);

  f = FillCellSetup(s, 1, 0);
  EXPECT_EQ(f.value, "40.00");
  EXPECT_EQ(f.lower, "20.00");
  EXPECT_EQ(f.upper, "60.00");
  EXPECT_TRUE(f.selectionRows && f.applyValue && f.applyFixed && f.applyLower && f.applyUpper);

  // Applying the untouched form of an unselected cell changes nothing.
  const TTModelSection2d before = Grid();
  EXPECT_FALSE(ApplyCellSetup(s, 2, 1, FillCellSetup(s, 2, 1)));
  for (int i = 0; i <= 2; ++i)
    for (int j = 0; j <= 1; ++j) {
      EXPECT_EQ(s.Layers[0][i][j], before.Layers[0][i][j]);
      EXPECT_EQ(s.Fixed[i][j], before.Fixed[i][j]);
      EXPECT_EQ(s.Limits[i][j], before.Limits[i][j]);
    }
}

// One cell (no row chosen): the flag always, the bounds only when ordered, the
// value only when its text was edited and converts.
TEST(CellSetup, ApplyToOneCell) {
  struct Case {
    const char* value;
    const char* lower;
    const char* upper;
    double expectValue;
    ComplexM expectBounds;
  };
  const Case cases[] = {
      {"250", "10", "300", 250, {10, 300}},
      {"250", "10", "5", 250, {0, 250}},    // refused pair; the fixed cell's pair widens to 250
      {"abc", "10", "300", 100, {10, 300}},  // a value that does not convert is ignored
      {"250", "*", "300", 250, {0, 250}},    // a bound that does not convert unsets the pair
      {"500", "10", "300", 500, {10, 500}},  // the fixed cell's pair widens to the new value
  };
  for (const Case& c : cases) {
    TTModelSection2d s = Grid();
    CellSetupForm f = FillCellSetup(s, 2, 1);
    f.value = c.value;
    f.lower = c.lower;
    f.upper = c.upper;
    f.fixed = true;
    EXPECT_TRUE(ApplyCellSetup(s, 2, 1, f));
    EXPECT_TRUE(s.Fixed[2][1]) << c.value << " " << c.lower << " " << c.upper;
    EXPECT_EQ(s.Layers[0][2][1], c.expectValue) << c.value << " " << c.lower << " " << c.upper;
    EXPECT_EQ(s.Limits[2][1], c.expectBounds) << c.value << " " << c.lower << " " << c.upper;
    EXPECT_FALSE(s.Fixed[0][0]);  // the selection is not touched
  }
}

// A selected cell applies row by row to every selected cell.
TEST(CellSetup, ApplyToTheSelectionRowByRow) {
  {  // only " Fixed": every selected cell fixed, values and bounds as they were
    TTModelSection2d s = Grid();
    CellSetupForm f = FillCellSetup(s, 1, 0);
    f.applyValue = f.applyLower = f.applyUpper = false;
    f.fixed = true;
    f.value = "7";
    f.lower = "1";
    f.upper = "2";
    EXPECT_TRUE(ApplyCellSetup(s, 1, 0, f));
    EXPECT_TRUE(s.Fixed[0][0] && s.Fixed[1][0]);
    EXPECT_FALSE(s.Fixed[2][0]);
    EXPECT_EQ(s.Layers[0][0][0], 100);
    EXPECT_EQ(s.Layers[0][1][0], 40);
    EXPECT_EQ(s.Limits[1][0], (ComplexM{20, 60}));
    EXPECT_EQ(s.Limits[0][0], (ComplexM{0, 0}));
  }
  {  // value and upper bound only
    TTModelSection2d s = Grid();
    CellSetupForm f = FillCellSetup(s, 1, 0);
    f.applyFixed = f.applyLower = false;
    f.value = "100.00";  // equals what (0, 0) shows: only (1, 0) is written
    f.lower = "1";
    f.upper = "90";
    EXPECT_TRUE(ApplyCellSetup(s, 1, 0, f));
    EXPECT_EQ(s.Layers[0][1][0], 100);
    EXPECT_EQ(s.Limits[1][0], (ComplexM{20, 90}));
    EXPECT_EQ(s.Limits[0][0], (ComplexM{0, 90}));
    EXPECT_EQ(s.Layers[0][2][0], 100);
    EXPECT_EQ(s.Limits[2][0], (ComplexM{0, 0}));
  }
  TTModelSection2d s = Grid();
  s.ReadOnly = true;
  CellSetupForm f = FillCellSetup(s, 1, 0);
  f.value = "5";
  EXPECT_FALSE(ApplyCellSetup(s, 1, 0, f));
  EXPECT_EQ(s.Layers[0][1][0], 40);
}

}  // namespace
}  // namespace xbr
