// Starting an inversion from a survey and its model section: the set-up the
// window's start button and the command line share.
//
// The engine works on copies: PrepareInversion copies the survey, the
// settings and the section into it on the caller's thread, RunPreparedInversion
// touches only the engine (the window runs it on a worker thread), and the
// caller takes the results back on its own thread: each iteration's model
// through AcceptIterationModel as it completes (so the section holds the last
// completed model when the run ends), the calculated values and the coverage
// through FinishInversion.
#pragma once

#include <functional>
#include <string>

#include "data/SurveyDataset.h"
#include "engine/RES2dFEM.h"
#include "engine/Regularisation.h"
#include "model/Section2D.h"

namespace xbr {

struct InversionRun {
  bool started = false;     // false: refused, nothing changed (see reason)
  std::string reason;
  bool stopped = false;     // ended by a stop request
  int iterations = 0;       // completed iterations
  double objective = 0.0;   // of the last completed iteration
  double misfitPercent = 0.0;
  // The last completed iteration's model (empty when none completed), the
  // one the section received last, and which cells the data constrain.
  ararofdoubleM model;
  ararofdoubleM coverage;
};

struct InversionHooks {
  // After each completed iteration, on the thread that runs the inversion,
  // with a copy of that iteration's model.
  std::function<void(const InversionProgress&, const ararofdoubleM& model)> onIteration;
  std::function<void(const std::string&)> onStatus;
  // The progress plot feed, raised while settings.DisplayProcess is on.
  std::function<void(const ProgressPlotUpdate&)> onProgressPlot;
  // User boundary lines when the window shows them; empty otherwise.
  BoundaryPolylines boundaries;
};

// Caller's thread. Copies the survey, the settings and the section into the
// engine: the grid, its relief, the model, fixed cells and per-cell limits.
// The grouping is reset to one parameter per cell unless the "large models"
// option is on with one pair per model row (the reset is kept in `settings`).
// A stop request already set ends the inversion at once: the caller clears
// StopRequested first. Empty, or the reason it is refused (no observed data,
// no model, the engine busy); nothing is changed then.
std::string PrepareInversion(ResForwardInvers& engine, const SurveyDataset& ds, const TTModelSection2d& section,
                             InversionSettings& settings, const InversionHooks& hooks);

// Any thread: runs the prepared inversion; touches only the engine. After a
// stop in the middle of an iteration the calculated data are brought back in
// line with the last completed model.
InversionRun RunPreparedInversion(ResForwardInvers& engine);

// Caller's thread: an iteration's model into the section's layer 0 with an
// undo snapshot (nothing when its shape does not match the grid).
void AcceptIterationModel(TTModelSection2d& section, const ararofdoubleM& model);

// Caller's thread, after RunPreparedInversion started and every iteration's
// model was accepted: the calculated values into the dataset and the coverage
// into the section; returns the misfit of those values (empty, changing
// nothing, when the run did not start).
MisfitSummary FinishInversion(const InversionRun& run, const ResForwardInvers& engine, SurveyDataset& ds,
                              TTModelSection2d& section);

// The steps on one thread, each iteration's model accepted (with its undo
// snapshot) before hooks.onIteration is called. When the run asks for it
// (ContinuationParts), it goes on on a finer grid (ContinueOnFinerGrid) and
// the result is that of both stages: iterations counted on, the fine grid's
// model, fit and coverage.
InversionRun StartInversion(ResForwardInvers& engine, SurveyDataset& ds, TTModelSection2d& section,
                            InversionSettings& settings, const InversionHooks& hooks = {});

// One stage of it, with the iterations reported from offset + 1 on.
InversionRun RunInversionStage(ResForwardInvers& engine, SurveyDataset& ds, TTModelSection2d& section,
                               InversionSettings& settings, const InversionHooks& hooks, int offset);

}  // namespace xbr
