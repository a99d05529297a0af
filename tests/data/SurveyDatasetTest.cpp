// Preparation of a survey from raw measurement rows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "data/SurveyDataset.h"

namespace xbr {
namespace {

constexpr double M = MissingValue;
constexpr double Pi = std::numbers::pi;

struct Row {
  double c1x, c1z, c2x, c2z, p1x, p1z, p2x, p2z;
  double res = M, roa = 100, weight = 1, eta = M, profile = 0;
};

SurveyDataset Make(const std::vector<Row>& rows, ReadOptions options = {}) {
  SurveyDataset ds;
  for (const Row& r : rows) {
    arofdoubleM a{r.c1x, r.c1z, r.c2x, r.c2z, r.p1x, r.p1z, r.p2x, r.p2z,
                  r.res, r.roa, r.weight, r.eta, r.profile};
    ds.DataRows.push_back(a);
  }
  ds.PrepareDataset(options, 1);
  return ds;
}

std::vector<double> Values(const arofdoubleM& a) { return {a.begin(), a.end()}; }

TEST(PrepareDataset, AbsentFirstElectrodeTakesTheSecondsPlace) {
  SurveyDataset ds = Make({{M, M, 2, 0, M, M, 5, 0}, {M, M, 2, 0, 7, 0, M, M}});
  ASSERT_EQ(ds.Sources.Length(), 1);
  const source& s = ds.Sources[0];
  EXPECT_EQ(s.c1x, 2);
  EXPECT_EQ(s.c2, -1);
  EXPECT_EQ(s.c2x, M);
  ASSERT_EQ(s.ReceiverCount(), 2);
  EXPECT_EQ(s.p1xz[0].re, 5);
  EXPECT_EQ(s.p2[0], -1);
  EXPECT_EQ(s.p1xz[1].re, 7);
}

TEST(PrepareDataset, GroupsByCurrentPairAndOrdersAlongBoreholes) {
  // Borehole at x = 0 (currents), receivers in borehole x = 10 listed out of
  // depth order; the same current pair appears again at the end of the file.
  SurveyDataset ds = Make({
      {0, 3, 0, 4, 10, 5, 10, 6},  // source A (deeper)
      {0, 1, 0, 2, 10, 3, 10, 4},  // source B (shallower, same borehole)
      {0, 1, 0, 2, 10, 1, 10, 2},  // B again
      {0, 3, 0, 4, 10, 1, 10, 2},  // A again, far apart in the file
  });
  ASSERT_EQ(ds.Sources.Length(), 2);
  // Same x, greater depth first -> exchanged.
  EXPECT_EQ(ds.Sources[0].c1z, 1);
  EXPECT_EQ(ds.Sources[1].c1z, 3);
  for (const source& s : ds.Sources) {
    ASSERT_EQ(s.ReceiverCount(), 2);
    EXPECT_LT(s.p1xz[0].im, s.p1xz[1].im);
  }
}

TEST(PrepareDataset, SourcesDifferingInBothCoordinatesKeepFileOrder) {
  SurveyDataset ds = Make({{20, 5, M, M, 0, 0, M, M}, {10, 2, M, M, 0, 0, M, M}});
  ASSERT_EQ(ds.Sources.Length(), 2);
  EXPECT_EQ(ds.Sources[0].c1x, 20);
  EXPECT_EQ(ds.Sources[1].c1x, 10);
}

TEST(PrepareDataset, PointsCloserThanTheToleranceInBothCoordinatesDoNotStopTheSort) {
  // Each point lies within 1e-5 of the other in x and in z; by the plain
  // tolerance rule each one would pass the other, for ever.
  const double d = 6e-6;
  // Receivers of one source...
  SurveyDataset receivers = Make({{0, 1, M, M, d, 0, M, M}, {0, 1, M, M, 0, d, M, M}});
  ASSERT_EQ(receivers.Sources.Length(), 1);
  EXPECT_EQ(receivers.Sources[0].ReceiverCount(), 2);
  // ...and sources (C2 differs, so they stay apart); both keep file order.
  SurveyDataset sources = Make({{d, 0, 50, 0, 5, 5, M, M}, {0, d, 60, 0, 5, 5, M, M}});
  ASSERT_EQ(sources.Sources.Length(), 2);
  EXPECT_EQ(sources.Sources[0].c2x, 50);
  // Positions are still ordered along the line and the hole; x lines 2e-6
  // apart count as one hole.
  const double e = 2e-6;
  SurveyDataset line = Make({{0, 0, M, M, 3, 1, M, M}, {0, 0, M, M, 1, 1, M, M},
                             {0, 0, M, M, 3 + e, 0, M, M}});
  std::vector<double> px, pz;
  for (const ComplexM& p : line.Sources[0].p1xz) {
    px.push_back(p.re);
    pz.push_back(p.im);
  }
  EXPECT_EQ(px, (std::vector<double>{1, 3 + e, 3}));
  EXPECT_EQ(pz, (std::vector<double>{1, 0, 1}));
}

TEST(PrepareDataset, PositionsWithinTheToleranceAreOneElectrodeAndOneSource) {
  // Around x = 2e-5 and z = 4e-5 (where the lookup's cells of twice the
  // tolerance meet) and far from them: a position within 1e-5 of one already
  // listed is that electrode, and a current pair within 1e-5 of a listed pair
  // is that source; the first listed position stands for them.
  const double d = 4e-6;
  for (const double x0 : {2e-5, 4e-5, 1234.5}) {
    SCOPED_TRACE(x0);
    SurveyDataset ds = Make({{x0 - d, 1, x0 - d, 2, 10, 1, M, M},
                             {x0 + d, 1 + d, x0 + d, 2 - d, 10, 2, M, M},
                             // 1.6e-5 from the first: an electrode of its own
                             // (though within 1e-5 of the second, which is the first).
                             {x0 + 3 * d, 1, x0 - d, 2, 10, 3, M, M}});
    ASSERT_EQ(ds.Sources.Length(), 2);
    EXPECT_EQ(ds.Sources[0].c1x, x0 - d);
    EXPECT_EQ(ds.Sources[0].ReceiverCount(), 2);
    EXPECT_EQ(ds.Sources[1].c1x, x0 + 3 * d);
    EXPECT_EQ(ds.Electrodes.Length(), 6);
    EXPECT_NE(ds.Sources[1].c1, ds.Sources[0].c1);
    EXPECT_EQ(ds.Sources[1].c2, ds.Sources[0].c2);
  }
}

TEST(PrepareDataset, NodeListsAndExtendedNodes) {
  const std::vector<Row> rows = {{0, 2, M, M, 1, 5, M, M}, {3, 0, M, M, 1, 5, M, M}};
  SurveyDataset plain = Make(rows);
  EXPECT_EQ(Values(plain.SurveyXNodes), (std::vector<double>{0, 1, 3}));
  EXPECT_EQ(Values(plain.SurveyZNodes), (std::vector<double>{0, 2, 5}));

  ReadOptions ext;
  ext.extendedNodes = true;
  SurveyDataset extended = Make(rows, ext);
  EXPECT_EQ(Values(extended.SurveyXNodes), (std::vector<double>{-1, 0, 1, 3, 5}));
  EXPECT_EQ(Values(extended.SurveyZNodes), (std::vector<double>{0, 2, 5, 8}));
}

TEST(PrepareDataset, DepthNodesAlwaysHoldTheSurface) {
  SurveyDataset ds = Make({{0, 2, M, M, 5, 3, M, M}, {0, 2, M, M, 5, 4, M, M}});
  EXPECT_EQ(ds.SurveyZNodes[0], 0.0);
  EXPECT_EQ(ds.SurveyZNodes.Length(), 4);
}

TEST(PrepareDataset, GeometricFactorsOfSimpleArrangements) {
  struct Case {
    const char* name;
    Row row;
    double k;
  };
  const double a = 5;
  const Case cases[] = {
      {"surface pole-pole", {0, 0, M, M, a, 0, M, M}, 2 * Pi * a},
      {"surface Wenner", {0, 0, 3 * a, 0, a, 0, 2 * a, 0}, 2 * Pi * a},
      {"current on potential", {0, 0, M, M, 0, 0, M, M}, 1.0},
  };
  for (const Case& c : cases) {
    SurveyDataset ds = Make({c.row, c.row});
    EXPECT_NEAR(ds.Sources[0].k[0], c.k, 1e-9 * c.k) << c.name;
    EXPECT_NEAR(ds.Sources[0].logK[0], std::log(c.k), 1e-12) << c.name;
  }
}

TEST(PrepareDataset, ReversedDipoleIsSwappedToPositiveFactor) {
  // C1 C2 P1 P2 = 0 1 2 3 has a negative factor: the potential electrodes
  // are exchanged and the factor recomputed in step with them.
  Row r{0, 0, 1, 0, 2, 0, 3, 0};
  SurveyDataset ds = Make({r, r});
  const source& s = ds.Sources[0];
  EXPECT_EQ(s.p1xz[0].re, 3);
  EXPECT_EQ(s.p2xz[0].re, 2);
  EXPECT_NEAR(s.k[0], 6 * Pi, 1e-9);
  EXPECT_EQ(ds.Electrodes[s.p1[0]].x, 3);
  // With signed resistances the order and the sign stay.
  SurveyDataset signedDs;
  signedDs.SresHeader = true;
  signedDs.DataRows.push_back(arofdoubleM{0, 0, 1, 0, 2, 0, 3, 0, 1.0, M, 1, M, 0});
  signedDs.DataRows.push_back(arofdoubleM{0, 0, 1, 0, 2, 0, 3, 0, -1.0, M, 1, M, 0});
  signedDs.PrepareDataset({}, 1);
  EXPECT_NEAR(signedDs.Sources[0].k[0], -6 * Pi, 1e-9);
  EXPECT_EQ(signedDs.Sources[0].p1xz[0].re, 2);
}

TEST(PrepareDataset, CompletesResistanceAndApparentResistivity) {
  Row fromRes{0, 0, M, M, 2, 0, M, M};
  fromRes.roa = M;
  fromRes.res = 10;
  Row fromRoa{0, 0, M, M, 4, 0, M, M};
  fromRoa.weight = M;
  SurveyDataset ds = Make({fromRes, fromRoa});
  const source& s = ds.Sources[0];
  EXPECT_NEAR(s.roa[0], 10 * 2 * Pi * 2, 1e-9);
  EXPECT_NEAR(s.res[1], 100 / (2 * Pi * 4), 1e-12);
  EXPECT_EQ(s.weight[1], 1.0);
}

TEST(PrepareDataset, CoincidentMeasurementIsHiddenBehindTheFirst) {
  // Two sources, pole-pole, mirrored so that both measurements sit at x = 5,
  // depth 0; receiver indices differ (0 and 1).
  SurveyDataset ds = Make({{0, 0, M, M, 10, 0, M, M},
                           {4, 0, M, M, 6, 0, M, M},
                           {4, 0, M, M, 7, 0, M, M}});
  // Source order: x = 0 then x = 4 (same depth).
  ASSERT_EQ(ds.Sources.Length(), 2);
  const source& a = ds.Sources[0];
  const source& b = ds.Sources[1];
  EXPECT_EQ(a.posX[0], 5);
  EXPECT_EQ(b.posX[0], 5);
  EXPECT_TRUE(a.visible[0]);
  // b's receiver 0 has the same receiver index as a's: stays shown.
  EXPECT_TRUE(b.visible[0]);
  EXPECT_EQ(a.coincident[0].Length(), 0);

  // Receiver index 1 of a source at the same position as receiver 0 of another.
  SurveyDataset ds3 = Make({{0, 0, M, M, 10, 0, M, M},
                            {4, 0, M, M, 2, 0, M, M},
                            {4, 0, M, M, 6, 0, M, M}});
  const source& first = ds3.Sources[0];
  const source& second = ds3.Sources[1];
  ASSERT_EQ(second.posX[1], 5);
  EXPECT_TRUE(first.visible[0]);
  EXPECT_FALSE(second.visible[1]);
  ASSERT_EQ(first.coincident[0].Length(), 1);
  EXPECT_EQ(first.coincident[0][0], (IntPoint{1, 1}));
}

TEST(PrepareDataset, ProfilesRoundHalfToEvenAndListTexts) {
  Row a{0, 0, M, M, 1, 0, M, M};
  a.profile = 2.5;
  Row b{0, 0, M, M, 2, 0, M, M};
  b.profile = 3.5;
  Row c{0, 0, M, M, 3, 0, M, M};
  c.profile = -999;
  SurveyDataset ds = Make({a, b, c});
  ASSERT_EQ(ds.ProfileNumbers.Length(), 3);
  EXPECT_EQ(ds.ProfileNumbers[0], -999);
  EXPECT_EQ(ds.ProfileNumbers[1], 2);
  EXPECT_EQ(ds.ProfileNumbers[2], 4);
  EXPECT_EQ(ds.ProfileListTexts(), (std::vector<std::string>{"-999.0", "2.0", "4.0"}));
  EXPECT_EQ(ds.Sources[0].profileIndex[0], 1);
  EXPECT_EQ(ds.Sources[0].profileIndex[1], 2);
  EXPECT_EQ(ds.Sources[0].profileIndex[2], 0);
}

TEST(PrepareDataset, StartValuesAndColourRanges) {
  struct Case {
    std::vector<double> roa;
    double start;
  };
  const Case cases[] = {
      {{130, 500}, 100},        // two values: the first, one significant digit
      {{90, 110, 100, 5000}, 100},
      {{0.0456, 0.0456, 0.0456}, 0.05},
  };
  for (const Case& c : cases) {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < c.roa.size(); ++i) {
      Row r{0, 0, M, M, double(i + 1), 0, M, M};
      r.roa = c.roa[i];
      rows.push_back(r);
    }
    SurveyDataset ds = Make(rows);
    EXPECT_NEAR(ds.StartValue[0], c.start, 1e-12 * c.start);
    EXPECT_NEAR(ds.ColourRange[0].re, c.start / 10, 1e-12 * c.start);
    EXPECT_NEAR(ds.ColourRange[0].im, c.start * 10, 1e-9 * c.start);
  }

