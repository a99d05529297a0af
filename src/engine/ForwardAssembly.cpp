// Element matrices with the mixed boundary condition, band assembly and the
// half-space primary potential.
#include "engine/ForwardAssembly.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/Supermath2d.h"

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

void AssembleBands(const ForwardMesh& mesh, std::span<const double> elementConductivity, double k,
                   SymmetricBandMatrix& stiffness, SymmetricBandMatrix* unit) {
  const int w = mesh.HalfBandwidth();
  if (stiffness.Rows() != mesh.nodeCount || stiffness.HalfBandwidth() != w)
    stiffness.Resize(mesh.nodeCount, w);
  else
    stiffness.SetZero();
  if (unit) {
    if (unit->Rows() != mesh.nodeCount || unit->HalfBandwidth() != w)
      unit->Resize(mesh.nodeCount, w);
    else
      unit->SetZero();
  }
  double local[16];
  for (int e = 0; e < mesh.elementCount; ++e) {
    const MeshElement& el = mesh.elements[e];
    ElementSystemMatrix(mesh, e, k, local);
    const double sigma = elementConductivity[e];
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        const int ni = el.node[i], nj = el.node[j];
        if (nj < ni) continue;
        // Lower band: row nj, column ni.
        stiffness.At(nj, ni) += sigma * local[i * 4 + j];
        if (unit) unit->At(nj, ni) += local[i * 4 + j];
      }
  }
}

namespace {

// Angle at corner (ax, az) between the directions to b and c.
double CornerAngle(const MeshNode& a, const MeshNode& b, const MeshNode& c) {
  const double ux = b.x - a.x, uz = b.z - a.z, vx = c.x - a.x, vz = c.z - a.z;
  return std::atan2(std::fabs(ux * vz - uz * vx), ux * vx + uz * vz);
}

}  // namespace

PrimarySource MakePrimarySource(const ForwardMesh& mesh, int column, int row,
                                std::span<const double> elementConductivity) {
  PrimarySource src;
  src.node = mesh.NodeNumber(column, row);
  const MeshNode& node = mesh.nodes[src.node];
  src.x = node.x;
  src.z = node.z;
  src.onSurface = row == 0;
  // Conductivity around the source: the mean over the cells meeting at its
  // node, weighted by their angles there. Exact for a source on a plane
  // between two uniform media, where the potential near it is that of the
  // mean conductivity.
  double sum = 0.0, angles = 0.0, first = -1.0;
  bool agree = true;
  for (int dk = -1; dk <= 0; ++dk)
    for (int dl = -1; dl <= 0; ++dl) {
      const int k = column + dk, l = row + dl;
      if (k < 0 || l < 0 || k >= mesh.nodeCountX - 1 || l >= mesh.nodeCountZ - 1) continue;
      // The cell's two neighbours of the node along its edges.
      const MeshNode& along = mesh.nodes[mesh.NodeNumber(dk == 0 ? k + 1 : k, row)];
      const MeshNode& down = mesh.nodes[mesh.NodeNumber(column, dl == 0 ? l + 1 : l)];
      const double angle = CornerAngle(node, along, down);
      const double sigma = elementConductivity[mesh.ElementNumber(k, l)];
      if (first < 0.0) first = sigma;
      agree = agree && sigma == first;
      sum += angle * sigma;
      angles += angle;
    }
  src.conductivity = angles > 0.0 ? sum / angles : elementConductivity[0];
  // Cells that all agree give their value exactly, so that the secondary
  // right-hand side vanishes there and a uniform model needs no solve.
  if (agree && first >= 0.0) src.conductivity = first;
  // The ground's plane at the source: through the surface node above it, with
  // the slope of the surface across its neighbours.
  const int kl = std::max(0, column - 1), kr = std::min(mesh.nodeCountX - 1, column + 1);
  const MeshNode& top = mesh.nodes[mesh.NodeNumber(column, 0)];
  const MeshNode& left = mesh.nodes[mesh.NodeNumber(kl, 0)];
  const MeshNode& right = mesh.nodes[mesh.NodeNumber(kr, 0)];
  const double slope = right.x > left.x ? (right.z - left.z) / (right.x - left.x) : 0.0;
  // Unit normal of the plane z = top.z + slope (x − top.x).
  const double len = std::hypot(slope, 1.0);
  const double nx = -slope / len, nz = 1.0 / len;
  const double dist = (src.x - top.x) * nx + (src.z - top.z) * nz;
  src.mx = src.x - 2.0 * dist * nx;
  src.mz = src.z - 2.0 * dist * nz;
  // Flux through the ground wherever the surface leaves that plane.
  // The plane tolerance scales with the mesh's width.
  const double scale = std::max({1.0, std::fabs(mesh.nodes[mesh.NodeNumber(0, 0)].x - top.x),
                                 std::fabs(mesh.nodes[mesh.NodeNumber(mesh.nodeCountX - 1, 0)].x - top.x)});
  for (int k = 0; k < mesh.nodeCountX && !src.surfaceFlux; ++k) {
    const MeshNode& s = mesh.nodes[mesh.NodeNumber(k, 0)];
    src.surfaceFlux = std::fabs((s.x - top.x) * nx + (s.z - top.z) * nz) > 1e-9 * scale;
  }
  return src;
}

