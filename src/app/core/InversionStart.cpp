/*
 * Runs an inversion in one or two stages. PrepareInversion copies the section's layer 0, fixed
 * cells, limits and forward inputs into the engine and wraps the iteration hook.
 * RunPreparedInversion drives engine.Invert and collects the fit, and FinishInversion moves the
 * calculated values and the coverage back. RunInversionStage chains these three on one thread; its
 * iteration hook writes each completed model into the section before the caller's hook sees it.
 * StartInversion runs one stage and asks the grid continuation whether to refine. When the grid
 * was divided, it runs a second stage whose iteration numbers follow on from the first, and a fine
 * stage that does not start is taken back.
 */
#include "app/core/InversionStart.h"

#include "app/core/ForwardSetup.h"
#include "app/core/GridContinuation.h"

namespace xbr {

std::string PrepareInversion(ResForwardInvers& engine, const SurveyDataset& ds, const TTModelSection2d& section,
                             InversionSettings& settings, const InversionHooks& hooks) {
  if (engine.Busy) return "a calculation is already running";
  if (!ds.HasObserved || ds.MeasurementCount() == 0) return "there are no observed data to invert";
  if (!section.Initialised() || !section.IsConsistent()) return "there is no model to invert";
  const int rows = section.LastRow + 1;
  // The row groups are rebuilt with SeparateRowGroups(rows) unless the large-models option is on
  // and the stored grouping has one entry per row. For example, 12 groups for a 15-row section are
  // rebuilt even with the option on.
  if (!settings.LargeModel || settings.RowGroups.Length() != rows)
    settings.RowGroups = InversionSettings::SeparateRowGroups(rows);

  engine.Settings = CopySettings(settings);
  // Without polarizability data the focusing filter is switched off only in the engine's copy;
  // `settings` keeps its value.
  if (!ds.HasEta) engine.Settings.FocusFilter = 0;
  engine.SetForwardInputs(MakeForwardInputs(ds, section));
  ApplySchemeSettings(engine, settings);
  engine.SignedResistances = ds.SresHeader;
  // The engine iterates on Model and writes every completed iteration's model
  // into ModelTarget: two arrays of its own.
  engine.Model = section.Layers[0].DeepCopy();
  engine.ModelTarget = section.Layers[0].DeepCopy();
  engine.Fixed = section.Fixed.DeepCopy();
  engine.Limits = section.Limits.DeepCopy();
  // The second parameter's grid is handed over only with polarizability data; otherwise the engine
  // gets an empty matrix.
  engine.OtherGrid = ds.HasEta ? section.SecondValues.DeepCopy() : ararofdoubleM{};
  engine.UserBoundaries = hooks.boundaries;
  engine.OnStatus = hooks.onStatus;
  engine.OnProgressPlot = hooks.onProgressPlot;
  // The wrapper copies ModelTarget at each completed iteration, so the caller's callback gets a
  // model that later iterations cannot overwrite. The caller's callback is captured by value.
  engine.OnIteration = [&engine, onIteration = hooks.onIteration](const InversionProgress& p) {
    if (onIteration) onIteration(p, engine.ModelTarget.DeepCopy());
  };
  return {};
}

InversionRun RunPreparedInversion(ResForwardInvers& engine) {
  InversionRun run;
  const bool ok = engine.Invert();
  // Both hooks are cleared as soon as Invert returns, whether or not it succeeded, so no later
  // engine call reaches the caller's callbacks or section through them.
  engine.OnIteration = nullptr;
  engine.OnProgressPlot = nullptr;
  if (!ok) {
    run.reason = engine.lastError;
    return run;
  }
  run.started = true;
  run.iterations = engine.CompletedIterations;
  run.stopped = engine.StopRequested.load();
  if (engine.CompletedIterations < engine.Iteration) {
    // Stopped inside an iteration: the calculated data belong to a trial model.
    if (engine.ForwardCalculation(false)) engine.ComputeMisfit();
  }
  // With at least one completed iteration this is that iteration's objective. With none, it is the
  // current objective of the inversion object, or CompletedObjective when there is no inversion
  // object.
  run.objective = engine.CompletedIterations > 0 || !engine.Inversion()
                      ? engine.CompletedObjective
                      : engine.Inversion()->Objective(false);
  run.misfitPercent = engine.MisfitPercent;
  // run.model stays empty when no iteration completed.
  if (engine.CompletedIterations > 0) run.model = engine.ModelTarget.DeepCopy();
  // ModelTarget is released after the copy; the next PrepareInversion gives the engine a fresh
  // one.
  engine.ModelTarget = ararofdoubleM{};
  run.coverage = engine.jacobian.Coverage.DeepCopy();
  return run;
}

void AcceptIterationModel(TTModelSection2d& section, const ararofdoubleM& model) {
  // Both the incoming model and layer 0 must have LastCol+1 columns of LastRow+1 rows. A model
  // shaped for another grid, such as a 40×10 model after division into 80×20, is ignored and no
  // snapshot is pushed.
  if (section.Layers.empty() || !HasShape(model, section.LastCol + 1, section.LastRow + 1)) return;
  ararofdoubleM& layer = section.Layers[0];
  if (!HasShape(layer, section.LastCol + 1, section.LastRow + 1)) return;
  for (int c = 0; c <= section.LastCol; ++c)
    for (int r = 0; r <= section.LastRow; ++r) layer[c][r] = model[c][r];
  // The snapshot follows the copy, so each accepted iteration becomes one undo step.
  section.PushSnapshot();
  if (section.OnAfterChangingParameter) section.OnAfterChangingParameter(section);
}

MisfitSummary FinishInversion(const InversionRun& run, const ResForwardInvers& engine, SurveyDataset& ds,
                              TTModelSection2d& section) {
  if (!run.started) return {};
  ForwardResult result = engine.Result();
  MisfitSummary misfit = result.misfit;
  // The misfit is copied out before the result is moved into the dataset.
  TakeCalculatedValues(std::move(result), ds);
  // Which cells the data constrain, for fading the others in the model view.
  section.Coverage = run.coverage.DeepCopy();
  return misfit;
}

InversionRun RunInversionStage(ResForwardInvers& engine, SurveyDataset& ds, TTModelSection2d& section,
                               InversionSettings& settings, const InversionHooks& hooks, int offset) {
  InversionHooks local = hooks;
  // The section is captured by reference and updated before the caller's hook runs. Iteration
  // numbers are shifted by offset, so a fine stage after 5 coarse iterations reports its first as
  // 6.
  local.onIteration = [&section, offset, onIteration = hooks.onIteration](const InversionProgress& p,
                                                                          const ararofdoubleM& model) {
    AcceptIterationModel(section, model);
    if (!onIteration) return;
    InversionProgress shown = p;
    shown.iteration += offset;
    onIteration(shown, model);
  };
  InversionRun run;
  run.reason = PrepareInversion(engine, ds, section, settings, local);
  if (!run.reason.empty()) return run;
  run = RunPreparedInversion(engine);
  // The returned misfit summary is dropped here; run already carries misfitPercent.
  FinishInversion(run, engine, ds, section);
  return run;
}

InversionRun StartInversion(ResForwardInvers& engine, SurveyDataset& ds, TTModelSection2d& section,
                            InversionSettings& settings, const InversionHooks& hooks) {
  InversionRun run = RunInversionStage(engine, ds, section, settings, hooks, 0);
  if (!run.started) return run;
  // The engine's χ² after the first stage and whether that stage was stopped decide whether the
  // grid is divided.
  const int parts = ContinueWhenAsked(section, ds, settings, engine.ChiSquared, run.stopped);
  if (parts == 0) return run;
  if (hooks.onStatus)
    hooks.onStatus("Continuing on a grid " + std::to_string(parts) + " times finer");
  // The second stage prepares the engine again from the divided section, so it starts from the
  // interpolated model on the fine grid.
  InversionRun fine = RunInversionStage(engine, ds, section, settings, hooks, run.iterations);
  if (!fine.started) {
    // A refused fine stage has the division undone, and the coarse stage's result is returned.
    TakeContinuationBack(section);
    return run;
  }
  // Only the count is made cumulative (5 coarse plus 3 fine give 8); model, fit and coverage are
  // the fine stage's.
  fine.iterations += run.iterations;
  return fine;
}

}  // namespace xbr
