// Opening a survey file: picks the reader by extension, reads into a fresh
// dataset and, only when the read succeeds, replaces the caller's dataset and
// prepares it. A refused file leaves the caller's dataset untouched.
#pragma once

#include <functional>
#include <string>

#include "data/DataReader.h"
#include "data/SurveyDataset.h"

namespace xbr {

struct OpenOutcome {
  ReadResult read;             // code -1 refused, 0 data, 1 data and model
  bool isConfiguration = false;  // the path was a ".cfg" project configuration
  // A ".cfg" file with the same path exists beside the data file; the caller
  // may offer to load it.
  bool configurationAvailable = false;
  std::string configurationPath;
  // The preparation was stopped through OpenSettings::progress; the caller's
  // dataset holds a half-prepared survey and is to be thrown away.
  bool cancelled = false;
};

struct OpenSettings {
  ReadOptions options;
  int weightThreads = 0;  // <= 0: one per processor
  // Loads a ".cfg" project configuration; provided by the settings layer.
  std::function<ReadResult(const std::string& path)> loadConfiguration;
  // Called between the preparation steps (see SurveyDataset::PrepareDataset);
  // returning false stops the open.
  SurveyDataset::PrepareProgress progress;
};

// Lower-case extension including the dot (".xbr"), or "".
std::string LowerExtension(const std::string& path);

OpenOutcome OpenData(const std::string& path, SurveyDataset& dataset, const OpenSettings& settings);

}  // namespace xbr