  SurveyDataset modelling;
  modelling.HasObserved = false;
  modelling.DataRows.push_back(arofdoubleM{0, 0, M, M, 1, 0, M, M, M, 100, 1, M, 0});
  modelling.PrepareDataset({}, 1);
  EXPECT_EQ(modelling.StartValue[0], 10);
  EXPECT_EQ(modelling.StartValue[1], 0);
  EXPECT_EQ(modelling.Sources[0].res[0], M);
}

TEST(PrepareDataset, PolarizabilityStartValueAndModeExchange) {
  std::vector<Row> rows;
  for (double eta : {8.0, 9.0, 10.0}) {
    Row r{0, 0, M, M, eta, 0, M, M};
    r.eta = eta;
    r.res = 2;
    r.roa = 50;
    rows.push_back(r);
  }
  SurveyDataset ds;
  ds.HasEta = true;
  for (const Row& r : rows)
    ds.DataRows.push_back(arofdoubleM{r.c1x, r.c1z, r.c2x, r.c2z, r.p1x, r.p1z, r.p2x, r.p2z,
                                      r.res, r.roa, r.weight, r.eta, r.profile});
  ds.PrepareDataset({}, 1);
  EXPECT_NEAR(ds.StartValue[1], 5, 1e-12);  // robust centre 9, halved, one digit
  EXPECT_NEAR(ds.Sources[0].resEta[0], 2 / (1 - 0.08), 1e-12);
  ds.SetParameterMode(1);
  EXPECT_EQ(ds.Sources[0].roa[0], 8.0);
  EXPECT_EQ(ds.Sources[0].etaa[0], 50.0);
  ds.SetParameterMode(0);
  EXPECT_EQ(ds.Sources[0].roa[0], 50.0);
}

TEST(PrepareDataset, TopographyShiftsReferenceDepths) {
  SurveyDataset ds;
  ds.Topography = arofcomplexM{{10, 2}, {0, 4}};  // unsorted on purpose
  ds.DataRows.push_back(arofdoubleM{0, 0, M, M, 10, 3, M, M, M, 100, 1, M, 0});
  ds.DataRows.push_back(arofdoubleM{0, 0, M, M, 10, 4, M, M, M, 100, 1, M, 0});
  ds.PrepareDataset({}, 1);
  EXPECT_EQ(ds.Topography[0].re, 0);
  EXPECT_EQ(ds.TopMax, 4);
  const int e = FindElectrode(ds.Electrodes, 10, 3);
  ASSERT_GE(e, 0);
  EXPECT_EQ(ds.Electrodes[e].zTopo, 5);
  EXPECT_EQ(ds.Electrodes[e].zRef, 3 + (4 - 2));
  // Image 3 m above the surface at elevation 2: elevation 5, zRef 4 - 5.
  EXPECT_EQ(ds.Electrodes[e].zImage, -1);
  EXPECT_FALSE(ds.Electrodes[e].surface);
}

// The factor does not depend on the elevation of a flat surface, matches the
// half-space formula with images across the surface, and uses true distances
// under a slope.
TEST(PrepareDataset, GeometricFactorsWithTopography) {
  const auto g = [](double cx, double cz, double px, double pz) {
    return 1 / std::hypot(cx - px, cz - pz) + 1 / std::hypot(cx - px, cz + pz);
  };
  struct Case {
    Row row;
    double k;  // half-space factor with depths below a flat surface
  };
  const Case cases[] = {
      // Buried pole-pole, both electrodes below the surface.
      {{0, 5, M, M, 10, 3, M, M}, 4 * Pi / g(0, 5, 10, 3)},
      // Cross-hole bipole-bipole.
      {{0, 4, 0, 6, 12, 5, 12, 8},
       4 * Pi / (g(0, 4, 12, 5) - g(0, 6, 12, 5) - g(0, 4, 12, 8) + g(0, 6, 12, 8))},
      // Surface current electrode, potential dipole in a borehole.
      {{3, 0, M, M, 12, 2, 12, 6}, 4 * Pi / (g(3, 0, 12, 2) - g(3, 0, 12, 6))},
      // Buried current electrodes, surface potential electrodes.
      {{2, 7, M, M, 9, 0, 15, 0}, 4 * Pi / (g(2, 7, 9, 0) - g(2, 7, 15, 0))},
  };
  for (const double elevation : {0.0, 250.0, -40.0}) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Row& r = cases[i].row;
      SurveyDataset ds;
      ds.Topography = arofcomplexM{{-100, elevation}, {100, elevation}};
      ds.DataRows.push_back(arofdoubleM{r.c1x, r.c1z, r.c2x, r.c2z, r.p1x, r.p1z, r.p2x, r.p2z,
                                        r.res, r.roa, r.weight, r.eta, r.profile});
      ds.PrepareDataset({}, 1);
      ASSERT_EQ(ds.MeasurementCount(), 1);
      EXPECT_NEAR(ds.Sources[0].k[0], cases[i].k, 1e-12 * std::fabs(cases[i].k))
          << "case " << i << " at elevation " << elevation;
    }
  }

  // Surface pole-pole on a uniform slope: 2 pi times the distance along the
  // ground, not along the horizontal.
  SurveyDataset slope;
  slope.Topography = arofcomplexM{{0, 30}, {40, 10}};
  slope.DataRows.push_back(arofdoubleM{5, 0, M, M, 25, 0, M, M, M, 100, 1, M, 0});
  slope.PrepareDataset({}, 1);
  EXPECT_NEAR(slope.Sources[0].k[0], 2 * Pi * std::hypot(20.0, 10.0), 1e-9);

  // The spacings are true distances too: from the surface at x = 5
  // (elevation 27.5) to 5 m below the ground at x = 25 (elevation 12.5).
  SurveyDataset buried;
  buried.Topography = arofcomplexM{{0, 30}, {40, 10}};
  buried.DataRows.push_back(arofdoubleM{5, 0, M, M, 25, 5, M, M, M, 100, 1, M, 0});
  buried.PrepareDataset({}, 1);
  ASSERT_EQ(buried.Spacings.Length(), 1);
  EXPECT_NEAR(buried.Spacings[0], 25.0, 1e-9);
}

