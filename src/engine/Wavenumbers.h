// Wavenumbers and quadrature weights of the 2.5-D transform, fitted so that the
// weighted sum of 2-D point-source kernels reproduces 1/r over the range of
// current-to-potential distances of the survey.
//
// Distances that are not finite and positive cannot be fitted (K0 is infinite at
// 0) and are ignored by every function here. When no usable distance remains the
// set is left empty with waveCount 0 (the forward solver then sums nothing) and
// the error is reported as +infinity.
#pragma once

#include <span>

#include "engine/Supermath2d.h"

namespace xbr {

// Number of wavenumbers a set has before any choice was made, and the count
// ChooseWaveCount answers when there is no usable distance to choose from.
inline constexpr int kDefaultWaveCount = 12;

// Candidate counts tried by ChooseWaveCount and the penalty per extra wavenumber
// on the natural logarithm of the fit error.
inline constexpr int kMinWaveCount = 5;
inline constexpr int kMaxWaveCount = 12;
inline constexpr double kWaveCountPenalty = 0.8;

struct WaveSet {
  arofdoubleM wavenumbers;  // k_1 .. k_n
  arofdoubleM waveWeights;  // w_1 .. w_n
  int waveCount = kDefaultWaveCount;  // n
};

// Fit error E = mean over distances of (ln(1 / g_j))^2 of a given set, where
// g_j = (2/pi) r_j sum_l w_l K0(k_l r_j). A distance where g_j <= 0 makes the
// error +infinity.
double WaveFitError(const arofdoubleM& spacings, const arofdoubleM& wavenumbers,
                    const arofdoubleM& waveWeights);

// Least-squares weights for given wavenumbers: the normal equations of
// (2/pi) r_j K0(k_l r_j) w_l = 1 solved by a singular value decomposition with
// singular values below 1e-8 of the largest discarded. Zeros without a usable
// distance.
arofdoubleM WaveWeightsFor(const arofdoubleM& spacings, const arofdoubleM& wavenumbers);

// Jacobian d ln g_j / d ln k_i (rows: usable distances, columns: wavenumbers) of
// the least-squares fit above, including the change of the weights with k.
ararofdoubleM WaveFitJacobian(const arofdoubleM& spacings, const arofdoubleM& wavenumbers);

// Optimises n wavenumbers for the ascending distinct distances `spacings`,
// stores them in `set` (dropping wavenumbers whose weight vanishes, so
// set.waveCount may end below n) and returns the best error (1e-100 for 0).
// n < 1 or no usable distance clears the set and returns +infinity.
double OptimiseWaves(const arofdoubleM& spacings, int n, WaveSet& set);

// Removes every wavenumber whose weight has magnitude <= 1e-20 together with
// its weight and sets waveCount to the number left. Such a wavenumber adds
// nothing to the sum but a factorisation per forward calculation.
void RemoveVanishingWaves(WaveSet& set);

// Picks the count from the errors of n = kMinWaveCount, kMinWaveCount + 1, ...
// (errors[i] belongs to n = kMinWaveCount + i): the smallest ln(E_n) plus
// kWaveCountPenalty * (n - kMinWaveCount), the smallest n among equal values.
// A NaN error counts as +infinity. An empty list gives kDefaultWaveCount.
int PenalisedWaveCount(std::span<const double> errors);

// Tries n = 5 .. 12 and returns the n with the smallest penalised log error;
// `set` holds the set of the last tried n afterwards. Without a usable distance
// nothing is tried: the set is cleared and kDefaultWaveCount is returned.
int ChooseWaveCount(const arofdoubleM& spacings, WaveSet& set);

}  // namespace xbr
