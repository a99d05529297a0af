// xbr2d convert and xbr2d grid: writing a read survey as a native file and a
// project's model as a grid file with its companions.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "app/cli/CommandSupport.h"
#include "app/cli/Commands.h"
#include "app/core/ModelSetup.h"
#include "app/core/OpenFlow.h"
#include "data/DataWriter.h"
#include "model/GridFile.h"

namespace xbr::cli {


int RunConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 2) {
    err << "usage: xbr2d convert IN OUT.xbr\n";
    return 1;
  }
  SurveyDataset ds;
  if (!OpenSurvey(args[0], ds, err)) return 2;
  const std::string target = ReplaceExtension(args[1], ".xbr");
  std::string reason;
  if (!WriteDataFile(target, ds, /*observed=*/true, /*withModel=*/false, &reason)) {
    err << "xbr2d: " << target << ": " << reason << "\n";
    return 2;
  }
  out << "written: " << target << "\n";
  return 0;
}

int RunGrid(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 2) {
    err << "usage: xbr2d grid PROJECT.xbr OUT.dat\n";
    return 1;
  }
  SurveyDataset ds;
  if (!OpenSurvey(args[0], ds, err)) return 2;
  TTModelSection2d section;
  std::string reason;
  if (!BuildModelForSurvey(section, ds, &reason)) {
    err << "xbr2d: " << args[0] << ": " << reason << "\n";
    return 2;
  }
  GridFileOptions options;
  options.parameterMode = 0;
  options.hasEta = ds.HasEta;
  const GridSaveResult saved = SaveGridFiles(args[1], section, options, !ds.Topography.empty(),
                                             LevelsFromColourScale(section.Scale));
  if (!saved.ok) {
    err << "xbr2d: " << saved.reason << "\n";
    return 2;
  }
  for (const std::string* p : {&saved.gridPath, &saved.outlinePath, &saved.linearLevelsPath,
                               &saved.logLevelsPath})
    if (!p->empty()) out << "written: " << *p << "\n";
  return 0;
}

}  // namespace xbr::cli
