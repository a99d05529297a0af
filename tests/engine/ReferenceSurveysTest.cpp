#include "ReferenceSurveys.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data/DataReader.h"

namespace xbr::bench {
namespace {

constexpr double kPi = std::numbers::pi;

RefMeasurement Pole(double cx, double cz, double px, double pz) {
  return {cx, cz, MissingValue, MissingValue, px, pz, MissingValue, MissingValue};
}

// ---------------------------------------------------------------- surveys

// Electrode positions of a measurement that are present.
std::vector<std::pair<double, double>> Electrodes(const RefMeasurement& m) {
  std::vector<std::pair<double, double>> e{{m.c1x, m.c1z}, {m.p1x, m.p1z}};
  if (m.hasC2()) e.emplace_back(m.c2x, m.c2z);
  if (m.hasP2()) e.emplace_back(m.p2x, m.p2z);
  return e;
}

TEST(ReferenceSurveys, LayoutsAndFamilies) {
  struct Family {
    int crossHole = 0, inHole = 0, surfaceToHole = 0, surface = 0;
  };
  // Classifies by where the current and potential electrodes stand.
  const auto classify = [](const std::vector<RefMeasurement>& ms) {
    Family f;
    for (const RefMeasurement& m : ms) {
      const bool cOnSurface = m.c1z == 0.0, pOnSurface = m.p1z == 0.0;
      if (cOnSurface && pOnSurface)
        ++f.surface;
      else if (cOnSurface)
        ++f.surfaceToHole;
      else if (m.c1x == m.p1x)
        ++f.inHole;
      else
        ++f.crossHole;
    }
    return f;
  };
  struct Case {
    const char* name;
    std::vector<RefMeasurement> ms;
    std::set<double> xs;  // allowed electrode x
    double zStep, zMax;   // hole electrodes at zStep, 2 zStep, .. zMax
    Family expected;
  };
  std::set<double> line16, line41;
  for (int x = 0; x <= 15; ++x) line16.insert(x);
  for (int x = 0; x <= 40; ++x) line41.insert(x);
  const Case cases[] = {
      // 2 directions x 23 x 23; 2 holes x sum_{n=2..8}(23 - n); 16 x 2 holes x 23.
      {"XH-M", XhM(), line16, 1.0, 24.0, {1058, 252, 736, 0}},
      // 2 hole pairs x 2 directions x 47 x 47.
      {"XH-L", XhL(), {0.0, 20.0, 40.0}, 0.5, 24.0, {8836, 0, 0, 0}},
      // Wenner: sum_{a=1..13}(41 - 3a) = 260; dipole-dipole: sum (41 - (n+2)a) = 540.
      {"surface line", SurfaceLine(), line41, 1.0, 0.0, {0, 0, 0, 800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Family f = classify(c.ms);
    EXPECT_EQ(f.crossHole, c.expected.crossHole);
    EXPECT_EQ(f.inHole, c.expected.inHole);
    EXPECT_EQ(f.surfaceToHole, c.expected.surfaceToHole);
    EXPECT_EQ(f.surface, c.expected.surface);
    std::set<std::vector<double>> distinct;
    for (const RefMeasurement& m : c.ms) {
      const auto e = Electrodes(m);
      for (std::size_t i = 0; i < e.size(); ++i) {
        EXPECT_TRUE(c.xs.count(e[i].first)) << e[i].first;
        const double steps = e[i].second / c.zStep;
        EXPECT_TRUE(e[i].second == 0.0 ||
                    (steps == std::round(steps) && e[i].second > 0 && e[i].second <= c.zMax))
            << e[i].second;
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(e[i], e[j]);
      }
      // Pole arrangements only in the surface-to-hole family, dipoles neighbouring.
      EXPECT_EQ(m.hasC2(), m.c1z != 0.0 || m.p1z == 0.0);
      EXPECT_TRUE(m.hasP2());
      if (m.c1z != 0.0) {
        EXPECT_DOUBLE_EQ(std::fabs(m.c2z - m.c1z), c.zStep);
      }
      if (m.p1z != 0.0) {
        EXPECT_DOUBLE_EQ(std::fabs(m.p2z - m.p1z), c.zStep);
      }
      distinct.insert({m.c1x, m.c1z, m.c2x, m.c2z, m.p1x, m.p1z, m.p2x, m.p2z});
    }
    EXPECT_EQ(distinct.size(), c.ms.size()) << "repeated measurement";
  }
  // The unused surface electrodes of XH-L.
  const auto nodes = XhLSurfaceNodes();
  ASSERT_EQ(nodes.size(), 41u);
  EXPECT_EQ(nodes.front(), std::make_pair(0.0, 0.0));
  EXPECT_EQ(nodes.back(), std::make_pair(40.0, 0.0));
}

TEST(ReferenceSurveys, DistinctSpacingsMergeWithinTolerance) {
  const std::vector<RefMeasurement> ms = {
      {0, 0, 3, 0, 1, 0, 2, 0},             // 1, 2, 2, 1
      Pole(0, 0, 1.000004, 0),              // 1.000004 merges with 1
      Pole(0, 0, 0, 5),                     // 5
      Pole(0, 2, 0, 7.00002),               // 5.00002 stays
      {0, 1, 0, 2, 3, 1, MissingValue, MissingValue},  // 3, sqrt(10)
  };
  const std::vector<double> d = DistinctSpacings(ms);
  const std::vector<double> expected = {1, 2, 3, std::sqrt(10.0), 5, 5.00002};
  ASSERT_EQ(d.size(), expected.size());
  for (std::size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(d[i], expected[i], 1e-5);
}

// ---------------------------------------------------------------- geometric factors

TEST(ReferenceSurveys, GeometricFactors) {
  struct Case {
    const char* name;
    RefMeasurement m;
    double k;
  };
  const double a = 2.5, d = 7.0, z1 = 3.0, z2 = 8.0;
  const Case cases[] = {
      {"Wenner", {0, 0, 3 * a, 0, a, 0, 2 * a, 0}, 2 * kPi * a},
      {"pole-pole", Pole(1, 0, 1 + d, 0), 2 * kPi * d},
      {"dipole-dipole n=3", {0, 0, -a, 0, 3 * a, 0, 4 * a, 0}, kPi * 3 * 4 * 5 * a},
      // Far below the surface the mirror term fades: the full-space 4 pi r.
      {"deep pole-pole", Pole(0, 1e11, d, 1e11), 4 * kPi * d},
      // In one hole: the mirror term of the surface adds 1/(z1 + z2).
      {"in-hole pole-pole", Pole(0, z1, 0, z2), 4 * kPi / (1 / (z2 - z1) + 1 / (z1 + z2))},
      // Reversed potential dipole: the same magnitude with the opposite sign.
      {"reversed Wenner", {0, 0, 3 * a, 0, 2 * a, 0, a, 0}, -2 * kPi * a},
  };
  for (const Case& c : cases) EXPECT_NEAR(GeometricFactor(c.m), c.k, 1e-9 * std::fabs(c.k)) << c.name;
}

TEST(ReferenceSurveys, HalfSpaceGivesItsResistivityForEveryMeasurement) {
  // The geometric factor and the potential must use the same mirror terms.
  const PotentialFunction model = HalfSpaceModel(100.0);
  for (const auto& ms : {XhM(), XhL(), SurfaceLine()})
    for (const RefMeasurement& m : ms) {
      ASSERT_TRUE(std::isfinite(GeometricFactor(m)));
      ASSERT_NEAR(ApparentResistivity(m, model), 100.0, 1e-6);
    }
  // On the surface the half-space potential is rho / (2 pi r).
  EXPECT_NEAR(HalfSpacePotential(50.0, 1.0, 0.0, 5.0, 0.0), 50.0 / (2 * kPi * 4.0), 1e-14);
}

// ---------------------------------------------------------------- two-layer earth

// Brute force: the potential of a point source at depth c in the upper layer,
// received at depth z, from the Hankel-transform solution of the boundary-value
// problem. In the upper layer the kernel is e^{-l|z-c|} + A e^{-lz} + B e^{lz},
// in the lower C e^{-lz}; A, B, C follow per wavenumber l from the insulating
// surface and the continuity of potential and current density at z = h. The
// source and its surface image are integrated analytically, the rest by
// Simpson's rule.
double HankelTwoLayer(double rho1, double rho2, double h, double c, double z, double r) {
  const auto remainder = [&](double l) {
    // Unknowns A, B' = B e^{lh}, C' = C e^{-lh} keep every coefficient bounded.
    const double e = std::exp(-l * h), s = std::exp(-l * (h - c));
    std::array<std::array<double, 4>, 3> m = {{
        {1.0, -e, 0.0, std::exp(-l * c)},     // d/dz = 0 at z = 0
        {e, 1.0, -1.0, -s},                   // potential continuous at h
        {-rho2 * e, rho2, rho1, rho2 * s},    // current density continuous at h
    }};
    for (int p = 0; p < 3; ++p) {  // Gaussian elimination with partial pivoting
      int best = p;
      for (int q = p + 1; q < 3; ++q)
        if (std::fabs(m[q][p]) > std::fabs(m[best][p])) best = q;
      std::swap(m[p], m[best]);
      for (int q = p + 1; q < 3; ++q) {
        const double f = m[q][p] / m[p][p];
        for (int col = p; col < 4; ++col) m[q][col] -= f * m[p][col];
      }
    }
    std::array<double, 3> x{};
    for (int p = 2; p >= 0; --p) {
      double v = m[p][3];
      for (int col = p + 1; col < 3; ++col) v -= m[p][col] * x[col];
      x[p] = v / m[p][p];
    }
    return x[0] * std::exp(-l * z) + x[1] * std::exp(l * (z - h)) - std::exp(-l * (z + c));
  };
  // Simpson's rule on [from, to] with about `step` between samples.
  const auto simpson = [&](double from, double to, double step) {
    const int panels = 2 * static_cast<int>(std::ceil((to - from) / step / 2));
    const double dl = (to - from) / panels;
    double sum = 0.0;
    for (int i = 0; i <= panels; ++i) {
      const double l = from + i * dl;
      const double w = (i == 0 || i == panels) ? 1 : (i % 2 ? 4 : 2);
      sum += w * remainder(l) * std::cyl_bessel_j(0.0, l * r);
    }
    return sum * dl / 3;
  };
  // The remainder decays like e^{-l (2h - c - z)}, but for |k| near 1 it first
  // falls steeply, within about (1 - |k|) / 2h of l = 0 (the sum of k^n
  // e^{-2nlh}); J0 oscillates with period 2 pi / r. A fine stretch near 0, then
  // steps that resolve the decay and the oscillation.
  const double k = (rho2 - rho1) / (rho2 + rho1);
  const double peak = (1 - std::fabs(k)) / (2 * h);
  const double decay = 2 * h - c - z;
  const double upper = 45.0 / decay;
  const double split = std::min(30 * peak, upper);
  const double coarse = std::min({decay, 2 * kPi / std::max(r, 1e-9), split}) / 100;
  const double sum = simpson(0, split, std::min(peak, 2 * kPi / std::max(r, 1e-9)) / 100) +
                     simpson(split, upper, coarse);
  const double images = 1 / std::hypot(r, z - c) + 1 / std::hypot(r, z + c);
  return rho1 / (4 * kPi) * (images + sum);
}

TEST(ReferenceSurveys, TwoLayerSeriesMatchesHankelSolution) {
  struct Case {
    double rho1, rho2, h, cz, pz, dx;
  };
  const Case cases[] = {
      {100, 1000, 5, 0, 0, 3},     // surface source and receiver, resistive basement
      {100, 10, 5, 0, 0, 12},      // conductive basement
      {100, 1000, 10, 2, 6, 4},    // both buried, receiver below the source
      {100, 1000, 10, 7, 1, 15},   // receiver above the source
      {50, 5, 8, 3, 3, 0.5},       // same depth, close
      {200, 3000, 6, 4.5, 5.5, 2}, // both near the interface, k = 0.875
      {100, 101, 4, 1, 2, 20},     // nearly homogeneous
      {300, 10, 12, 0, 9, 30},     // surface source, deep receiver, far
  };
  for (const Case& c : cases) {
    const double series = TwoLayerPotential(c.rho1, c.rho2, c.h, 1.0, c.cz, 1.0 + c.dx, c.pz);
    const double hankel = HankelTwoLayer(c.rho1, c.rho2, c.h, c.cz, c.pz, c.dx);
    EXPECT_NEAR(series, hankel, 1e-7 * std::fabs(hankel))
        << "rho " << c.rho1 << "/" << c.rho2 << " h " << c.h << " c " << c.cz << " z " << c.pz
        << " r " << c.dx;
  }
}

TEST(ReferenceSurveys, TwoLayerLimitsAndSymmetry) {
  const double rho1 = 80, rho2 = 800, h = 6;
  const std::array<std::array<double, 4>, 4> points = {{
      {0, 0, 5, 0}, {0, 1, 3, 4.5}, {2, 5.9, -4, 0.2}, {0, 3, 0, 3.5}}};
  for (const auto& p : points) {
    const double v = TwoLayerPotential(rho1, rho2, h, p[0], p[1], p[2], p[3]);
    // Reciprocity.
    EXPECT_NEAR(TwoLayerPotential(rho1, rho2, h, p[2], p[3], p[0], p[1]), v, 1e-12 * v);
    // Equal resistivities, and an interface far away, give the half-space.
    const double half = HalfSpacePotential(rho1, p[0], p[1], p[2], p[3]);
    EXPECT_NEAR(TwoLayerPotential(rho1, rho1, h, p[0], p[1], p[2], p[3]), half, 1e-12 * half);
    EXPECT_NEAR(TwoLayerPotential(rho1, rho2, 1e9, p[0], p[1], p[2], p[3]), half, 1e-7 * half);
    // A resistive basement raises the potential, a conductive one lowers it.
    EXPECT_GT(v, half);
    EXPECT_LT(TwoLayerPotential(rho1, rho1 / 10, h, p[0], p[1], p[2], p[3]), half);
  }
  // Far from a surface source over a basement of rho2 the apparent resistivity
  // of a pole-pole pair tends to rho2; close to it, to rho1.
  const RefMeasurement farPair = Pole(0, 0, 2000, 0), nearPair = Pole(0, 0, 0.02, 0);
  EXPECT_NEAR(ApparentResistivity(farPair, TwoLayerModel(rho1, rho2, 1.0)), rho2, 0.01 * rho2);
  EXPECT_NEAR(ApparentResistivity(nearPair, TwoLayerModel(rho1, rho2, 10.0)), rho1, 0.01 * rho1);

  // Outside the upper layer, or with a degenerate model, there is no value.
  for (double bad : {TwoLayerPotential(rho1, rho2, h, 0, h, 1, 1),
                     TwoLayerPotential(rho1, rho2, h, 0, 1, 1, -0.5),
                     TwoLayerPotential(0, rho2, h, 0, 1, 1, 1),
                     TwoLayerPotential(rho1, rho2, -1, 0, 0, 1, 0)})
    EXPECT_TRUE(std::isnan(bad));
}

TEST(ReferenceSurveys, TwoLayerTailOfSlowSeries) {
  // With k close to 1 the images decay slowly; a capped sum plus the closed
  // form of the tail must agree with the fully summed series. Without the tail
  // the sum capped at 100 orders would be several percent low.
  const double rho1 = 10, rho2 = 2000, h = 2;  // k = 0.990
  const double full = TwoLayerPotential(rho1, rho2, h, 0, 0.5, 7, 1.0);
  for (int cap : {50, 100, 200}) {
    const double capped = TwoLayerPotential(rho1, rho2, h, 0, 0.5, 7, 1.0, cap);
    EXPECT_NEAR(capped, full, 1e-4 * (50.0 / cap) * (50.0 / cap) * full) << cap;
  }
}

// ---------------------------------------------------------------- files

TEST(ReferenceSurveys, NativeTextReadsBack) {
  const std::vector<RefMeasurement> ms = XhM();
  const PotentialFunction model = TwoLayerModel(100, 1000, 30);  // every electrode above 24 m
  const std::string text =
      ToXbr(ms, [&](const RefMeasurement& m) { return ApparentResistivity(m, model); },
            {{-3.0, 0.0}, {20.5, 30.0}});
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "prof  C1x  C2x P1x  P2x C1z  C2z  P1z  P2z  ro_a  weight");

  std::istringstream in(text);
  SurveyDataset ds;
  const ReadOptions options;
  const ReadResult read = ReadNativeData(in, ds, options);
  ASSERT_TRUE(read.ok()) << read.Describe();
  ASSERT_EQ(ds.DataRows.Length(), static_cast<int>(ms.size()));
  ASSERT_EQ(ds.ExtraNodes.Length(), 2);
  EXPECT_EQ(ds.ExtraNodes[1], (ComplexM{20.5, 30.0}));
  for (std::size_t i = 0; i < ms.size(); i += 97) {
    const RefMeasurement& m = ms[i];
    const arofdoubleM& row = ds.DataRows[i];
    const double expected[] = {m.c1x, m.c1z, m.c2x, m.c2z, m.p1x, m.p1z, m.p2x, m.p2z};
    for (int col = 0; col < 8; ++col) EXPECT_EQ(row[col], expected[col]) << i << " " << col;
    // Nine digits; near-null configurations may even give a negative value.
    EXPECT_NEAR(row[9], ApparentResistivity(m, model), 1e-8 * std::fabs(row[9]));
    EXPECT_EQ(row[10], 1.0);
    EXPECT_EQ(row[12], 0.0);
  }
  // The distances the engine fits its wavenumbers to are the ones computed here.
  ds.PrepareDataset(options, 1);
  const std::vector<double> spacings = DistinctSpacings(ms);
  ASSERT_EQ(ds.Spacings.Length(), static_cast<int>(spacings.size()));
  for (std::size_t i = 0; i < spacings.size(); ++i) EXPECT_NEAR(ds.Spacings[i], spacings[i], 1e-9);
}

TEST(ReferenceSurveys, StoredFilesMatchTheGenerators) {
  // XBR_WRITE_REFERENCE_SURVEYS=1 rewrites bench/surveys from the generators.
  const std::string dir = std::string(XBR_SOURCE_DIR) + "/bench/surveys";
  if (const char* w = std::getenv("XBR_WRITE_REFERENCE_SURVEYS"); w && std::string(w) == "1") {
    ASSERT_TRUE(WriteReferenceSurveyFiles(dir));
    // Comparing the files just written with their generators proves nothing.
    GTEST_SKIP() << "rewrote " << dir << "; run again without XBR_WRITE_REFERENCE_SURVEYS to compare";
  }
  for (const ReferenceSurveyFile& f : ReferenceSurveyFiles()) {
    std::ifstream in(dir + "/" + f.name, std::ios::binary);
    ASSERT_TRUE(in) << f.name << " missing";
    std::stringstream stored;
    stored << in.rdbuf();
    EXPECT_TRUE(stored.str() == f.text) << f.name << " differs from its generator";
  }
}

}  // namespace
}  // namespace xbr::bench