// The robust centre by its definition, one scan per removed element.
double RobustCentreByDefinition(const arofdoubleM& values) {
  std::vector<double> selected;
  for (double v : values)
    if (v != MissingValue) selected.push_back(v);
  if (selected.empty()) return MissingValue;
  while (true) {
    double sum = 0.0;
    for (double v : selected) sum += v;
    const double mean = sum / static_cast<double>(selected.size());
    if (selected.size() == 1) return mean;
    std::size_t worst = 0;
    double worstDev = -1.0;
    for (std::size_t i = 0; i < selected.size(); ++i)
      if (std::fabs(selected[i] - mean) > worstDev) {
        worstDev = std::fabs(selected[i] - mean);
        worst = i;
      }
    selected.erase(selected.begin() + static_cast<std::ptrdiff_t>(worst));
  }
}

TEST(StartValueCentre, AgreesWithTheDefinition) {
  std::mt19937 rng(19);
  std::normal_distribution<double> logs(4.0, 1.5);
  std::uniform_int_distribution<int> ties(0, 5);
  for (int trial = 0; trial < 80; ++trial) {
    arofdoubleM v;
    const int n = 1 + trial * 7;
    for (int i = 0; i < n; ++i) v.push_back(trial % 2 ? ties(rng) : logs(rng));
    if (trial % 5 == 0) v.push_back(M);
    EXPECT_EQ(RobustCentre(v), RobustCentreByDefinition(v)) << "trial " << trial;
  }
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<arofdoubleM> special = {
      {1, 2, 100}, {2, 1, 100}, {4, M, 6}, {M}, {}, {1, inf, 3}, {-inf, 5, 6, M},
      {1, inf, -inf, 7}, {2, 3, 9, 4}, {inf, 1, 2}, {1, nan, 100, 2}, {nan, -inf, 3, inf, 4, 5},
      {-inf, inf, 8, 9, 1}};
  for (const arofdoubleM& v : special)
    EXPECT_EQ(RobustCentre(v), RobustCentreByDefinition(v)) << v.size();
  EXPECT_TRUE(std::isnan(RobustCentre(arofdoubleM{1, 2, nan})));
  EXPECT_EQ(RobustCentre(arofdoubleM{nan, 1, 2}), RobustCentreByDefinition(arofdoubleM{nan, 1, 2}));
}

