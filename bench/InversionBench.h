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

}  // namespace xbr::bench
