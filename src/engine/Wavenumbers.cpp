// Wavenumber set of the 2.5-D transform: a Levenberg-damped Gauss-Newton fit of
// the logarithms of the wavenumbers so that the least-squares weighted sum of
// 2-D kernels (2/pi) sum_l w_l K0(k_l r) matches 1/r over the whole range of
// distances the mesh carries the field, from the shortest survey distance on.
#include "engine/Wavenumbers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace xbr {
namespace {

constexpr double kTwoOverPi = 2.0 / std::numbers::pi;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

constexpr int kMaxIterations = 21;
constexpr int kMaxStallIterations = 5;
constexpr double kMaxLogStep = 10.0;
constexpr double kDampingFactor = 0.01;
constexpr double kLowerClamp = 1e-4;    // times 1 / r_m
constexpr double kUpperClamp = 100.0;   // times 1 / r_1
constexpr double kVanishingWeight = 1e-20;
constexpr double kZeroErrorValue = 1e-100;
// Singular values of the normal matrix below this fraction of the largest are
// discarded. The coarse cut keeps the weights of up to kMaxWaveCount
// wavenumbers positive and the sum free of cancellation; the sets beyond it,
// which ChooseWaveCount only tries where those miss 1/r over a wide range,
// need the fine one to reach it.
constexpr double kSingularCut = 1e-8;
constexpr double kFineSingularCut = 1e-12;

bool UsableDistance(double r) { return std::isfinite(r) && r > 0.0 && std::isfinite(1.0 / r); }

std::vector<double> UsableDistances(const arofdoubleM& spacings) {
  std::vector<double> r;
  r.reserve(spacings.size());
  for (double s : spacings)
    if (UsableDistance(s)) r.push_back(s);
  return r;
}

// The least-squares fit for one set of wavenumbers, with the truncated
// decomposition of its normal matrix kept for the derivatives of the weights.
struct Fit {
  int m = 0, n = 0;
  std::vector<double> a;  // m x n, row-major: (2/pi) r_j K0(k_l r_j)
  std::vector<double> g;  // m: A w
  arofdoubleM w;          // n weights
  ararofdoubleM u, v;     // decomposition of M = A^T A
  arofdoubleM s;          // its singular values, small ones set to 0
  double error = kInfinity;
};

Fit FitWeights(const std::vector<double>& r, const arofdoubleM& k) {
  Fit f;
  f.m = static_cast<int>(r.size());
  f.n = k.Length();
  const int m = f.m, n = f.n;
  f.a.resize(static_cast<std::size_t>(m) * n);
  for (int j = 0; j < m; ++j)
    for (int l = 0; l < n; ++l) f.a[j * n + l] = kTwoOverPi * r[j] * BesselK0(k[l] * r[j]);

  // Normal matrix M = A^T A and right-hand side b = A^T 1.
  f.u = ararofdoubleM();
  f.u.reserve(n);
  arofdoubleM b(n);
  for (int i = 0; i < n; ++i) f.u.push_back(arofdoubleM(n));
  for (int j = 0; j < m; ++j) {
    const double* row = &f.a[j * n];
    for (int i = 0; i < n; ++i) {
      b[i] += row[i];
      for (int l = 0; l <= i; ++l) f.u[i][l] += row[i] * row[l];
    }
  }
  for (int i = 0; i < n; ++i)
    for (int l = 0; l < i; ++l) f.u[l][i] = f.u[i][l];

  SvdDecompose(f.u, f.s, f.v);
  double smax = 0.0;
  for (double sv : f.s) smax = std::max(smax, sv);
  const double cut = n > kMaxWaveCount ? kFineSingularCut : kSingularCut;
  for (double& sv : f.s)
    if (sv < cut * smax) sv = 0.0;
  f.w = SvdBackSubstitute(f.u, f.s, f.v, b);

  f.g.assign(m, 0.0);
  double sum = 0.0;
  for (int j = 0; j < m; ++j) {
    double gj = 0.0;
    for (int l = 0; l < n; ++l) gj += f.a[j * n + l] * f.w[l];
    f.g[j] = gj;
    const double e = std::log(1.0 / gj);
    sum += e * e;
  }
  f.error = sum / m;
  if (!(f.error >= 0.0)) f.error = kInfinity;  // g_j <= 0 somewhere
  return f;
}

// J(j, i) = d ln g_j / d ln k_i. Only column i of A depends on k_i:
// dA_ji/dk_i = a'_j = -(2/pi) r_j^2 K1(k_i r_j). Differentiating M w = b gives
// M dw = dA^T (1 - A w) - A^T dA w = e_i (a' . (1 - g)) - w_i A^T a',
// solved with the same truncated decomposition; then dg = A dw + a' w_i.
std::vector<double> Jacobian(const std::vector<double>& r, const arofdoubleM& k, const Fit& f) {
  const int m = f.m, n = f.n;
  std::vector<double> jac(static_cast<std::size_t>(m) * n);
  std::vector<double> da(m);
  arofdoubleM rhs(n);
  for (int i = 0; i < n; ++i) {
    double residualDot = 0.0;
    for (int j = 0; j < m; ++j) {
      da[j] = -kTwoOverPi * r[j] * r[j] * BesselK1(k[i] * r[j]);
      residualDot += da[j] * (1.0 - f.g[j]);
    }
    for (int l = 0; l < n; ++l) {
      double s = 0.0;
      for (int j = 0; j < m; ++j) s += f.a[j * n + l] * da[j];
      rhs[l] = -f.w[i] * s;
    }
    rhs[i] += residualDot;
    const arofdoubleM dw = SvdBackSubstitute(f.u, f.s, f.v, rhs);
    for (int j = 0; j < m; ++j) {
      double dg = da[j] * f.w[i];
      for (int l = 0; l < n; ++l) dg += f.a[j * n + l] * dw[l];
      jac[j * n + i] = k[i] * dg / f.g[j];
    }
  }
  return jac;
}

// Smallest usable distance and end of the fitted range; false without a
// usable distance.
bool FitRange(const arofdoubleM& spacings, double largestDistance, double& first, double& last) {
  const std::vector<double> r = UsableDistances(spacings);
  if (r.empty()) return false;
  const auto [minIt, maxIt] = std::minmax_element(r.begin(), r.end());
  first = *minIt;
  last = std::isfinite(largestDistance) && largestDistance > 0.0 ? std::max(largestDistance, *maxIt)
                                                                 : kDefaultRangeFactor * *maxIt;
  return true;
}

// `perDecade` points per decade evenly in ln r over [first, last], both ends
// included; a single point when the range is empty.
std::vector<double> LogGrid(double first, double last, int perDecade) {
  if (!(last > first)) return {first};
  const int intervals = std::max(1, static_cast<int>(std::ceil(std::log10(last / first) * perDecade)));
  std::vector<double> r(intervals + 1);
  for (int i = 0; i <= intervals; ++i)
    r[i] = first * std::pow(last / first, static_cast<double>(i) / intervals);
  r.back() = last;
  return r;
}

void ClearSet(WaveSet& set) {
  set.wavenumbers = arofdoubleM();
  set.waveWeights = arofdoubleM();
  set.waveCount = 0;
}

}  // namespace

