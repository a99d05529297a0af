// Node values of the contour images: the pseudo-image of a survey (every image
// node gets the sensitivity-weighted mean of the measurements) and the node
// values of a model grid (area-weighted mean of the cells around each node).
#pragma once

#include <span>

#include "data/CrossholeWeights.h"
#include "base/DynArray.h"

namespace xbr {

// values[r] is the value of measurement r in measurement order; MissingValue
// (or a value that is not finite) leaves the measurement out while its weight
// stays in the node's divisor. A node whose weight sum is 0 gets 0. The result
// is indexed [x node][z node] like weights.NodeWeightSums.
ararofdoubleM PseudoImageValues(const pseudocrosshole& weights, std::span<const double> values);

// Values on the (columns + 1) x (rows + 1) nodes of a model grid with column
// boundaries xNodes and row boundaries zNodes; cells is indexed [column][row].
// Each node takes the cells that touch it, weighted by cell area: the
// geometric mean when `geometric` (resistivities; non-positive cells are left
// out), else the arithmetic mean. A node without usable cells gets 0.
ararofdoubleM ModelNodeValues(const arofdoubleM& xNodes, const arofdoubleM& zNodes,
                              const ararofdoubleM& cells, bool geometric);

}  // namespace xbr
