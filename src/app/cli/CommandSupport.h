// Steps the xbr2d commands share: checking that a file can be opened and
// opening a survey with the messages the command line prints.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/core/OpenFlow.h"
#include "data/DataWriter.h"
#include "engine/InversionSettings.h"
#include "model/Section2D.h"

namespace xbr::cli {

// False, after printing the system's reason, when the file cannot be opened.
bool CanOpen(const std::string& path, std::ostream& err);

// Opens and prepares a survey. A missing file prints the system's reason; a
// refused one prints "Error in data file!" and the reason with its line;
// warnings are printed and the survey kept. Nothing on failure.
std::optional<OpenOutcome> OpenSurvey(const std::string& path, SurveyDataset& ds, std::ostream& err);

// True when the two names denote the same file (an existing file by its
// identity, else by its absolute, normalised path).
bool SameFile(const std::string& a, const std::string& b);

// Checks the files a command is about to write before anything is calculated
// or written. `named` is the output name given on the command line and
// `written` every file the command writes, the main file first. Refused,
// after printing why:
//  - a written file that is one of `inputs`, unless force and inputsForceable;
//  - a main file whose name is not the one given (its extension is changed)
//    and which already exists, unless force: it is a file the user did not
//    name, for example the field survey X.dat beside X.xbr.
bool CheckOutputs(const std::string& named, const std::vector<std::string>& written,
                  const std::vector<std::string>& inputs, bool force, bool inputsForceable,
                  std::ostream& err);

// Reads the value of "--refine" (a whole number from 1 to 16); false after
// printing why.
bool ParseRefine(const std::string& text, int& refine, std::ostream& err);

// Reads the value of "--cell" (metres, finite and positive); false after
// printing why.
bool ParseCellSize(const std::string& text, double& cellSize, std::ostream& err);

// The model of an opened survey: the file's stored model, or the default grid
// (of cells of `cellSize` when positive; refused for a file with a stored
// model, whose grid the option would silently not change). 0, or the exit
// status after printing why.
int BuildModel(const std::string& input, const SurveyDataset& ds, double cellSize, TTModelSection2d& section,
               std::ostream& err);

// Writes a native save variant (1 project, 4 model with calculated data) with
// its ".cfg" as a pair and prints the written paths; 0, or 2 after printing
// the reason (nothing is then written).
int SaveProject(int variant, const std::string& path, SurveyDataset& ds, const TTModelSection2d& section,
                const InversionSettings& settings, std::ostream& out, std::ostream& err);

}  // namespace xbr::cli
