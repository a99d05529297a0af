#include "engine/Wavenumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace xbr {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

arofdoubleM Reals(const std::vector<double>& v) {
  arofdoubleM a;
  for (double x : v) a.push_back(x);
  return a;
}

// ln g_j computed from scratch for given wavenumbers and weights.
std::vector<double> LogG(const arofdoubleM& r, const arofdoubleM& k, const arofdoubleM& w) {
  std::vector<double> out;
  for (double rj : r) {
    double g = 0.0;
    for (int l = 0; l < k.Length(); ++l) g += w[l] * BesselK0(k[l] * rj);
    out.push_back(std::log(2.0 / std::numbers::pi * rj * g));
  }
  return out;
}

// Distances like those of a cross-hole survey: 0.5 m to 60 m, denser at short range.
arofdoubleM SurveyLikeSpacings() {
  arofdoubleM r;
  for (double d = 0.5; d <= 60.0 + 1e-9; d *= 1.07) r.push_back(d);
  r.push_back(60.0);
  return r;
}

// The Jacobian of ln g with respect to ln k must include the change of the
// least-squares weights; compare it with central differences of the refitted g.
TEST(WaveFit, JacobianMatchesFiniteDifferences) {
  struct Case {
    std::vector<double> spacings;
    std::vector<double> wavenumbers;
  };
  const Case cases[] = {
      {{0.7, 1.0, 1.6, 2.5, 4.0, 6.3, 10.0, 16.0, 25.0}, {0.05, 0.3, 1.1}},
      {{1.0, 1.5, 2.2, 3.3, 5.0, 7.5, 11.0, 17.0, 26.0, 40.0}, {0.03, 0.09, 0.43, 0.8}},
      // Fewer distances than would pin the weights: residuals 1 - g stay non-zero.
      {{2.0, 9.0, 30.0}, {0.1, 0.7}},
  };
  for (const Case& c : cases) {
    const arofdoubleM r = Reals(c.spacings);
    const arofdoubleM k = Reals(c.wavenumbers);
    const ararofdoubleM jac = WaveFitJacobian(r, k);
    ASSERT_EQ(jac.Length(), r.Length());
    const double h = 1e-5;
    for (int i = 0; i < k.Length(); ++i) {
      arofdoubleM up = k.Copy(), down = k.Copy();
      up[i] *= std::exp(h);
      down[i] *= std::exp(-h);
      const std::vector<double> gu = LogG(r, up, WaveWeightsFor(r, up));
      const std::vector<double> gd = LogG(r, down, WaveWeightsFor(r, down));
      double scale = 0.0;
      for (int j = 0; j < r.Length(); ++j) scale = std::max(scale, std::fabs(jac[j][i]));
      ASSERT_GT(scale, 1e-3);
      for (int j = 0; j < r.Length(); ++j) {
        const double fd = (gu[j] - gd[j]) / (2 * h);
        EXPECT_NEAR(jac[j][i], fd, 1e-4 * scale) << "case with r0 = " << c.spacings[0]
                                                 << ", j = " << j << ", i = " << i;
      }
    }
  }
}

// Largest |g(r) - 1| of a set on a fine grid over [first, last].
double WorstRelativeError(const WaveSet& set, double first, double last) {
  double worst = 0.0;
  for (double d = first; d <= last * (1 + 1e-12); d *= 1.013) {
    double sum = 0.0;
    for (int l = 0; l < set.waveCount; ++l) sum += set.waveWeights[l] * BesselK0(set.wavenumbers[l] * d);
    worst = std::max(worst, std::fabs(2.0 / std::numbers::pi * sum * d - 1.0));
  }
  return worst;
}

