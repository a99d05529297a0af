// The conventional pseudo-section: pseudo-positions of the common arrays and
// the resampling of scattered points on a grid the contour chart can fill.
#include "views/ConventionalPseudoSection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "base/Supermath2d.h"
#include "data/DataReader.h"
#include "data/SurveyDataset.h"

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

TEST(ConventionalPseudoSection, RemoteElectrodesArePlottedAsAbsent) {
  // A line every 2 m from 0 to 20 m, measured pole-dipole (n = 1) with the
  // current return recorded 1 km away, and one dipole-dipole measurement.
  std::string text = "prof C1x C2x P1x P2x C1z C2z P1z P2z ro_a weight\n";
  for (int x = 0; x + 4 <= 20; x += 2)
    text += "0 " + std::to_string(x) + " -1000 " + std::to_string(x + 2) + " " + std::to_string(x + 4) + " 0 0 0 0 100 1\n";
  text += "0 0 2 6 8 0 0 0 0 100 1\n";
  SurveyDataset ds;
  std::istringstream in(text);
  ASSERT_TRUE(ReadNativeData(in, ds, ReadOptions{}).ok());
  ds.PrepareDataset(ReadOptions{}, 1);
  std::vector<double> values;
  for (const source& s : ds.Sources)
    for (int k = 0; k < s.ReceiverCount(); ++k) values.push_back(100.0);
  const std::vector<ConventionalPoint> points = ConventionalPseudoPoints(ds, values, -1);
  ASSERT_EQ(points.size(), 10u);
  int poleDipole = 0;
  for (const ConventionalPoint& p : points) {
    // Pole-dipole: between C1 and the far potential electrode, at 0.3 of
    // their distance; the dipole-dipole point as before.
    if (std::fabs(p.depth - 0.30 * 4) < 1e-9 && std::fabs(p.x - std::round(p.x)) < 1e-9 && p.x >= 2 && p.x <= 18)
      ++poleDipole;
    else
      EXPECT_TRUE(std::fabs(p.x - 4.0) < 1e-9 && std::fabs(p.depth - 0.19 * 8) < 1e-9) << p.x << " " << p.depth;
  }
  EXPECT_EQ(poleDipole, 9);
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
