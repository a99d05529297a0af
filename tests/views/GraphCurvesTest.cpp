/*
 * Checks how survey measurements become plotted curves. GraphValue picks one measurement's
 * observed or calculated value. BuildGraphCurves gathers the current profile's points into one
 * curve per level or per pole group, sorts them by position along the profile and labels them by
 * weight, and WeightLabel formats those labels. BuildPoleGroups and RatePoleGroupings write group
 * indices into each source's group array, so the grouping a later check sees depends on the call
 * just before it. ShiftShownRun moves the shown curves by one, and every source here is built by
 * MakeSource from a table of Meas rows.
 */
#include "views/GraphCurves.h"

#include <gtest/gtest.h>

#include <vector>

namespace xbr {
namespace {

// Short alias so each measurement row below fits on one line.
constexpr double M = MissingValue;

// One receiver row of a table. Brace lists fill the fields in declaration order, so the first six
// are positional and any later field that is left out keeps its default. A missing p2x means the
// row has no second potential electrode.
struct Meas {
  double p1x, p1z;
  double res, roa, resCalc, roaCalc;
  double weight = 1.0;
  double posAlong = 0.0;
  int level = 0;
  int profile = 0;
  double p2x = M, p2z = M;
};

// Builds a source whose per-receiver arrays run in parallel: row r of ms lands at index r of every
// array. C1 gets index 0. C2 gets index 1 and the given coordinates only when withC2 is set;
// otherwise it gets -1 and missing coordinates.
source MakeSource(double c1x, double c1z, const std::vector<Meas>& ms, bool withC2 = false,
                  double c2x = M, double c2z = M) {
  source s;
  s.c1 = 0;
  s.c1x = c1x;
  s.c1z = c1z;
  s.c2 = withC2 ? 1 : -1;
  s.c2x = withC2 ? c2x : M;
  s.c2z = withC2 ? c2z : M;
  for (const Meas& m : ms) {
    s.p1.push_back(2);
    // The P2 index follows the row's p2x, so index and coordinates always agree on whether P2
    // exists.
    s.p2.push_back(m.p2x == M ? -1 : 3);
    s.p1xz.push_back({m.p1x, m.p1z});
    s.p2xz.push_back({m.p2x, m.p2z});
    s.res.push_back(m.res);
    s.roa.push_back(m.roa);
    s.resCalc.push_back(m.resCalc);
    s.roaCalc.push_back(m.roaCalc);
    s.weight.push_back(m.weight);
    s.posAlong.push_back(m.posAlong);
    s.levelIndex.push_back(m.level);
    s.profileIndex.push_back(m.profile);
    // Every row starts in group 0; the pole checks either overwrite group or let BuildPoleGroups
    // rewrite it.
    s.group.push_back(0);
  }
  return s;
}

std::vector<std::string> Labels(const GraphCurvePoints& c) {
  std::vector<std::string> out;
  for (const GraphPoint& p : c) out.push_back(p.label);
  return out;
}
std::vector<double> Ys(const GraphCurvePoints& c) {
  std::vector<double> out;
  for (const GraphPoint& p : c) out.push_back(p.y);
  return out;
}

// Quantity 0 is apparent resistivity and 1 is resistance, as receiver 0 shows (-50 and 2).
// Receiver 1: a missing observed resistance also hides observed resistivity. Receiver 2: a missing
// calculated resistance hides calculated resistivity. Receiver 3: a missing apparent resistivity
// hides observed resistance and calculated resistivity while hasObserved is true, yet with
// hasObserved false the calculated resistance 3.0 still shows.
TEST(GraphValue, MissingRulesAndQuantities) {
  const source s = MakeSource(0, 0,
                              {{0, 1, 2.0, -50.0, 3.0, 60.0},     // ordinary, negative roa kept
                               {0, 2, M, 50.0, 3.0, 60.0},        // observed resistance missing
                               {0, 3, 2.0, 50.0, M, 60.0},        // calculated resistance missing
                               {0, 4, 2.0, M, 3.0, 60.0}});       // apparent resistivity missing
  struct Case {
    int receiver;
    bool observed;
    int quantity;
    bool hasObserved;
    double expected;
  };
  const Case cases[] = {
      {0, true, 0, true, -50.0}, {0, true, 1, true, 2.0},  {0, false, 0, true, 60.0}, {0, false, 1, true, 3.0},
      {1, true, 0, true, M},     {1, false, 0, true, 60.0}, {2, true, 1, true, 2.0},  {2, false, 0, true, M},
      {3, true, 1, true, M},     {3, false, 0, true, M},    {3, false, 1, false, 3.0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GraphValue(s, c.receiver, c.observed, c.quantity, c.hasObserved), c.expected)
        << "receiver " << c.receiver << " observed " << c.observed << " quantity " << c.quantity;
}

// Grouping 1 gives one curve per entry of LevelValues, here 3. Curve 0 keeps the level-0 rows of
// profile 0 that have observed values, at positions 1, 3, 3 and 5. The row without observed
// resistance, the profile-1 row and the level -1 row drop out, and so does the row with missing
// roa, which leaves curve 1 empty. A point's x is the plotted value and its y is the position
// along the profile.
TEST(GraphCurves, CurvesOfTheCurrentProfileWithLabelsSortedByPosition) {
  SurveyDataset ds;
  ds.HasObserved = true;
  ds.LevelValues = arofdoubleM{1.0, 2.0, 3.0};
  ds.CurrentProfile = 0;
  ds.Sources.push_back(MakeSource(0, 0,
                                  {{0, 1, 1, 10, 1.5, 15, 1.0, 5.0, 0},     // level 0 at 5
                                   {0, 2, 1, 11, 1.5, 16, 0.0, 1.0, 0},     // level 0 at 1, weight 0
                                   {0, 3, 1, 12, 1.5, 17, 0.5, 3.0, 0},     // level 0 at 3, weight 0.5
                                   {0, 4, M, 13, 1.5, 18, 1.0, 2.0, 0},     // no observed resistance
                                   {0, 5, 1, 14, 1.5, 19, 1.0, 4.0, 0, 1},  // other profile
                                   {0, 6, 1, 15, 1.5, 20, 0.0, 7.0, 2}}));  // level 2, weight 0
  ds.Sources.push_back(MakeSource(1, 0,
                                  {{1, 1, 1, 20, 1.5, 25, 0.25, 3.0, 0},  // same position as a point of level 0
                                   {1, 2, 1, 21, 1.5, 26, 1.0, 9.0, -1},  // level not found
                                   {1, 3, 1, M, 1.5, 27, 1.0, 9.0, 1}}));  // roa missing while observed

  GraphCurveOptions options;
  options.observed = true;
  options.grouping = 1;
  options.dataQuantity = 0;
  ASSERT_EQ(GraphCurveCount(ds, options), 3);
  const auto observed = BuildGraphCurves(ds, options);
  ASSERT_EQ(observed.size(), 3u);
  EXPECT_EQ(Ys(observed[0]), (std::vector<double>{1.0, 3.0, 3.0, 5.0}));
  // Points at the same position keep measurement order; the last label ends in "_1".
  EXPECT_EQ(Labels(observed[0]), (std::vector<std::string>{"x", "0.5", "0.25", "_1"}));
  // After sorting, the first point is the weight-0 row at position 1, whose observed resistivity
  // is 11.
  EXPECT_EQ(observed[0][0].x, 11.0);
  // source and receiver record where a point came from. The third point is receiver 0 of the
  // second source. It shares position 3 with a first-source row and comes after it.
  EXPECT_EQ(observed[0][2].source, 1);
  EXPECT_EQ(observed[0][2].receiver, 0);
  EXPECT_TRUE(observed[1].empty());
  EXPECT_EQ(Labels(observed[2]), (std::vector<std::string>{"x_3"}));

  // Resistance on the calculated pane: calculated values, no weight labels.
  options.observed = false;
  // Observed false together with dataQuantity 1 plots calculated resistance.
  options.dataQuantity = 1;
  const auto calculated = BuildGraphCurves(ds, options);
  ASSERT_EQ(calculated[0].size(), 5u);  // the missing observed resistance does not hide a calculated one
  EXPECT_EQ(calculated[0][0].x, 1.5);
  EXPECT_EQ(Labels(calculated[0]), (std::vector<std::string>{"", "", "", "", "_1"}));

  // Iso-Pole grouping uses `group` and the given number of groups.
  ds.Sources[0].group = arofintM{1, 1, 0, 0, 0, 5};
  ds.Sources[1].group = arofintM{0, 0, 0};
  options.observed = true;
  options.grouping = 0;
  options.curveCount = 2;
  const auto pole = BuildGraphCurves(ds, options);
  ASSERT_EQ(pole.size(), 2u);
  EXPECT_EQ(Ys(pole[0]), (std::vector<double>{3.0, 3.0, 9.0}));
  EXPECT_EQ(Ys(pole[1]), (std::vector<double>{1.0, 5.0}));
}

// Weight 1 gets no label and weight 0 gets "x". Other weights print as decimals without trailing
// zeros but with at least one digit after the point, so 2 prints "2.0" and 1/3 is cut to
// "0.333333".
TEST(GraphCurves, WeightLabels) {
  const std::pair<double, const char*> cases[] = {{1.0, ""}, {0.0, "x"}, {0.5, "0.5"}, {0.25, "0.25"}, {0.3, "0.3"},
                                                   {2.0, "2.0"}, {0.05, "0.05"}, {1.0 / 3.0, "0.333333"}};
  for (const auto& [weight, label] : cases) EXPECT_EQ(WeightLabel(weight), label) << weight;
}

// BuildPoleGroups(kind) returns one entry per distinct electrode position and writes each
// measurement's group index into its source. The first C1 sits at depth 1 and the second at depth
// 2, so C1 gives two groups and both rows of the second source get group 1.
TEST(PoleGroups, DistinctPositionsWithinTheToleranceAndRating) {
  SurveyDataset ds;
  // Two current electrodes, each measured at P1 depths 5 and 6; a P1 that
  // differs by less than the tolerance counts as the same position.
  ds.Sources.push_back(MakeSource(0, 1, {{0, 5, 1, 1, 1, 1}, {0, 6, 1, 1, 1, 1}}));
  // The first P1 is off by 4e-6 in x and still matches the depth-5 P1 of the first source. The
  // second is off by 2e-5 in depth and forms a group of its own.
  ds.Sources.push_back(MakeSource(0, 2, {{4e-6, 5, 1, 1, 1, 1}, {0, 6 + 2e-5, 1, 1, 1, 1}}));

  auto c1 = BuildPoleGroups(ds, static_cast<int>(PoleGroupKind::C1));
  ASSERT_EQ(c1.size(), 2u);
  // The pair's first member is the position, so im holds the depth 2 of the second C1.
  EXPECT_EQ(c1[1].first.im, 2.0);
  EXPECT_EQ(std::vector<int>(ds.Sources[1].group.begin(), ds.Sources[1].group.end()), (std::vector<int>{1, 1}));

  auto p1 = BuildPoleGroups(ds, static_cast<int>(PoleGroupKind::P1));
  ASSERT_EQ(p1.size(), 3u);  // 5, 6 and 6.00002
  // Under P1 the second source's rows fall into group 0 (depth 5) and group 2 (depth 6.00002).
  EXPECT_EQ(std::vector<int>(ds.Sources[1].group.begin(), ds.Sources[1].group.end()), (std::vector<int>{0, 2}));

  // RatePoleGroupings marks each kind usable or not, picks one, and leaves that kind's group
  // indices in the dataset. So the checks below see C1 groups again (0 for the first source, 1 for
  // the second) although P1 was built last.
  const PoleGroupRating rating = RatePoleGroupings(ds);
  EXPECT_TRUE(rating.enabled[static_cast<int>(PoleGroupKind::C1)]);
  EXPECT_TRUE(rating.enabled[static_cast<int>(PoleGroupKind::P1)]);
  // One group per measurement (4 of 4): no use as curves.
  EXPECT_FALSE(rating.enabled[static_cast<int>(PoleGroupKind::C1P1)]);
  EXPECT_EQ(rating.kind, static_cast<int>(PoleGroupKind::C1));
  ASSERT_EQ(rating.groups.size(), 2u);
  EXPECT_EQ(ds.Sources[0].group[1], 0);
  EXPECT_EQ(ds.Sources[1].group[0], 1);

  // Every measurement with its own C1 disables "C1".
  SurveyDataset own;
  // Three sources, each with its own C1 and a single measurement, so C1 yields as many groups as
  // there are measurements.
  own.Sources.push_back(MakeSource(0, 1, {{0, 5, 1, 1, 1, 1}}));
  own.Sources.push_back(MakeSource(0, 2, {{0, 5, 1, 1, 1, 1}}));
  own.Sources.push_back(MakeSource(0, 3, {{0, 6, 1, 1, 1, 1}}));
  const PoleGroupRating ownRating = RatePoleGroupings(own);
  EXPECT_FALSE(ownRating.enabled[static_cast<int>(PoleGroupKind::C1)]);
  EXPECT_EQ(ownRating.kind, static_cast<int>(PoleGroupKind::C2));  // all without C2: one shared group
  EXPECT_TRUE(ownRating.enabled[static_cast<int>(PoleGroupKind::P1)]);

  // A single measurement or no measurement: nothing usable.
  SurveyDataset single;
  single.Sources.push_back(MakeSource(0, 1, {{0, 5, 1, 1, 1, 1}}));
  // A kind of -1 means no grouping was chosen.
  EXPECT_EQ(RatePoleGroupings(single).kind, -1);
  SurveyDataset empty;
  const PoleGroupRating none = RatePoleGroupings(empty);
  EXPECT_EQ(none.kind, -1);
  EXPECT_TRUE(none.groups.empty());
}

// ShiftShownRun moves every shown flag one place towards the end or the start and returns true.
// When a shown flag already sits at that end, or none is shown, it returns false and leaves the
// flags untouched. The last two cases show the shown flags need not be contiguous.
TEST(ShiftShownRun, MovesTheRunOneCurve) {
  // run(first, last, n) builds n flags with first..last inclusive shown.
  auto run = [](int first, int last, int n) {
    std::vector<bool> v(static_cast<std::size_t>(n), false);
    for (int i = first; i <= last; ++i) v[static_cast<std::size_t>(i)] = true;
    return v;
  };
  struct Case {
    std::vector<bool> before;
    bool towardsEnd;
    bool moved;
    std::vector<bool> after;
  };
  const std::vector<Case> cases = {
      {run(0, 4, 12), true, true, run(1, 5, 12)},     // curves 1–5 of 12 -> 2–6
      {run(7, 11, 12), true, false, run(7, 11, 12)},  // 8–12: already at the end
      {run(1, 5, 12), false, true, run(0, 4, 12)},
      {run(0, 4, 12), false, false, run(0, 4, 12)},
      {std::vector<bool>(5, false), true, false, std::vector<bool>(5, false)},
      {{true, false, true, false, false}, true, true, {false, true, false, true, false}},
      {{false, true, false, false, true}, false, true, {true, false, false, true, false}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<bool> v = cases[i].before;
    EXPECT_EQ(ShiftShownRun(v, cases[i].towardsEnd), cases[i].moved) << i;
    EXPECT_EQ(v, cases[i].after) << i;
  }
}

}  // namespace
}  // namespace xbr
