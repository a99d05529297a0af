// Building the model section for an opened survey: from the project file's
// stored model, or laid out by the mesh constructor from the electrode
// positions.
#pragma once

#include <string>

#include "data/SurveyDataset.h"
#include "model/ModelConstruct.h"
#include "model/Section2D.h"

namespace xbr {

// Lays the grid out with the mesh constructor's settings and initialises the
// section: HasSecond follows the polarizability data, SecondStart is the start
// value of the parameter not displayed, anchors mark the electrode positions,
// and the initial state is the oldest undo snapshot. False (section unchanged)
// when the layout is refused.
bool ApplyMeshConstructor(TTModelSection2d& section, const SurveyDataset& ds,
                          const MeshSettings& settings, int parameterMode = 0);

// Initialises the section from the model a project file carried (grid lines,
// start value, colour range, layer-0 values and, with polarizability data, the
// second parameter). False with a reason when the stored model does not fit.
bool InitialiseFromStoredModel(TTModelSection2d& section, const SurveyDataset& ds,
                               std::string* reason = nullptr);

// The opening sequence without a window: the stored model when the file had
// one, otherwise the mesh constructor's new-survey defaults with the dataset's
// start values (cells of `cellSize` when it is positive).
bool BuildModelForSurvey(TTModelSection2d& section, const SurveyDataset& ds,
                         std::string* reason = nullptr, double cellSize = 0.0);

}  // namespace xbr
