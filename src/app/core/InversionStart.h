// Starting an inversion from a survey and its model section: the set-up the
// window's start button and the command line share.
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
  double objective = 0.0;   // of the last completed iteration ("RMS")
  double misfitPercent = 0.0;
};

struct InversionHooks {
  // After each completed iteration, once its model is in the section's layer
  // 0 and its undo snapshot is pushed.
  std::function<void(const InversionProgress&)> onIteration;
  std::function<void(const std::string&)> onStatus;
  // The progress plot feed, raised while settings.DisplayProcess is on.
  std::function<void(const ProgressPlotUpdate&)> onProgressPlot;
  // User boundary lines when the window shows them; empty otherwise.
  BoundaryPolylines boundaries;
};

// Copies the survey, the settings and the section into the engine and runs
// the inversion. The grouping is reset to one parameter per cell unless the
// "large models" option is on with one pair per model row (the reset is kept
// in `settings`). The engine works on a deep copy of layer 0 and writes every
// completed iteration's model back into the section's layer 0, pushing an undo
// snapshot each time (a stop request already set when it starts ends the
// inversion at once: the caller clears StopRequested first); fixed cells, per-cell limits, the grid and its relief
// come from the section. After a stop in the middle of an iteration the
// calculated data are brought back in line with the section's model. Refused,
// with nothing changed, without observed data, without a model, or when the
// engine refuses.
InversionRun StartInversion(ResForwardInvers& engine, SurveyDataset& ds, TTModelSection2d& section,
                            InversionSettings& settings, const InversionHooks& hooks = {});

}  // namespace xbr
