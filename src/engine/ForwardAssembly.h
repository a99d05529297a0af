// Assembly of the 2.5-D system for one wavenumber, and the analytic primary
// potential of a point source in a uniform half-space.
//
// For wavenumber k the transformed potential V satisfies
//   −∇·(σ ∇V) + k² σ V = ½ δ(source)
// with an insulating ground surface and, on the left, right and bottom sides,
// the mixed condition ∂V/∂n + α V = 0 of a point source in a half-space, seen
// from the mean source position (the image source included).
#pragma once

#include <span>
#include <vector>

#include "engine/BandMatrix.h"
#include "engine/ForwardMesh.h"

namespace xbr {

// Local matrix of element e, without its conductivity: stiffness + k² mass plus
// the boundary terms of its outer edges. out is 4 × 4, row-major.
void ElementSystemMatrix(const ForwardMesh& mesh, int e, double k, double out[16]);

// Assembles σ_e·L_e into `stiffness` and, when `secondary` is given,
// (σ0 − σ_e)·L_e into it. Both are reshaped and cleared first. Returns true
// when the secondary matrix is non-zero somewhere.
bool AssembleBands(const ForwardMesh& mesh, std::span<const double> elementConductivity,
                   double backgroundConductivity, double k, SymmetricBandMatrix& stiffness,
                   SymmetricBandMatrix* secondary);

// A point source of the primary field: its position in mesh coordinates, the
// depth of its mirror image across the ground surface and its mesh node.
struct PrimarySource {
  double x = 0.0;
  double z = 0.0;
  double mirrorZ = 0.0;
  int node = -1;
};

// Primary potential (K0(kr) + K0(kr')) / (4π σ0) of a source of strength ½
// written to p[n * stride] for every node n in `nodes` (the others are left as
// they are). The source's own node is skipped; FixSourceNode fills it.
void PrimaryField(const ForwardMesh& mesh, const PrimarySource& src, std::span<const int> nodes,
                  double k, double backgroundConductivity, double* p, int stride);

// Value at the source node q from the discrete half-space equation of row q,
// H = stiffness + secondary: p_q = |(½ − Σ_{j≠q} H_qj p_j) / H_qq|.
void FixSourceNode(const SymmetricBandMatrix& stiffness, const SymmetricBandMatrix& secondary,
                   int q, double* p, int stride);

}  // namespace xbr
