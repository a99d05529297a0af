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

// Assembles σ_e·L_e into `stiffness` and, when `unit` is given, the same
// matrices with conductivity 1 (every element) into it. Both are reshaped and
// cleared first.
void AssembleBands(const ForwardMesh& mesh, std::span<const double> elementConductivity, double k,
                   SymmetricBandMatrix& stiffness, SymmetricBandMatrix* unit);

// A point source of the primary field of the secondary scheme: its position,
// its mirror image across the plane of the ground at the source (the tangent
// of the surface above it), its node, the conductivity of the uniform ground
// the primary field is taken in (the ground's around the source, so that the
// secondary field carries no singularity), and whether the ground departs from
// the mirror plane somewhere (then the primary field's flux through the
// ground surface enters the right-hand side).
struct PrimarySource {
  double x = 0.0, z = 0.0;
  double mx = 0.0, mz = 0.0;
  int node = -1;
  double conductivity = 0.01;
  bool surfaceFlux = false;
  bool onSurface = false;
};

// The primary source of the electrode on mesh node (column, row).
PrimarySource MakePrimarySource(const ForwardMesh& mesh, int column, int row,
                                std::span<const double> elementConductivity);

// Primary potential of the source in the whole space below its mirror plane,
// 1/(4πσ0)·(1/r + 1/r′), for a current of 1 (three dimensions).
double PrimaryPotential3D(const PrimarySource& src, double x, double z);

// The wavenumber sum Σ w_l (K0(k_l r) + K0(k_l r′)) / (4πσ0) of the primary
// potential at (x, z) over the first `count` wavenumbers: π/2 times
// PrimaryPotential3D where the set reproduces 1/r exactly.
double PrimaryQuadrature(const PrimarySource& src, double x, double z, const double* wavenumbers,
                         const double* weights, int count);

// Share of the estimate with current at the current electrodes, against the
// one with current at the potential electrodes, in a resistance of the
// secondary scheme; each pair's background is its σ0. The secondary
// right-hand side weights the primary's discretisation residual by
// (σ0 − σ): where the source stands in ground far more conductive than the
// ground at the receivers, that residual reaches the receivers magnified by
// σ0/σ, and the estimate is off by as much as tens of percent. With q the
// potential pair's background over the current pair's, the errors of the two
// estimates grow as 1/q and q; weighted by the inverse squares of these, the
// share is q⁴ / (q⁴ + 1). Backgrounds within a ratio of four count as equal
// (share ½, the plain mean, whose derivative the sensitivities take exactly);
// beyond, q is taken in excess of four.
double ForwardEstimateShare(double currentBackground, double potentialBackground);

// Primary potential (K0(kr) + K0(kr')) / (4π σ0) of a source of strength ½
// written to p[n * stride] for every node n in `nodes` (the others are left as
// they are). The source's own node is skipped; FixSourceNode fills it.
void PrimaryField(const ForwardMesh& mesh, const PrimarySource& src, std::span<const int> nodes,
                  double k, double* p, int stride);

// Value at the source node q from the discrete uniform-ground equation of row
// q, H = σ0·unit: p_q = |(½ − Σ_{j≠q} H_qj p_j) / H_qq|.
void FixSourceNode(const SymmetricBandMatrix& unit, const PrimarySource& src, double* p, int stride);

// Subtracts from rhs the primary field's flux through the ground surface,
// ∫ σ0 ∂P/∂n φ_i ds over the top edges, for wavenumber k. Zero where the
// ground is the mirror plane.
void SubtractSurfaceFlux(const ForwardMesh& mesh, const PrimarySource& src, double k, double* rhs,
                         int stride);

// Right-hand sides of the secondary potential for m sources (node-major
// blocks of m columns): rhs_c = σ0_c·U p_c − A p_c − flux_c, i.e. the
// (σ0 − σ)-weighted system times the primary field plus the surface flux.
// `scratch` is resized as needed (it holds one row of both products).
void SecondaryRightHandSides(const ForwardMesh& mesh, std::span<const PrimarySource> sources, double k,
                             const SymmetricBandMatrix& stiffness, const SymmetricBandMatrix& unit,
                             const double* primary, double* rhs, std::vector<double>& scratch);

}  // namespace xbr
