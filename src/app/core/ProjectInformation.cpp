// Project summary texts.
#include "app/core/ProjectInformation.h"

#include <algorithm>

namespace xbr {

std::vector<ProjectSummaryItem> ProjectSummary(const SurveyDataset& ds,
                                               std::optional<long> modelCells,
                                               std::optional<long> parameterCount) {
  std::vector<ProjectSummaryItem> items;
  items.push_back({"Unical electrodes number", std::to_string(ds.Electrodes.Length())});
  items.push_back({"External nodes number", std::to_string(ds.ExtraNodes.Length())});

  // Offsets between consecutive electrodes in their stored order.
  double minOffset = 1e19, maxOffset = -1e19;
  // Differences are signed and follow stored order, so electrodes out of x order give a negative
  // minimum. With fewer than two electrodes the starting values 1e19 and -1e19 are printed.
  for (int i = 0; i + 1 < ds.Electrodes.Length(); ++i) {
    const double d = ds.Electrodes[i + 1].x - ds.Electrodes[i].x;
    minOffset = std::min(minOffset, d);
    maxOffset = std::max(maxOffset, d);
  }
  items.push_back({"Min/Max electrodes offset",
                   FormatReal(0, true, minOffset) + ", " + FormatReal(0, true, maxOffset)});

  const int n = ds.MeasurementCount();
  // The bad share is how far the summed weights fall short of the count. For example, 200 data
  // whose weights sum to 190 give (200−190)/200×100 = 5%.
  double weightSum = 0.0;
  for (const source& s : ds.Sources)
    for (double w : s.weight) weightSum += w;
  // With no measurements there is no bad data.
  const double badPercent = n > 0 ? (n - weightSum) / n * 100.0 : 0.0;
  items.push_back({"Number of data", std::to_string(n)});
  items.push_back({"Percent of bad data", FormatReal(0, true, badPercent)});
  items.push_back({"Number of data levels", std::to_string(ds.LevelValues.Length())});
  items.push_back({"Number of topography points", std::to_string(ds.Topography.Length())});
  // The list holds seven items, plus one for each optional count given.
  if (modelCells) items.push_back({"Forward modeling cells number", std::to_string(*modelCells)});
  if (parameterCount)
    items.push_back({"Inversion parameters number", std::to_string(*parameterCount)});
  return items;
}

std::string ProjectInformationText(const std::vector<ProjectSummaryItem>& items) {
  std::string text;
  for (const ProjectSummaryItem& item : items) {
    // Every item, the last one included, is followed by ", ". The line break comes after that
    // separator for the offsets and the data levels.
    text += item.label + ": " + item.value + ", ";
    if (item.label == "Min/Max electrodes offset" || item.label == "Number of data levels")
      text += "\r\n";
  }
  return text;
}

}  // namespace xbr
