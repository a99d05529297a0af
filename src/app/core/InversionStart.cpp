#include "app/core/InversionStart.h"

#include "app/core/ForwardSetup.h"

namespace xbr {

InversionRun StartInversion(ResForwardInvers& engine, SurveyDataset& ds, TTModelSection2d& section,
                            InversionSettings& settings, const InversionHooks& hooks) {
  InversionRun run;
  if (engine.Busy) {
    run.reason = "a calculation is already running";
    return run;
  }
  if (!ds.HasObserved || ds.MeasurementCount() == 0) {
    run.reason = "there are no observed data to invert";
    return run;
  }
  if (!section.Initialised() || !section.IsConsistent()) {
    run.reason = "there is no model to invert";
    return run;
  }
  const int rows = section.LastRow + 1;
  if (!settings.LargeModel || settings.RowGroups.Length() != rows)
    settings.RowGroups = InversionSettings::SeparateRowGroups(rows);

  engine.Settings = CopySettings(settings);
  if (!ds.HasEta) engine.Settings.FocusFilter = 0;
  engine.SetForwardInputs(MakeForwardInputs(ds, section));
  ApplySchemeSettings(engine, settings);
  engine.SignedResistances = ds.SresHeader;
  // The inversion works on its own copy and writes back after each iteration.
  engine.Model = section.Layers[0].DeepCopy();
  engine.ModelTarget = section.Layers[0];
  engine.Fixed = section.Fixed;
  engine.Limits = section.Limits;
  engine.OtherGrid = ds.HasEta ? section.SecondValues.DeepCopy() : ararofdoubleM{};
  engine.UserBoundaries = hooks.boundaries;
  engine.OnStatus = hooks.onStatus;
  engine.OnProgressPlot = hooks.onProgressPlot;
  engine.OnIteration = [&](const InversionProgress& p) {
    section.PushSnapshot();
    if (section.OnAfterChangingParameter) section.OnAfterChangingParameter(section);
    if (hooks.onIteration) hooks.onIteration(p);
  };

  const bool ok = engine.Invert();
  engine.OnIteration = nullptr;
  engine.OnProgressPlot = nullptr;
  engine.ModelTarget = ararofdoubleM{};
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
  run.objective = engine.CompletedIterations > 0 ? engine.CompletedObjective : engine.Objective(false);
  run.misfitPercent = engine.MisfitPercent;
  // Which cells the data constrain, for fading the others in the model view.
  section.Coverage = engine.Coverage.DeepCopy();
  ds.HasCalculated = true;
  return run;
}

}  // namespace xbr
