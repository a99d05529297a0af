// Forward set-up shared by the window and the command line.
#include "app/core/ForwardSetup.h"

namespace xbr {

double BackgroundConductivity(const SurveyDataset& ds, const TTModelSection2d& section) {
  if (ds.ParameterMode == 0) return 1.0 / section.HalfSpace;
  return (1.0 - section.HalfSpace / 100.0) / ds.StartValue[0];
}

ForwardInputs MakeForwardInputs(const SurveyDataset& ds, const TTModelSection2d& section) {
  ForwardInputs in;
  in.Electrodes = ds.Electrodes;
  in.TopoCoefficient = section.TopoCoefficient;
  in.ParameterMode = ds.ParameterMode;
  if (ds.ParameterMode == 1 && ds.HasEta) in.ResistivityGrid = CopyMatrix(section.SecondValues);
  in.Spacings = ds.Spacings;
  if (!section.Layers.empty()) in.Model = section.Layers[0];
  in.XNodes = section.XNodes;
  in.ZNodes = section.ZNodes.Copy();
  in.Relief = section.Relief;
  in.backgroundConductivity = BackgroundConductivity(ds, section);
  in.Sources = ds.Sources;
  return in;
}

bool UseSecondaryScheme(bool requested, const SurveyDataset& ds, const TTModelSection2d& section) {
  return requested && !(section.TopoOn && ds.Topography.Length() >= 2);
}

bool RunForward(ResForwardInvers& engine, SurveyDataset& ds, const TTModelSection2d& section,
                bool rebuildMesh) {
  if (!section.Initialised()) {
    engine.lastError = "there is no model to calculate";
    return false;
  }
  engine.SetForwardInputs(MakeForwardInputs(ds, section));
  if (!engine.ForwardCalculation(rebuildMesh)) return false;
  ds.HasCalculated = true;
  return true;
}

}  // namespace xbr
