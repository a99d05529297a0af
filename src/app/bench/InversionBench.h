// Timings of the inversion's heavy parts on the reference surveys: the
// Jacobian by the adjoint method and the normal-matrix formation.
#pragma once

#include <vector>

#include "ForwardBench.h"

namespace xbr::bench {

// (name, value, unit) lines for XH-M and XH-L on the mesh constructor's
// default grid, every cell its own parameter: Jacobian time, normal matrix
// JᵀJ formation time, parameters, measurements and peak memory.
std::vector<Figure> JacobianSpeed(int runs);

// (name, value, unit) lines of whole inversions on data modelled by the
// forward engine (a 10 ohm-m block between the first two boreholes in 100
// ohm-m, 1 % noise), inverted from a uniform start with default settings:
// XH-M with up to 10 iterations and XH-L with one iteration; iterations, the
// time per iteration, misfit and peak memory.
std::vector<Figure> InversionSpeed();

// One inversion iteration of a large model: the XH-L boreholes with in-hole
// dipole-dipole added (about 10,000 measurements) on a 200 × 100-cell grid
// (20,000 parameters), data of a conductive block. Time, phases, whether the
// normal equations were solved matrix-free, and peak memory.
// `discrepancy`: the discrepancy rule instead of the default factor rule.
std::vector<Figure> LargeInversionSpeed(bool discrepancy = false);

}  // namespace xbr::bench
