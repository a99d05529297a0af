// xbr2d convert and xbr2d grid: writing a read survey as a native file and a
// project's model as a grid file with its companions.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/cli/CommandSupport.h"
#include "app/cli/Commands.h"
#include "app/core/ModelFromSurvey.h"
#include "app/core/OpenFlow.h"
#include "data/AtomicFile.h"
#include "data/DataWriter.h"
#include "model/GridFile.h"

namespace xbr::cli {


namespace {

// Splits "--force" off the arguments; true when it was given.
bool TakeForce(std::vector<std::string>& args) {
  const auto it = std::find(args.begin(), args.end(), "--force");
  if (it == args.end()) return false;
  args.erase(it);
  return true;
}

// Measurements that a native file keeps: those with a resistance or an
// apparent resistivity.
int WritableMeasurements(const SurveyDataset& ds) {
  int n = 0;
  for (const source& s : ds.Sources)
    for (int r = 0; r < s.ReceiverCount(); ++r)
      n += s.res[r] != MissingValue || s.roa[r] != MissingValue;
  return n;
}

}  // namespace

int RunConvert(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args = arguments;
  const bool force = TakeForce(args);
  if (args.size() != 2) {
    err << "usage: xbr2d convert IN OUT.xbr [--force]\n";
    return 1;
  }
  const std::string target = ReplaceExtension(args[1], ".xbr");
  if (!CheckOutputs(args[1], {target}, {args[0]}, force, true, err)) return 2;
  SurveyDataset ds;
  if (!OpenSurvey(args[0], ds, err)) return 2;
  // The native reader refuses a file with fewer than two measurements, so such
  // a file is not written.
  if (const int n = WritableMeasurements(ds); n < 2) {
    err << "xbr2d: " << args[0] << ": the survey has " << n
        << (n == 1 ? " measurement" : " measurements")
        << "; a native file needs at least 2, so nothing is written\n";
    return 2;
  }
  std::string reason;
  if (!WriteDataFile(target, ds, /*observed=*/true, /*withModel=*/false, &reason)) {
    err << "xbr2d: " << target << ": " << reason << "\n";
    return 2;
  }
  out << "written: " << target << "\n";
  return 0;
}

int RunGrid(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args = arguments;
  const bool force = TakeForce(args);
  if (args.size() != 2) {
    err << "usage: xbr2d grid PROJECT.xbr OUT.dat [--force]\n";
    return 1;
  }
  SurveyDataset ds;
  if (!OpenSurvey(args[0], ds, err)) return 2;
  const bool topography = !ds.Topography.empty();
  // The names SaveGridFiles writes: the grid with the extension ".dat", and
  // beside it the outline and the two level files.
  std::filesystem::path grid(args[1]);
  grid.replace_extension(".dat");
  std::filesystem::path stem = grid;
  stem.replace_extension();
  std::vector<std::string> written{grid.string()};
  if (topography) written.push_back(stem.string() + ".bln");
  written.push_back(stem.string() + "lin.lvl");
  written.push_back(stem.string() + "log.lvl");
  // A grid file never replaces the survey it comes from.
  if (!CheckOutputs(args[1], written, {args[0]}, force, false, err)) return 2;

  TTModelSection2d section;
  std::string reason;
  if (!BuildModelForSurvey(section, ds, &reason)) {
    err << "xbr2d: " << args[0] << ": " << reason << "\n";
    return 2;
  }
  GridFileOptions options;
  options.parameterMode = 0;
  options.hasEta = ds.HasEta;
  // The grid and its companions are one set: a failure part-way (a full disk,
  // a read-only file) puts back every file as it was.
  FileSetTransaction transaction;
  if (!transaction.Begin(written, &reason)) {
    err << "xbr2d: " << reason << "\n";
    return 2;
  }
  const GridSaveResult saved = SaveGridFiles(args[1], section, options, topography,
                                             LevelsFromColourScale(section.Scale));
  if (!saved.ok) {
    transaction.Restore();
    err << "xbr2d: " << saved.reason << "\n";
    return 2;
  }
  transaction.Commit();
  for (const std::string* p : {&saved.gridPath, &saved.outlinePath, &saved.linearLevelsPath,
                               &saved.logLevelsPath})
    if (!p->empty()) out << "written: " << *p << "\n";
  return 0;
}

}  // namespace xbr::cli
