#include "views/ContourLevels.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/Supermath2d.h"
#include "views/ColourBarLayout.h"

namespace xbr {
namespace {

TEST(ContourLevels, LinearLevelsAreRoundedAndExcludeTheEnds) {
  const ContourLevelSet s = ComputeContourLevels(1.0, 16.0, false, 15, ContourPalette{});
  ASSERT_EQ(s.levels.Length(), 15);
  // 1 + 15 / 16 = 1.9375 with spacing 0.9375 rounds to a tenth.
  EXPECT_DOUBLE_EQ(s.levels[0], 1.9);
  EXPECT_DOUBLE_EQ(s.levels[7], 8.5);
  EXPECT_DOUBLE_EQ(s.levels[14], 15.1);  // 15.0625
  for (int k = 1; k < 15; ++k) EXPECT_LT(s.levels[k - 1], s.levels[k]);
}

TEST(ContourLevels, LogarithmicLevelsAreEvenInTheLogarithm) {
  const ContourLevelSet s = ComputeContourLevels(1.0, 10000.0, true, 3, ContourPalette{});
  ASSERT_EQ(s.levels.Length(), 3);
  EXPECT_DOUBLE_EQ(s.levels[0], 10.0);
  EXPECT_DOUBLE_EQ(s.levels[1], 100.0);
  EXPECT_DOUBLE_EQ(s.levels[2], 1000.0);
  // A non-positive minimum falls back to linear levels.
  const ContourLevelSet lin = ComputeContourLevels(0.0, 4.0, true, 3, ContourPalette{});
  EXPECT_DOUBLE_EQ(lin.levels[0], 1.0);
  EXPECT_DOUBLE_EQ(lin.levels[2], 3.0);
}

TEST(ContourLevels, DegenerateRanges) {
  // All vertex values 5: the scale is widened to 0.05 .. 500.
  double userMin = MissingValue, userMax = MissingValue;
  const ScaleLimits five = EffectiveScale(5, 5, false, userMin, userMax, false);
  EXPECT_DOUBLE_EQ(five.scaleMin, 0.05);
  EXPECT_DOUBLE_EQ(five.scaleMax, 500.0);
  EXPECT_EQ(userMin, 5.0);  // the user limits follow the data while unused

  // All zero, linear: levels between 0 and 1.
  double a = 0, b = 0;
  const ScaleLimits zero = EffectiveScale(0, 0, false, a, b, false);
  const ContourLevelSet s = ComputeContourLevels(zero.scaleMin, zero.scaleMax, false, 4, ContourPalette{});
  for (double l : s.levels) {
    EXPECT_GT(l, 0.0);
    EXPECT_LT(l, 1.0);
  }

  // A single level (only a hand-edited settings text gets there) rounds by its magnitude.
  const ContourLevelSet one = ComputeContourLevels(0.0, 3.0, false, 1, ContourPalette{});
  ASSERT_EQ(one.levels.Length(), 1);
  EXPECT_DOUBLE_EQ(one.levels[0], 2.0);  // 1.5 rounds to an even unit
  EXPECT_EQ(one.fillColours.Length(), 2);
  EXPECT_EQ(ComputeContourLevels(0.0, 3.0, false, 0, ContourPalette{}).levels.Length(), 0);
}

TEST(ContourLevels, LevelBetweenNegativeAndPositiveNeighboursBecomesZero) {
  struct Case {
    double lo, hi;
    int count, zeroAt;
  } cases[] = {
      {-4.5, 4.5, 15, 7},  // the middle level is 0 already
      {-4.5, 4.5, 14, 6},  // -0.3 between -0.9 and 0.3
      {-4.5, 4.6, 15, 6},  // -0.5 between -1.1 and 0.05
  };
  for (const Case& c : cases) {
    const ContourLevelSet s = ComputeContourLevels(c.lo, c.hi, false, c.count, ContourPalette{});
    int zeros = 0;
    for (double l : s.levels) zeros += l == 0.0;
    EXPECT_EQ(zeros, 1) << c.count;
    EXPECT_EQ(s.levels[c.zeroAt], 0.0) << c.count;
    EXPECT_LT(s.levels[c.zeroAt - 1], 0.0);
    EXPECT_GT(s.levels[c.zeroAt + 1], 0.0);
  }
}

TEST(ContourLevels, UserLimitsApplyOnlyWhenUsable) {
  struct Case {
    bool use, log;
    double userMin, userMax;
    double scaleMin, scaleMax;
  } cases[] = {
      {true, false, 2, 8, 2, 8},
      {false, false, 2, 8, 1, 10},             // switched off
      {true, false, 8, 2, 1, 10},              // not ordered
      {true, true, -1, 8, 1, 10},              // not positive on a log scale
      {true, false, -1, 8, -1, 8},             // fine on a linear one
      {true, false, MissingValue, 1e9, 1, 10}, // unset
  };
  for (const Case& c : cases) {
    double lo = c.userMin, hi = c.userMax;
    const ScaleLimits s = EffectiveScale(1, 10, c.use, lo, hi, c.log);
    EXPECT_EQ(s.scaleMin, c.scaleMin) << c.userMin << " " << c.userMax;
    EXPECT_EQ(s.scaleMax, c.scaleMax);
  }
}

TEST(ContourLevels, ColoursRunThroughBothPalettes) {
  ContourPalette p;  // bands red .. blue, isolines blue .. red
  const ContourLevelSet s = ComputeContourLevels(0, 10, false, 5, p);
  ASSERT_EQ(s.fillColours.Length(), 6);
  ASSERT_EQ(s.lineColours.Length(), 5);
  EXPECT_EQ(s.fillColours[0], p.minContour);
  EXPECT_EQ(s.fillColours[5], p.maxContour);
  EXPECT_EQ(s.lineColours[0], p.minIsoline);
  // Isoline k takes ramp entry round(200 k / 6): the last is 133 of 200, mostly red.
  const int last = s.lineColours[4];
  EXPECT_GT(last & 0xFF, (last >> 16) & 0xFF);
}

TEST(ContourLevels, VertexOnALevelIsNudgedUp) {
  std::vector<dVertex3d> v(4);
  v[1].z = 10.0;
  v[2].z = 10.5;
  v[3].z = 0.0;
  const int moved = NudgeOffLevels(v, 3, arofdoubleM{0.0, 10.0, 20.0});
  EXPECT_EQ(moved, 2);
  EXPECT_DOUBLE_EQ(v[1].z, 10.0001);
  EXPECT_EQ(v[2].z, 10.5);
  EXPECT_EQ(v[3].z, 1e-20);
}

TEST(ContourLevels, LabelDecimalsFollowSpacingAndMagnitude) {
  EXPECT_EQ(LevelLabel({1000, 1500, 2000}, 1), "1500");
  EXPECT_EQ(LevelLabel({0.2, 0.25, 0.3}, 1), "0.25");
  EXPECT_EQ(LevelLabel({0.2, 0.25, 0.3}, 0), "0.20");  // spacing to the level above
  EXPECT_EQ(LevelLabel({-1, 0, 1}, 1), "0");
  EXPECT_EQ(LevelLabel({0.004}, 0), "0.004");
}

TEST(ColourBarLayout, BoxesFromTheTopAndOverlappingLabelsSkipped) {
  const ContourLevelSet s = ComputeContourLevels(1, 16, false, 15, ContourPalette{});
  const ColourBarGeometry g = LayoutColourBar(20, 180, 300, 12, s.levels, s.fillColours, s.lineColours);
  EXPECT_EQ(g.left, 310);
  EXPECT_EQ(g.right, 325);
  ASSERT_EQ(g.boxes.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(g.boxes[i].top, 20 + 10 * i);
    EXPECT_EQ(g.boxes[i].bottom, 30 + 10 * i);
    EXPECT_EQ(g.boxes[i].colour, s.fillColours[15 - i]);
  }
  ASSERT_EQ(g.marks.size(), 15u);
  for (int i = 0; i < 15; ++i) {
    const ColourBarMark& m = g.marks[i];
    EXPECT_DOUBLE_EQ(m.y, 30 + 10 * i);
    EXPECT_EQ(m.level, 14 - i);
    EXPECT_EQ(m.colour, s.lineColours[14 - i]);
    EXPECT_EQ(m.labelled, i % 2 == 0) << i;  // 12-pixel labels 10 pixels apart
  }
  EXPECT_EQ(g.marks[0].label, LevelLabel(s.levels, 14));
  EXPECT_EQ(g.marks[0].labelTop, 24);
}

}  // namespace
}  // namespace xbr
