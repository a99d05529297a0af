// Shared steps of the xbr2d commands.
#include "app/cli/CommandSupport.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "app/core/ProjectSave.h"
#include "data/Configuration.h"

namespace xbr::cli {

bool CanOpen(const std::string& path, std::ostream& err) {
  std::ifstream probe(path);
  if (probe) return true;
  err << "xbr2d: " << path << ": " << std::strerror(errno) << "\n";
  return false;
}

std::optional<OpenOutcome> OpenSurvey(const std::string& path, SurveyDataset& ds, std::ostream& err) {
  if (!CanOpen(path, err)) return std::nullopt;
  const OpenOutcome outcome = OpenData(path, ds, OpenSettings{});
  if (!outcome.read.ok()) {
    err << "Error in data file!\n" << path << ": " << outcome.read.Describe() << "\n";
    return std::nullopt;
  }
  for (const std::string& w : outcome.read.warnings) err << "warning: " << path << ": " << w << "\n";
  return outcome;
}

int SaveProject(int variant, const std::string& path, SurveyDataset& ds, const TTModelSection2d& section,
                const InversionSettings& settings, std::ostream& out, std::ostream& err) {
  const NativeSaveResult saved = SaveNativeVariant(
      variant, path, ds, &section,
      [&](const std::string& cfg, std::string* why) { return WriteConfiguration(cfg, settings, why); });
  if (!saved.dataWritten) {
    err << "xbr2d: " << saved.reason << "\n";
    return 2;
  }
  out << "written: " << saved.dataPath << "\n";
  if (saved.configurationWritten)
    out << "written: " << saved.configurationPath << "\n";
  else if (!saved.reason.empty())
    err << "warning: " << saved.reason << "\n";
  return 0;
}

}  // namespace xbr::cli
