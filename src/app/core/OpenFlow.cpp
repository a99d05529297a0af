// Reader selection and the read-then-prepare sequence of opening a survey.
#include "app/core/OpenFlow.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>

namespace xbr {

std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // Each byte is lowered through unsigned char, since std::tolower on a negative char is
  // undefined; ".XBR" becomes ".xbr".
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

OpenOutcome OpenData(const std::string& path, SurveyDataset& dataset, const OpenSettings& settings) {
  OpenOutcome out;
  const std::string ext = LowerExtension(path);
  // A configuration goes through the callback alone and never touches the dataset.
  if (ext == ".cfg") {
    out.isConfiguration = true;
    if (settings.loadConfiguration) {
      out.read = settings.loadConfiguration(path);
    } else {
      out.read.code = -1;
      out.read.reason = "project configuration files cannot be loaded here";
    }
    return out;
  }

  SurveyDataset fresh;
  // HasObserved is the only state the fresh dataset takes over from the current one before
  // reading.
  fresh.HasObserved = dataset.HasObserved;
  if (ext == ".xbr") {
    out.read = ReadNativeFile(path, fresh, settings.options);
  } else if (ext == ".dat") {
    out.read = OpenRes2dInvDataFile(path, fresh);
  } else {
    out.read.code = -1;
    out.read.reason = "unknown file type \"" + ext + "\" (expected .xbr, .dat or .cfg)";
    return out;
  }

  // The sibling ".cfg" is looked for even when the read failed; a filesystem error counts as no
  // file.
  if (ext == ".xbr") {
    std::filesystem::path cfg(path);
    cfg.replace_extension(".cfg");
    std::error_code ec;
    if (std::filesystem::is_regular_file(cfg, ec)) {
      out.configurationAvailable = true;
      out.configurationPath = cfg.string();
    }
  }
  if (!out.read.ok()) return out;

  // The caller's dataset is replaced only after a successful read; a false from PrepareDataset is
  // reported as cancelled.
  dataset = std::move(fresh);
  out.cancelled = !dataset.PrepareDataset(settings.options, settings.weightThreads, settings.progress);
  return out;
}

}  // namespace xbr
