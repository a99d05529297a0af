// Forward set-up shared by the window and the command line.
#include "app/core/ForwardSetup.h"

#include "base/Supermath2d.h"

namespace xbr {

double BackgroundConductivity(const SurveyDataset& ds, const TTModelSection2d& section) {
  if (ds.ParameterMode == 0) return 1.0 / section.HalfSpace;
  return (1.0 - section.HalfSpace / 100.0) / ds.StartValue[0];
}

namespace {

// The arrays of a source the forward calculation writes.
constexpr arofdoubleM source::*kCalculated[] = {&source::sumC1, &source::sumC2, &source::resCalc,
                                                &source::roaCalc};

// The engine's sources: each source's written arrays copied, the rest shared.
Asource EngineSources(const Asource& sources) {
  Asource out(static_cast<std::size_t>(sources.Length()));
  for (int i = 0; i < sources.Length(); ++i) {
    source s = sources[i];
    for (const auto field : kCalculated) s.*field = (sources[i].*field).Copy();
    out[i] = std::move(s);
  }
  return out;
}

}  // namespace

bool TakeCalculatedValues(const ForwardResult& result, SurveyDataset& ds) {
  const auto& from = result.sources;
  if (static_cast<int>(from.size()) != ds.Sources.Length()) return false;
  for (int i = 0; i < ds.Sources.Length(); ++i) {
    const int receivers = ds.Sources[i].p1.Length();
    for (const arofdoubleM* values : {&from[i].sumC1, &from[i].sumC2, &from[i].resCalc, &from[i].roaCalc})
      if (values->Length() != receivers) return false;
  }
  for (int i = 0; i < ds.Sources.Length(); ++i) {
    source& to = ds.Sources[i];
    to.sumC1 = from[i].sumC1.Copy();
    to.sumC2 = from[i].sumC2.Copy();
    to.resCalc = from[i].resCalc.Copy();
    to.roaCalc = from[i].roaCalc.Copy();
  }
  ds.HasCalculated = true;
  return true;
}

ForwardInputs MakeForwardInputs(const SurveyDataset& ds, const TTModelSection2d& section) {
  ForwardInputs in;
  in.Electrodes = ds.Electrodes.Copy();
  in.TopoCoefficient = section.TopoCoefficient;
  in.ParameterMode = ds.ParameterMode;
  if (ds.ParameterMode == 1 && ds.HasEta) in.ResistivityGrid = CopyMatrix(section.SecondValues);
  in.Spacings = ds.Spacings.Copy();
  if (!section.Layers.empty()) in.Model = section.Layers[0].DeepCopy();
  in.XNodes = section.XNodes.Copy();
  in.ZNodes = section.ZNodes.Copy();
  in.Relief = section.Relief.Copy();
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
  in.Sources = EngineSources(ds.Sources);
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
  ForwardResult result;
  if (!CalculateForward(engine, MakeForwardInputs(ds, section), rebuildMesh, result)) return false;
  if (!TakeCalculatedValues(result, ds)) {
    engine.lastError = "the survey changed during the calculation";
    return false;
  }
  return true;
}

bool CalculateForward(ResForwardInvers& engine, const ForwardInputs& inputs, bool rebuildMesh,
                      ForwardResult& result) {
  return engine.Solve(inputs, rebuildMesh, result);
}

}  // namespace xbr
