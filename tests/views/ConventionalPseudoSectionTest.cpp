// The conventional pseudo-section: pseudo-positions of the common arrays and
// the resampling of scattered points on a grid the contour chart can fill.
#include "views/ConventionalPseudoSection.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/Supermath2d.h"

namespace xbr {
namespace {

constexpr ComplexM kAbsent{MissingValue, MissingValue};

TEST(ConventionalPseudoSection, PseudoPositionsOfCommonArrays) {
  struct Case {
    const char* name;
    ComplexM e[4];
    double x, depth;
  };
  // a = 2 m spacing on the surface.
  const Case cases[] = {
      {"Wenner", {{0, 0}, {6, 0}, {2, 0}, {4, 0}}, 3.0, 0.19 * 6},
      {"dipole-dipole n=2", {{0, 0}, {2, 0}, {6, 0}, {8, 0}}, 4.0, 0.19 * 8},
      {"pole-dipole", {{0, 0}, kAbsent, {2, 0}, {4, 0}}, 2.0, 0.30 * 4},
      {"pole-pole", {{0, 0}, kAbsent, {2, 0}, kAbsent}, 1.0, 0.87 * 2},
      // Buried electrodes add their mean depth.
      {"in a borehole", {{0, 4}, kAbsent, {0, 8}, kAbsent}, 0.0, 0.87 * 4 + 6},
  };
  for (const Case& c : cases) {
    double x = 0, depth = 0;
    ASSERT_TRUE(PseudoPosition(c.e, x, depth)) << c.name;
    EXPECT_NEAR(x, c.x, 1e-12) << c.name;
    EXPECT_NEAR(depth, c.depth, 1e-12) << c.name;
  }
  double x = 0, depth = 0;
  const ComplexM single[4] = {{1, 0}, kAbsent, kAbsent, kAbsent};
  EXPECT_FALSE(PseudoPosition(single, x, depth));
  const ComplexM same[4] = {{1, 0}, kAbsent, {1, 0}, kAbsent};
  EXPECT_FALSE(PseudoPosition(same, x, depth));
}

TEST(ConventionalPseudoSection, GridInterpolatesAlongLevelsAndHoldsBeyondTheirEnds) {
  // Two levels: the shallow one from x = 0 to 10, the deep one only at x = 5.
  const std::vector<ConventionalPoint> points = {
      {0, 1, 10}, {10, 1, 1000}, {5, 3, 50}, {5, 3, 200} /* same place: averaged */, {2, 2, -1} /* no log */};
  ConventionalGrid g;
  ASSERT_TRUE(ConventionalPseudoGrid(points, true, g));
  ASSERT_EQ(g.depth.Length(), 2);  // the non-positive value is left out in log mode
  EXPECT_EQ(g.x.Length(), 3);      // 0, 5, 10
  EXPECT_NEAR(g.values[1][0], 100.0, 1e-9);  // geometric halfway between 10 and 1000
  EXPECT_NEAR(g.values[0][1], 100.0, 1e-9);  // sqrt(50 * 200), held to the left
  EXPECT_NEAR(g.values[2][1], 100.0, 1e-9);

  // An empty level between two filled ones is interpolated in depth; a single
  // point still gives a 2 x 2 grid.
  ASSERT_TRUE(ConventionalPseudoGrid({{0, 1, 1}, {0, 1.1, 1}, {0, 3, 3}, {4, 1, 1}, {4, 2.9, 3}}, false, g, 200, 3));
  ASSERT_EQ(g.depth.Length(), 3);
  EXPECT_NEAR(g.values[0][1], 2.0, 1e-12);
  ASSERT_TRUE(ConventionalPseudoGrid({{3, 2, 7}}, false, g));
  EXPECT_EQ(g.x.Length(), 2);
  EXPECT_EQ(g.depth.Length(), 2);
  EXPECT_EQ(g.values[1][1], 7.0);

  EXPECT_FALSE(ConventionalPseudoGrid({}, false, g));
  EXPECT_FALSE(ConventionalPseudoGrid({{0, 1, MissingValue}, {1, 1, -5}}, true, g));
}

TEST(ConventionalPseudoSection, ManyPositionsAreBinnedWithinTheLimits) {
  std::vector<ConventionalPoint> points;
  for (int k = 0; k < 1000; ++k) points.push_back({0.1 * k, 1.0 + 0.01 * k, 100.0 + k});
  ConventionalGrid g;
  ASSERT_TRUE(ConventionalPseudoGrid(points, true, g, 50, 20));
  EXPECT_EQ(g.x.Length(), 50);
  EXPECT_EQ(g.depth.Length(), 20);
  EXPECT_DOUBLE_EQ(g.x[0], 0.0);
  EXPECT_NEAR(g.x[49], 99.9, 1e-9);
  for (const arofdoubleM& column : g.values)
    for (double v : column) EXPECT_TRUE(v >= 100.0 && v <= 1099.0) << v;
}

}  // namespace
}  // namespace xbr