TEST(PrepareDataset, NonFiniteCalculatedValuesNameTheirMeasurement) {
  SurveyDataset ds = Make({{0, 0, M, M, 1, 0, M, M}, {0, 0, M, M, 2, 0, M, M},
                           {5, 1, M, M, 3, 0, 2, 0}});
  for (source& s : ds.Sources)
    for (int r = 0; r < s.ReceiverCount(); ++r) s.resCalc[r] = s.roaCalc[r] = 1.0;
  EXPECT_EQ(ds.FirstNonFiniteCalculated(), "");
  ds.Sources[1].roaCalc[0] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(ds.FirstNonFiniteCalculated(), "measurement 3 (C1 5 1, C2 * *, P1 3 0, P2 2 0)");
  ds.Sources[0].resCalc[1] = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(ds.FirstNonFiniteCalculated(), "measurement 2 (C1 0 0, C2 * *, P1 2 0, P2 * *)");
}

TEST(Lookup, ToleranceRules) {
  arofdoubleM list{1.0, 2.0, 2.000005, 3.0};
  EXPECT_EQ(FindReal(list, 2.000004), 1);
  EXPECT_EQ(FindReal(list, 2.5), -1);
  EXPECT_EQ(FindReal(list, M), -1);
  arofdoubleM u;
  for (double v : {1.0, 1.000001, M, 0.5}) AppendUniqueReal(u, v);
  EXPECT_EQ(Values(u), (std::vector<double>{1.0, 0.5}));
  arofcomplexM pairs;
  AppendUniquePair(pairs, {M, 0});
  AppendUniquePair(pairs, {1, 2});
  AppendUniquePair(pairs, {1.000001, 2.000001});
  AppendUniquePair(pairs, {1, 3});
  EXPECT_EQ(pairs.Length(), 2);
}

}  // namespace
}  // namespace xbr
