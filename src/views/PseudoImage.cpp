/*
 * Computes the node values of contour images. PseudoImageValues divides each node's weighted sum
 * of measurements by the node's weight sum, after absent measurements have been zeroed.
 * ModelNodeValues averages the model cells that touch each grid node, weighting each cell by its
 * area, either arithmetically or through logarithms.
 */
#include "views/PseudoImage.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/Supermath2d.h"

namespace xbr {

ararofdoubleM PseudoImageValues(const pseudocrosshole& weights, std::span<const double> values) {
  // Absent measurements contribute nothing to the numerator, so a cleaned copy
  // turns the sum into a plain dot product.
  std::vector<double> v(values.begin(), values.end());
  for (double& x : v)
    if (x == MissingValue || !std::isfinite(x)) x = 0.0;

  // A list shorter than the measurements reads as absent past its end.
  v.resize(static_cast<std::size_t>(weights.MeasurementCount()), 0.0);

  const int nx = weights.NodeWeightSums.Length();
  ararofdoubleM out(nx);
  for (int i = 0; i < nx; ++i) {
    const arofdoubleM& sums = weights.NodeWeightSums[i];
    const int nz = sums.Length();
    out[i].resize(nz);
    for (int j = 0; j < nz; ++j) {
      const double sum = sums[j];
      // A zero weight sum gives 0 instead of a division by zero.
      out[i][j] = sum == 0.0 ? 0.0 : weights.WeightedSum(i, j, v.data()) / sum;
    }
  }
  return out;
}

ararofdoubleM ModelNodeValues(const arofdoubleM& xNodes, const arofdoubleM& zNodes,
                              const ararofdoubleM& cells, bool geometric) {
  // Output columns are limited by the cells supplied: 5 x nodes but only 3 cell columns gives
  // columns = 3 and 4 node columns.
  const int columns = std::min(xNodes.Length() - 1, cells.Length());
  const int rows = zNodes.Length() - 1;
  ararofdoubleM out;
  // An empty xNodes or zNodes makes the count -1, and the result is then empty.
  if (columns < 0 || rows < 0) return out;
  out.resize(columns + 1);
  for (int i = 0; i <= columns; ++i) {
    out[i].resize(rows + 1);
    for (int j = 0; j <= rows; ++j) {
      double wsum = 0.0, acc = 0.0;
      // Node i touches cell columns i-1 and i, and likewise in rows. An interior node can draw on
      // four cells, a corner node on one.
      for (int ci = i - 1; ci <= i; ++ci) {
        if (ci < 0 || ci >= columns) continue;
        for (int cj = j - 1; cj <= j; ++cj) {
          if (cj < 0 || cj >= rows || cj >= cells[ci].Length()) continue;
          const double value = cells[ci][cj];
          if (!std::isfinite(value) || value == MissingValue) continue;
          // The logarithm needs a positive value, so zero and negative cells are skipped only in
          // geometric mode.
          if (geometric && !(value > 0)) continue;
          const double area =
              std::fabs((xNodes[ci + 1] - xNodes[ci]) * (zNodes[cj + 1] - zNodes[cj]));
          wsum += area;
          acc += area * (geometric ? std::log(value) : value);
        }
      }
      double value = 0.0;
      // For example, cells of area 1 and 3 with values 10 and 1000 give a geometric mean of 10^((1
      // + 3·3)/4) ≈ 316, or an arithmetic mean of (10 + 3000)/4 = 752.5.
      if (wsum > 0) value = geometric ? std::exp(acc / wsum) : acc / wsum;
      out[i][j] = value;
    }
  }
  return out;
}

}  // namespace xbr