double PrimaryPotential3D(const PrimarySource& src, double x, double z) {
  const double r = std::hypot(x - src.x, z - src.z);
  const double ri = std::hypot(x - src.mx, z - src.mz);
  return (1.0 / r + 1.0 / ri) / (4.0 * std::numbers::pi * src.conductivity);
}

namespace {
// Backgrounds within this ratio of each other count as equal.
constexpr double kEqualBackgrounds = 4.0;
}  // namespace

double ForwardEstimateShare(double currentBackground, double potentialBackground) {
  if (!(currentBackground > 0.0) || !(potentialBackground > 0.0)) return 0.5;
  // Below a ratio of four the two errors are small and their mean cancels
  // most of them; beyond it, the ratio in excess of four weights the two.
  const double u = std::log(potentialBackground / currentBackground);
  const double excess = std::copysign(std::max(0.0, std::fabs(u) - std::log(kEqualBackgrounds)), u);
  return 1.0 / (1.0 + std::exp(-4.0 * excess));
}

double PrimaryQuadrature(const PrimarySource& src, double x, double z, const double* wavenumbers,
                         const double* weights, int count) {
  const double r = std::hypot(x - src.x, z - src.z);
  const double ri = std::hypot(x - src.mx, z - src.mz);
  double sum = 0.0;
  for (int l = 0; l < count; ++l) {
    const double k = wavenumbers[l];
    double v = 0.0;
    if (k * r < 50.0) v += BesselK0(k * r);  // the cutoff of PrimaryField
    if (k * ri < 50.0) v += BesselK0(k * ri);
    sum += weights[l] * v;
  }
  return sum / (4.0 * std::numbers::pi * src.conductivity);
}

void PrimaryField(const ForwardMesh& mesh, const PrimarySource& src, std::span<const int> nodes,
                  double k, double* p, int stride) {
  const double scale = 1.0 / (4.0 * std::numbers::pi * src.conductivity);
  // Beyond k·r = 50, K0 is below 1e-22 of its value near the source: the
  // contribution is far below rounding, and skipping it saves most of the
  // Bessel evaluations at the high wavenumbers.
  constexpr double Cutoff = 50.0;
  for (const int n : nodes) {
    if (n == src.node) continue;
    const MeshNode& node = mesh.nodes[n];
    const double dx = node.x - src.x, dz = node.z - src.z;
    const double dxi = node.x - src.mx, dzi = node.z - src.mz;
    const double kr = k * std::sqrt(dx * dx + dz * dz);
    const double kr2 = k * std::sqrt(dxi * dxi + dzi * dzi);
    double v = 0.0;
    if (kr < Cutoff) v += BesselK0(kr);
    if (kr2 < Cutoff) v += BesselK0(kr2);
    p[static_cast<std::size_t>(n) * stride] = v * scale;
  }
}

void FixSourceNode(const SymmetricBandMatrix& unit, const PrimarySource& src, double* p, int stride) {
  const int n = unit.Rows(), w = unit.HalfBandwidth(), q = src.node;
  double sum = 0.0;
  for (int j = std::max(0, q - w); j <= std::min(n - 1, q + w); ++j) {
    if (j == q) continue;
    const double h = src.conductivity * unit.Entry(q, j);
    if (h != 0.0) sum += h * p[static_cast<std::size_t>(j) * stride];
  }
  const double hqq = src.conductivity * unit.Entry(q, q);
  p[static_cast<std::size_t>(q) * stride] = hqq != 0.0 ? std::fabs((0.5 - sum) / hqq) : 0.0;
}

