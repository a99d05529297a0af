// xbr2d invert: an inversion of a survey's model, written as a project.
#include <algorithm>
#include <atomic>
#include <iterator>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/cli/CommandSupport.h"
#include "app/cli/Commands.h"
#include "app/core/GridContinuation.h"
#include "app/core/InversionStart.h"
#include "app/core/ModelFromSurvey.h"
#include "app/core/OpenFlow.h"
#include "data/AtomicFile.h"
#include "data/Configuration.h"
#include "engine/InversionSettings.h"

namespace xbr::cli {

namespace {

// The absolute error floor (0 unless the user sets one) is a resistance in
// ohm: on a conductive site, or a survey whose potential electrodes lie far
// from the current, most resistances can fall below it, and the data errors
// then say the fit needs hardly any structure. Tells the user when that
// holds for a quarter of the data.
void WarnOfDataBelowTheFloor(const SurveyDataset& ds, const InversionSettings& settings, std::ostream& err) {
  // This only applies when the discrepancy rule is used with a positive floor. A resistance is
  // counted as below the floor when its relative error is smaller than the floor. For example, at
  // 5 % and a floor of 0.001 ohm, 0.01 ohm gives 0.0005 and is counted.
  if (settings.FactorRule != kFactorDiscrepancy || !(settings.DataErrorFloor > 0.0)) return;
  const double relative = settings.DataErrorPercent / 100.0;
  int below = 0, all = 0;
  for (const source& s : ds.Sources)
    for (int r = 0; r < s.res.Length(); ++r) {
      const double v = s.res[r];
      if (v == MissingValue || !std::isfinite(v)) continue;
      ++all;
      if (relative * std::fabs(v) < settings.DataErrorFloor) ++below;
    }
  // The warning is given when at least a quarter of the usable resistances are below the floor.
  // With 100 resistances, 25 below gives 100 < 100, which is false, so it warns; 24 below does
  // not.
  if (all == 0 || 4 * below < all) return;
  err << "warning: " << below << " of " << all << " resistances are so small that the error floor of "
      << FormatGeneral(3, settings.DataErrorFloor) << " ohm, not the " << FormatGeneral(3, settings.DataErrorPercent)
      << " %, sets their error; a lower --floor fits them\n";
}

const char* kInvertUsage =
    "usage: xbr2d invert FILE -o OUT.xbr [--cfg FILE.cfg] [--style smooth|occam|marquardt|blocks|focused]\n"
    "                    [--iterations N] [--scheme total|secondary] [--rule discrepancy|scan]\n"
    "                    [--error PERCENT] [--term-error PERCENT] [--floor OHM] [--huber C]\n"
    "                    [--refine N] [--cell METRES] [--coverage FILE] [--quiet] [--force]\n";

// Ctrl-C asks the running inversion to stop; it ends at the last completed
// iteration and the project is still written.
std::atomic<bool>* gStopFlag = nullptr;
// The handler only stores into the atomic flag. It does nothing while gStopFlag is null, which is
// the case outside StartInversion.
extern "C" void StopOnInterrupt(int) {
  if (gStopFlag) gStopFlag->store(true);
}

// An unknown name gives -1, which the argument check after the loop treats as a usage error.
int StyleOf(const std::string& name) {
  if (name == "smooth") return kSmoothnessConstrained;
  if (name == "occam") return kOccam;
  if (name == "marquardt") return kMarquardt;
  if (name == "blocks") return kBlocks;
  if (name == "focused") return kFocused;
  return -1;
}

// Cells whose value sits at the lower or upper bound of the inversion.
int CellsAtBounds(const ararofdoubleM& v, double lower, double upper) {
  int n = 0;
  for (const arofdoubleM& column : v)
    for (double x : column)
      if (x <= lower * (1.0 + 1e-9) || x >= upper * (1.0 - 1e-9)) ++n;
  return n;
}

// The coverage of every model cell as text: cell centre x, plotted depth of the
// cell centre and the coverage (1 the best constrained cell).
std::string CoverageText(const TTModelSection2d& section, const ararofdoubleM& coverage) {
  // The coverage is indexed by column, then row. XNodes has one more entry than there are columns,
  // so i + 1 stays in range.
  std::string text = "# x z coverage\n";
  char line[96];
  for (int i = 0; i < coverage.Length(); ++i)
    for (int j = 0; j < coverage[i].Length(); ++j) {
      const double x = 0.5 * (section.XNodes[i] + section.XNodes[i + 1]);
      // The depth is the mean elevation of the cell's four corner nodes, so it follows topography.
      const double z = 0.25 * (section.NodeElevation(i, j) + section.NodeElevation(i + 1, j) +
                               section.NodeElevation(i, j + 1) + section.NodeElevation(i + 1, j + 1));
      std::snprintf(line, sizeof line, "%.6g %.6g %.6g\n", x, z, coverage[i][j]);
      text += line;
    }
  return text;
}

}  // namespace

int RunInvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string input, output, cfgPath, scheme, style, rule, coveragePath;
  double errorPercent = MissingValue, errorFloor = MissingValue, termPercent = MissingValue, huber = MissingValue;
  int iterations = 0, refine = 1;
  double cellSize = 0.0;
  bool quiet = false, force = false;
  // hasValue keeps an option at the end of the line from matching, so it ends in the usage
  // message.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "-o" && hasValue) {
      output = args[++i];
    } else if (args[i] == "--cfg" && hasValue) {
      cfgPath = args[++i];
    } else if (args[i] == "--coverage" && hasValue) {
      coveragePath = args[++i];
    } else if (args[i] == "--style" && hasValue) {
      style = args[++i];
    } else if (args[i] == "--scheme" && hasValue) {
      scheme = args[++i];
    } else if (args[i] == "--iterations" && hasValue) {
      char* end = nullptr;
      const long n = std::strtol(args[++i].c_str(), &end, 10);
      // end == start refuses empty or non-numeric text. The range check limits the count to the
      // iteration range. n != (int)n refuses values of long that do not fit in int.
      if (end == args[i].c_str() || *end != '\0' || !InversionRange::StopIterations.Contains(static_cast<int>(n)) ||
          n != static_cast<int>(n)) {
        err << "xbr2d: --iterations takes 1 ... 50\n" << kInvertUsage;
        return 1;
      }
      iterations = static_cast<int>(n);
    } else if (args[i] == "--refine" && hasValue) {
      if (!ParseRefine(args[++i], refine, err)) {
        err << kInvertUsage;
        return 1;
      }
    } else if (args[i] == "--cell" && hasValue) {
      if (!ParseCellSize(args[++i], cellSize, err)) {
        err << kInvertUsage;
        return 1;
      }
    } else if (args[i] == "--rule" && hasValue) {
      rule = args[++i];
    } else if ((args[i] == "--error" || args[i] == "--floor" || args[i] == "--term-error") && hasValue) {
      struct ErrorOption {
        const char* name;
        RealRange range;
        double* value;
        const char* accepted;
      };
      const ErrorOption options[] = {
          {"--error", InversionRange::DataErrorPercent, &errorPercent, "0.01 ... 100"},
          {"--floor", InversionRange::DataErrorFloor, &errorFloor, "0 ... 1e6"},
          {"--term-error", InversionRange::DataErrorTermPercent, &termPercent, "0 ... 100"}};
      // find_if always finds an entry, because this branch is only entered for one of the three
      // names.
      const ErrorOption& o = *std::find_if(std::begin(options), std::end(options),
                                           [&](const ErrorOption& e) { return args[i] == e.name; });
      // Parse gives MissingValue for text outside the option's range, and a negative value is also
      // refused. The accepted text in each entry is what the message prints.
      const double v = o.range.Parse(args[++i]);
      if (v == MissingValue || v < 0.0) {
        err << "xbr2d: " << o.name << " takes " << o.accepted << "\n" << kInvertUsage;
        return 1;
      }
      *o.value = v;
    } else if (args[i] == "--huber" && hasValue) {
      // A value of 0 turns the Huber weighting off.
      const double v = InversionRange::DataErrorHuber.Parse(args[++i]);
      if (v == MissingValue || v < 0.0) {
        err << "xbr2d: --huber takes 0 (off) ... 100\n" << kInvertUsage;
        return 1;
      }
      huber = v;
    } else if (args[i] == "--quiet") {
      quiet = true;
    } else if (args[i] == "--force") {
      force = true;
    } else if (input.empty() && !args[i].empty() && args[i][0] != '-') {
      input = args[i];
    } else {
      err << kInvertUsage;
      return 1;
    }
  }
  // The scheme, style and rule are checked only once every argument has been read, so their order
  // on the line does not matter.
  if (input.empty() || output.empty() || (!scheme.empty() && scheme != "total" && scheme != "secondary") ||
      (!style.empty() && StyleOf(style) < 0) ||
      (!rule.empty() && rule != "discrepancy" && rule != "scan")) {
    err << kInvertUsage;
    return 1;
  }
  {
    const std::string project = ReplaceExtension(output, ".xbr");
    // The coverage file is checked together with the project and its ".cfg". The --cfg input is
    // among the inputs, and an empty name is skipped by CheckOutputs.
    std::vector<std::string> written{project, ReplaceExtension(project, ".cfg")};
    if (!coveragePath.empty()) written.push_back(coveragePath);
    if (!CheckOutputs(output, written, {input, cfgPath}, force, true, err)) return 2;
  }
  // An explicit --cfg is checked for access before the survey is read, and its failure ends the
  // command.
  if (!cfgPath.empty() && !CanOpen(cfgPath, err)) return 2;
  SurveyDataset ds;
  InversionSettings settings;
  const std::optional<OpenOutcome> outcome = OpenSurvey(input, ds, err);
  if (!outcome) return 2;
  // An explicit --cfg takes precedence over a configuration found beside the survey.
  const std::string configuration = !cfgPath.empty() ? cfgPath
                                    : outcome->configurationAvailable ? outcome->configurationPath
                                                                     : std::string();
  if (!configuration.empty()) {
    const ReadResult cfg = ReadConfiguration(configuration, settings);
    if (!cfg.ok()) {
      // A bad configuration the user named is fatal; a bad one found beside the survey only gives
      // a warning.
      if (!cfgPath.empty()) {
        err << "xbr2d: " << cfgPath << ": " << cfg.Describe() << "\n";
        return 2;
      }
      err << "warning: " << configuration << " ignored: " << cfg.Describe() << "\n";
    }
  }
  settings.SurfaceLayers = 0;  // set anew whenever a data file is opened
  // Command-line values override the configuration. MissingValue, an empty string, or 0 iterations
  // mean that an option was not given.
  if (!style.empty()) settings.InversionStyle = StyleOf(style);
  if (iterations > 0) settings.StopIterations = {true, iterations};
  if (!scheme.empty()) settings.secondaryScheme = scheme == "secondary";
  if (!rule.empty()) settings.FactorRule = rule == "scan" ? kFactorScan : kFactorDiscrepancy;
  if (errorPercent != MissingValue) settings.DataErrorPercent = errorPercent;
  if (errorFloor != MissingValue) settings.DataErrorFloor = errorFloor;
  if (termPercent != MissingValue) settings.DataErrorTermPercent = termPercent;
  if (huber != MissingValue) settings.DataErrorHuber = huber;
  // This is checked only after the configuration is read, so a survey without observed data is
  // refused with status 2.
  if (!ds.HasObserved) {
    err << "xbr2d: " << input << ": the file has no observed data to invert\n";
    return 2;
  }

  TTModelSection2d section;
  if (const int status = BuildModel(input, ds, cellSize, section, err)) return status;
  // The check runs after the overrides, so it reflects the --error and --floor given on the
  // command line.
  WarnOfDataBelowTheFloor(ds, settings, err);

  ResForwardInvers engine;
  engine.meshRefine = refine;
  engine.OnWarning = [&](const std::string& w) { err << "warning: " << w << "\n"; };
  InversionHooks hooks;
  if (!quiet)
    hooks.onIteration = [&](const InversionProgress& p, const ararofdoubleM&) {
      char line[200];
      std::snprintf(line, sizeof line,
                    "iteration %d  RMS %.6g  misfit %.4g %%  chi2/N %.4g  rms %.4g %%  factor %.4g  %.1f s\n",
                    p.iteration, p.objective, p.misfitPercent, p.chiSquared, p.rmsPercent, p.factor,
                    p.seconds);
      err << line << std::flush;
    };
  // The size of the grid as built is kept, so that a change made by the inversion can be reported
  // later.
  const int builtColumns = section.LastCol + 1, builtRows = section.LastRow + 1;
  gStopFlag = &engine.StopRequested;
  // The SIGINT handler is installed only around StartInversion. Afterwards the previous handler is
  // put back, or the default one when installing returned SIG_ERR.
  auto previous = std::signal(SIGINT, StopOnInterrupt);
  const InversionRun run = StartInversion(engine, ds, section, settings, hooks);
  std::signal(SIGINT, previous == SIG_ERR ? SIG_DFL : previous);
  // The pointer is cleared because the engine's flag goes out of scope when this function returns.
  gStopFlag = nullptr;
  if (!run.started) {
    err << "xbr2d: inversion refused: " << run.reason << "\n";
    return 2;
  }
  if (run.stopped && !quiet) err << "stopped at iteration " << run.iterations << "\n";

  // A value that is not a finite number is a failed inversion, never a result.
  std::string bad = ds.FirstNonFiniteCalculated();
  if (bad.empty() && (!std::isfinite(run.objective) || !std::isfinite(run.misfitPercent)))
    bad = "the misfit";
  if (bad.empty()) {
    for (int c = 0; c < section.Layers[0].Length() && bad.empty(); ++c)
      for (int r = 0; r < section.Layers[0][c].Length(); ++r)
        if (!std::isfinite(section.Layers[0][c][r])) {
          // Columns and rows are reported counting from 1. The break leaves the row loop, and the
          // bad.empty() test stops the column loop.
          bad = "model cell (column " + std::to_string(c + 1) + ", row " + std::to_string(r + 1) + ")";
          break;
        }
  }
  if (!bad.empty()) {
    err << "xbr2d: inversion gave a value that is not a finite number for " << bad
        << "; nothing is written\n";
    return 2;
  }

  char line[96];
  out << "iterations: " << run.iterations << "\n";
  std::snprintf(line, sizeof line, "objective: %.6g\n", run.objective);
  out << line;
  std::snprintf(line, sizeof line, "misfit: %.4g %%\n", run.misfitPercent);
  out << line;
  std::snprintf(line, sizeof line, "chi2/N: %.4g\n", engine.ChiSquared);
  out << line;
  std::snprintf(line, sizeof line, "rms: %.4g %%\n", engine.RmsPercent);
  out << line;
  out << "outliers left out: " << engine.OutlierData << "\n";
  out << "cells at bounds: " << CellsAtBounds(section.Layers[0], engine.LowerBound, engine.UpperBound)
      << "\n";
  // The fraction of cells that are strict local extrema, shown as a percentage.
  std::snprintf(line, sizeof line, "local extrema: %.3g %%\n", 100.0 * StrictExtremaFraction(section.Layers[0]));
  out << line;
  // The grid size differs from the one built when the inversion continued on a finer grid.
  if (section.LastCol + 1 != builtColumns || section.LastRow + 1 != builtRows) {
    std::snprintf(line, sizeof line, "continued on a finer grid: %d x %d cells (from %d x %d)\n",
                  section.LastCol + 1, section.LastRow + 1, builtColumns, builtRows);
    out << line;
  }

  // Variant 1 saves the project. The coverage is written only after the project is saved, and only
  // when --coverage was given.
  const int saved = SaveProject(1, output, ds, section, settings, out, err);
  if (saved != 0 || coveragePath.empty()) return saved;
  // A coverage with one entry per model column means at least one sensitivity calculation
  // completed.
  if (run.coverage.Length() != section.LastCol + 1) {
    err << "xbr2d: no coverage: the inversion completed no sensitivity calculation\n";
    return 2;
  }
  std::string why;
  // The coverage file is written atomically; when the write fails, the reason is printed and the
  // command exits with 2.
  if (!WriteFileAtomically(coveragePath, CoverageText(section, run.coverage), &why)) {
    err << "xbr2d: " << coveragePath << ": " << why << "\n";
    return 2;
  }
  out << "written: " << coveragePath << "\n";
  return 0;
}

}  // namespace xbr::cli
