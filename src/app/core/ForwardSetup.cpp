// Forward set-up shared by the window and the command line.
#include "app/core/ForwardSetup.h"

#include "base/Supermath2d.h"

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
  // The ground beyond the model in the frame of the relief: depth below the
  // highest point over the column boundaries.
  if (section.TopoOn && section.TopoX.Length() >= 2 && section.Relief.Length() == section.XNodes.Length() &&
      !section.XNodes.empty()) {
    const double reference = TableLookup(section.TopoX, section.TopoZ, section.XNodes[0]) + section.Relief[0];
    for (int i = 0; i < section.TopoX.Length() && i < section.TopoZ.Length(); ++i) {
      in.SurfaceX.push_back(section.TopoX[i]);
      in.SurfaceDepth.push_back(reference - section.TopoZ[i]);
    }
  }
  in.backgroundConductivity = BackgroundConductivity(ds, section);
  in.Sources = ds.Sources;
  return in;
}

void ApplySchemeSettings(ResForwardInvers& engine, const InversionSettings& settings) {
  engine.secondaryScheme = settings.secondaryScheme;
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
