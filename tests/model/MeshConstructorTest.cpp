// Mesh constructor: boundary layouts, dialog fields, entry validation, the
// settings recovered from a survey or a model, and refusal of hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/Supermath2d.h"
#include "model/ModelConstruct.h"

namespace xbr {
namespace {

arofdoubleM A(std::initializer_list<double> v) { return arofdoubleM(v); }
std::vector<double> V(const arofdoubleM& a) { return {a.begin(), a.end()}; }

void ExpectBoundaries(const arofdoubleM& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(V(got));
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << "index " << i;
}

std::vector<double> Range(double from, double step, int count) {
  std::vector<double> v;
  for (int i = 0; i < count; ++i) v.push_back(from + step * i);
  return v;
}

struct LayoutCase {
  const char* name;
  MeshAxis axis;
  std::vector<double> positions;
  int intermediate, nodes;
  double step, factor;
  bool regular;
  std::vector<double> want;
};

TEST(MeshConstructorLayout, BoundariesForTheSurveyPositions) {
  std::vector<double> divided = {0, 1, 2};
  for (double x : Range(2.8, 0.8, 10)) divided.push_back(x);  // 2.8 .. 10
  std::vector<double> refined = {0, 5, 10, 15, 20};
  for (double x : Range(24, 4, 10)) refined.push_back(x);  // 24 .. 60

  const std::vector<LayoutCase> cases = {
      {"one intermediate boundary", MeshAxis::X, {0, 10, 20}, 1, 10, 1, 1, false, {0, 5, 10, 15, 20}},
      {"two positions get one", MeshAxis::X, {0, 10}, 0, 10, 1, 1, false, {0, 5, 10}},
      {"two positions, regular", MeshAxis::X, {0, 10}, 0, 10, 1, 1, true, {0, 5, 10}},
      {"wide gap regularised", MeshAxis::X, {0, 1, 2, 10}, 0, 10, 1, 1, true, divided},
      {"gap of 1.3 central split", MeshAxis::X, {0, 1, 2, 3, 4.3}, 0, 10, 1, 1, true,
       {0, 1, 2, 3, 3.65, 4.3}},
      {"gap of 1.1 central kept", MeshAxis::X, {0, 1, 2, 3, 4.1}, 0, 10, 1, 1, true, {0, 1, 2, 3, 4.1}},
      {"regularised after division", MeshAxis::Z, {0, 10, 20, 60}, 1, 10, 1, 1, true, refined},
      {"single borehole", MeshAxis::X, {50}, 0, 3, 2, 1, true, {44, 46, 48, 50, 52, 54, 56}},
      {"single borehole, growing", MeshAxis::X, {0}, 0, 2, 1, 2, true, {-6, -2, 0, 2, 6}},
      {"single depth", MeshAxis::Z, {0}, 0, 4, 1, 2, true, {0, 2, 6, 14}},
      {"single depth, one node keeps a row", MeshAxis::Z, {0}, 0, 1, 3, 1, true, {0, 3}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    MeshSettings s;
    s.Intermediate(c.axis) = c.intermediate;
    s.NodeCount(c.axis) = c.nodes;
    s.StartStep(c.axis) = c.step;
    s.Factor(c.axis) = c.factor;
    s.Regular(c.axis) = c.regular;
    arofdoubleM positions;
    for (double p : c.positions) positions.push_back(p);
    ExpectBoundaries(LayoutAxis(s, c.axis, positions), c.want);
  }
}

// The regular mesh on irregular surveys: every position stays a boundary, no
// gap is left at 1.5 d or wider, and a gap that was already below 1.5 d is
// never divided.
TEST(MeshConstructorLayout, RegularMeshBoundsEveryGap) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> small(0.5, 2.0), big(5.0, 40.0);
  std::bernoulli_distribution wide(0.15);
  for (int trial = 0; trial < 40; ++trial) {
    arofdoubleM positions{0.0};
    const int n = 3 + trial % 30;
    for (int i = 1; i < n; ++i) positions.push_back(positions.back() + (wide(rng) ? big(rng) : small(rng)));
    MeshSettings s;
    s.IntermediateX = trial % 3;
    s.RegularX = false;
    const arofdoubleM plain = LayoutAxis(s, MeshAxis::X, positions);
    s.RegularX = true;
    const arofdoubleM reg = LayoutAxis(s, MeshAxis::X, positions);
    ASSERT_GE(plain.size(), 2u);
    ASSERT_GE(reg.size(), plain.size());

    arofdoubleM gaps;
    for (std::size_t i = 1; i < plain.size(); ++i) gaps.push_back(plain[i] - plain[i - 1]);
    const double d = 0.8 * RobustCentre(gaps);
    std::size_t j = 0;  // index into reg of the current plain boundary
    for (std::size_t i = 0; i + 1 < plain.size(); ++i) {
      ASSERT_NEAR(reg[j], plain[i], 1e-12);
      std::size_t next = j + 1;
      while (next < reg.size() && reg[next] < plain[i + 1] - 1e-9) ++next;
      ASSERT_LT(next, reg.size());
      const double g = plain[i + 1] - plain[i];
      if (g < 1.5 * d * (1 - 1e-12)) EXPECT_EQ(next, j + 1) << "gap " << g << " with d " << d;
      for (std::size_t k = j; k < next; ++k) EXPECT_LT(reg[k + 1] - reg[k], 1.5 * d);
      j = next;
    }
    EXPECT_EQ(j + 1, reg.size());
  }
}

TEST(MeshConstructorLayout, HostileInputIsRefusedPromptly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  arofdoubleM many;
  for (int i = 0; i < 10000; ++i) many.push_back(i);  // (n-1)*21+1 boundaries: over the cap
  arofdoubleM farApart{0, 1, 2, 3, 1e7};               // regular mesh would need 1.25e7 boundaries

  struct Case {
    const char* name;
    arofdoubleM positions;
    MeshSettings settings;
  };
  MeshSettings defaults;
  MeshSettings huge = defaults;
  huge.IntermediateX = 20;
  MeshSettings overflow = defaults;
  overflow.NodeCountX = 5000;
  overflow.FactorX = 5;
  MeshSettings tinyStep = defaults;
  tinyStep.StartStepX = 1e-320;
  MeshSettings badCount = defaults;
  badCount.IntermediateX = 21;
  MeshSettings badNodes = defaults;
  badNodes.NodeCountX = 0;
  MeshSettings nanFactor = defaults;
  nanFactor.FactorX = nan;
  MeshSettings zeroStep = defaults;
  zeroStep.StartStepX = 0;

  const std::vector<Case> cases = {
      {"no positions", arofdoubleM(), defaults},
      {"NaN position", A({0, nan, 2}), defaults},
      {"infinite position", A({0, inf}), defaults},
      {"descending", A({10, 0}), defaults},
      {"repeated", A({0, 5, 5, 10}), defaults},
      {"boundaries collapse", A({1e16, 1e16 + 2}), huge},
      {"span overflows", A({-1.5e308, 1.5e308}), defaults},
      {"tiny central gap", A({0, 1e-300, 2e-300, 1}), defaults},
      {"too many boundaries", many, huge},
      {"regular mesh over the cap", farApart, defaults},
      {"geometric overflow", A({0}), overflow},
      {"step lost in the position", A({1e10}), tinyStep},
      {"zero step", A({0}), zeroStep},
      {"intermediate out of range", A({0, 1, 2}), badCount},
      {"node count out of range", A({0}), badNodes},
      {"NaN factor", A({0}), nanFactor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(LayoutAxis(c.settings, MeshAxis::X, c.positions).empty());
    const MeshLayout layout = BuildBoundaries(c.settings, c.positions, A({0, 1, 2}));
    EXPECT_FALSE(layout.Valid());
    EXPECT_TRUE(layout.ResultX.empty());
    EXPECT_TRUE(layout.ResultZ.empty());  // never half a layout
  }
  // The same positions are fine without the regular mesh.
  MeshSettings irregular;
  irregular.RegularX = false;
  EXPECT_EQ(LayoutAxis(irregular, MeshAxis::X, A({0, 1e-300, 2e-300, 1})).size(), 4u);
}

TEST(MeshConstructorFields, TextsForEachKindOfDirection) {
  MeshSettings s;
  s.IntermediateX = 1;
  MeshAxisFields f = DescribeAxis(s, MeshAxis::X, A({0, 10, 20}));
  EXPECT_FALSE(f.Geometric);
  EXPECT_EQ(f.MinimumLabel, " Minimum");
  EXPECT_EQ(f.MinimumText, "0.00");
  EXPECT_FALSE(f.MinimumEditable);
  EXPECT_EQ(f.MaximumLabel, " Maximum");
  EXPECT_EQ(f.MaximumText, "20.00");
  EXPECT_EQ(f.NodesLabel, " Nodes number");
  EXPECT_EQ(f.NodesText, "5");
  EXPECT_FALSE(f.NodesEditable);
  EXPECT_EQ(f.IntermediateLabel, " Intermediate nodes");
  EXPECT_EQ(f.IntermediateText, "1");
  EXPECT_TRUE(f.IntermediateIsInteger);
  EXPECT_TRUE(f.RegularVisible);

  // Two positions: the count shown is the one built (one intermediate boundary).
  s.IntermediateZ = 0;
  f = DescribeAxis(s, MeshAxis::Z, A({0, 7.5}));
  EXPECT_EQ(f.NodesText, "3");
  EXPECT_EQ(f.IntermediateText, "0");
  EXPECT_EQ(f.MaximumText, "7.50");

  // A single borehole: start step, factor, editable node count, and the last
  // boundary of the layout as the maximum.
  s.NodeCountX = 3;
  s.StartStepX = 2;
  s.FactorX = 1;
  f = DescribeAxis(s, MeshAxis::X, A({50}));
  EXPECT_TRUE(f.Geometric);
  EXPECT_EQ(f.MinimumLabel, " Start X");
  EXPECT_EQ(f.MinimumText, "2.00");
  EXPECT_TRUE(f.MinimumEditable);
  EXPECT_EQ(f.MaximumText, "56.00");
  EXPECT_EQ(f.NodesText, "3");
  EXPECT_TRUE(f.NodesEditable);
  EXPECT_EQ(f.IntermediateLabel, " Incremental factor");
  EXPECT_EQ(f.IntermediateText, "1.00");
  EXPECT_FALSE(f.IntermediateIsInteger);
  EXPECT_FALSE(f.RegularVisible);

  // Changing the factor changes the maximum at once.
  ASSERT_TRUE(s.SetFactor(MeshAxis::Z, "2"));
  s.NodeCountZ = 4;
  s.StartStepZ = 1;
  f = DescribeAxis(s, MeshAxis::Z, A({0}));
  EXPECT_EQ(f.MinimumLabel, " Start Z");
  EXPECT_EQ(f.MaximumText, "14.00");
  EXPECT_EQ(f.IntermediateText, "2.00");

  // A layout that would overflow shows no maximum.
  s.NodeCountZ = 5000;
  s.FactorZ = 5;
  EXPECT_EQ(DescribeAxis(s, MeshAxis::Z, A({0})).MaximumText, "*");

  EXPECT_TRUE(DescribeAxis(s, MeshAxis::X, arofdoubleM()).MinimumLabel.empty());
}

TEST(MeshConstructorSettings, EntriesOutsideTheRangesAreRefused) {
  MeshSettings s;
  struct IntCase {
    int value;
    bool accepted;
  };
  for (IntCase c : {IntCase{-1, false}, {21, false}, {0, true}, {20, true}}) {
    s.IntermediateX = 5;
    EXPECT_EQ(s.SetIntermediate(MeshAxis::X, c.value), c.accepted) << c.value;
    EXPECT_EQ(s.IntermediateX, c.accepted ? c.value : 5);
  }
  for (IntCase c : {IntCase{0, false}, {5001, false}, {1, true}, {5000, true}}) {
    s.NodeCountZ = 15;
    EXPECT_EQ(s.SetNodeCount(MeshAxis::Z, c.value), c.accepted) << c.value;
    EXPECT_EQ(s.NodeCountZ, c.accepted ? c.value : 15);
  }

  struct TextCase {
    const char* field;
    const char* text;
    bool accepted;
    double value;
  };
  const std::vector<TextCase> texts = {
      {"factor", "0.79", false, 0},      {"factor", "0,8", true, 0.8},
      {"factor", "5", true, 5},          {"factor", "5.01", false, 0},
      {"factor", "abc", false, 0},       {"step", "2,5", true, 2.5},
      {"step", "0", false, 0},           {"step", "-1", false, 0},
      {"step", "nan", false, 0},         {"step", "", false, 0},
      {"res", "0.001", true, 0.001},     {"res", "0.0009", false, 0},
      {"res", "100000", true, 100000},   {"res", "100000.5", false, 0},
      {"res", "x", false, 0},            {"pol", "80", true, 80},
      {"pol", "80.1", false, 0},         {"pol", "-5", true, -5},
      {"pol", "*", false, 0},
  };
  for (const TextCase& c : texts) {
    SCOPED_TRACE(std::string(c.field) + " '" + c.text + "'");
    MeshSettings t;
    t.FactorX = 1.5;
    t.StartStepX = 3;
    t.StartResistivity = 20;
    t.StartPolarizability = 4;
    const std::string f = c.field;
    bool ok = false;
    double* member = &t.StartPolarizability;
    double before = 4;
    if (f == "factor") {
      ok = t.SetFactor(MeshAxis::X, c.text);
      member = &t.FactorX;
      before = 1.5;
    } else if (f == "step") {
      ok = t.SetStartStep(MeshAxis::X, c.text);
      member = &t.StartStepX;
      before = 3;
    } else if (f == "res") {
      ok = t.SetStartResistivity(c.text);
      member = &t.StartResistivity;
      before = 20;
    } else {
      ok = t.SetStartPolarizability(c.text);
    }
    EXPECT_EQ(ok, c.accepted);
    EXPECT_DOUBLE_EQ(*member, c.accepted ? c.value : before);
  }
  EXPECT_FALSE(s.SetFactor(MeshAxis::Z, std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(s.SetStartResistivity(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(s.SetStartPolarizability(-std::numeric_limits<double>::infinity()));
}

TEST(MeshConstructorPrepare, NewSurveyDefaults) {
  MeshSettings s;
  // Gaps 1, 1, 1 (x) then 2, 2, 2, 2 (z): the finer spacing holds more than a
  // quarter of the gaps, and the cells are half of it.
  PrepareForNewSurvey(s, A({0, 1, 2, 3}), A({0, 2, 4, 6, 8}));
  EXPECT_EQ(s.CellSize, 0.5);
  EXPECT_EQ(s.StartStepX, 0.5);
  EXPECT_EQ(s.StartStepZ, 0.5);
  EXPECT_NEAR(s.SurveySize, std::hypot(3.0, 8.0), 1e-12);
  // One odd gap among twelve of 2 m changes nothing.
  MeshSettings odd;
  PrepareForNewSurvey(odd, A({0, 2, 4, 6, 8, 10, 12, 14, 16, 16.5, 18.5, 20.5, 22.5, 24.5}), A({0}));
  EXPECT_EQ(odd.CellSize, 1);

  // No gap at all keeps the previous steps and lays out no cell size.
  MeshSettings single;
  single.StartStepX = 0.5;
  single.StartStepZ = 0.25;
  PrepareForNewSurvey(single, A({5}), A({0}));
  EXPECT_EQ(single.StartStepX, 0.5);
  EXPECT_EQ(single.StartStepZ, 0.25);
  EXPECT_EQ(single.CellSize, 0);
}

arofdoubleM Arr(const std::vector<double>& v) {
  arofdoubleM out;
  for (double x : v) out.push_back(x);
  return out;
}

// Largest gap between neighbouring boundaries inside [from, to].
double LargestGap(const arofdoubleM& b, double from, double to) {
  double g = 0.0;
  for (std::size_t i = 1; i < b.size(); ++i)
    if (b[i - 1] >= from - 1e-9 && b[i] <= to + 1e-9) g = std::max(g, b[i] - b[i - 1]);
  return g;
}

TEST(MeshConstructorPrepare, DefaultMeshForTypicalSurveys) {
  // Two boreholes 12 m apart, electrodes every 1 m down to 20 m, surface
  // electrodes every 2 m between them: cells of about 0.5 m divide the hole
  // gap into about 24 columns, rows alike, and the model reaches beside and
  // below the electrodes with cells growing outward.
  arofdoubleM x, z;
  for (int i = 0; i <= 6; ++i) x.push_back(2.0 * i);
  for (int j = 0; j <= 20; ++j) z.push_back(j);
  const MeshLayout holes = DefaultMeshForSurvey(x, z);
  ASSERT_TRUE(holes.Valid());
  int between = 0;
  for (double b : holes.ResultX)
    if (b > 1e-9 && b < 12 - 1e-9) ++between;
  EXPECT_GE(between + 1, 20);
  EXPECT_LE(between + 1, 30);
  EXPECT_LE(LargestGap(holes.ResultX, 0, 12), 0.75);
  EXPECT_LE(LargestGap(holes.ResultZ, 0, 20), 0.75);
  EXPECT_LT(holes.ResultX[0], -1.0);
  EXPECT_GT(holes.ResultX.back(), 13.0);
  EXPECT_GT(holes.ResultZ.back(), 22.0);
  // Every electrode position stays a boundary.
  for (double e : x)
    EXPECT_TRUE(std::any_of(holes.ResultX.begin(), holes.ResultX.end(),
                            [&](double b) { return std::fabs(b - e) < 1e-9; }));
  // Outward cells grow gently.
  for (std::size_t i = 2; i < holes.ResultZ.size(); ++i)
    EXPECT_LE(holes.ResultZ[i] - holes.ResultZ[i - 1], 1.25 * (holes.ResultZ[i - 1] - holes.ResultZ[i - 2]));

  // One borehole: x grows each side of the hole, depths are divided to half
  // the electrode spacing.
  MeshLayout hole = DefaultMeshForSurvey(A({50}), A({0, 1, 2, 3}));
  ASSERT_TRUE(hole.Valid());
  EXPECT_LT(hole.ResultX[0], 49.0);
  EXPECT_GT(hole.ResultX.back(), 51.0);
  EXPECT_NEAR(hole.ResultX[hole.ResultX.size() / 2], 50.0, 1e-12);
  EXPECT_LE(LargestGap(hole.ResultZ, 0, 3), 0.5 + 1e-9);

  // A surface line: depths grow from 0 to a fifth of the line length.
  MeshLayout line = DefaultMeshForSurvey(Arr(Range(0, 2, 26)), A({0}));
  ASSERT_TRUE(line.Valid());
  EXPECT_LE(LargestGap(line.ResultX, 0, 50), 1.0 + 1e-9);
  EXPECT_NEAR(line.ResultZ[1], 1.1, 1e-9);
  EXPECT_GE(line.ResultZ.back(), 10.0);
  EXPECT_LT(line.ResultZ.back(), 15.0);

  EXPECT_FALSE(DefaultMeshForSurvey(arofdoubleM(), A({0})).Valid());
}

TEST(MeshConstructorPrepare, DefaultMeshKeepsToTheCellBudget) {
  // Positions every 0.1 m, 41 across and 31 deep: the half-spacing grid would
  // have about 5,000 cells, so it is coarsened uniformly; the electrode
  // positions stay boundaries.
  const MeshLayout big = DefaultMeshForSurvey(Arr(Range(0, 0.1, 41)), Arr(Range(0, 0.1, 31)));
  ASSERT_TRUE(big.Valid());
  const std::size_t cells = (big.ResultX.size() - 1) * (big.ResultZ.size() - 1);
  EXPECT_LE(cells, kDefaultMaxCells);
  EXPECT_GE(cells, 40u * 30u);
  EXPECT_LE(LargestGap(big.ResultX, 0, 4), 0.1 + 1e-9);

  // A cell size asked for is kept past the budget: a quarter of the spacing
  // divides every gap of the survey in four.
  MeshSettings fine;
  PrepareForNewSurvey(fine, Arr(Range(0, 0.1, 41)), Arr(Range(0, 0.1, 31)), elecarray(), 0.025);
  EXPECT_EQ(fine.CellSize, 0.025);
  const MeshLayout quarter = BuildBoundaries(fine, Arr(Range(0, 0.1, 41)), Arr(Range(0, 0.1, 31)));
  ASSERT_TRUE(quarter.Valid());
  EXPECT_GT((quarter.ResultX.size() - 1) * (quarter.ResultZ.size() - 1), 160u * 120u);
  EXPECT_NEAR(LargestGap(quarter.ResultX, 0, 4), 0.025, 1e-9);
  EXPECT_NEAR(LargestGap(quarter.ResultZ, 0, 3), 0.025, 1e-9);
}

// Electrodes of a survey with its distinct x and z positions.
struct HoleSurvey {
  elecarray electrodes;
  arofdoubleM x, z;
};

// The electrodes at `points` with the survey's distinct x and z positions.
HoleSurvey SurveyOf(const std::vector<std::pair<double, double>>& points) {
  HoleSurvey s;
  std::vector<double> xs, zs;
  for (const auto& [x, z] : points) {
    ElectrodeRecord e;
    e.x = x;
    e.z = z;
    s.electrodes.push_back(e);
    xs.push_back(x);
    zs.push_back(z);
  }
  for (std::vector<double>* v : {&xs, &zs}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end(), [](double a, double b) { return std::fabs(a - b) < 1e-5; }),
             v->end());
  }
  s.x = Arr(xs);
  s.z = Arr(zs);
  return s;
}

// Two boreholes 12 m apart with electrodes every 1 m down to 20 m, leaning by
// `inclination` m per m of depth, and surface electrodes every 2 m between
// their heads.
HoleSurvey TwoInclinedHoles(double inclination) {
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i <= 6; ++i) points.push_back({2.0 * i, 0.0});
  for (const double head : {0.0, 12.0})
    for (int d = 1; d <= 20; ++d) points.push_back({head + inclination * d, double(d)});
  return SurveyOf(points);
}

double SmallestGap(const arofdoubleM& b) {
  double g = std::numeric_limits<double>::infinity();
  for (std::size_t i = 1; i < b.size(); ++i) g = std::min(g, b[i] - b[i - 1]);
  return g;
}

TEST(MeshConstructorPrepare, InclinedBoreholesGetTheGridOfVerticalOnes) {
  const HoleSurvey vertical = TwoInclinedHoles(0.0);
  const MeshLayout upright = DefaultMeshForSurvey(vertical.x, vertical.z, vertical.electrodes);
  ASSERT_TRUE(upright.Valid());
  // Vertical holes and a level line: the electrode positions change nothing.
  const MeshLayout axesOnly = DefaultMeshForSurvey(vertical.x, vertical.z);
  ExpectBoundaries(upright.ResultX, V(axesOnly.ResultX));
  ExpectBoundaries(upright.ResultZ, V(axesOnly.ResultZ));
  EXPECT_NEAR(TypicalElectrodeSpacing(vertical.electrodes), 1.0, 1e-12);

  // Every hole electrode of a leaning hole has an x of its own, 0.02 m to
  // 0.25 m from the next; the cells still follow the 1 m spacing along the
  // hole. Holes that lean a little get about the grid of vertical ones; the
  // last case spreads the electrodes 5 m wider, and the grid with them.
  for (const double inclination : {0.02, -0.02, 0.05, 0.25}) {
    SCOPED_TRACE(inclination);
    const HoleSurvey leaning = TwoInclinedHoles(inclination);
    ASSERT_GT(leaning.x.size(), 40u);
    const MeshLayout grid = DefaultMeshForSurvey(leaning.x, leaning.z, leaning.electrodes);
    ASSERT_TRUE(grid.Valid());
    if (std::fabs(inclination) <= 0.05) {
      EXPECT_NEAR(static_cast<double>(grid.ResultX.size()),
                  static_cast<double>(upright.ResultX.size()), 0.15 * upright.ResultX.size());
      EXPECT_NEAR(static_cast<double>(grid.ResultZ.size()),
                  static_cast<double>(upright.ResultZ.size()), 1.0);
    }
    EXPECT_GE(SmallestGap(grid.ResultX), 0.25);
    EXPECT_LE(LargestGap(grid.ResultX, grid.ResultX[0] + 2, grid.ResultX.back() - 2), 1.0);
    // The outermost electrodes lie inside the model, with room beside them.
    EXPECT_LT(grid.ResultX[0], leaning.x[0] - 1.0);
    EXPECT_GT(grid.ResultX.back(), leaning.x[leaning.x.size() - 1] + 1.0);
  }
}

TEST(MeshConstructorPrepare, RemoteElectrodesNeitherCoarsenNorDeepenTheGrid) {
  // A line of 24 electrodes every 2 m, and two boreholes 12 m apart with
  // electrodes every 1 m down to 20 m and surface electrodes between them.
  std::vector<std::pair<double, double>> line, holes;
  for (int i = 0; i < 24; ++i) line.push_back({2.0 * i, 0.0});
  for (int i = 0; i <= 6; ++i) holes.push_back({2.0 * i, 0.0});
  for (const double x : {0.0, 12.0})
    for (int d = 1; d <= 20; ++d) holes.push_back({x, double(d)});
  const auto with = [](std::vector<std::pair<double, double>> v, std::vector<std::pair<double, double>> extra) {
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> core, remote;
    double coreSize;
  };
  const Case cases[] = {
      {"pole-dipole line", line, {{-400, 0}}, 46.0},
      {"pole-pole line", line, {{-400, 0}, {446, 0}}, 46.0},
      {"remotes side by side", line, {{-400, 0}, {-395, 0}}, 46.0},
      {"cross-hole pole-pole", holes, {{-150, 0}, {160, 0}}, std::hypot(12.0, 20.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RemoteElectrodeCoreSize(SurveyOf(c.core).electrodes), 0.0);
    const HoleSurvey plain = SurveyOf(c.core), pole = SurveyOf(with(c.core, c.remote));
    EXPECT_NEAR(RemoteElectrodeCoreSize(pole.electrodes), c.coreSize, 1e-9);
    const MeshLayout without = DefaultMeshForSurvey(plain.x, plain.z, plain.electrodes);
    const MeshLayout grid = DefaultMeshForSurvey(pole.x, pole.z, pole.electrodes);
    ASSERT_TRUE(without.Valid());
    ASSERT_TRUE(grid.Valid());
    // Under and between the other electrodes the grid is the one they get
    // alone: same rows, same columns over their span.
    ExpectBoundaries(grid.ResultZ, V(without.ResultZ));
    const double x0 = plain.x[0], x1 = plain.x[plain.x.size() - 1];
    std::vector<double> inner, innerWithout;
    for (double b : grid.ResultX)
      if (b >= x0 - 1e-9 && b <= x1 + 1e-9) inner.push_back(b);
    for (double b : without.ResultX)
      if (b >= x0 - 1e-9 && b <= x1 + 1e-9) innerWithout.push_back(b);
    ExpectBoundaries(Arr(inner), innerWithout);
    // Each remote electrode is a boundary, reached by growing cells: a few
    // dozen columns at most, each at most 1.4 times (and, away from the
    // middle of the gap, at least as wide as) its neighbour nearer the line.
    for (const auto& [rx, rz] : c.remote)
      EXPECT_TRUE(std::any_of(grid.ResultX.begin(), grid.ResultX.end(),
                              [&](double b) { return std::fabs(b - rx) < 1e-9; }));
    EXPECT_LE(grid.ResultX.size(), without.ResultX.size() + 30 * c.remote.size() + 20);
    for (std::size_t i = 2; i < grid.ResultX.size(); ++i) {
      const double g0 = grid.ResultX[i - 1] - grid.ResultX[i - 2], g1 = grid.ResultX[i] - grid.ResultX[i - 1];
      EXPECT_LE(std::max(g0, g1), 1.45 * std::min(g0, g1)) << "at x = " << grid.ResultX[i - 1];
    }
  }
  // Two groups of equal size far apart are two parts of one survey.
  std::vector<std::pair<double, double>> split = line;
  for (int i = 0; i < 24; ++i) split.push_back({1000.0 + 2.0 * i, 0.0});
  EXPECT_EQ(RemoteElectrodeCoreSize(SurveyOf(split).electrodes), 0.0);
}

TEST(MeshConstructorPrepare, UserSettingsStillRuleTheLayout) {
  // With "Regular mesh" off the cell size is not used: intermediate nodes alone.
  MeshSettings s;
  PrepareForNewSurvey(s, A({0, 12}), A({0, 1, 2}));
  s.RegularX = false;
  s.IntermediateX = 2;
  ExpectBoundaries(LayoutAxis(s, MeshAxis::X, A({0, 12})), {0, 4, 8, 12});
}

TEST(MeshConstructorPrepare, ExistingModelSettingsReproduceItsLayout) {
  // A geometric layout read back gives the settings that rebuild it.
  MeshSettings built;
  built.NodeCountX = 3;
  built.StartStepX = 2;
  built.FactorX = 1.5;
  built.NodeCountZ = 6;
  built.StartStepZ = 0.5;
  built.FactorZ = 1.25;
  const MeshLayout original = BuildBoundaries(built, A({50}), A({0}));
  ASSERT_TRUE(original.Valid());

  MeshSettings s;
  s.NodeCountX = 3;
  s.NodeCountZ = 6;
  PrepareForExistingModel(s, A({50}), A({0}), original.ResultX, original.ResultZ);
  EXPECT_NEAR(s.StartStepX, 2, 1e-12);
  EXPECT_NEAR(s.FactorX, 1.5, 1e-12);
  EXPECT_NEAR(s.StartStepZ, 0.5, 1e-12);
  EXPECT_NEAR(s.FactorZ, 1.25, 1e-12);
  const MeshLayout again = BuildBoundaries(s, A({50}), A({0}));
  ExpectBoundaries(again.ResultX, V(original.ResultX));
  ExpectBoundaries(again.ResultZ, V(original.ResultZ));

  // Intermediate counts from the ratio of boundaries to positions.
  arofdoubleM eleven;
  for (int i = 0; i <= 10; ++i) eleven.push_back(i);
  MeshSettings three;
  three.IntermediateX = 3;
  three.RegularX = false;
  const arofdoubleM x = LayoutAxis(three, MeshAxis::X, eleven);  // 41 boundaries
  ASSERT_EQ(x.size(), 41u);
  arofdoubleM dense;
  for (int i = 0; i <= 1000; ++i) dense.push_back(i * 0.01);
  MeshSettings t;
  t.StartStepX = 7;
  t.FactorX = 2;
  PrepareForExistingModel(t, eleven, A({0, 10}), x, dense);
  EXPECT_EQ(t.IntermediateX, 3);   // round(41 / 11) - 1
  EXPECT_EQ(t.IntermediateZ, 20);  // round(1001 / 2) - 1, held to the field's range

  // A model whose boundaries miss the first electrode keeps step and factor.
  t.StartStepX = 7;
  t.FactorX = 2;
  PrepareForExistingModel(t, A({0.5, 3}), A({0}), A({0, 1, 2, 3}), A({0, 1}));
  EXPECT_EQ(t.StartStepX, 7);
  EXPECT_EQ(t.FactorX, 2);
}

}  // namespace
}  // namespace xbr
