// xbr2d bench: the end-to-end benchmark driver. Timings are wall-clock and
// measured here, never in tests.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AccuracyBench.h"
#include "ForwardBench.h"
#include "InversionBench.h"
#include "MeshBench.h"
#include "ModelBench.h"
#include "SurveyGenerator.h"
#include "app/cli/Commands.h"
#include "app/core/OpenFlow.h"

namespace xbr::cli {

namespace {

// Reads the argument after args[i] as an int and moves i onto it. Returns false when no argument
// follows or std::stoi throws on a non-numeric or out-of-range value.
bool ParseIntOption(const std::vector<std::string>& args, std::size_t& i, int& value) {
  if (i + 1 >= args.size()) return false;
  try {
    value = std::stoi(args[++i]);
  } catch (...) {
    return false;
  }
  return true;
}

// Takes the vector by value so that sorting leaves the caller's copy alone. An even count picks
// the upper middle, so {1, 2, 3, 4} gives 3. An empty vector gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Writes the generated benchmark survey, so that other programs (the window's
// redraw benchmark) can time the same data.
int BenchSurvey(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  int measurements = 10000;
  double inclination = 0.0;
  std::string path;
  bool ok = true;
  // The loop stops at the first rejected option. The first argument that is not an option becomes
  // the output path, and a second such argument is rejected.
  for (std::size_t i = 1; i < args.size() && ok; ++i) {
    // The count must parse and be at least 2.
    if (args[i] == "--measurements") ok = ParseIntOption(args, i, measurements) && measurements >= 2;
    else if (args[i] == "--inclined") {
      ok = i + 1 < args.size();
      if (ok) {
        char* end = nullptr;
        inclination = std::strtod(args[++i].c_str(), &end);
        // strtod must consume the whole argument, so "0.5x" stops at 'x' and is rejected. The
        // slope must also be finite and within 1 m per metre of depth either way.
        ok = end && *end == '\0' && std::isfinite(inclination) && std::fabs(inclination) <= 1.0;
      }
    } else if (path.empty()) path = args[i];
    else ok = false;
  }
  if (!ok || path.empty()) {
    err << "usage: xbr2d bench survey OUT.xbr [--measurements N] [--inclined F]\n";
    return 1;
  }
  // The stream state is checked only after writing. A failed open or a failed write both end with
  // return code 2, while usage errors return 1.
  std::ofstream f(path, std::ios::binary);
  // The layout is fixed at 3 boreholes, 48 electrodes per hole and 48 surface electrodes. Only the
  // count and the inclination come from the command line.
  f << bench::GenerateCrossholeSurveyXbr(measurements, 3, 48, 48, inclination);
  if (!f) {
    err << "xbr2d: cannot write " << path << "\n";
    return 2;
  }
  out << "written: " << path << " (" << measurements << " measurements)\n";
  return 0;
}

int BenchPrepare(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // A threads value of 0 is passed on as weightThreads and is reported below as "all".
  int measurements = 10000, repeat = 5, threads = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    bool ok = false;
    if (args[i] == "--measurements") ok = ParseIntOption(args, i, measurements);
    else if (args[i] == "--repeat") ok = ParseIntOption(args, i, repeat);
    else if (args[i] == "--threads") ok = ParseIntOption(args, i, threads);
    // Checked after every argument: an unknown argument leaves ok false, and a count below 2 or a
    // repeat below 1 shows the usage text.
    if (!ok || measurements < 2 || repeat < 1) {
      err << "usage: xbr2d bench prepare [--measurements N] [--repeat R] [--threads T]\n";
      return 1;
    }
  }

  const std::string text = bench::GenerateCrossholeSurveyXbr(measurements, 3, 48, 48);
  // The file name carries the measurement count, for example "xbr2d-bench-10000.xbr" in the system
  // temp directory.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("xbr2d-bench-" + std::to_string(measurements) + ".xbr");
  {
    std::ofstream f(file, std::ios::binary);
    f << text;
  }

