// Geometric factors with mirror terms and the exchange of the potential electrodes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/Responses.h"
#include "base/Supermath2d.h"

namespace xbr {
namespace {

constexpr double M = MissingValue;
constexpr double Pi = std::numbers::pi;

// Builds one source with one reading. A missing C2 sets c2 to -1 and a missing P2 sets its index
// to -1. The distances 10 and 20 differ so that a swap of the potential electrodes shows in
// p1dist.
Asource OneMeasurement(double c1x, double c1z, double c2x, double c2z, ComplexM p1, ComplexM p2) {
  source s;
  s.c1x = c1x;
  s.c1z = c1z;
  s.c2x = c2x;
  s.c2z = c2z;
  s.c2 = c2x == M ? -1 : 1;
  s.p1xz = arofcomplexM{p1};
  s.p2xz = arofcomplexM{p2};
  s.p1 = arofintM{2};
  s.p2 = arofintM{p2.re == M ? -1 : 3};
  s.p1dist = arofdoubleM{10.0};
  s.p2dist = arofdoubleM{20.0};
  s.res = arofdoubleM{1.0};
  s.k = arofdoubleM{0.0};
  Asource all;
  all.push_back(s);
  return all;
}

TEST(GeometricFactors, SurfaceArrangements) {
  const double a = 2.5;
  Asource wenner = OneMeasurement(0, 0, 3 * a, 0, {a, 0}, {2 * a, 0});
  Asource polePole = OneMeasurement(0, 0, M, M, {a, 0}, {M, M});
  ComputeGeometricFactors(wenner, false);
  ComputeGeometricFactors(polePole, false);
  // For Wenner with a = 2.5 (C1 0, P1 a, P2 2a, C2 3a), k = 2πa ≈ 15.71. Pole-pole with P1 at a
  // gives the same value.
  EXPECT_NEAR(wenner[0].k[0], 2 * Pi * a, 1e-12);
  EXPECT_NEAR(polePole[0].k[0], 2 * Pi * a, 1e-12);
}

TEST(GeometricFactors, BuriedVerticalLineUsesMirrorTerms) {
  const double d = 10;  // C1 P1 P2 C2 at depths d, d+1, d+2, d+3 on one line
  Asource s = OneMeasurement(0, d, 0, d + 3, {0, d + 1}, {0, d + 2});
  ComputeGeometricFactors(s, false);
  // Each term adds the direct distance and the distance to the mirror point across z = 0. For C1
  // at depth d and P1 at depth d+1, these are 1 and 2d+1.
  const auto g = [](double r, double ri) { return 1 / r + 1 / ri; };
  const double withMirror =
      4 * Pi / (g(1, 2 * d + 1) - g(2, 2 * d + 4) - (g(2, 2 * d + 2) - g(1, 2 * d + 5)));
  // Without mirror terms the same distances give 4π. The next check requires k to differ from
  // that.
  const double fullSpace = 4 * Pi / (1.0 / 1 - 1.0 / 2 - 1.0 / 2 + 1.0 / 1);
  EXPECT_NEAR(s[0].k[0], withMirror, 1e-9);
  EXPECT_GT(std::fabs(s[0].k[0] - fullSpace), 1e-3);
}

TEST(GeometricFactors, NegativeFactorSwapsPotentialsOnlyForMagnitudes) {
  // Dipole-dipole C1 C2 P1 P2 = 0 1 2 3: P1 lies next to C2, so the factor
  // of this order is negative.
  Asource magnitudes = OneMeasurement(0, 0, 1, 0, {2, 0}, {3, 0});
  ComputeGeometricFactors(magnitudes, false);
  const source& s = magnitudes[0];
  EXPECT_GT(s.k[0], 0);
  // (1/2−1)−(1/3−1/2) = −1/3, so this order gives −6π. Magnitude mode swaps P1 with P2, including
  // indices and distances, and yields +6π.
  EXPECT_NEAR(s.k[0], 6 * Pi, 1e-12);
  EXPECT_EQ(s.p1xz[0].re, 3);
  EXPECT_EQ(s.p2xz[0].re, 2);
  EXPECT_EQ(s.p1[0], 3);
  EXPECT_EQ(s.p2[0], 2);
  EXPECT_EQ(s.p1dist[0], 20.0);

  Asource signedData = OneMeasurement(0, 0, 1, 0, {2, 0}, {3, 0});
  // Signed mode keeps the negative factor and leaves the electrodes unswapped.
  ComputeGeometricFactors(signedData, true);
  EXPECT_LT(signedData[0].k[0], 0);
  EXPECT_EQ(signedData[0].p1xz[0].re, 2);
  EXPECT_NEAR(signedData[0].k[0], -s.k[0], 1e-9);
}

TEST(GeometricFactors, CoincidentElectrodesStayFinite) {
  Asource s = OneMeasurement(0, 0, M, M, {0, 0}, {M, M});
  ComputeGeometricFactors(s, false);
  EXPECT_TRUE(std::isfinite(s[0].k[0]));
  // The expected value is 2π·1e-5, the pole-pole factor for a distance of 1e-5.
  EXPECT_NEAR(s[0].k[0], 4 * Pi / (2 / 1e-5), 1e-15);
}

}  // namespace
}  // namespace xbr
