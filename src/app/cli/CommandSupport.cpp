// Shared steps of the xbr2d commands.
#include "app/cli/CommandSupport.h"

#include <cerrno>
#include <cstring>
#include <fstream>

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

}  // namespace xbr::cli