  using Clock = std::chrono::steady_clock;
  std::vector<double> seconds;
  SurveyDataset ds;
  // Each repeat reads into a fresh dataset, so every run times a full read and prepare. Only the
  // OpenData call lies between t0 and t1.
  for (int r = 0; r < repeat; ++r) {
    SurveyDataset fresh;
    OpenSettings settings;
    settings.weightThreads = threads;
    const auto t0 = Clock::now();
    const OpenOutcome outcome = OpenData(file.string(), fresh, settings);
    const auto t1 = Clock::now();
    if (!outcome.read.ok()) {
      err << "bench: generated survey refused: " << outcome.read.Describe() << "\n";
      return 2;
    }
    seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
    // Only the last run's dataset is kept, for the counts printed below.
    ds = std::move(fresh);
  }
  std::filesystem::remove(file);

  const auto& w = ds.CrossholeWeights;
  out << "benchmark: read + prepare (cross-hole weights included)\n";
  out << "measurements: " << ds.MeasurementCount() << "\n";
  out << "electrodes: " << ds.Electrodes.Length() << "\n";
  out << "sources: " << ds.Sources.Length() << "\n";
  out << "image nodes: " << w.NodeX.Length() << " x " << w.NodeZ.Length() << "\n";
  out << "threads: " << (threads > 0 ? std::to_string(threads) : std::string("all")) << "\n";
  char line[128];
  // repeat is at least 1, so seconds has an element when min_element and max_element are
  // dereferenced.
  std::snprintf(line, sizeof line, "seconds: min %.3f median %.3f max %.3f (%d runs)\n",
                *std::min_element(seconds.begin(), seconds.end()), Median(seconds),
                *std::max_element(seconds.begin(), seconds.end()), repeat);
  out << line;
  return 0;
}

// Model section timings come first, then the mesh and summary timings, each printed as "name: X
// ms" with three decimals.
int BenchModel(std::ostream& out) {
  auto timings = bench::ModelSectionTimings();
  for (auto& t : bench::MeshAndSummaryTimings()) timings.push_back(t);
  char line[256];
  for (const auto& [name, ms] : timings) {
    std::snprintf(line, sizeof line, "%s: %.3f ms\n", name.c_str(), ms);
    out << line;
  }
  return 0;
}

// Values use four significant digits, and a space precedes the unit only when there is one. For
// example, this gives "solve: 12.35 s" but "count: 42".
void PrintFigures(const std::vector<bench::Figure>& figures, std::ostream& out) {
  char line[256];
  for (const bench::Figure& f : figures) {
    std::snprintf(line, sizeof line, "%s: %.4g%s%s\n", f.name.c_str(), f.value, f.unit.empty() ? "" : " ",
                  f.unit.c_str());
    out << line;
  }
}

int BenchForward(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  int runs = 5;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Short-circuiting means ParseIntOption, and so the advance of i, runs only for "--runs". Any
    // other argument, or runs below 1, shows the usage text.
    if (!(args[i] == "--runs" && ParseIntOption(args, i, runs)) || runs < 1) {
      err << "usage: xbr2d bench forward [--runs N]\n";
      return 1;
    }
  }
  PrintFigures(bench::ForwardSpeed(runs), out);
  return 0;
}

