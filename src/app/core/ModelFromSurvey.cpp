// Model section set-up for an opened survey.
#include "app/core/ModelFromSurvey.h"

namespace xbr {

bool ApplyMeshConstructor(TTModelSection2d& section, const SurveyDataset& ds,
                          const MeshSettings& settings, int parameterMode) {
  const MeshLayout layout = BuildBoundaries(settings, ds.SurveyXNodes, ds.SurveyZNodes);
  if (!layout.Valid()) return false;
  // Mode 0 puts the resistivity start into layer 0 and the polarizability start into SecondStart,
  // and mode 1 swaps them. For example, with starts 100 and 0.05, mode 1 fills layer 0 with 0.05
  // and sets SecondStart to 100.
  const double shown = parameterMode == 0 ? settings.StartResistivity : settings.StartPolarizability;
  const double other = parameterMode == 0 ? settings.StartPolarizability : settings.StartResistivity;
  // HasSecond and SecondStart are set before Initialise and restored when it fails, so a refused
  // layout leaves both as they were.
  const bool hadSecond = section.HasSecond;
  const double hadSecondStart = section.SecondStart;
  section.HasSecond = ds.HasEta;
  section.SecondStart = other;
  if (!section.Initialise(layout.ResultX, layout.ResultZ, ds.Topography, shown)) {
    section.HasSecond = hadSecond;
    section.SecondStart = hadSecondStart;
    return false;
  }
  section.SetAnchors(ds.SurveyXNodes, ds.SurveyZNodes);
  // The anchors belong to the initial state that undo returns to.
  section.PushSnapshot();
  return true;
}

bool InitialiseFromStoredModel(TTModelSection2d& section, const SurveyDataset& ds,
                               std::string* reason) {
  const auto fail = [&](const char* why) {
    if (reason) *reason = why;
    return false;
  };
  if (!ds.HasModel) return fail("the file carries no model");
  // Grid lines bound the cells, so n lines give n−1 cells: 41 x-lines and 16 z-lines make 40
  // columns and 15 rows.
  const int columns = ds.ModelX.Length() - 1;
  const int rows = ds.ModelZ.Length() - 1;
  if (columns < 1 || rows < 1) return fail("the stored model has fewer than two grid lines");
  if (!HasShape(ds.ModelValues[0], columns, rows))
    return fail("the stored model values do not match its grid");
  // Stored second-parameter values are taken only when they have the same shape as the first;
  // otherwise SecondValues keep what Initialise gave them.
  const bool second = ds.HasEta && HasShape(ds.ModelValues[1], columns, rows);

  section.HasSecond = ds.HasEta;
  section.SecondStart = ds.StartValue[1];
  if (!section.Initialise(ds.ModelX, ds.ModelZ, ds.Topography, ds.StartValue[0]))
    return fail("the stored model grid is not strictly increasing");
  section.SetAnchors(ds.SurveyXNodes, ds.SurveyZNodes);
  section.TopoCoefficient = ds.TopoCoefficient;
  section.Scale.SetColourRange(ds.ColourRange[0].re, ds.ColourRange[0].im);
  for (int i = 0; i < columns; ++i)
    for (int j = 0; j < rows; ++j) section.SetCellValue(i, j, ds.ModelValues[0][i][j]);
  if (second)
    for (int i = 0; i < columns; ++i)
      for (int j = 0; j < rows; ++j) section.SecondValues[i][j] = ds.ModelValues[1][i][j];
  // The per-cell limits the file carries, so that the next save keeps them.
  const auto limitsFit = [&](const ararofcomplexM& limits) {
    if (limits.Length() != columns) return false;
    for (const arofcomplexM& column : limits)
      if (column.Length() != rows) return false;
    return true;
  };
  // Limits are copied only when the stored matrix has the full shape and the section's has the
  // right column count. The row loop also stops at the section's column length, so a shorter
  // section column is filled only in part.
  if (limitsFit(ds.ModelLimits[0]) && section.Limits.Length() == columns)
    for (int i = 0; i < columns; ++i)
      for (int j = 0; j < rows && j < section.Limits[i].Length(); ++j) section.Limits[i][j] = ds.ModelLimits[0][i][j];
  if (second && limitsFit(ds.ModelLimits[1]) && section.SecondLimits.Length() == columns)
    for (int i = 0; i < columns; ++i)
      for (int j = 0; j < rows && j < section.SecondLimits[i].Length(); ++j)
        section.SecondLimits[i][j] = ds.ModelLimits[1][i][j];
  // One snapshot records the loaded model as the state undo returns to.
  section.PushSnapshot();
  return true;
}

bool BuildModelForSurvey(TTModelSection2d& section, const SurveyDataset& ds, std::string* reason,
                         double cellSize) {
  // A stored model takes precedence, and cellSize is then not used.
  if (ds.HasModel) return InitialiseFromStoredModel(section, ds, reason);
  MeshSettings settings;
  PrepareForNewSurvey(settings, ds.SurveyXNodes, ds.SurveyZNodes, ds.Electrodes, cellSize);
  settings.StartResistivity = ds.StartValue[0];
  settings.StartPolarizability = ds.StartValue[1];
  // The default parameter mode 0 applies, so layer 0 starts at the resistivity start value.
  if (!ApplyMeshConstructor(section, ds, settings)) {
    if (reason) *reason = "the mesh constructor could not lay out a grid for these electrodes";
    return false;
  }
  return true;
}

}  // namespace xbr
