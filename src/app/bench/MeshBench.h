// Timings of the mesh constructor layout and the cells summarization on
// model-sized inputs, for the benchmark driver.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace xbr::bench {

// (what was measured, wall-clock milliseconds as the median of 5 runs):
// the default layout of a survey whose defaults give a grid of about
// 200 x 100 cells, and "Smooth" and "Blocks" summarizations of a
// 200 x 100 grid on a logarithmic scale. The names carry the sizes measured.
std::vector<std::pair<std::string, double>> MeshAndSummaryTimings();

}  // namespace xbr::bench
