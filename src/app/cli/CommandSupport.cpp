// Shared steps of the xbr2d commands.
#include "app/cli/CommandSupport.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/core/ModelFromSurvey.h"
#include "app/core/ProjectSave.h"
#include "data/AtomicFile.h"
#include "data/Configuration.h"

namespace xbr::cli {

// The probe is only opened, never read; when the open fails, the message uses strerror(errno) from
// that failed open, and the caller stops before anything else is tried.
bool CanOpen(const std::string& path, std::ostream& err) {
  std::ifstream probe(path);
  if (probe) return true;
  err << "xbr2d: " << path << ": " << std::strerror(errno) << "\n";
  return false;
}

std::optional<OpenOutcome> OpenSurvey(const std::string& path, SurveyDataset& ds, std::ostream& err) {
  if (!CanOpen(path, err)) return std::nullopt;
  // No command draws the cross-hole pseudo-image.
  OpenSettings settings;
  settings.options.imageWeights = false;
  // A refused read gives nothing back to the caller; warnings do not count as a refusal.
  const OpenOutcome outcome = OpenData(path, ds, settings);
  if (!outcome.read.ok()) {
    err << "Error in data file!\n" << path << ": " << outcome.read.Describe() << "\n";
    return std::nullopt;
  }
  // The outcome is returned as well as the filled dataset because callers read
  // configurationAvailable and configurationPath from it.
  for (const std::string& w : outcome.read.warnings) err << "warning: " << path << ": " << w << "\n";
  return outcome;
}

// When both names exist, they are compared by file identity, so a link and its target match. If
// either is missing, or equivalent reports an error, the absolute, weakly canonical paths are
// compared instead. For example, "out.xbr" and "./out.xbr" for a file that does not yet exist both
// normalise to the same path and count as one file.
bool SameFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) {
    const bool same = fs::equivalent(a, b, ec);
    if (!ec) return same;
  }
  const fs::path pa = fs::weakly_canonical(fs::absolute(a, ec), ec);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  return pa == pb;
}

bool CheckOutputs(const std::string& named, const std::vector<std::string>& written,
                  const std::vector<std::string>& inputs, bool force, bool inputsForceable,
                  std::ostream& err) {
  // The input check is skipped only when force is given and the command allows it; an empty input
  // name, such as an unused --cfg, is passed over.
  if (!force || !inputsForceable) {
    for (const std::string& w : written)
      for (const std::string& in : inputs)
        if (!in.empty() && SameFile(w, in)) {
          err << "xbr2d: " << w << " is the input file " << in
              << " and is not written over; choose another output name"
              << (inputsForceable ? " or add --force" : "") << "\n";
          return false;
        }
  }
  // A read-only target is refused even with --force.
  for (const std::string& w : written)
    if (IsReadOnlyFile(w)) {
      err << "xbr2d: " << w << ": " << std::strerror(EACCES) << " (the file is read-only)\n";
      return false;
    }
  // Only the main file is checked against the name given. For example, a named "X.dat" written as
  // "X.xbr" is refused when X.xbr already exists, unless --force is given.
  if (!force && !written.empty() && !SameFile(written.front(), named)) {
    std::error_code ec;
    if (std::filesystem::exists(written.front(), ec)) {
      err << "xbr2d: the output " << named << " would be written as " << written.front()
          << ", which exists and was not named; name it as written, or add --force\n";
      return false;
    }
  }
  return true;
}

int SaveProject(int variant, const std::string& path, SurveyDataset& ds, const TTModelSection2d& section,
                const InversionSettings& settings, std::ostream& out, std::ostream& err) {
  // The lambda lets the save step write the ".cfg" from these settings; its reason string comes
  // back in saved.reason.
  const NativeSaveResult saved = SaveNativeVariant(
      variant, path, ds, &section,
      [&](const std::string& cfg, std::string* why) { return WriteConfiguration(cfg, settings, why); });
  if (!saved.dataWritten) {
    err << "xbr2d: " << saved.reason << "\n";
    return 2;
  }
  out << "written: " << saved.dataPath << "\n";
  if (!saved.configurationWritten) {
    // Only reached without a configuration writer; the pair is always asked for.
    err << "xbr2d: " << saved.reason << "\n";
    return 2;
  }
  out << "written: " << saved.configurationPath << "\n";
  return 0;
}

// The whole text must be a base-10 number. "3x" stops strtol early and is refused. "0", "17" and
// "" fall outside 1 to 16 and are refused. " 4" is read as 4 because strtol skips leading spaces.
bool ParseRefine(const std::string& text, int& refine, std::ostream& err) {
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || n < 1 || n > 16) {
    err << "xbr2d: --refine takes a whole number from 1 to 16\n";
    return false;
  }
  refine = static_cast<int>(n);
  return true;
}

bool ParseCellSize(const std::string& text, double& cellSize, std::ostream& err) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // !(v > 0.0) also refuses NaN, and isfinite refuses "inf". "0.5" and "1e-3" are accepted; "0"
  // and "-2" are refused.
  if (text.empty() || *end != '\0' || !std::isfinite(v) || !(v > 0.0)) {
    err << "xbr2d: --cell takes a cell size in metres greater than 0\n";
    return false;
  }
  cellSize = v;
  return true;
}

// The return value doubles as the exit status. It is 1, a usage error, when --cell conflicts with
// a stored model, and 2 when the model cannot be built. A cellSize of 0 means the default cell
// size.
int BuildModel(const std::string& input, const SurveyDataset& ds, double cellSize, TTModelSection2d& section,
               std::ostream& err) {
  if (cellSize > 0.0 && ds.HasModel) {
    err << "xbr2d: " << input << ": --cell lays out a new grid, but the file has a stored model\n";
    return 1;
  }
  std::string reason;
  if (!BuildModelForSurvey(section, ds, &reason, cellSize)) {
    err << "xbr2d: " << input << ": " << reason << "\n";
    return 2;
  }
  return 0;
}

}  // namespace xbr::cli
