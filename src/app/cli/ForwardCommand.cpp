// xbr2d forward: one forward calculation of a survey's model.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "app/cli/CommandSupport.h"
#include "app/cli/Commands.h"
#include "app/core/ForwardSetup.h"
#include "app/core/ModelFromSurvey.h"
#include "app/core/OpenFlow.h"
#include "data/Configuration.h"
#include "engine/InversionSettings.h"

namespace xbr::cli {

namespace {

// Printed for any argument the loop does not recognise and for an unknown scheme; the command then
// exits with 1.
const char* kForwardUsage =
    "usage: xbr2d forward FILE [-o OUT.xbr] [--scheme total|secondary] [--refine N] [--cell METRES] [--table] [--verbose] [--force]\n";

// A missing coordinate is printed as "*", so every row keeps the same number of tab-separated
// columns.
std::string Coordinate(double v) {
  if (v == MissingValue) return "*";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string Number(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.8g", v);
  return buf;
}

// Prints one row per source and receiver. Each potential electrode's x and z are held as the real
// and imaginary parts of p1xz and p2xz.
void PrintTable(const SurveyDataset& ds, std::ostream& out) {
  out << "c1x\tc1z\tc2x\tc2z\tp1x\tp1z\tp2x\tp2z\tk\tres_calc\troa_calc\n";
  for (const source& s : ds.Sources) {
    for (int r = 0; r < s.ReceiverCount(); ++r) {
      out << Coordinate(s.c1x) << '\t' << Coordinate(s.c1z) << '\t' << Coordinate(s.c2x) << '\t'
          << Coordinate(s.c2z) << '\t' << Coordinate(s.p1xz[r].re) << '\t'
          << Coordinate(s.p1xz[r].im) << '\t' << Coordinate(s.p2xz[r].re) << '\t'
          << Coordinate(s.p2xz[r].im) << '\t' << Number(s.k[r]) << '\t' << Number(s.resCalc[r])
          << '\t' << Number(s.roaCalc[r]) << '\n';
    }
  }
}

}  // namespace

int RunForwardCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string input, output, scheme;
  bool table = false, verbose = false, force = false;
  int refine = 1;
  double cellSize = 0.0;
  // An option that needs a value only matches when a value follows. So a trailing "-o" falls
  // through, starts with '-', and ends in the usage message. A second word that does not start
  // with '-' also gives a usage error.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size()) {
      output = args[++i];
    } else if (args[i] == "--scheme" && i + 1 < args.size()) {
      scheme = args[++i];
    } else if (args[i] == "--refine" && i + 1 < args.size()) {
      if (!ParseRefine(args[++i], refine, err)) return 1;
    } else if (args[i] == "--cell" && i + 1 < args.size()) {
      if (!ParseCellSize(args[++i], cellSize, err)) return 1;
    } else if (args[i] == "--table") {
      table = true;
    } else if (args[i] == "--verbose") {
      verbose = true;
    } else if (args[i] == "--force") {
      force = true;
    } else if (input.empty() && !args[i].empty() && args[i][0] != '-') {
      input = args[i];
    } else {
      err << kForwardUsage;
      return 1;
    }
  }
  if (input.empty() || (!scheme.empty() && scheme != "total" && scheme != "secondary")) {
    err << kForwardUsage;
    return 1;
  }
  // The outputs are checked before the survey is read, so a clash is reported before any
  // calculation. Both the ".xbr" project and its ".cfg" are checked.
  if (!output.empty()) {
    const std::string project = ReplaceExtension(output, ".xbr");
    if (!CheckOutputs(output, {project, ReplaceExtension(project, ".cfg")}, {input}, force, true, err))
      return 2;
  }
  SurveyDataset ds;
  InversionSettings settings;
  const std::optional<OpenOutcome> outcome = OpenSurvey(input, ds, err);
  if (!outcome) return 2;
  // An unreadable configuration found beside the survey is only warned about; the command carries
  // on with the default settings.
  if (outcome->configurationAvailable) {
    const ReadResult cfg = ReadConfiguration(outcome->configurationPath, settings);
    if (!cfg.ok()) err << "warning: " << outcome->configurationPath << " ignored: " << cfg.Describe() << "\n";
  }

  TTModelSection2d section;
  // Any nonzero status from BuildModel, 1 or 2, becomes the exit status directly.
  if (const int status = BuildModel(input, ds, cellSize, section, err)) return status;
  // The cell counts are the node counts less one on each axis.
  if (verbose)
    err << "model: " << section.XNodes.Length() - 1 << " x " << section.ZNodes.Length() - 1
        << " cells (" << (ds.HasModel ? "stored" : "default grid") << ")\n";
  // A --scheme given on the command line overrides the scheme in the configuration.
  if (!scheme.empty()) settings.secondaryScheme = scheme == "secondary";
  ResForwardInvers engine;
  ApplySchemeSettings(engine, settings);
  engine.meshRefine = refine;
  engine.OnWarning = [&](const std::string& w) { err << "warning: " << w << "\n"; };
  if (!RunForward(engine, ds, section, true)) {
    err << "xbr2d: forward calculation failed: " << engine.lastError << "\n";
    return 2;
  }

  // A value that is not a finite number is a failed calculation, never a result.
  if (const std::string bad = ds.FirstNonFiniteCalculated(); !bad.empty()) {
    err << "xbr2d: forward calculation gave a value that is not a finite number for " << bad
        << "; nothing is written\n";
    return 2;
  }
  // The misfit is checked only when observed data exist, because only then is it printed and
  // saved.
  if (ds.HasObserved && !std::isfinite(engine.MisfitPercent)) {
    err << "xbr2d: forward calculation gave a misfit that is not a finite number; nothing is written\n";
    return 2;
  }
  if (verbose) {
    const ForwardMesh& m = engine.mesh;
    err << "mesh: " << m.nodeCountX << " x " << m.nodeCountZ << " nodes (" << m.nodeCount << "), "
        << m.elementCount << " cells for " << m.modelColumns << " x " << m.modelRows << " model cells, "
        << "half-bandwidth " << m.HalfBandwidth() << ", " << engine.waves.waveCount << " wavenumbers, "
        << (engine.secondaryScheme ? "secondary" : "total") << " scheme\n";
  }
  if (table) PrintTable(ds, out);
  if (ds.HasObserved) {
    char line[64];
    std::snprintf(line, sizeof line, "misfit: %.4g %%\n", engine.MisfitPercent);
    out << line;
  }
  // Variant 4 saves the model with its calculated data. The exit status is SaveProject's result:
  // 0, or 2 if nothing was written.
  if (!output.empty()) return SaveProject(4, output, ds, section, settings, out, err);
  return 0;
}

}  // namespace xbr::cli