TEST(WaveFit, ChosenSetReproducesInverseDistance) {
  const arofdoubleM r = SurveyLikeSpacings();
  const double rangeEnd = kDefaultRangeFactor * r[r.Length() - 1];
  WaveSet set;
  const int n = ChooseWaveCount(r, set);
  EXPECT_GE(n, kMinWaveCount);
  EXPECT_LE(n, kWaveCountLimit);
  const double error = OptimiseWaves(r, n, set);

  ASSERT_GE(set.waveCount, 1);
  ASSERT_LE(set.waveCount, n);
  ASSERT_EQ(set.wavenumbers.Length(), set.waveCount);
  ASSERT_EQ(set.waveWeights.Length(), set.waveCount);
  // The returned error belongs to the stored (best) set over the fitted distances.
  const arofdoubleM fitted = WaveFitDistances(r);
  EXPECT_NEAR(WaveFitError(fitted, set.wavenumbers, set.waveWeights), error, 1e-9 * error + 1e-15);

  const double lo = 1e-4 / rangeEnd, hi = 100.0 / r[0];
  for (double k : set.wavenumbers) {
    EXPECT_GE(k, lo);
    EXPECT_LE(k, hi);
  }
  // (2/pi) sum w K0(k r) = 1/r within the tolerance over the whole range:
  // at the survey's distances and out to where the mesh carries the field.
  EXPECT_LT(WorstRelativeError(set, r[0], rangeEnd), kWaveRangeTolerance);
  EXPECT_NEAR(WaveRangeError(r, set.wavenumbers, set.waveWeights), WorstRelativeError(set, r[0], rangeEnd),
              2e-4);
}

// The fitted range runs from the shortest survey distance to the largest
// distance the caller gives, or a multiple of the longest survey distance.
// A fit over the survey's distances alone (the largest distance given as the
// longest survey distance) misses 1/r beyond them.
TEST(WaveFit, FitCoversTheRangeTheCallerGives) {
  arofdoubleM survey30;  // a 30 m survey
  for (double d = 1.0; d <= 30.0 + 1e-9; d += 1.0) survey30.push_back(d);
  arofdoubleM survey300;  // a 300 m survey
  for (double d = 5.0; d <= 300.0 + 1e-9; d += 5.0) survey300.push_back(d);
  struct Case {
    const arofdoubleM* spacings;
    double largest;  // passed to the fit (0: default)
    double end;      // where the fit must hold
  };
  const Case cases[] = {
      {&survey30, 0.0, 120.0}, {&survey30, 250.0, 250.0}, {&survey300, 0.0, 1200.0}, {&survey300, 900.0, 900.0}};
  for (const Case& c : cases) {
    const arofdoubleM fitted = WaveFitDistances(*c.spacings, c.largest);
    ASSERT_GE(fitted.Length(), 2);
    EXPECT_EQ(fitted[0], (*c.spacings)[0]);
    EXPECT_NEAR(fitted[fitted.Length() - 1], c.end, 1e-9 * c.end);
    WaveSet set;
    const int n = ChooseWaveCount(*c.spacings, set, c.largest);
    OptimiseWaves(*c.spacings, n, set, c.largest);
    EXPECT_LT(WorstRelativeError(set, (*c.spacings)[0], c.end), kWaveRangeTolerance)
        << "range end " << c.end << ", " << set.waveCount << " wavenumbers";
  }
  // A largest distance below the survey's own keeps the survey's range.
  EXPECT_NEAR(WaveFitDistances(survey30, 10.0)[WaveFitDistances(survey30, 10.0).Length() - 1], 30.0, 1e-12);

  // Fitted over the survey's distances only, the set is poor at twice them.
  WaveSet narrow;
  OptimiseWaves(survey30, ChooseWaveCount(survey30, narrow, 30.0), narrow, 30.0);
  EXPECT_GT(WorstRelativeError(narrow, 55.0, 60.0), 5 * kWaveRangeTolerance);
}

