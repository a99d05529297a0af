// Wavenumbers and quadrature weights of the 2.5-D transform, fitted so that the
// weighted sum of 2-D point-source kernels reproduces 1/r over the range of
// current-to-potential distances of the survey.
#pragma once

#include "engine/Supermath2d.h"

namespace xbr {

struct WaveSet {
  arofdoubleM wavenumbers;  // k_1 .. k_n
  arofdoubleM waveWeights;  // w_1 .. w_n
  int waveCount = 12;       // n
};

// Fit error E = mean over distances of (ln(1 / g_j))^2 of a given set.
double WaveFitError(const arofdoubleM& spacings, const arofdoubleM& wavenumbers,
                    const arofdoubleM& waveWeights);

// Optimises n wavenumbers for the ascending distinct distances `spacings`,
// stores them in `set` (dropping wavenumbers whose weight vanishes, so
// set.waveCount may end below n) and returns the best error (1e-100 for 0).
double OptimiseWaves(const arofdoubleM& spacings, int n, WaveSet& set);

// Tries n = 5 .. 12 and returns the n with the smallest penalised log error;
// `set` holds the set of the last tried n afterwards.
int ChooseWaveCount(const arofdoubleM& spacings, WaveSet& set);

}  // namespace xbr
