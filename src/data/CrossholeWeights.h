// Cross-hole pseudo-image weights: every image node of a refined grid over the
// survey gets the weighted mean of all measurements, each weighted by its
// sensitivity at that node. Also the sensitivity kernels the editor uses.
#pragma once

#include "data/SurveyTypes.h"
#include "engine/Supermath2d.h"

namespace xbr {

struct pseudocrosshole {
  arararofdoubleM NodeWeights;   // [x node][z node][measurement]
  ararofdoubleM NodeWeightSums;  // [x node][z node]
  arofdoubleM NodeX;             // ascending
  arofdoubleM NodeZ;             // ascending depths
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
// measurement (Sources order, receivers in order) at every image node.
// threads <= 0 uses one thread per processor; the result does not depend on it.
pseudocrosshole BuildCrossholeWeights(const arofdoubleM& xs, const arofdoubleM& zs,
                                      const Asource& sources, int threads = 0);

}  // namespace xbr