TEST(WaveFit, OptimisationImprovesOnTheStartValues) {
  // The start set (evenly spaced ln k over the fitted range, least-squares
  // weights) is the first candidate; the optimised error must be much smaller.
  const arofdoubleM r = SurveyLikeSpacings();
  const arofdoubleM fitted = WaveFitDistances(r);
  const int n = 6;
  arofdoubleM k0(n);
  const double a = std::log(1.0 / fitted[fitted.Length() - 1]), b = std::log(1.0 / fitted[0]);
  for (int i = 0; i < n; ++i) k0[i] = std::exp(a + i * (b - a) / (n - 1));
  const double startError = WaveFitError(fitted, k0, WaveWeightsFor(fitted, k0));
  WaveSet set;
  const double error = OptimiseWaves(r, n, set);
  EXPECT_LT(error, 0.01 * startError);
}

TEST(WaveFit, DegenerateDistances) {
  // No usable distance: the set is emptied consistently and the error is +inf.
  for (const std::vector<double>& bad :
       {std::vector<double>{}, {0.0}, {-1.0, kNaN}, {kInf}, {-kInf, 0.0, -3.0}}) {
    WaveSet set;
    EXPECT_EQ(OptimiseWaves(Reals(bad), 8, set), kInf);
    EXPECT_EQ(set.waveCount, 0);
    EXPECT_TRUE(set.wavenumbers.empty());
    EXPECT_TRUE(set.waveWeights.empty());
    WaveSet chosen;
    EXPECT_EQ(ChooseWaveCount(Reals(bad), chosen), kDefaultWaveCount);
    EXPECT_EQ(chosen.waveCount, 0);
    EXPECT_EQ(WaveFitError(Reals(bad), Reals({1.0}), Reals({1.0})), kInf);
  }
  // A non-positive count gives the same empty set.
  WaveSet set;
  EXPECT_EQ(OptimiseWaves(Reals({1.0, 2.0}), 0, set), kInf);
  EXPECT_EQ(set.waveCount, 0);

  // Unusable entries among good ones are ignored: same fit as without them.
  WaveSet clean, mixed;
  const double e1 = OptimiseWaves(Reals({1.0, 2.0, 5.0, 12.0}), 5, clean);
  const double e2 = OptimiseWaves(Reals({0.0, 1.0, kNaN, 2.0, 5.0, -4.0, 12.0, kInf}), 5, mixed);
  EXPECT_EQ(e1, e2);
  ASSERT_EQ(clean.waveCount, mixed.waveCount);
  for (int i = 0; i < clean.waveCount; ++i) EXPECT_EQ(clean.wavenumbers[i], mixed.wavenumbers[i]);
}

TEST(WaveFit, SingleDistanceAndSingleWavenumber) {
  // One distance: the fit covers [r, 4 r] and holds there.
  WaveSet set;
  const int n = ChooseWaveCount(Reals({3.0}), set);
  const double error = OptimiseWaves(Reals({3.0}), n, set);
  EXPECT_TRUE(std::isfinite(error));
  ASSERT_GE(set.waveCount, 1);
  EXPECT_LE(set.waveCount, n);
  for (double k : set.wavenumbers) {
    EXPECT_GE(k, 1e-4 / 12.0);
    EXPECT_LE(k, 100.0 / 3.0);
  }
  EXPECT_LT(WorstRelativeError(set, 3.0, 12.0), kWaveRangeTolerance);
  // A range of zero length (the caller's largest distance is the only
  // distance) is one fit point, fitted exactly.
  for (int m : {1, 5, 12}) {
    WaveSet exact;
    EXPECT_LT(OptimiseWaves(Reals({3.0}), m, exact, 3.0), 1e-20);
    EXPECT_LT(WorstRelativeError(exact, 3.0, 3.0), 1e-9);
  }
  // A single wavenumber over a range of distances is a poor but finite fit.
  WaveSet one;
  const double e = OptimiseWaves(Reals({1.0, 3.0, 10.0}), 1, one);
  EXPECT_TRUE(std::isfinite(e));
  EXPECT_GT(e, 1e-4);
  EXPECT_EQ(one.waveCount, 1);
}

