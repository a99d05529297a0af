// Saving a project: the model section's model is copied into the dataset and
// the save command's four native variants (project, calculated data, observed
// data, model with calculated data) are written.
#pragma once

#include <functional>
#include <string>

#include "data/DataWriter.h"
#include "data/SurveyDataset.h"
#include "model/Section2D.h"

namespace xbr {

// Copies the model section into the dataset's stored model, as it is done just
// before a project is written: grid lines (ModelX, ModelZ), the displayed
// family from layer 0 and its limits, the other family from SecondValues and
// SecondLimits, and, for the displayed family only, the start value (the
// section's HalfSpace) and the colour range. The displayed family is the
// dataset's ParameterMode. When the section holds no second parameter while the
// survey has polarizability data, the other family is filled with its start
// value and unset limits, so that the written model stays complete. Returns
// false and changes nothing when the section has no model.
bool CopyModelToDataset(const TTModelSection2d& section, SurveyDataset& ds);

// Writes the project configuration file (".cfg") to the given path; returns
// false with a reason on failure. Provided by the settings layer.
using ConfigurationWriter = std::function<bool(const std::string& path, std::string* reason)>;

// What a native save did.
struct NativeSaveResult {
  bool dataWritten = false;           // the ".xbr" file was written
  bool configurationWritten = false;  // the ".cfg" beside it was written
  std::string dataPath;               // the chosen path with the extension ".xbr"
  std::string configurationPath;      // the same with ".cfg" (model variants only)
  // Why nothing (or not everything) was written; empty when all went well.
  // A variant whose data are missing writes nothing and says so here.
  std::string reason;
};

// The save command's native variants by the save dialog's filter index:
//   1 project: observed values and the model, plus the configuration;
//   2 calculated values, no model;
//   3 observed values, no model;
//   4 calculated values and the model, plus the configuration.
// Index 1 and 3 need observed data (HasObserved), 2 and 4 a calculation
// (HasCalculated); the model variants also need an initialised model section.
// Without what it needs a variant writes nothing. The model is first copied
// from the section into the dataset (when a section is given and initialised).
// The configuration is written with writeConfiguration, for the model
// variants only and only when a writer is given; the data file and the
// configuration are then replaced as a pair (both or neither, see
// WriteFilePairAtomically). Other indices write nothing.
NativeSaveResult SaveNativeVariant(int filterIndex, const std::string& chosenPath,
                                   SurveyDataset& ds, const TTModelSection2d* section,
                                   const ConfigurationWriter& writeConfiguration = {});

}  // namespace xbr
