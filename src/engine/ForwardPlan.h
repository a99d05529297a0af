// The plan of one forward calculation, shared by the forward driver and the
// sensitivity calculation: element conductivities, the scheme, the current
// electrodes in blocks, and the primary sources of the secondary scheme.
#pragma once

#include <vector>

#include "engine/ForwardAssembly.h"
#include "engine/ForwardSolver.h"

namespace xbr {

// What every wavenumber of one calculation shares.
struct ForwardSolver::CalculationPlan {
  std::vector<double> elementConductivity;
  bool secondary = false;
  bool uniform = false;  // every element has the same conductivity
  int waveCount = 0;
  std::vector<int> order;        // current-electrode positions sorted by mesh node
  std::vector<int> blockStart;   // blocks of `order`, one entry past the last
  std::vector<int> sourceElectrode;  // electrodes solved for as sources (default: the current electrodes)
  std::vector<int> sourceNode;   // per solved source
  std::vector<PrimarySource> primarySource;
  std::vector<int> primaryNodes;  // nodes that need the primary potential
};

}  // namespace xbr
