#include "data/CrossholeWeights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace xbr {
namespace {

constexpr ComplexM kAbsent{MissingValue, MissingValue};

// One source with its receivers; each receiver is (P1, P2, k, weight).
struct Receiver {
  ComplexM p1, p2;
  double k = 1.0;
  double weight = 1.0;
};

source MakeSource(ComplexM c1, ComplexM c2, const std::vector<Receiver>& receivers) {
  source s;
  s.c1x = c1.re;
  s.c1z = c1.im;
  s.c2x = c2.re;
  s.c2z = c2.im;
  for (const Receiver& r : receivers) {
    s.p1xz.push_back(r.p1);
    s.p2xz.push_back(r.p2);
    s.k.push_back(r.k);
    s.weight.push_back(r.weight);
    s.res.push_back(1.0);
  }
  return s;
}

// Whole-space pole-pole sensitivity integrated along strike by quadrature:
// (1 / 4 pi^2) * integral over y of (N - A).(N - B) / (|N - A|^3 |N - B|^3).
// Independent of the elliptic-integral closed form the program uses.
double StrikeIntegral(ComplexM a, ComplexM b, ComplexM n) {
  const double h = (n.re - a.re) * (n.re - a.re) + (n.im - a.im) * (n.im - a.im);
  const double g = (n.re - b.re) * (n.re - b.re) + (n.im - b.im) * (n.im - b.im);
  const double dot = (n.re - a.re) * (n.re - b.re) + (n.im - a.im) * (n.im - b.im);
  const int steps = 2000;  // y = tan(u); the midpoint rule converges fast in u
  double sum = 0.0;
  for (int i = 0; i < steps; ++i) {
    const double u = -std::numbers::pi / 2 + (i + 0.5) * std::numbers::pi / steps;
    const double y = std::tan(u);
    const double y2 = y * y;
    sum += (dot + y2) / (std::pow(h + y2, 1.5) * std::pow(g + y2, 1.5)) * (1 + y2);
  }
  return sum * (std::numbers::pi / steps) / (4 * std::numbers::pi * std::numbers::pi);
}

TEST(CrossholeEllipticIntegrals, MatchesReferenceValues) {
  struct Case {
    double t, k, e;
  };
  const Case cases[] = {
      {0.0, std::numbers::pi / 2, std::numbers::pi / 2},
      {0.1, 1.5747455615173560, 1.5668619420216683},
      {0.5, 1.6857503548125960, 1.4674622093394272},
      {std::sqrt(0.5), 1.8540746773013719, 1.3506438810476755},
      {0.999999, 7.9474797735479670, 1.0000074474777244},  // t as the nearest double
  };
  for (const Case& c : cases) {
    const EllipticKE ke = EllipticIntegrals(c.t);
    EXPECT_NEAR(ke.K, c.k, 1e-13 * c.k) << "t = " << c.t;
    EXPECT_NEAR(ke.E, c.e, 1e-13 * c.e) << "t = " << c.t;
  }
  const EllipticKE singular = EllipticIntegrals(1.0);
  EXPECT_EQ(singular.K, 1e40);
  EXPECT_EQ(singular.E, 1.0);
}

TEST(CrossholePolePoleSensitivity, MatchesStrikeIntegral) {
  struct Case {
    ComplexM a, b, n;
  };
  // Both branches (node nearer A, node nearer B), a negative value, a node
  // close to an electrode and points on the surface.
  const Case cases[] = {
      {{3, 4}, {5, 0}, {1, 2}},    {{0, 1}, {10, 3}, {4, 2}},   {{1, 1}, {6, 6}, {2, 7}},
      {{0, 0.5}, {0.3, 20}, {0.2, 0.6}}, {{-4, 12}, {7, 3}, {9.5, 0.5}},
      {{2, 0}, {12, 0}, {5, 3}},
  };
  for (const Case& c : cases) {
    const double expected = StrikeIntegral(c.a, c.b, c.n);
    EXPECT_NEAR(PolePoleSensitivity(c.a, c.b, c.n), expected, 1e-9 * std::fabs(expected))
        << c.a.re << "," << c.a.im << " " << c.b.re << "," << c.b.im;
  }
  // A node equally far from both points takes the nudged branch and stays close.
  const ComplexM a{2, 5}, b{2, 1}, n{7, 3};
  const double expected = StrikeIntegral(a, b, n);
  EXPECT_NEAR(PolePoleSensitivity(a, b, n), expected, 1e-4 * std::fabs(expected));
}

TEST(CrossholePolePoleSensitivity, FartherPointGoesFirst) {
  // The kernel is symmetric in A and B in exact arithmetic, so the order only
  // shows in the last bits. A and B both lie 5 from the origin; at this node
  // the two orders round differently.
  const ComplexM a{3, 4}, b{5, 0}, n{-4, 1};
  const double ab = PolePoleSensitivity(a, b, n);
  const double ba = PolePoleSensitivity(b, a, n);
  ASSERT_NE(ab, ba);
  EXPECT_NEAR(ab, ba, 1e-14 * std::fabs(ab));

  // Shifting everything by whole numbers keeps all differences exact, so a
  // shifted configuration gives the same bits exactly when it uses the same
  // order. Shifted down, A is farther from the origin: a tie kept A first.
  const ComplexM down{0, 10};
  auto shift = [](ComplexM p, ComplexM d) { return ComplexM{p.re + d.re, p.im + d.im}; };
  EXPECT_EQ(PolePoleSensitivity(shift(a, down), shift(b, down), shift(n, down)), ab);
  // Shifted right, B is farther: it is moved first however the call is made.
  const ComplexM right{10, 0};
  EXPECT_EQ(PolePoleSensitivity(shift(a, right), shift(b, right), shift(n, right)), ba);
  EXPECT_EQ(PolePoleSensitivity(shift(b, right), shift(a, right), shift(n, right)), ba);
}

TEST(CrossholeArraySensitivity, ElectrodeRolesAndAbsentElectrodes) {
  const ComplexM c1{0, 3}, c2{0, 5}, p1{6, 2}, p2{6, 7}, n{3, 4};
  const double full = ArraySensitivity(p1, p2, c1, c2, n);
  ASSERT_NE(full, 0.0);
  // Exchanging the potential or the current electrodes flips the sign.
  EXPECT_DOUBLE_EQ(ArraySensitivity(p2, p1, c1, c2, n), -full);
  EXPECT_DOUBLE_EQ(ArraySensitivity(p1, p2, c2, c1, n), -full);
  EXPECT_DOUBLE_EQ(ArraySensitivity(p2, p1, c2, c1, n), full);
  // Pole-pole: the kernel averaged over the current point and its mirror image.
  const double pole = 0.5 * (PolePoleSensitivity(p1, c1, n) + PolePoleSensitivity(p1, {0, -3}, n));
  EXPECT_DOUBLE_EQ(ArraySensitivity(p1, kAbsent, c1, kAbsent, n), pole);
  // A surface current point is its own mirror image.
  EXPECT_DOUBLE_EQ(ArraySensitivity(p1, kAbsent, {1, 0}, kAbsent, n),
                   PolePoleSensitivity(p1, {1, 0}, n));
  EXPECT_EQ(ArraySensitivity(kAbsent, kAbsent, c1, c2, n), 0.0);
}

TEST(CrossholeWeights, ImageNodesFollowSubdivisionTable) {
  struct Case {
    std::vector<double> nodes;
    std::vector<double> expected;
  };
  std::vector<double> tenths;
  for (int j = 1; j <= 10; ++j) tenths.push_back(10.0 * j / 11);
  const Case cases[] = {
      {{0, 10}, tenths},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5}},
      {{0, 6, 12}, {1, 2, 3, 4, 5, 7, 8, 9, 10, 11}},
      {{0, 4, 8, 12}, {1, 2, 3, 5, 6, 7, 9, 10, 11}},
      {{0, 3, 6, 9, 12, 15, 18, 21}, {1, 2, 4, 5, 7, 8, 10, 11, 13, 14, 16, 17, 19, 20}},
      {{5}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    arofdoubleM xs;
    for (double v : c.nodes) xs.push_back(v);
    const arofdoubleM zs{0.0, 2.0};  // one interval: ten depths
    const pseudocrosshole w = BuildCrossholeWeights(xs, zs, Asource(), 1);
    ASSERT_EQ(w.NodeX.Length(), static_cast<int>(c.expected.size())) << c.nodes.size();
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_NEAR(w.NodeX[i], c.expected[i], 1e-12) << c.nodes.size() << " nodes, " << i;
    EXPECT_EQ(w.NodeZ.Length(), 10);
    EXPECT_EQ(w.NodeWeightSums.Length(), w.NodeX.Length());
  }
}