// An error for n = kMinWaveCount + steps whose penalised logarithm equals that
// of `base` exactly in floating point.
double TiedError(double base, int steps) {
  const double target = std::log(base);
  double e = std::exp(target - kWaveCountPenalty * steps);
  for (int guard = 0; guard < 1000; ++guard) {
    const double score = std::log(e) + kWaveCountPenalty * steps;
    if (score == target) return e;
    e = std::nextafter(e, score < target ? kInf : 0.0);
  }
  ADD_FAILURE() << "no exact tie found";
  return e;
}

TEST(WaveFit, PenalisedCountPrefersFewerWavenumbersOnTies) {
  const double p = std::exp(kWaveCountPenalty);
  struct Case {
    std::vector<double> errors;  // n = 5, 6, ...
    int expected;
  };
  const Case cases[] = {
      {{1e-3, TiedError(1e-3, 1), TiedError(1e-3, 2)}, 5},  // exact ties: smallest n
      {{1e-3, 1e-2, TiedError(1e-3, 2)}, 5},
      {{1e-3, 1e-3 / (2 * p), 1e-3 / (4 * p * p)}, 7},  // each step gains more than the penalty
      {{1e-3, 1e-3 / (2 * p), 1e-3 / (p * p)}, 6},      // the second step does not pay
      {{kNaN, 1e-2, 1e-2}, 6},                          // NaN counts as +infinity
      {{kInf, kInf}, 5},
      {{1e-100, 1e-100}, 5},
      {{1e-3, 1e-3, 1e-3, 1e-3, 1e-3, 1e-3, 1e-3, 1e-9}, 12},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(PenalisedWaveCount(cases[i].errors), cases[i].expected) << "case " << i;
  EXPECT_EQ(PenalisedWaveCount({}), kDefaultWaveCount);
}

TEST(WaveFit, VanishingWeightsAreDropped) {
  // Runs of vanishing weights, at both ends and in the middle; 1e-20 itself
  // counts as vanishing, the sign does not matter, and a weight just above the
  // limit in magnitude stays.
  WaveSet set;
  set.wavenumbers = Reals({1, 2, 3, 4, 5, 6, 7, 8});
  set.waveWeights = Reals({0.0, 1e-20, 0.5, -1e-21, 0.0, -2e-20, 0.25, -1e-30});
  set.waveCount = 8;
  RemoveVanishingWaves(set);
  ASSERT_EQ(set.waveCount, 3);
  ASSERT_EQ(set.wavenumbers.Length(), 3);
  ASSERT_EQ(set.waveWeights.Length(), 3);
  const double keptK[] = {3, 6, 7}, keptW[] = {0.5, -2e-20, 0.25};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(set.wavenumbers[i], keptK[i]);
    EXPECT_EQ(set.waveWeights[i], keptW[i]);
  }

  // In a fit, sets stay consistent whatever is dropped: a single distance with
  // many wavenumbers is where the optimisation pushes some of them to the upper
  // bound, where their kernel underflows and their weight vanishes.
  for (int n : {9, 10, 11, 12}) {
    WaveSet fit;
    OptimiseWaves(Reals({3.0}), n, fit, 3.0);
    ASSERT_EQ(fit.wavenumbers.Length(), fit.waveCount);
    ASSERT_EQ(fit.waveWeights.Length(), fit.waveCount);
    EXPECT_LE(fit.waveCount, n);
    for (double w : fit.waveWeights) EXPECT_GT(std::fabs(w), 1e-20);
    for (double k : fit.wavenumbers) {  // the steps there run into both bounds
      EXPECT_GE(k, 1e-4 / 3.0);
      EXPECT_LE(k, 100.0 / 3.0);
    }
  }
}

}  // namespace
}  // namespace xbr
