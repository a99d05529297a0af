// Wavenumbers and quadrature weights of the 2.5-D transform, fitted so that the
// weighted sum of 2-D point-source kernels reproduces 1/r over the range of
// distances the mesh carries the field: from the smallest current-to-potential
// distance of the survey to a largest distance the caller gives (the extent of
// the mesh), or kDefaultRangeFactor times the largest survey distance.
//
// Distances that are not finite and positive cannot be fitted (K0 is infinite at
// 0) and are ignored by every function here. When no usable distance remains the
// set is left empty with waveCount 0 (the forward solver then sums nothing) and
// the error is reported as +infinity.
#pragma once

#include <span>

#include "base/Supermath2d.h"

namespace xbr {

// Number of wavenumbers a set has before any choice was made, and the count
// ChooseWaveCount answers when there is no usable distance to choose from.
inline constexpr int kDefaultWaveCount = 12;

// Candidate counts tried by ChooseWaveCount and the penalty per extra wavenumber
// on the natural logarithm of the fit error.
inline constexpr int kMinWaveCount = 5;
inline constexpr int kMaxWaveCount = 12;
inline constexpr double kWaveCountPenalty = 0.8;

// Beyond the penalised choice, ChooseWaveCount adds wavenumbers (up to
// kWaveCountLimit) until 1/r is reproduced within kWaveRangeTolerance
// (relative) everywhere in the fitted range.
inline constexpr int kWaveCountLimit = 20;
inline constexpr double kWaveRangeTolerance = 2e-3;

// The fitted range ends at this multiple of the largest survey distance when
// the caller gives no largest distance.
inline constexpr double kDefaultRangeFactor = 4.0;

// Fit points per decade of distance, spaced evenly in ln r.
inline constexpr int kFitPointsPerDecade = 20;

struct WaveSet {
  arofdoubleM wavenumbers;  // k_1 .. k_n
  arofdoubleM waveWeights;  // w_1 .. w_n
  int waveCount = kDefaultWaveCount;  // n
};

// The distances a set is fitted at: kFitPointsPerDecade per decade, evenly in
// ln r, from the smallest usable survey distance to `largestDistance` (at least
// the largest survey distance; kDefaultRangeFactor times it when
// `largestDistance` is not positive and finite), both ends included. Empty
// without a usable distance.
arofdoubleM WaveFitDistances(const arofdoubleM& spacings, double largestDistance = 0);

// Largest relative error |g(r) - 1| of a set over the range of
// WaveFitDistances(spacings, largestDistance), sampled 200 times per decade
// (between the fit points, too). +infinity without a usable distance.
double WaveRangeError(const arofdoubleM& spacings, const arofdoubleM& wavenumbers,
                      const arofdoubleM& waveWeights, double largestDistance = 0);

// Fit error E = mean over distances of (ln(1 / g_j))^2 of a given set, where
// g_j = (2/pi) r_j sum_l w_l K0(k_l r_j). A distance where g_j <= 0 makes the
// error +infinity.
double WaveFitError(const arofdoubleM& spacings, const arofdoubleM& wavenumbers,
                    const arofdoubleM& waveWeights);

// Least-squares weights for given wavenumbers: the normal equations of
// (2/pi) r_j K0(k_l r_j) w_l = 1 solved by a singular value decomposition with
// singular values below 1e-8 of the largest discarded, or below 1e-12 for
// more than kMaxWaveCount wavenumbers (the coarse cut keeps the fit from
// reaching 0.1 % over more than about two and a half decades of distance).
// Zeros without a usable distance.
arofdoubleM WaveWeightsFor(const arofdoubleM& spacings, const arofdoubleM& wavenumbers);

// Jacobian d ln g_j / d ln k_i (rows: usable distances, columns: wavenumbers) of
// the least-squares fit above, including the change of the weights with k.
ararofdoubleM WaveFitJacobian(const arofdoubleM& spacings, const arofdoubleM& wavenumbers);

// Optimises n wavenumbers over WaveFitDistances(spacings, largestDistance),
// stores them in `set` (dropping wavenumbers whose weight vanishes, so
// set.waveCount may end below n) and returns the best error E over those
// distances (1e-100 for 0). n < 1 or no usable distance clears the set and
// returns +infinity.
double OptimiseWaves(const arofdoubleM& spacings, int n, WaveSet& set, double largestDistance = 0);

// Removes every wavenumber whose weight has magnitude <= 1e-20 together with
// its weight and sets waveCount to the number left. Such a wavenumber adds
// nothing to the sum but a factorisation per forward calculation.
void RemoveVanishingWaves(WaveSet& set);

// Picks the count from the errors of n = kMinWaveCount, kMinWaveCount + 1, ...
// (errors[i] belongs to n = kMinWaveCount + i): the smallest ln(E_n) plus
// kWaveCountPenalty * (n - kMinWaveCount), the smallest n among equal values.
// A NaN error counts as +infinity. An empty list gives kDefaultWaveCount.
int PenalisedWaveCount(std::span<const double> errors);

// Tries n = 5 .. 12 over the fitted range and takes the n with the smallest
// penalised log error; when that set misses 1/r by more than
// kWaveRangeTolerance somewhere in the range, n grows (up to kWaveCountLimit)
// until it does not. `set` holds the chosen set afterwards.
// Without a usable distance nothing is tried: the set is cleared and
// kDefaultWaveCount is returned.
int ChooseWaveCount(const arofdoubleM& spacings, WaveSet& set, double largestDistance = 0);

}  // namespace xbr