// Positions crowded closer than 1/200 of the span (leaning holes) are passed
// over; lists of up to 200 even intervals keep every node.
TEST(CrossholeWeights, CrowdedSurveyNodesDoNotMultiplyImageNodes) {
  const arofdoubleM zs{0.0, 2.0};
  arofdoubleM even;
  for (int i = 0; i <= 200; ++i) even.push_back(0.5 * i);
  EXPECT_EQ(BuildCrossholeWeights(even, zs, Asource(), 1).NodeX.Length(), 200);

  // Ten holes of 0 .. 100 m each leaning over 1 m in steps of 2 cm.
  arofdoubleM crowded;
  for (int h = 0; h <= 10; ++h)
    for (int d = 0; d < 50; ++d) crowded.push_back(10.0 * h + 0.02 * d);
  const pseudocrosshole w = BuildCrossholeWeights(crowded, zs, Asource(), 1);
  // Span 100.98 m: a node is kept 0.5049 m past the last kept one, which keeps
  // 10h and 10h + 0.52 of every hole; the last node (100.98) takes the place of
  // 100.52. 22 nodes, 21 intervals, one image node in the middle of each.
  ASSERT_EQ(w.NodeX.Length(), 21);
  EXPECT_NEAR(w.NodeX[0], 0.26, 1e-12);
  EXPECT_NEAR(w.NodeX[1], 5.26, 1e-12);
  EXPECT_NEAR(w.NodeX[20], 100.49, 1e-12);
}

