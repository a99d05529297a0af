// Model section timings: initialisation and a full undo ring cycle.
#include "ModelBench.h"
#include "Timing.h"

#include <algorithm>
#include <chrono>
#include <functional>

#include "model/Section2D.h"

namespace xbr::bench {

namespace {

// The grid has one more node than cells in each direction, so 201 x values and 101 z values bound
// 200 x 100 cells.
constexpr int kColumns = 200;
constexpr int kRows = 100;
constexpr int kRuns = 5;

struct Grid {
  arofdoubleM x, z;
  arofcomplexM topography;
};

Grid BenchGrid() {
  Grid g;
  for (int i = 0; i <= kColumns; ++i) g.x.push_back(i * 1.0);
  // Row spacing grows with depth. For example, j = 1 gives 0.51, j = 10 gives 6.0 and j = 100
  // gives 150.0.
  for (int j = 0; j <= kRows; ++j) g.z.push_back(j * 0.5 + 0.01 * j * j);
  // The 21 topography points sit every 10 columns, with heights cycling 0, 5, 10. For example, i =
  // 30 gives (3 % 3) = 0, so the height is 0.0.
  for (int i = 0; i <= kColumns; i += 10) g.topography.push_back({i * 1.0, 5.0 * ((i / 10) % 3)});
  return g;
}

}  // namespace

std::vector<std::pair<std::string, double>> ModelSectionTimings() {
  const Grid grid = BenchGrid();
  std::vector<std::pair<std::string, double>> out;

  TTModelSection2d fresh;
  // The untimed prepare step assigns a default section before each run, so every timed Initialise
  // starts from the same empty state.
  out.emplace_back("Initialise 200x100", MedianMilliseconds(
                                             [&] { fresh.Initialise(grid.x, grid.z, grid.topography, 100.0); },
                                             kRuns, [&] { fresh = TTModelSection2d(); }));

  TTModelSection2d section;
  // Initialisation happens once, outside the timing, so the second figure measures only snapshot
  // and undo work.
  section.Initialise(grid.x, grid.z, grid.topography, 100.0);
  out.emplace_back("Undo ring cycle 200x100",
                   MedianMilliseconds(
                                       [&] {
                                         // Each run pushes ten snapshots with distinct cell values
                                         // and then undoes nine of them. ResetUndo runs untimed
                                         // before every run.
                                         for (int k = 0; k < 10; ++k) {
                                           section.SetCellValue(k, k, 10.0 + k);
                                           section.PushSnapshot();
                                         }
                                         for (int k = 0; k < 9; ++k) section.Undo();
                                       },
                                       kRuns, [&] { section.ResetUndo(); }));
  return out;
}

}  // namespace xbr::bench
