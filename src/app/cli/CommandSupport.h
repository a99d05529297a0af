// Steps the xbr2d commands share: checking that a file can be opened and
// opening a survey with the messages the command line prints.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "app/core/OpenFlow.h"
#include "engine/InversionSettings.h"
#include "model/Section2D.h"

namespace xbr::cli {

// False, after printing the system's reason, when the file cannot be opened.
bool CanOpen(const std::string& path, std::ostream& err);

// Opens and prepares a survey. A missing file prints the system's reason; a
// refused one prints "Error in data file!" and the reason with its line;
// warnings are printed and the survey kept. Nothing on failure.
std::optional<OpenOutcome> OpenSurvey(const std::string& path, SurveyDataset& ds, std::ostream& err);

// Writes a native save variant (1 project, 4 model with calculated data) with
// its ".cfg" and prints the written paths; 0, or 2 after printing the reason.
int SaveProject(int variant, const std::string& path, SurveyDataset& ds, const TTModelSection2d& section,
                const InversionSettings& settings, std::ostream& out, std::ostream& err);

}  // namespace xbr::cli
