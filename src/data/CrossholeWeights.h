// Cross-hole pseudo-image weights: every image node of a refined grid over the
// survey gets the weighted mean of all measurements, each weighted by its
// sensitivity at that node. Also the sensitivity kernels the editor uses.
#pragma once

#include <cstdint>
#include <vector>

#include "base/SurveyTypes.h"
#include "base/Supermath2d.h"

namespace xbr {

// One measurement as the image weights see it: c - d - e + f of four terms
// (indices into a node's term values; term 0 is always 0, for an absent
// electrode) and the node-independent factors of its weight.
struct CrossholeMeasurementTerms {
  std::int32_t c = 0, d = 0, e = 0, f = 0;
  double signK = 0.0;
  double rootK = 0.0;  // |k|^0.25
  double weight = 0.0;
};

// The weights of every measurement at every image node, kept in factored form:
// a node stores one value per distinct (potential point, current point) term
// of the survey, and a measurement's weight at the node is assembled from four
// of them when asked for. Surveys repeat the same electrode pairs in many
// measurements, so the store grows with the number of distinct terms (bounded
// by the electrodes) instead of the number of measurements; a small survey
// with more terms than measurements keeps its weights instead. Every weight is bitwise the one the direct
// evaluation with ArraySensitivity gives.
struct pseudocrosshole {
  ararofdoubleM NodeWeightSums;  // [x node][z node]
  arofdoubleM NodeX;             // ascending
  arofdoubleM NodeZ;             // ascending depths

  // Per node (node (i, j) at i * nz + j) TermCount term values, or, when a
  // survey has fewer measurements than terms (WeightsStored), the weight of
  // every measurement itself: each node keeps the smaller of the two.
  std::vector<double> NodeTermValues;
  std::size_t TermCount = 0;
  bool WeightsStored = false;
  std::vector<double> NodeAreas;  // per node, same order
  std::vector<CrossholeMeasurementTerms> Measurements;

  int MeasurementCount() const { return static_cast<int>(Measurements.size()); }
  // Weight of every measurement at node (i, j), in measurement order.
  arofdoubleM NodeWeightRow(int i, int j) const;
  // Sum over the measurements of values[m] times the weight of m at node
  // (i, j); values holds MeasurementCount() entries.
  double WeightedSum(int i, int j, const double* values) const;
};

struct EllipticKE {
  double K = 0;
  double E = 0;
};

// Complete elliptic integrals of the first and second kind, modulus t in [0, 1].
EllipticKE EllipticIntegrals(double t);

// Kernel for one potential point a and one current point b at node n (points
// are (x, depth)).
double PolePoleSensitivity(ComplexM a, ComplexM b, ComplexM n);

// Sensitivity of a four-electrode measurement at node n; an absent electrode
// has x == MissingValue.
double ArraySensitivity(ComplexM p1, ComplexM p2, ComplexM c1, ComplexM c2, ComplexM n);

// Builds the image grid from the survey node lists and the weights of every
// measurement (Sources order, receivers in order) at every image node. Survey
// nodes closer to the last kept one than 1/200 of the list's span are passed
// over (the last node always stays), so that scattered positions such as
// those of inclined boreholes do not multiply the image nodes.
// threads <= 0 uses one thread per processor; the result does not depend on it.
pseudocrosshole BuildCrossholeWeights(const arofdoubleM& xs, const arofdoubleM& zs,
                                      const Asource& sources, int threads = 0);

}  // namespace xbr
