// xbr2d info: read, prepare and summarise a survey.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/cli/CommandSupport.h"
#include "app/cli/Commands.h"
#include "app/core/OpenFlow.h"
#include "app/core/ProjectInformation.h"

namespace xbr::cli {

// Exits with 1 for a wrong argument count and 2 when the survey cannot be opened or is refused.
int RunInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) {
    err << "usage: xbr2d info FILE\n";
    return 1;
  }
  const std::string& path = args[0];
  SurveyDataset ds;
  const std::optional<OpenOutcome> outcome = OpenSurvey(path, ds, err);
  if (!outcome) return 2;

  std::optional<long> cells;
  // The cell count is given only when a model has at least two nodes on each axis. It is (nx −
  // 1)(nz − 1), taken in long, so 11 by 6 nodes give 50 cells.
  if (ds.HasModel && ds.ModelX.Length() >= 2 && ds.ModelZ.Length() >= 2)
    cells = static_cast<long>(ds.ModelX.Length() - 1) * (ds.ModelZ.Length() - 1);
  for (const ProjectSummaryItem& item : ProjectSummary(ds, cells, std::nullopt))
    out << item.label << ": " << item.value << "\n";

  out << "Sources: " << ds.Sources.Length() << "\n";
  std::string profiles;
  // The profile texts are joined with ", ", and there is no separator before the first.
  for (const std::string& p : ds.ProfileListTexts()) profiles += (profiles.empty() ? "" : ", ") + p;
  out << "Profiles: " << profiles << "\n";
  out << "Polarizability: " << (ds.HasEta ? "yes" : "no") << "\n";
  out << "Model section: " << (ds.HasModel ? "yes" : "no") << "\n";
  if (outcome->configurationAvailable)
    out << "Project configuration: " << outcome->configurationPath << "\n";
  return 0;
}

}  // namespace xbr::cli
