// Model section timings: initialisation and a full undo ring cycle.
#include "ModelBench.h"

#include <algorithm>
#include <chrono>
#include <functional>

#include "model/Section2D.h"

namespace xbr::bench {

namespace {

constexpr int kColumns = 200;
constexpr int kRows = 100;
constexpr int kRuns = 5;

// `prepare` runs untimed before each of the kRuns timed calls of `work`; the times are sorted and
// the middle one is returned.
double MedianMilliseconds(const std::function<void()>& prepare, const std::function<void()>& work) {
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto stop = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
  }
  std::sort(times.begin(), times.end());
  // With kRuns = 5 this picks index 2, the third-fastest run.
  return times[times.size() / 2];
}

struct Grid {
  arofdoubleM x, z;
  arofcomplexM topography;
};

Grid BenchGrid() {
  Grid g;
  for (int i = 0; i <= kColumns; ++i) g.x.push_back(i * 1.0);
  // Depth lines spread out with depth: j = 1 gives 0.51, j = 100 gives 50 + 100 = 150.
  for (int j = 0; j <= kRows; ++j) g.z.push_back(j * 0.5 + 0.01 * j * j);
  // One topography point every tenth column, with elevation cycling 0, 5, 10 m; i = 20 gives (20,
  // 10).
  for (int i = 0; i <= kColumns; i += 10) g.topography.push_back({i * 1.0, 5.0 * ((i / 10) % 3)});
  return g;
}

}  // namespace

std::vector<std::pair<std::string, double>> ModelSectionTimings() {
  const Grid grid = BenchGrid();
  std::vector<std::pair<std::string, double>> out;

  TTModelSection2d fresh;
  // Assigning a fresh section before each run keeps every timed Initialise from starting on the
  // previous run's grid.
  out.emplace_back("Initialise 200x100", MedianMilliseconds(
                                             [&] { fresh = TTModelSection2d(); },
                                             [&] { fresh.Initialise(grid.x, grid.z, grid.topography, 100.0); }));

  TTModelSection2d section;
  section.Initialise(grid.x, grid.z, grid.topography, 100.0);
  // The section is initialised once, outside the timing, and ResetUndo runs untimed before each
  // cycle of ten edits with snapshots followed by nine undos.
  out.emplace_back("Undo ring cycle 200x100",
                   MedianMilliseconds([&] { section.ResetUndo(); },
                                      [&] {
                                        for (int k = 0; k < 10; ++k) {
                                          section.SetCellValue(k, k, 10.0 + k);
                                          section.PushSnapshot();
                                        }
                                        for (int k = 0; k < 9; ++k) section.Undo();
                                      }));
  return out;
}

}  // namespace xbr::bench
