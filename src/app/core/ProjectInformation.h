// The "Project information" summary of a prepared survey: electrodes, nodes,
// offsets, data count, bad-data share, levels, topography, model cells and
// inversion parameters.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/SurveyDataset.h"

namespace xbr {

struct ProjectSummaryItem {
  std::string label;  // e.g. "Number of data"
  std::string value;
};

// Items in display order. modelCells and parameterCount are left out when not
// known (no model section yet, no parameter preview).
std::vector<ProjectSummaryItem> ProjectSummary(const SurveyDataset& ds,
                                               std::optional<long> modelCells,
                                               std::optional<long> parameterCount);

// The message-box text: items joined with ", " and a line break after the
// offsets and after the data levels.
std::string ProjectInformationText(const std::vector<ProjectSummaryItem>& items);

}  // namespace xbr