arofdoubleM WaveFitDistances(const arofdoubleM& spacings, double largestDistance) {
  double first = 0.0, last = 0.0;
  arofdoubleM out;
  if (!FitRange(spacings, largestDistance, first, last)) return out;
  for (double r : LogGrid(first, last, kFitPointsPerDecade)) out.push_back(r);
  return out;
}

double WaveRangeError(const arofdoubleM& spacings, const arofdoubleM& wavenumbers,
                      const arofdoubleM& waveWeights, double largestDistance) {
  double first = 0.0, last = 0.0;
  if (!FitRange(spacings, largestDistance, first, last)) return kInfinity;
  const std::size_t n = std::min(wavenumbers.size(), waveWeights.size());
  double worst = 0.0;
  for (double r : LogGrid(first, last, 200)) {
    double g = 0.0;
    for (std::size_t l = 0; l < n; ++l) g += waveWeights[l] * BesselK0(wavenumbers[l] * r);
    const double e = std::fabs(kTwoOverPi * r * g - 1.0);
    if (!(e <= worst)) worst = std::isnan(e) ? kInfinity : e;
  }
  return worst;
}

double WaveFitError(const arofdoubleM& spacings, const arofdoubleM& wavenumbers,
                    const arofdoubleM& waveWeights) {
  const std::vector<double> r = UsableDistances(spacings);
  if (r.empty()) return kInfinity;
  const std::size_t n = std::min(wavenumbers.size(), waveWeights.size());
  double sum = 0.0;
  for (double rj : r) {
    double g = 0.0;
    for (std::size_t l = 0; l < n; ++l) g += waveWeights[l] * BesselK0(wavenumbers[l] * rj);
    g *= kTwoOverPi * rj;
    const double e = std::log(1.0 / g);
    sum += e * e;
  }
  const double error = sum / static_cast<double>(r.size());
  return error >= 0.0 ? error : kInfinity;
}

