// Saving a project: model copy into the dataset and the native save variants.
#include "app/core/ProjectSave.h"

#include "data/AtomicFile.h"

namespace xbr {

bool CopyModelToDataset(const TTModelSection2d& section, SurveyDataset& ds) {
  if (!section.Initialised() || !section.IsConsistent()) return false;
  const int columns = section.LastCol + 1;
  const int rows = section.LastRow + 1;
  // The displayed parameter lives in layer 0, so it goes to slot 1 for polarizability and slot 0
  // otherwise. The section's second parameter goes to the other slot.
  const std::size_t shown = ds.ParameterMode == 1 ? 1 : 0;
  const std::size_t other = 1 - shown;

  // Only the shown slot's start value and colour range are set here; the other slot keeps its
  // stored ones.
  ds.ModelX = CopyReals(section.XNodes);
  ds.ModelZ = CopyReals(section.ZNodes);
  ds.ModelValues[shown] = CopyMatrix(section.Layers[0]);
  ds.ModelLimits[shown] = CopyComplexMatrix(section.Limits);
  ds.StartValue[shown] = section.HalfSpace;
  ds.ColourRange[shown] = ComplexM{section.Scale.ColourMin, section.Scale.ColourMax};
  ds.TopoCoefficient = section.TopoCoefficient;

  if (section.HasSecond && HasShape(section.SecondValues, columns, rows) &&
      HasShape(section.SecondLimits, columns, rows)) {
    ds.ModelValues[other] = CopyMatrix(section.SecondValues);
    ds.ModelLimits[other] = CopyComplexMatrix(section.SecondLimits);
  } else if (ds.HasEta) {
    ararofdoubleM values;
    values.resize(static_cast<std::size_t>(columns),
                  arofdoubleM(static_cast<std::size_t>(rows), ds.StartValue[other]));
    ararofcomplexM limits;
    limits.resize(static_cast<std::size_t>(columns),
                  arofcomplexM(static_cast<std::size_t>(rows), ComplexM{0.0, 0.0}));
    ds.ModelValues[other] = values;
    ds.ModelLimits[other] = limits;
  } else {
    // Without polarizability data the other slot is emptied, so no stale second model is saved.
    ds.ModelValues[other] = ararofdoubleM();
    ds.ModelLimits[other] = ararofcomplexM();
  }
  return true;
}

NativeSaveResult SaveNativeVariant(int filterIndex, const std::string& chosenPath,
                                   SurveyDataset& ds, const TTModelSection2d* section,
                                   const ConfigurationWriter& writeConfiguration) {
  NativeSaveResult result;
  if (filterIndex < 1 || filterIndex > 4) {
    result.reason = "not a native file variant";
    return result;
  }
  // Indices map as: 1 observed with model, 2 calculated without model, 3 observed without model, 4
  // calculated with model.
  const bool observed = filterIndex == 1 || filterIndex == 3;
  const bool withModel = filterIndex == 1 || filterIndex == 4;
  // The extension is forced to ".xbr" whatever the chosen path carried.
  result.dataPath = ReplaceExtension(chosenPath, ".xbr");

  if (observed && !ds.HasObserved) {
    result.reason = "there are no observed data";
    return result;
  }
  if (!observed && !ds.HasCalculated) {
    result.reason = "there are no calculated data";
    return result;
  }
  const bool haveSection = section != nullptr && section->Initialised();
  if (withModel && !haveSection) {
    result.reason = "there is no model";
    return result;
  }
  // The model is copied whenever an initialised section exists, even for a variant without a
  // model. A failed copy refuses only the variants that write the model.
  if (haveSection && !CopyModelToDataset(*section, ds) && withModel) {
    result.reason = "the model section is inconsistent";
    return result;
  }

  std::string why;
  // Without a configuration writer, a variant with a model falls through to a single data write.
  if (withModel && writeConfiguration) {
    // The project and its configuration belong together: both are written or
    // neither, so a failure never leaves a new project beside a stale ".cfg".
    result.configurationPath = ReplaceExtension(result.dataPath, ".cfg");
    const auto writeData = [&](const std::string& path, std::string* reason) {
      return WriteDataFile(path, ds, observed, withModel, reason);
    };
    if (!WriteFilePairAtomically(result.dataPath, writeData, result.configurationPath,
                                 writeConfiguration, &why)) {
      result.reason = why;
      return result;
    }
    result.dataWritten = true;
    result.configurationWritten = true;
    return result;
  }
  if (!WriteDataFile(result.dataPath, ds, observed, withModel, &why)) {
    // Only this single-file path puts the data path in front of the reason.
    result.reason = result.dataPath + ": " + why;
    return result;
  }
  result.dataWritten = true;
  return result;
}

}  // namespace xbr
