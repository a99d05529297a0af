// Element matrices with the mixed boundary condition, band assembly and the
// half-space primary potential.
#include "engine/ForwardAssembly.h"

#include <cmath>
#include <numbers>

#include "engine/Supermath2d.h"

namespace xbr {

namespace {

// Twice the signed area of the triangle (p, a, b); positive for an edge a → b
// that runs counter-clockwise around p in (x, depth) coordinates, which is the
// case for the outer edges below as seen from any point inside the mesh.
double TwiceArea(double px, double pz, const MeshNode& a, const MeshNode& b) {
  return 2.0 * ((b.x - px) * (a.z - pz) - (a.x - px) * (b.z - pz));
}

// Adds the boundary term of edge (a, b) (local indices) for wavenumber k.
//
// On an edge far from a source at distance r the potential of the half-space
// point source decays like K0(k r), so ∂V/∂n = −k K1(k r)/K0(k r) · cos θ · V,
// θ being the angle between the outward normal and the direction from the
// source. With the image source the two terms are combined with their K0
// weights. c = 2·edge length·cos θ · r, hence c / r = 2 L cos θ, and the
// consistent edge mass matrix L/6·[2 1; 1 2] gives Y = α k / 12.
void AddBoundaryEdge(const ForwardMesh& mesh, const MeshElement& el, int a, int b, double k,
                     double out[16]) {
  const MeshNode& na = mesh.nodes[el.node[a]];
  const MeshNode& nb = mesh.nodes[el.node[b]];
  const double sx = mesh.sourceCentre.re, sz = mesh.sourceCentre.im;
  const double mx = 0.5 * (na.x + nb.x), mz = 0.5 * (na.z + nb.z);
  const double r1 = std::hypot(mx - sx, mz - sz);
  const double r2 = std::hypot(mx - sx, mz + sz);
  if (!(r1 > 0.0) || !(r2 > 0.0)) return;
  const double c1 = TwiceArea(sx, sz, na, nb) / r1;
  const double c2 = TwiceArea(sx, -sz, na, nb) / r2;
  double alpha;
  if (std::sqrt(k * r1 * k * r2) > 200.0) {
    alpha = 0.5 * (c1 + c2);  // K1/K0 → 1; both Bessel terms would underflow
  } else {
    const double k01 = BesselK0(k * r1), k02 = BesselK0(k * r2);
    alpha = (BesselK1(k * r1) * c1 + BesselK1(k * r2) * c2) / (k01 + k02);
  }
  const double y = alpha * k / 12.0;
  out[a * 4 + b] += y;
  out[b * 4 + a] += y;
  out[a * 4 + a] += 2.0 * y;
  out[b * 4 + b] += 2.0 * y;
}

}  // namespace

void ElementSystemMatrix(const ForwardMesh& mesh, int e, double k, double out[16]) {
  const MeshElement& el = mesh.elements[e];
  const double k2 = k * k;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // Symmetrised; the stored matrices are symmetric up to rounding.
      const double s = 0.5 * (el.stiffness[i * 4 + j] + el.stiffness[j * 4 + i]);
      const double m = 0.5 * (el.mass[i * 4 + j] + el.mass[j * 4 + i]);
      out[i * 4 + j] = s + k2 * m;
    }
  const int column = e / (mesh.nodeCountZ - 1);
  const int row = e % (mesh.nodeCountZ - 1);
  // The top edge (0, 2) has no term: the ground surface is insulating.
  if (column == 0) AddBoundaryEdge(mesh, el, 0, 1, k, out);
  if (row == mesh.nodeCountZ - 2) AddBoundaryEdge(mesh, el, 1, 3, k, out);
  if (column == mesh.nodeCountX - 2) AddBoundaryEdge(mesh, el, 3, 2, k, out);
}

bool AssembleBands(const ForwardMesh& mesh, std::span<const double> elementConductivity,
                   double backgroundConductivity, double k, SymmetricBandMatrix& stiffness,
                   SymmetricBandMatrix* secondary) {
  const int w = mesh.HalfBandwidth();
  if (stiffness.Rows() != mesh.nodeCount || stiffness.HalfBandwidth() != w)
    stiffness.Resize(mesh.nodeCount, w);
  else
    stiffness.SetZero();
  if (secondary) {
    if (secondary->Rows() != mesh.nodeCount || secondary->HalfBandwidth() != w)
      secondary->Resize(mesh.nodeCount, w);
    else
      secondary->SetZero();
  }
  bool anySecondary = false;
  double local[16];
  for (int e = 0; e < mesh.elementCount; ++e) {
    const MeshElement& el = mesh.elements[e];
    ElementSystemMatrix(mesh, e, k, local);
    const double sigma = elementConductivity[e];
    const double d = backgroundConductivity - sigma;
    const bool withSecondary = secondary != nullptr && d != 0.0;
    anySecondary = anySecondary || withSecondary;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        const int ni = el.node[i], nj = el.node[j];
        if (nj < ni) continue;
        // Lower band: row nj, column ni.
        stiffness.At(nj, ni) += sigma * local[i * 4 + j];
        if (withSecondary) secondary->At(nj, ni) += d * local[i * 4 + j];
      }
  }
  return anySecondary;
}

void PrimaryField(const ForwardMesh& mesh, const PrimarySource& src, std::span<const int> nodes,
                  double k, double backgroundConductivity, double* p, int stride) {
  const double scale = 1.0 / (4.0 * std::numbers::pi * backgroundConductivity);
  // Beyond k·r = 50, K0 is below 1e-22 of its value near the source: the
  // contribution is far below rounding, and skipping it saves most of the
  // Bessel evaluations at the high wavenumbers.
  constexpr double Cutoff = 50.0;
  for (const int n : nodes) {
    if (n == src.node) continue;
    const MeshNode& node = mesh.nodes[n];
    const double dx = node.x - src.x, dz = node.z - src.z, dzi = node.z - src.mirrorZ;
    const double kr = k * std::sqrt(dx * dx + dz * dz);
    const double kr2 = k * std::sqrt(dx * dx + dzi * dzi);
    double v = 0.0;
    if (kr < Cutoff) v += BesselK0(kr);
    if (kr2 < Cutoff) v += BesselK0(kr2);
    p[static_cast<std::size_t>(n) * stride] = v * scale;
  }
}

void FixSourceNode(const SymmetricBandMatrix& stiffness, const SymmetricBandMatrix& secondary,
                   int q, double* p, int stride) {
  const int n = stiffness.Rows(), w = stiffness.HalfBandwidth();
  double sum = 0.0;
  for (int j = std::max(0, q - w); j <= std::min(n - 1, q + w); ++j) {
    if (j == q) continue;
    const double h = stiffness.Entry(q, j) + secondary.Entry(q, j);
    if (h != 0.0) sum += h * p[static_cast<std::size_t>(j) * stride];
  }
  const double hqq = stiffness.Entry(q, q) + secondary.Entry(q, q);
  p[static_cast<std::size_t>(q) * stride] = hqq != 0.0 ? std::fabs((0.5 - sum) / hqq) : 0.0;
}

}  // namespace xbr