arofdoubleM WaveWeightsFor(const arofdoubleM& spacings, const arofdoubleM& wavenumbers) {
  const std::vector<double> r = UsableDistances(spacings);
  if (r.empty()) return arofdoubleM(wavenumbers.size());
  return FitWeights(r, wavenumbers).w;
}

ararofdoubleM WaveFitJacobian(const arofdoubleM& spacings, const arofdoubleM& wavenumbers) {
  const std::vector<double> r = UsableDistances(spacings);
  ararofdoubleM out;
  if (r.empty() || wavenumbers.empty()) return out;
  const Fit f = FitWeights(r, wavenumbers);
  const std::vector<double> jac = Jacobian(r, wavenumbers, f);
  out.reserve(r.size());
  for (int j = 0; j < f.m; ++j) {
    arofdoubleM row(f.n);
    for (int i = 0; i < f.n; ++i) row[i] = jac[j * f.n + i];
    out.push_back(row);
  }
  return out;
}

double OptimiseWaves(const arofdoubleM& spacings, int n, WaveSet& set, double largestDistance) {
  const std::vector<double> r = UsableDistances(WaveFitDistances(spacings, largestDistance));
  if (r.empty() || n < 1) {
    ClearSet(set);
    return kInfinity;
  }
  const auto [minIt, maxIt] = std::minmax_element(r.begin(), r.end());
  const double rFirst = *minIt, rLast = *maxIt;
  const double kLow = kLowerClamp / rLast, kHigh = kUpperClamp / rFirst;

  // Start values evenly spaced in ln k from 1/r_m to 1/r_1 (a single
  // wavenumber starts in the middle).
  arofdoubleM logK(n);
  const double logFirst = std::log(1.0 / rLast), logLast = std::log(1.0 / rFirst);
  if (n == 1)
    logK[0] = 0.5 * (logFirst + logLast);
  else
    for (int i = 0; i < n; ++i)
      logK[i] = logFirst + static_cast<double>(i) / (n - 1) * (logLast - logFirst);

  arofdoubleM k(n);
  for (int i = 0; i < n; ++i) k[i] = std::exp(logK[i]);
  arofdoubleM bestK = k.Copy();
  double bestError = kInfinity;
  int stalled = 0;

  for (int t = 0; t < kMaxIterations; ++t) {
    const Fit f = FitWeights(r, k);
    if (t == 0 || f.error < bestError) {
      bestError = f.error;
      bestK = k.Copy();
      stalled = 0;
    } else if (++stalled >= kMaxStallIterations) {
      break;
    }
    if (t == kMaxIterations - 1) break;  // the step would never be evaluated
    // Where g_j <= 0 the logarithms do not exist and there is no step to take;
    // the unchanged set then runs into the stall limit.
    if (!std::isfinite(f.error)) continue;

    // Damped Gauss-Newton step on ln k: (J^T J + mu I) dlnk = J^T ln(1/g).
    const std::vector<double> jac = Jacobian(r, k, f);
    const int m = f.m;
    ararofdoubleM normal;
    normal.reserve(n);
    for (int i = 0; i < n; ++i) normal.push_back(arofdoubleM(n));
    arofdoubleM rhs(n);
    for (int j = 0; j < m; ++j) {
      const double* row = &jac[j * n];
      const double res = std::log(1.0 / f.g[j]);
      for (int i = 0; i < n; ++i) {
        rhs[i] += row[i] * res;
        for (int l = 0; l <= i; ++l) normal[i][l] += row[i] * row[l];
      }
    }
    double diagMax = 0.0;
    for (int i = 0; i < n; ++i) {
      for (int l = 0; l < i; ++l) normal[l][i] = normal[i][l];
      diagMax = std::max(diagMax, std::fabs(normal[i][i]));
    }
    const double mu = kDampingFactor * diagMax / (t + 1);
    for (int i = 0; i < n; ++i) normal[i][i] += mu;
    const arofdoubleM step = SvdSolve(normal, rhs);

    for (int i = 0; i < n; ++i) {
      // A component that is not a number (overflow in a nearly singular
      // system) leaves k_i alone.
      const double d = std::isfinite(step[i]) ? std::clamp(step[i], -kMaxLogStep, kMaxLogStep) : 0.0;
      k[i] = std::clamp(std::exp(std::log(k[i]) + d), kLow, kHigh);
    }
  }

  // Restore the best set and drop wavenumbers whose weight vanished.
  const Fit best = FitWeights(r, bestK);
  set.wavenumbers = bestK;
  set.waveWeights = best.w;
  RemoveVanishingWaves(set);
  return bestError == 0.0 ? kZeroErrorValue : bestError;
}