TEST(CrossholeWeights, ElectrodesAtOneXGiveEmptyImage) {
  Asource sources;
  sources.push_back(MakeSource({4, 1}, {4, 2}, {{{4, 5}, {4, 6}, 30.0, 1.0}}));
  const arofdoubleM xs{4.0};
  const arofdoubleM zs{0.0, 1.0, 2.0, 5.0, 6.0};
  const pseudocrosshole w = BuildCrossholeWeights(xs, zs, sources, 2);
  EXPECT_EQ(w.NodeX.Length(), 0);
  EXPECT_EQ(w.NodeZ.Length(), 8);
  EXPECT_EQ(w.NodeWeightSums.Length(), 0);
}

// Small irregular surveys with electrodes at random positions (they need not
// lie on the node lists here): every arrangement (bipole-bipole, pole-bipole,
// bipole-pole, pole-pole), repeated electrode pairs, a current electrode that
// coincides with a potential one, geometric factors of both signs and one
// weight of 0. The node lists are uneven but their image nodes, steps and areas
// are exact in binary, so the direct evaluation can be compared bit for bit.
struct RandomSurvey {
  const char* name = "";
  arofdoubleM xs, zs;
  Asource sources;
  int measurements = 0;
  int zeroWeightMeasurement = -1;
};

RandomSurvey MakeRandomSurvey(const char* name, const std::vector<ComplexM>& electrodes,
                              const std::vector<double>& xs, const std::vector<double>& zs,
                              unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto pick = [&] { return electrodes[rng() % electrodes.size()]; };
  RandomSurvey s;
  s.name = name;
  for (int src = 0; src < 7; ++src) {
    const ComplexM c1 = pick();
    const ComplexM c2 = src % 3 == 2 ? kAbsent : pick();
    std::vector<Receiver> receivers;
    for (int r = 0; r < 6; ++r) {
      Receiver rec;
      rec.p1 = r == 0 && src == 1 ? c1 : pick();  // C1 and P1 at the same place
      rec.p2 = r % 4 == 3 ? kAbsent : pick();
      rec.k = (unit(rng) < 0.3 ? -1.0 : 1.0) * (5.0 + 200.0 * unit(rng));
      rec.weight = 0.5 + unit(rng);
      receivers.push_back(rec);
    }
    if (src == 2) {
      receivers.push_back(receivers[1]);  // a repeated measurement
      receivers.back().weight = 0.0;
      s.zeroWeightMeasurement = s.measurements + static_cast<int>(receivers.size()) - 1;
    }
    s.measurements += static_cast<int>(receivers.size());
    s.sources.push_back(MakeSource(c1, c2, receivers));
  }
  for (double v : xs) s.xs.push_back(v);
  for (double v : zs) s.zs.push_back(v);
  return s;
}

// Two holes and a few surface electrodes: few distinct x, many depths.
RandomSurvey CrossholeSurvey() {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<ComplexM> electrodes;
  for (double hx : {1.25, 13.7})
    for (int e = 0; e < 6; ++e) electrodes.push_back({hx, 0.8 + 1.6 * e + 0.5 * unit(rng)});
  for (int e = 0; e < 4; ++e) electrodes.push_back({2.0 + 3.1 * e + unit(rng), 0.0});
  return MakeRandomSurvey("cross-hole", electrodes,
                          {-1, 0, 0.5, 2, 3, 5, 6.5, 8, 10, 12, 13, 14, 15},
                          {0, 0.5, 1, 2, 3.5, 5, 6, 8, 9.5, 11}, 7);
}

