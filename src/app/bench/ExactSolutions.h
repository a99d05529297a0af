// Exact potentials of a point current in earth models whose answer is known in
// closed form or as a converging transform, and the transfer resistance of a
// four-electrode measurement in them: the reference the forward engine's
// accuracy is judged against.
//
// Coordinates are (x, d): d is the depth below the surface (positive down),
// measured vertically as in the survey files. Potentials are for a current of
// 1 A and uniform along y; all electrodes lie in the y = 0 plane.
#pragma once

#include "ReferenceSurveys.h"

namespace xbr::bench {

// Homogeneous medium below the plane elevation(x) = e0 - (x - x0) tan(theta):
// rho / (4 pi) (1/r + 1/r'), r' the distance to the source mirrored across the
// plane. Electrodes are (x, vertical depth below the plane at x).
PotentialFunction InclinedPlaneModel(double rho, double thetaDegrees, double x0 = 0.0, double e0 = 0.0);

// True (x, elevation) of an electrode given as (x, depth below that plane).
std::pair<double, double> InclinedPlanePosition(double thetaDegrees, double x0, double e0, double x,
                                                double depth);

// Two quarter-spaces, rho1 for x < x0 and rho2 for x > x0, under an insulating
// flat surface (images across the surface and across the contact). Source and
// receiver on the same side, with k1 = (rho2 - rho1)/(rho2 + rho1), k2 = -k1:
//   rho_i/(4 pi) [1/r + 1/r_s + k_i (1/r_c + 1/r_cs)];
// on opposite sides: 2 rho1 rho2 / (rho1 + rho2) / (4 pi) (1/r + 1/r_s).
// A point exactly at x0 takes either formula (the potential is continuous).
PotentialFunction ContactModel(double rho1, double rho2, double x0);

// Two-layer earth, rho1 for 0 <= d < h and rho2 below, at any source and
// receiver depths (a source exactly at h gives NaN), by the
// numerical Hankel transform of the layered kernel: the singular parts of the
// kernel (direct term and surface image, the first interface reflections or
// the transmitted pair) are transformed analytically and the remainder, which
// decays at least like exp(-2 h lambda), by composite Gauss-Legendre panels of
// a quarter J0 period at `rmax`. Horizontal distances beyond `rmax` give NaN.
// The returned function caches kernels and values and is not thread-safe.
PotentialFunction TwoLayerHankelModel(double rho1, double rho2, double h, double rmax = 200.0);

// R = V(P1) - V(P2) for +1 A at C1 and -1 A at C2 (absent electrodes add
// nothing).
double TransferResistance(const RefMeasurement& m, const PotentialFunction& potential);

// Sum of |terms| / |sum| of the transfer resistance: large for near-null
// arrangements, whose relative error magnifies every error of the terms.
// +infinity for an exact null.
double Cancellation(const RefMeasurement& m, const PotentialFunction& potential);

}  // namespace xbr::bench