void RemoveVanishingWaves(WaveSet& set) {
  const int n = std::min(set.wavenumbers.Length(), set.waveWeights.Length());
  arofdoubleM keptK, keptW;
  for (int i = 0; i < n; ++i)
    if (!(std::fabs(set.waveWeights[i]) <= kVanishingWeight)) {
      keptK.push_back(set.wavenumbers[i]);
      keptW.push_back(set.waveWeights[i]);
    }
  set.wavenumbers = keptK;
  set.waveWeights = keptW;
  set.waveCount = keptK.Length();
}

int PenalisedWaveCount(std::span<const double> errors) {
  if (errors.empty()) return kDefaultWaveCount;
  int chosen = kMinWaveCount;
  double chosenScore = kInfinity;
  for (std::size_t i = 0; i < errors.size(); ++i) {
    double score = std::log(errors[i]) + kWaveCountPenalty * static_cast<double>(i);
    if (std::isnan(score)) score = kInfinity;
    if (i == 0 || score < chosenScore) {
      chosenScore = score;
      chosen = kMinWaveCount + static_cast<int>(i);
    }
  }
  return chosen;
}

int ChooseWaveCount(const arofdoubleM& spacings, WaveSet& set, double largestDistance) {
  if (UsableDistances(spacings).empty()) {
    ClearSet(set);
    return kDefaultWaveCount;
  }
  std::vector<double> errors;
  std::vector<WaveSet> sets;
  for (int n = kMinWaveCount; n <= kMaxWaveCount; ++n) {
    WaveSet tried;
    errors.push_back(OptimiseWaves(spacings, n, tried, largestDistance));
    sets.push_back(tried);
  }
  int chosen = PenalisedWaveCount(errors);
  set = sets[chosen - kMinWaveCount];
  // The penalty weighs the mean error against the cost of a wavenumber; a
  // set that still misses 1/r somewhere in the range gets more.
  while (chosen < kWaveCountLimit &&
         WaveRangeError(spacings, set.wavenumbers, set.waveWeights, largestDistance) > kWaveRangeTolerance)
    OptimiseWaves(spacings, ++chosen, set, largestDistance);
  return chosen;
}

}  // namespace xbr
