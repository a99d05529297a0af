// xbr2d bench: the end-to-end benchmark driver. Timings are wall-clock and
// measured here, never in tests.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MeshBench.h"
#include "ModelBench.h"
#include "SurveyGenerator.h"
#include "app/cli/Commands.h"
#include "app/core/OpenFlow.h"

namespace xbr::cli {

namespace {

bool ParseIntOption(const std::vector<std::string>& args, std::size_t& i, int& value) {
  if (i + 1 >= args.size()) return false;
  try {
    value = std::stoi(args[++i]);
  } catch (...) {
    return false;
  }
  return true;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

int BenchPrepare(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  int measurements = 10000, repeat = 5, threads = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    bool ok = false;
    if (args[i] == "--measurements") ok = ParseIntOption(args, i, measurements);
    else if (args[i] == "--repeat") ok = ParseIntOption(args, i, repeat);
    else if (args[i] == "--threads") ok = ParseIntOption(args, i, threads);
    if (!ok || measurements < 2 || repeat < 1) {
      err << "usage: xbr2d bench prepare [--measurements N] [--repeat R] [--threads T]\n";
      return 1;
    }
  }

  const std::string text = bench::GenerateCrossholeSurveyXbr(measurements, 3, 48, 48);
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("xbr2d-bench-" + std::to_string(measurements) + ".xbr");
  {
    std::ofstream f(file, std::ios::binary);
    f << text;
  }

  using Clock = std::chrono::steady_clock;
  std::vector<double> seconds;
  SurveyDataset ds;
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
  std::snprintf(line, sizeof line, "seconds: min %.3f median %.3f max %.3f (%d runs)\n",
                *std::min_element(seconds.begin(), seconds.end()), Median(seconds),
                *std::max_element(seconds.begin(), seconds.end()), repeat);
  out << line;
  return 0;
}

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

const char* kBenchUsage =
    "usage: xbr2d bench prepare [--measurements N] [--repeat R] [--threads T]\n"
    "       xbr2d bench model\n";

}  // namespace

int RunBench(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (!args.empty() && args[0] == "prepare") return BenchPrepare(args, out, err);
  if (!args.empty() && args[0] == "model") return BenchModel(out);
  err << kBenchUsage;
  return 1;
}

}  // namespace xbr::cli