void SubtractSurfaceFlux(const ForwardMesh& mesh, const PrimarySource& src, double k, double* rhs,
                         int stride) {
  if (!src.surfaceFlux) return;
  // Three-point Gauss–Legendre rule on [0, 1].
  static constexpr double gx[3] = {0.1127016653792583, 0.5, 0.8872983346207417};
  static constexpr double gw[3] = {5.0 / 18.0, 8.0 / 18.0, 5.0 / 18.0};
  const double c = k / (4.0 * std::numbers::pi);
  // Signed distance from the mirror plane (halfway between source and image).
  const double px = src.mx - src.x, pz = src.mz - src.z, pl = std::hypot(px, pz);
  const double cx = 0.5 * (src.x + src.mx), cz = 0.5 * (src.z + src.mz);
  const auto offPlane = [&](const MeshNode& s) {
    return pl > 0.0 ? ((s.x - cx) * px + (s.z - cz) * pz) / pl : 1.0;
  };
  for (int kx = 0; kx + 1 < mesh.nodeCountX; ++kx) {
    const int ia = mesh.NodeNumber(kx, 0), ib = mesh.NodeNumber(kx + 1, 0);
    const MeshNode& a = mesh.nodes[ia];
    const MeshNode& b = mesh.nodes[ib];
    const double ex = b.x - a.x, ez = b.z - a.z, len = std::hypot(ex, ez);
    if (!(len > 0.0)) continue;
    // Outward normal: up, out of the ground.
    const double nx = ez / len, nz = -ex / len;
    // An edge in the mirror plane carries no flux, and on a straight edge
    // from a surface source the radial field has no normal part.
    if (std::fabs(offPlane(a)) <= 1e-12 * len && std::fabs(offPlane(b)) <= 1e-12 * len) continue;
    if (src.onSurface && (ia == src.node || ib == src.node)) continue;
    // Composite rule, finer for edges close to the source.
    const double mx = 0.5 * (a.x + b.x), mz = 0.5 * (a.z + b.z);
    const double dist = std::max(1e-12, std::hypot(mx - src.x, mz - src.z) - 0.5 * len);
    const int pieces = std::clamp(static_cast<int>(std::ceil(2.0 * len / dist)), 1, 64);
    double fa = 0.0, fb = 0.0;
    for (int piece = 0; piece < pieces; ++piece)
      for (int g = 0; g < 3; ++g) {
        const double t = (piece + gx[g]) / pieces;
        const double x = a.x + t * ex, z = a.z + t * ez;
        double flux = 0.0;  // σ0 ∂P/∂n, without the factor −k/(4π)
        const double rx = x - src.x, rz = z - src.z, r = std::hypot(rx, rz);
        const double sx = x - src.mx, sz = z - src.mz, ri = std::hypot(sx, sz);
        if (r > 0.0 && k * r < 50.0) flux += BesselK1(k * r) * (rx * nx + rz * nz) / r;
        if (ri > 0.0 && k * ri < 50.0) flux += BesselK1(k * ri) * (sx * nx + sz * nz) / ri;
        const double wlen = gw[g] * len / pieces * (-c) * flux;
        fa += wlen * (1.0 - t);
        fb += wlen * t;
      }
    rhs[static_cast<std::size_t>(ia) * stride] -= fa;
    rhs[static_cast<std::size_t>(ib) * stride] -= fb;
  }
}

void SecondaryRightHandSides(const ForwardMesh& mesh, std::span<const PrimarySource> sources, double k,
                             const SymmetricBandMatrix& stiffness, const SymmetricBandMatrix& unit,
                             const double* primary, double* rhs, std::vector<double>& scratch) {
  const int n = mesh.nodeCount, m = static_cast<int>(sources.size());
  const int bw = mesh.bandWidth, w = stiffness.HalfBandwidth();
  // The neighbours of a node in the numbering: the only non-zeros of a row
  // below the diagonal (distances beyond the band hold nothing).
  std::vector<int> offsets;
  for (const int o : {1, bw - 1, bw, bw + 1})
    if (o > 0 && o <= w && std::find(offsets.begin(), offsets.end(), o) == offsets.end()) offsets.push_back(o);
  // Both products in one pass over the primary potential, row by row: U p
  // and A p of row q accumulate in `scratch` (diagonal first, then each
  // neighbour below and above).
  scratch.resize(2 * static_cast<std::size_t>(m));
  double* up = scratch.data();
  double* ap = up + m;
  for (int q = 0; q < n; ++q) {
    const double* ru = unit.Row(q);
    const double* ra = stiffness.Row(q);
    const double* x = primary + static_cast<std::size_t>(q) * m;
    for (int c = 0; c < m; ++c) {
      up[c] = ru[w] * x[c];
      ap[c] = ra[w] * x[c];
    }
    for (const int o : offsets) {
      if (q - o >= 0) {
        const double cu = ru[w - o], ca = ra[w - o];
        const double* y = primary + static_cast<std::size_t>(q - o) * m;
        for (int c = 0; c < m; ++c) {
          up[c] += cu * y[c];
          ap[c] += ca * y[c];
        }
      }
      if (q + o < n) {
        const double cu = unit.Row(q + o)[w - o], ca = stiffness.Row(q + o)[w - o];
        const double* y = primary + static_cast<std::size_t>(q + o) * m;
        for (int c = 0; c < m; ++c) {
          up[c] += cu * y[c];
          ap[c] += ca * y[c];
        }
      }
    }
    double* r = rhs + static_cast<std::size_t>(q) * m;
    for (int c = 0; c < m; ++c) r[c] = sources[c].conductivity * up[c] - ap[c];
  }
  for (int c = 0; c < m; ++c) SubtractSurfaceFlux(mesh, sources[c], k, rhs + c, m);
}

}  // namespace xbr
