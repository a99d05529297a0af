// Accuracy of the forward engine against exact solutions: synthetic cross-hole
// and surface surveys over models whose potentials are known (half-space with
// and without a topography section, inclined surface, vertical contact,
// two-layer earth), each calculated through the same route as `xbr2d forward`
// (project text with topography and model sections, opened, model built, scheme
// rule, forward run), plus invariance checks (shift, scale, mirror,
// reciprocity) of the engine against itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace xbr::bench {

// A measurement whose transfer resistance cancels to below 1/20 of the sum of
// its terms' magnitudes is near-null: its relative error magnifies every error
// of the terms, so it is left out of the percentiles.
inline constexpr double kNearNullCancellation = 20.0;

struct ExactAccuracyOptions {
  bool total = true, secondary = true;  // schemes requested
  int refine = 0;            // forward mesh refinement (0: the engine's default)
  bool invariances = true;   // shift, scale, mirror and reciprocity runs
  std::string keepFolder;    // when set, each case's project file is written there
};

struct ExactAccuracyRow {
  std::string survey, model;
  std::string scheme;      // the scheme that ran ("total" when topography forced it)
  int measurements = 0;    // all measurements
  int nearNull = 0;        // of which near-null
  int zero = 0;            // calculated resistances exactly 0
  double median = 0, p95 = 0, max = 0;  // |error| of R in %, near-null left out
  double p95All = 0;                    // 95th percentile over all measurements
  double maxNearNull = 0;               // largest |error| among the near-null ones
  int meshNodes = 0, meshColumns = 0, meshRows = 0, waves = 0;
  double seconds = 0;      // forward calculation (mesh and wavenumbers included)
  // Largest relative difference of R (non-null measurements) against the base
  // run, |a - b| / max(|a|, |b|) in %; NaN when not run.
  double shift = 0, scale = 0, mirror = 0, reciprocity = 0;
  std::string failure;     // non-empty when the case could not be run
};

// Whether the forward set-up can refine the mesh independently of the model
// grid (the `refine` option has an effect).
bool ForwardRefinementAvailable();

// Runs every case; `onRow` (when given) sees each row as soon as it is done.
std::vector<ExactAccuracyRow> ExactAccuracy(const ExactAccuracyOptions& options,
                                            const std::function<void(const ExactAccuracyRow&)>& onRow = {});

}  // namespace xbr::bench