int BenchInversion(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  int runs = 3;
  bool large = false, discrepancy = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // These two flags take no value. The conditional expression picks which flag to set.
    if (args[i] == "--large" || args[i] == "--discrepancy") {
      (args[i] == "--large" ? large : discrepancy) = true;
      continue;
    }
    if (!(args[i] == "--runs" && ParseIntOption(args, i, runs)) || runs < 1) {
      err << "usage: xbr2d bench inversion [--runs N] [--large [--discrepancy]]\n";
      return 1;
    }
  }
  char line[256];
  // --large: only the 200 × 100-cell model of about 10,000 measurements.
  std::vector<bench::Figure> figures;
  // discrepancy reaches only LargeInversionSpeed, so without --large it is accepted and has no
  // effect.
  if (large) {
    figures = bench::LargeInversionSpeed(discrepancy);
  } else {
    // Without --large, the Jacobian figures come first, then the inversion figures, both listed in
    // the order returned.
    figures = bench::JacobianSpeed(runs);
    for (auto& f : bench::InversionSpeed()) figures.push_back(f);
  }
  // The format matches PrintFigures.
  for (const bench::Figure& f : figures) {
    std::snprintf(line, sizeof line, "%s: %.4g%s%s\n", f.name.c_str(), f.value, f.unit.empty() ? "" : " ",
                  f.unit.c_str());
    out << line;
  }
  return 0;
}

const char* kAccuracyUsage =
    "usage: xbr2d bench accuracy [--scheme total|secondary|both] [--refine N] [--no-invariances]\n"
    "                            [--keep FOLDER] [--intermediate \"0 1 2\"]\n";

// The reference surveys on the mesh constructor's grid with intermediate
// boundaries, against the half-space and the two-layer image series.
void PrintIntermediateTable(const std::vector<int>& intermediates, std::ostream& out) {
  out << "survey\tmodel\tscheme\tintermediate\tcells\tmeasurements\twaves\tfit_error_E"
         "\tmedian_%\tp95_%\tmax_%\tk<=1000m\tmedian_%\tp95_%\tseconds\n";
  char line[512];
  // Each row becomes one tab-separated line whose columns follow the header above.
  for (const bench::AccuracyRow& r : bench::ForwardAccuracy(intermediates)) {
    std::snprintf(line, sizeof line, "%s\t%s\t%s\t%d\t%d\t%d\t%d\t%.3g\t%.4f\t%.4f\t%.4f\t%d\t%.4f\t%.4f\t%.3f\n",
                  r.survey.c_str(), r.model.c_str(), r.scheme.c_str(), r.intermediate, r.cells,
                  r.measurements, r.waves, r.fitError, r.median, r.p95, r.max, r.moderate,
                  r.moderateMedian, r.moderateP95, r.seconds);
    out << line;
  }
}

