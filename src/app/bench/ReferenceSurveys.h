// Reference surveys and analytic potentials for judging the accuracy of the
// forward engine: fixed cross-hole and surface layouts, the potential of a
// point current in a homogeneous half-space and in a two-layer earth, geometric
// factors with the mirror terms of the insulating ground surface, and writers of
// the surveys as native ".xbr" text with analytic apparent resistivities.
//
// Coordinates: x horizontal, z depth (positive down, the surface at z = 0). All
// potentials are for a current of 1 A.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/Supermath2d.h"

namespace xbr::bench {

// An absent electrode (no C2 or no P2) has x = z = MissingValue.
struct RefMeasurement {
  double c1x, c1z, c2x, c2z, p1x, p1z, p2x, p2z;

  bool hasC2() const { return c2x != MissingValue; }
  bool hasP2() const { return p2x != MissingValue; }
};

// (x, z) of a mesh node that the survey file lists without a measurement on it.
using RefNode = std::pair<double, double>;

// ---------------------------------------------------------------- surveys

// Medium cross-hole survey (2046 measurements): boreholes at x = 0 and 15 m with
// electrodes at depths 1 .. 24 m, 16 surface electrodes at x = 0 .. 15 m.
// Cross-hole bipole-bipole (C1C2 and P1P2 neighbouring electrodes of opposite
// holes, every combination, both directions), in-hole dipole-dipole (C at d,
// d+1; P at d+n, d+n+1, n = 2 .. 8, in each hole) and surface-to-hole
// pole-dipole (C1 at each surface electrode, P1P2 neighbouring in each hole).
std::vector<RefMeasurement> XhM();

// Large cross-hole survey (8836 measurements): boreholes at x = 0, 20, 40 m,
// 48 electrodes each from 0.5 to 24 m at 0.5 m; cross-hole bipole-bipole with
// neighbouring-electrode dipoles between neighbouring holes, both directions.
std::vector<RefMeasurement> XhL();
// The layout of XhL also has 41 surface electrodes at x = 0 .. 40 m that no
// measurement of the survey uses; its file lists them as extra mesh nodes.
std::vector<RefNode> XhLSurfaceNodes();

// Surface line of 41 electrodes at x = 0 .. 40 m: Wenner C1 P1 P2 C2 for every
// spacing a that fits, then dipole-dipole C2 C1 P1 P2 with dipole length a = 1 .. 3
// and separation n*a, n = 1 .. 6.
std::vector<RefMeasurement> SurfaceLine();

// Distinct current-to-potential distances of a survey (C1-P1, C1-P2, C2-P1,
// C2-P2 where present), ascending, values closer than 1e-5 counted once.
std::vector<double> DistinctSpacings(const std::vector<RefMeasurement>& ms);

// ---------------------------------------------------------------- analytic potentials

// Potential at (px, pz) of a point current at (cx, cz).
using PotentialFunction = std::function<double(double cx, double cz, double px, double pz)>;

// Homogeneous half-space of resistivity rho with an insulating surface:
// rho / (4 pi) (1/r + 1/r'), r' the distance to the mirror point (cx, -cz).
double HalfSpacePotential(double rho, double cx, double cz, double px, double pz);

// Two-layer earth with an insulating surface: resistivity rho1 for 0 <= z < h,
// rho2 below. Source and receiver must both lie in the upper layer; otherwise,
// or for non-positive rho1, rho2 or h, the result is NaN. With the reflection
// coefficient k = (rho2 - rho1) / (rho2 + rho1) the image series is
//   V = rho1 / (4 pi) sum_{n = -inf .. inf} k^|n| [1/R(pz - cz + 2nh) + 1/R(pz + cz + 2nh)],
// R(d) = sqrt(dx^2 + d^2). Terms are summed until a pair of orders adds less
// than 1e-12 of the sum or `maxOrder` orders are taken; in the latter case the
// remaining tail is added in its asymptotic form (2/h) sum k^n / n.
double TwoLayerPotential(double rho1, double rho2, double h, double cx, double cz, double px,
                         double pz, int maxOrder = 100000);

PotentialFunction HalfSpaceModel(double rho);
PotentialFunction TwoLayerModel(double rho1, double rho2, double h);

// ---------------------------------------------------------------- measurements

// k = 4 pi / (g11 - g21 - g12 + g22) with g = 1/r + 1/r' (current electrode
// mirrored at the surface); terms of absent electrodes are 0. Signed.
double GeometricFactor(const RefMeasurement& m);

// Apparent resistivity k (V(C1,P1) - V(C2,P1) - V(C1,P2) + V(C2,P2)) of a
// measurement in the model whose point-source potential is given.
double ApparentResistivity(const RefMeasurement& m, const PotentialFunction& potential);

// ---------------------------------------------------------------- files

// Native survey text: the header "prof  C1x  C2x P1x  P2x C1z  C2z  P1z  P2z  ro_a  weight",
// one line per measurement (profile 0, "*" for absent electrodes, weight 1,
// ro_a from `roa`), then one "*** x z" line per extra node.
std::string ToXbr(const std::vector<RefMeasurement>& ms,
                  const std::function<double(const RefMeasurement&)>& roa,
                  const std::vector<RefNode>& extraNodes = {});

struct ReferenceSurveyFile {
  std::string name;  // file name, e.g. "xh-m.xbr"
  std::string text;
};

// The three surveys as files with the apparent resistivity of a 100 ohm-m
// half-space: "xh-m.xbr", "xh-l.xbr", "surface-line.xbr" (kept in bench/surveys).
std::vector<ReferenceSurveyFile> ReferenceSurveyFiles();

// Writes ReferenceSurveyFiles() into `directory` (which must exist); false when
// a file cannot be written.
bool WriteReferenceSurveyFiles(const std::string& directory);

}  // namespace xbr::bench