// A surface line with one short hole: many distinct x, few depths.
RandomSurvey SurfaceLineSurvey() {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<ComplexM> electrodes;
  for (int e = 0; e < 12; ++e) electrodes.push_back({0.6 * e + 0.3 * unit(rng), 0.0});
  electrodes.push_back({3.1, 1.5});
  electrodes.push_back({3.1, 2.75});
  return MakeRandomSurvey("surface line", electrodes, {-1, 0, 1, 2, 3, 4, 5, 6, 7.5},
                          {0, 1, 2, 4}, 11);
}

// Half the distance to each neighbour node (or none beyond the ends), per axis.
double HalfSpan(const arofdoubleM& nodes, int i) {
  const double left = i > 0 ? nodes[i] - nodes[i - 1] : 0.0;
  const double right = i + 1 < nodes.Length() ? nodes[i + 1] - nodes[i] : 0.0;
  return (left + right) / 2;
}

TEST(CrossholeWeights, MatchesDirectEvaluationOfEveryMeasurement) {
  for (const RandomSurvey& survey : {CrossholeSurvey(), SurfaceLineSurvey()}) {
    SCOPED_TRACE(survey.name);
    const pseudocrosshole w = BuildCrossholeWeights(survey.xs, survey.zs, survey.sources, 2);
    const int nx = w.NodeX.Length();
    const int nz = w.NodeZ.Length();
    ASSERT_GT(nx, 0);
    ASSERT_GT(nz, 0);
    ASSERT_EQ(w.NodeWeightSums.Length(), nx);
    ASSERT_EQ(w.MeasurementCount(), survey.measurements);

    int positive = 0, clamped = 0;
    for (int i = 0; i < nx; ++i) {
      ASSERT_EQ(w.NodeWeightSums[i].Length(), nz);
      for (int j = 0; j < nz; ++j) {
        const arofdoubleM row = w.NodeWeightRow(i, j);
        ASSERT_EQ(row.Length(), survey.measurements);
        const ComplexM node{w.NodeX[i], w.NodeZ[j]};
        const double area = HalfSpan(w.NodeX, i) * HalfSpan(w.NodeZ, j);
        double sum = 0.0;
        int m = 0;
        for (const source& s : survey.sources)
          for (int r = 0; r < s.ReceiverCount(); ++r, ++m) {
            const double k = s.k[r];
            const double sens =
                ArraySensitivity(s.p1xz[r], s.p2xz[r], {s.c1x, s.c1z}, {s.c2x, s.c2z}, node);
            const double raw = (k > 0 ? 1.0 : -1.0) * sens * area * std::pow(std::fabs(k), 0.25);
            const double expected = raw > 0 ? raw * s.weight[r] : 0.0;
            EXPECT_EQ(row[m], expected) << "node " << i << "," << j << " measurement " << m;
            if (m == survey.zeroWeightMeasurement) EXPECT_EQ(row[m], 0.0);
            if (raw > 0) ++positive;
            if (raw < 0) ++clamped;
            sum += row[m];
          }
        EXPECT_EQ(w.NodeWeightSums[i][j], sum) << "node " << i << "," << j;
      }
    }
    // Both sides of the clamp are exercised.
    EXPECT_GT(positive, 0);
    EXPECT_GT(clamped, 0);
  }
}

TEST(CrossholeWeights, ResultDoesNotDependOnThreadCount) {
  for (const RandomSurvey& survey : {CrossholeSurvey(), SurfaceLineSurvey()}) {
    SCOPED_TRACE(survey.name);
    const pseudocrosshole one = BuildCrossholeWeights(survey.xs, survey.zs, survey.sources, 1);
    for (int threads : {2, 3, 0}) {
      const pseudocrosshole many =
          BuildCrossholeWeights(survey.xs, survey.zs, survey.sources, threads);
      ASSERT_EQ(many.NodeWeightSums.Length(), one.NodeWeightSums.Length());
      for (int i = 0; i < one.NodeWeightSums.Length(); ++i)
        for (int j = 0; j < one.NodeWeightSums[i].Length(); ++j) {
          EXPECT_EQ(many.NodeWeightSums[i][j], one.NodeWeightSums[i][j]);
          const arofdoubleM a = one.NodeWeightRow(i, j);
          const arofdoubleM b = many.NodeWeightRow(i, j);
          ASSERT_EQ(a.Length(), b.Length());
          for (int m = 0; m < a.Length(); ++m)
            ASSERT_EQ(a[m], b[m]) << threads << " threads, node " << i << "," << j << " m " << m;
        }
    }
  }
}

}  // namespace
}  // namespace xbr