int BenchAccuracy(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<int> intermediates;
  bench::ExactAccuracyOptions options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    bool ok = true;
    // Values may be given in several --intermediate options; they accumulate. An option that needs
    // a value but is last falls through to the final else and shows the usage text.
    if (args[i] == "--intermediate" && i + 1 < args.size()) {
      for (const std::int32_t v : ParseInts(args[++i])) intermediates.push_back(v);
    } else if (args[i] == "--scheme" && i + 1 < args.size()) {
      const std::string scheme = args[++i];
      // Both flags are assigned even for an unknown scheme, but ok is then false and the command
      // returns before they are used. "both" sets both to true.
      ok = scheme == "total" || scheme == "secondary" || scheme == "both";
      options.total = scheme != "secondary";
      options.secondary = scheme != "total";
    } else if (args[i] == "--refine") {
      ok = ParseIntOption(args, i, options.refine) && options.refine >= 0;
    } else if (args[i] == "--no-invariances") {
      options.invariances = false;
    } else if (args[i] == "--keep" && i + 1 < args.size()) {
      options.keepFolder = args[++i];
      // The folder must already exist as a directory.
      ok = std::filesystem::is_directory(options.keepFolder);
    } else {
      ok = false;
    }
    if (!ok) {
      err << kAccuracyUsage;
      return 1;
    }
  }

  // The legend for the columns is printed before the table header.
  out << "forward accuracy against exact solutions: |error| of the calculated transfer resistance, %\n"
         "near-null: cancellation sum|terms| / |sum| > "
      << bench::kNearNullCancellation
      << "; left out of median, p95 and max (null: their count, max_null: their largest error;\n"
         "  p95_all: over all measurements); zero: calculated resistances exactly 0\n"
         "invariances: largest |R - R0| / max(|R|, |R0|) against the same case unchanged, %, over the\n"
         "  non-null measurements: x + 500 km, coordinates x 10 (R x 10 compared), x mirrored, C and P swapped\n"
         "mesh: forward mesh nodes (columns x rows); seconds: forward calculation, mesh and wavenumbers included\n";
  // A positive refine value is reported as ignored when ForwardRefinementAvailable returns false.
  // The run still continues.
  if (options.refine > 0 && !bench::ForwardRefinementAvailable())
    out << "refine " << options.refine << ": the forward set-up has no mesh refinement yet; ignored\n";
  out << "survey\tmodel\tscheme\tmeas\tnull\tzero\tmedian_%\tp95_%\tmax_%\tp95_all_%\tmax_null_%\tmesh\twaves"
         "\tseconds"
         "\tshift_%\tscale_%\tmirror_%\trecip_%\n";
  // The header is flushed before the long run so it appears at once, and the callback flushes each
  // row for the same reason.
  out.flush();
  const auto t0 = std::chrono::steady_clock::now();
  // ExactAccuracy calls this once per row. A row with a failure text prints that text in place of
  // the figures.
  bench::ExactAccuracy(options, [&](const bench::ExactAccuracyRow& r) {
    char line[512];
    if (!r.failure.empty()) {
      std::snprintf(line, sizeof line, "%s\t%s\t%s\tfailed: %s\n", r.survey.c_str(), r.model.c_str(),
                    r.scheme.c_str(), r.failure.c_str());
    } else {
      std::snprintf(line, sizeof line,
                    "%s\t%s\t%s\t%d\t%d\t%d\t%.3f\t%.3f\t%.3f\t%.3g\t%.3g\t%d (%dx%d)\t%d\t%.3f\t%.2g\t%.2g\t%.2g\t%.2g\n",
                    r.survey.c_str(), r.model.c_str(), r.scheme.c_str(), r.measurements, r.nearNull, r.zero,
                    r.median, r.p95, r.max, r.p95All, r.maxNearNull, r.meshNodes, r.meshColumns, r.meshRows, r.waves, r.seconds,
                    r.shift, r.scale, r.mirror, r.reciprocity);
    }
    out << line;
    out.flush();
  });
  char line[128];
  // The total time covers ExactAccuracy only; the intermediate table below is not included.
  std::snprintf(line, sizeof line, "total time: %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  out << line;
  // The intermediate-boundary table is printed only when --intermediate supplied at least one
  // value.
  if (!intermediates.empty()) PrintIntermediateTable(intermediates, out);
  return 0;
}

const char* kBenchUsage =
    "usage: xbr2d bench prepare [--measurements N] [--repeat R] [--threads T]\n"
    "       xbr2d bench survey OUT.xbr [--measurements N] [--inclined F]\n"
    "       xbr2d bench model\n"
    "       xbr2d bench forward [--runs N]\n"
    "       xbr2d bench inversion [--runs N] [--large [--discrepancy]]\n"
    "       xbr2d bench accuracy [--scheme total|secondary|both] [--refine N] [--no-invariances]\n"
    "                            [--intermediate \"0 1 2\"]\n";

}  // namespace

// Dispatches on the first argument. Handlers receive the whole list with the subcommand still at
// index 0, which is why their loops start at 1. "model" ignores further arguments. A missing or
// unknown subcommand prints the usage text and returns 1.
int RunBench(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (!args.empty() && args[0] == "prepare") return BenchPrepare(args, out, err);
  if (!args.empty() && args[0] == "survey") return BenchSurvey(args, out, err);
  if (!args.empty() && args[0] == "model") return BenchModel(out);
  if (!args.empty() && args[0] == "forward") return BenchForward(args, out, err);
  if (!args.empty() && args[0] == "inversion") return BenchInversion(args, out, err);
  if (!args.empty() && args[0] == "accuracy") return BenchAccuracy(args, out, err);
  err << kBenchUsage;
  return 1;
}

}  // namespace xbr::cli
