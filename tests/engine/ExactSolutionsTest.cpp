// The exact potentials of the accuracy benchmark: against values of an
// independent reference implementation, and against the physics (reciprocity,
// continuity of potential and normal current, the insulating surface).
#include "ExactSolutions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace xbr::bench {
namespace {

constexpr double M = MissingValue;

// Transfer resistances computed with the reference script
// (/work/shared/tools/exact_solutions.py MODEL < rows).
TEST(ExactSolutions, MatchReferenceValues) {
  const RefMeasurement rows[] = {
      {0, 3, M, M, 10, 7, M, M},   {2, 0, M, M, 9, 4, 14, 6},  {0, 4, 0, 6, 12, 5, 12, 8},
      {-3, 12, M, M, 5, 2, M, M},  {1, 0, 3, 0, 6, 0, 8, 0},   {0, 15, M, M, 8, 3, M, M},
      {-5, 4, M, M, -1, 2, M, M},  {6, 4, 8, 6, 10, 1, 12, 9}, {3, 2, M, M, 7, 5, M, M},
  };
  struct Case {
    std::string name;
    PotentialFunction model;
    std::vector<std::pair<int, double>> expected;  // (row, R in ohm)
  };
  const Case cases[] = {
      {"halfspace 100", HalfSpaceModel(100),
       {{0, 1.301555972}, {1, 0.7878032068}, {2, 0.02933827595}, {4, -1.21260909}}},
      {"plane 100 10", InclinedPlaneModel(100, 10),
       {{0, 1.232581603}, {1, 0.7222552349}, {2, 0.02111439846}, {3, 1.201669368}, {4, -1.194186833}}},
      {"plane 100 25", InclinedPlaneModel(100, 25),
       {{0, 1.110859691}, {2, 0.003262013669}, {3, 1.372540616}, {5, 1.166990323}}},
      // The same plane through (5, 250): the potential depends only on the
      // positions relative to the plane.
      {"plane 100 25 5 250", InclinedPlaneModel(100, 25, 5, 250),
       {{0, 1.110859691}, {2, 0.003262013669}, {3, 1.372540616}, {5, 1.166990323}}},
      {"contact 100 10 3", ContactModel(100, 10, 3),
       {{0, 0.2366465404}, {4, -0.22047438}, {6, 1.862463321}, {7, 0.09327048718}, {8, 0.4688339068}}},
      {"contact 100 1000 3", ContactModel(100, 1000, 3),
       {{1, 1.432369467}, {3, 2.027116696}, {6, 3.90343135}, {7, 6.533316371}, {8, 4.688339068}}},
      {"twolayer 100 10 5", TwoLayerHankelModel(100, 10, 5),
       {{0, 0.1574193063}, {1, 0.2672050075}, {2, 0.002849558799}, {4, -1.237035767}, {5, 0.1159131855}}},
      {"twolayer 100 1000 5", TwoLayerHankelModel(100, 1000, 5),
       {{0, 5.620204513}, {1, 1.61799836}, {2, 0.2686459382}, {3, 4.884050701}, {5, 4.385622583}}},
      {"twolayer 100 10 20", TwoLayerHankelModel(100, 10, 20), {{3, 0.5972858421}, {5, 0.4014142182}}},
  };
  for (const Case& c : cases)
    for (const auto& [row, r] : c.expected)
      EXPECT_NEAR(TransferResistance(rows[row], c.model), r, 2e-9 * std::fabs(r) + 1e-11)
          << c.name << ", row " << row;
  // Near-null arrangements are recognised by their cancellation.
  EXPECT_NEAR(Cancellation(rows[2], HalfSpaceModel(100)), 154.2, 0.1);
  EXPECT_NEAR(Cancellation(rows[0], HalfSpaceModel(100)), 1.0, 1e-12);
}

struct Point {
  double x, d;
};

// Every model: V(a -> b) = V(b -> a) for random points in the ground.
TEST(ExactSolutions, Reciprocity) {
  const std::pair<std::string, PotentialFunction> models[] = {
      {"plane 10", InclinedPlaneModel(100, 10, 4, 20)},   {"plane 25", InclinedPlaneModel(100, 25)},
      {"contact 100|10", ContactModel(100, 10, 3)},       {"contact 100|1000", ContactModel(100, 1000, 3)},
      {"two-layer 100/10", TwoLayerHankelModel(100, 10, 6)}, {"two-layer 100/1000", TwoLayerHankelModel(100, 1000, 6)},
  };
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> x(-20, 20), d(0, 15);
  for (const auto& [name, v] : models)
    for (int t = 0; t < 40; ++t) {
      const Point a{x(rng), d(rng)}, b{x(rng), d(rng)};
      const double ab = v(a.x, a.d, b.x, b.d), ba = v(b.x, b.d, a.x, a.d);
      EXPECT_NEAR(ab, ba, 1e-9 * std::fabs(ab)) << name << " trial " << t;
    }
}

// Across the contact the potential and the normal current rho^-1 dV/dx are
// continuous; at the surface dV/dd = 0.
TEST(ExactSolutions, ContactContinuity) {
  for (const double rho2 : {10.0, 1000.0}) {
    const double rho1 = 100, x0 = 3;
    const PotentialFunction v = ContactModel(rho1, rho2, x0);
    for (const Point src : {Point{-4, 2}, Point{9, 5}, Point{0, 0}, Point{6, 0}}) {
      for (const double depth : {0.0, 1.5, 7.0}) {
        const double eps = 1e-9, h = 1e-5;
        const double left = v(src.x, src.d, x0 - eps, depth), right = v(src.x, src.d, x0 + eps, depth);
        EXPECT_NEAR(left, right, 1e-7 * std::fabs(left));
        const double jl = (left - v(src.x, src.d, x0 - h, depth)) / (h - eps) / rho1;
        const double jr = (v(src.x, src.d, x0 + h, depth) - right) / (h - eps) / rho2;
        EXPECT_NEAR(jl, jr, 1e-3 * std::max(std::fabs(jl), std::fabs(jr)))
            << "rho2 " << rho2 << " source (" << src.x << ", " << src.d << ") depth " << depth;
      }
      for (const double xs : {-8.0, 1.0, 12.0}) {
        const double h = 1e-4;
        const double slope = (v(src.x, src.d, xs, h) - v(src.x, src.d, xs, 0)) / h;
        const double scale = std::fabs(v(src.x, src.d, xs, 0) - v(src.x, src.d, xs + 0.5, 0)) / 0.5;
        EXPECT_LT(std::fabs(slope), 1e-3 * scale);
      }
    }
  }
}

// The Hankel transform agrees with the image series where both apply, and
// across the interface the potential and rho^-1 dV/dd are continuous.
TEST(ExactSolutions, TwoLayerHankelAgainstImagesAndInterface) {
  for (const double rho2 : {10.0, 1000.0}) {
    const double rho1 = 100, h = 6;
    const PotentialFunction hankel = TwoLayerHankelModel(rho1, rho2, h);
    const PotentialFunction images = TwoLayerModel(rho1, rho2, h);
    for (const Point src : {Point{0, 0}, Point{0, 2}, Point{3, 5.5}})
      for (const Point rec : {Point{1, 0}, Point{10, 3}, Point{40, 0}, Point{-25, 5}, Point{3.5, 5.5}}) {
        const double a = hankel(src.x, src.d, rec.x, rec.d), b = images(src.x, src.d, rec.x, rec.d);
        EXPECT_NEAR(a, b, 1e-7 * std::fabs(b)) << "rho2 " << rho2 << " source depth " << src.d;
      }
    for (const Point src : {Point{0, 2}, Point{0, 9}})
      for (const double xr : {0.5, 4.0, 15.0}) {
        const double eps = 1e-7, step = 1e-4;
        const double above = hankel(src.x, src.d, xr, h - eps), below = hankel(src.x, src.d, xr, h + eps);
        EXPECT_NEAR(above, below, 1e-6 * std::fabs(above));
        const double ja = (above - hankel(src.x, src.d, xr, h - step)) / (step - eps) / rho1;
        const double jb = (hankel(src.x, src.d, xr, h + step) - below) / (step - eps) / rho2;
        EXPECT_NEAR(ja, jb, 2e-3 * std::max(std::fabs(ja), std::fabs(jb)))
            << "rho2 " << rho2 << " source depth " << src.d << " x " << xr;
      }
  }
}

// A plane of zero slope is the flat half-space; on a slope the surface is
// insulating along its normal.
TEST(ExactSolutions, InclinedPlaneSurface) {
  const PotentialFunction flat = InclinedPlaneModel(100, 0, 0, 0), half = HalfSpaceModel(100);
  EXPECT_NEAR(flat(1, 3, 7, 2), half(1, 3, 7, 2), 1e-14);
  for (const double theta : {10.0, 25.0}) {
    const PotentialFunction v = InclinedPlaneModel(100, theta);
    const double t = theta * std::numbers::pi / 180;
    // Points on the surface, moved a little along the inward normal: the
    // depth below the plane at x' grows by step / cos(theta).
    for (const double xs : {-6.0, 2.0, 15.0}) {
      const double step = 1e-4;
      const double x1 = xs - step * std::sin(t);
      const double d1 = step / std::cos(t);
      const double slope = (v(0, 4, x1, d1) - v(0, 4, xs, 0)) / step;
      const double scale = std::fabs(v(0, 4, xs, 0) - v(0, 4, xs + 0.5, 0)) / 0.5;
      EXPECT_LT(std::fabs(slope), 2e-3 * scale) << "theta " << theta << " x " << xs;
    }
  }
}

}  // namespace
}  // namespace xbr::bench
