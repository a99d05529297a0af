// Timings of the model section's heavy operations on a benchmark-sized grid.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace xbr::bench {

// Wall-clock milliseconds (median of five runs) of:
//  "Initialise 200x100"        building a 200 x 100-cell model with topography;
//  "Undo ring cycle 200x100"   ten snapshot pushes followed by nine undos on it.
std::vector<std::pair<std::string, double>> ModelSectionTimings();

}  // namespace xbr::bench
