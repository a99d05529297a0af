// Mesh lines, nodes, element matrices and electrode ties of the forward solver.
#include "engine/ForwardMesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "engine/Supermath2d.h"

namespace xbr {

namespace {

constexpr double PositionTolerance = 1e-5;

bool StrictlyAscendingFinite(const arofdoubleM& v) {
  for (int i = 0; i < v.Length(); ++i) {
    if (!std::isfinite(v[i])) return false;
    if (i > 0 && !(v[i] > v[i - 1])) return false;
  }
  return true;
}

// Linear-triangle stiffness and mass of corners (p0, p1, p2) of the cell, each
// scaled by 1/2 (the cell is the average of its two triangulations).
void AddHalfTriangle(const std::array<double, 4>& x, const std::array<double, 4>& z,
                     const std::array<int, 3>& corner, MeshElement& e) {
  const double ax = x[corner[1]] - x[corner[0]], az = z[corner[1]] - z[corner[0]];
  const double bx = x[corner[2]] - x[corner[0]], bz = z[corner[2]] - z[corner[0]];
  const double area = 0.5 * std::fabs(ax * bz - az * bx);
  if (!(area > 0.0)) return;  // degenerate triangle (coincident nodes): no coupling
  double b[3], c[3];
  for (int i = 0; i < 3; ++i) {
    const int next = corner[(i + 1) % 3], prev = corner[(i + 2) % 3];
    b[i] = z[next] - z[prev];
    c[i] = x[prev] - x[next];
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int p = corner[i] * 4 + corner[j];
      e.stiffness[p] += (b[i] * b[j] + c[i] * c[j]) / (8.0 * area);
      e.mass[p] += i == j ? area / 12.0 : area / 24.0;
    }
  e.area += area / 2.0;
}

}  // namespace

std::string ForwardMesh::BuildLines(const arofdoubleM& xNodes, const arofdoubleM& zNodes,
                                    const arofdoubleM& modelRelief, double topoCoeff,
                                    bool secondaryScheme) {
  const int nx = xNodes.Length(), nz = zNodes.Length();
  if (nx < 3 || nz < 3)
    return "The model grid needs at least two columns and two rows (it has " +
           std::to_string(std::max(0, nx - 1)) + " columns and " + std::to_string(std::max(0, nz - 1)) +
           " rows).";
  if (!StrictlyAscendingFinite(xNodes)) return "The column boundaries are not strictly ascending.";
  if (!StrictlyAscendingFinite(zNodes)) return "The row boundaries are not strictly ascending.";
  if (!modelRelief.empty() && modelRelief.Length() != nx)
    return "The relief has " + std::to_string(modelRelief.Length()) + " values for " +
           std::to_string(nx) + " column boundaries.";
  for (double r : modelRelief)
    if (!std::isfinite(r)) return "The relief holds a value that is not a number.";

  // Padding: lines beyond the model whose spacings grow geometrically from the
  // edge spacing until the mesh reaches several model sizes out, where the
  // potential (or, in the secondary scheme, the secondary potential) has
  // decayed. The reach is tied to the model's size, not to its cell size, so
  // refining the grid never pulls the outer boundary in.
  builtForSecondary = secondaryScheme;
  meshGrowthX = meshGrowthZ = kPaddingGrowth;
  topoCoefficient = std::isfinite(topoCoeff) ? topoCoeff : 1.0;
  modelColumns = nx - 1;
  modelRows = nz - 1;
  modelBottom = zNodes[nz - 1];
  const double size = std::max(xNodes[nx - 1] - xNodes[0], zNodes[nz - 1] - zNodes[0]);
  const double reach = kPaddingReach * size;
  const auto paddingSpacings = [&](double edge) {
    std::vector<double> steps;
    double step = edge, total = 0.0;
    while (total < reach && static_cast<int>(steps.size()) < kMaxPaddingLines) {
      step *= kPaddingGrowth;
      total += step;
      steps.push_back(step);
    }
    return steps;
  };
  const std::vector<double> left = paddingSpacings(xNodes[1] - xNodes[0]);
  const std::vector<double> right = paddingSpacings(xNodes[nx - 1] - xNodes[nx - 2]);
  const std::vector<double> below = paddingSpacings(zNodes[nz - 1] - zNodes[nz - 2]);
  // Both sides get the same count, so model column i is mesh column i + extraColumns.
  extraColumns = static_cast<int>(std::max(left.size(), right.size()));
  extraRows = static_cast<int>(below.size());

  relief = arofdoubleM(nx, 0.0);
  for (int i = 0; i < modelRelief.Length(); ++i) relief[i] = modelRelief[i];

  const int e = extraColumns;
  meshX = arofdoubleM(nx + 2 * e, 0.0);
  meshRelief = arofdoubleM(nx + 2 * e, 0.0);
  for (int i = 0; i < nx; ++i) {
    meshX[e + i] = xNodes[i];
    meshRelief[e + i] = relief[i];
  }
  const auto stepAt = [](const std::vector<double>& steps, int i) {
    // The shorter side keeps growing at the same rate.
    if (i < static_cast<int>(steps.size())) return steps[i];
    return steps.back() * std::pow(kPaddingGrowth, i + 1 - static_cast<int>(steps.size()));
  };
  for (int i = 1; i <= e; ++i) {
    meshX[e - i] = meshX[e - i + 1] - stepAt(left, i - 1);
    meshRelief[e - i] = relief[0];
  }
  const int h = meshX.Length() - 1;
  for (int i = 1; i <= e; ++i) {
    meshX[h - e + i] = meshX[h - e + i - 1] + stepAt(right, i - 1);
    meshRelief[h - e + i] = relief[nx - 1];
  }

  meshZ = arofdoubleM(nz + extraRows, 0.0);
  for (int j = 0; j < nz; ++j) meshZ[j] = zNodes[j];
  for (int j = 1; j <= extraRows; ++j) meshZ[nz - 1 + j] = meshZ[nz - 2 + j] + below[j - 1];

  reliefSpan = *std::max_element(meshRelief.begin(), meshRelief.end());
  nodeCountX = meshX.Length();
  nodeCountZ = meshZ.Length();
  const long long count = static_cast<long long>(nodeCountX) * nodeCountZ;
  if (count > std::numeric_limits<int>::max() / 64) return "The mesh has too many nodes.";
  nodeCount = static_cast<int>(count);
  elementCount = (nodeCountX - 1) * (nodeCountZ - 1);
  bandWidth = std::min(nodeCountX, nodeCountZ);
  xFastNumbering = bandWidth != nodeCountZ;
  nodes.clear();
  elements.clear();
  return {};
}

double ForwardMesh::SurfaceFollowingDepth(double b, double d) const {
  const double c = reliefSpan;
  if (!(modelBottom > 0.0)) return c + d;
  return std::min(b + d * (1.0 + topoCoefficient * (c - b) / modelBottom), c + d);
}

double ForwardMesh::NodeDepth(int k, int j) const { return SurfaceFollowingDepth(meshRelief[k], meshZ[j]); }

double ForwardMesh::DepthAtColumn(int k, double d) const {
  return SurfaceFollowingDepth(relief[std::clamp(k, 0, relief.Length() - 1)], d);
}

void ForwardMesh::BuildNodesAndElements() {
  nodes.assign(nodeCount, MeshNode{});
  const int lastK = nodeCountX - 1, lastJ = nodeCountZ - 1;
  for (int k = 0; k < nodeCountX; ++k)
    for (int j = 0; j < nodeCountZ; ++j) {
      MeshNode& n = nodes[NodeNumber(k, j)];
      n.x = meshX[k];
      n.z = NodeDepth(k, j);
      const bool side = k == 0 || k == lastK;
      if (j == lastJ) n.boundaryKind = side ? 3 : 2;
      else n.boundaryKind = side ? 1 : 0;
    }

  elements.assign(elementCount, MeshElement{});
  for (int k = 0; k < nodeCountX - 1; ++k)
    for (int l = 0; l < nodeCountZ - 1; ++l) {
      MeshElement& e = elements[ElementNumber(k, l)];
      e.node = {NodeNumber(k, l), NodeNumber(k, l + 1), NodeNumber(k + 1, l), NodeNumber(k + 1, l + 1)};
      e.modelColumn = std::min(modelColumns - 1, std::max(0, k - extraColumns));
      e.modelRow = std::min(modelRows - 1, l);
      std::array<double, 4> x, z;
      for (int q = 0; q < 4; ++q) {
        x[q] = nodes[e.node[q]].x;
        z[q] = nodes[e.node[q]].z;
      }
      // Both diagonals, so that the cell has no preferred direction.
      AddHalfTriangle(x, z, {0, 1, 2}, e);
      AddHalfTriangle(x, z, {1, 3, 2}, e);
      AddHalfTriangle(x, z, {0, 1, 3}, e);
      AddHalfTriangle(x, z, {0, 3, 2}, e);
    }
}

void ForwardMesh::TieSources(const Asource& sources, const elecarray& electrodes) {
  currentElectrodes = arofintM();
  dataCount = 0;
  double sx = 0.0, sz = 0.0;
  int count = 0;
  auto add = [&](int index, double x, double z) {
    // Mesh depths are measured below the highest surface point, as zRef is.
    if (index >= 0 && index < electrodes.Length()) {
      x = electrodes[index].x;
      z = electrodes[index].zRef;
    }
    sx += x;
    sz += z;
    ++count;
  };
  for (const source& s : sources) {
    dataCount += s.p1.Length();
    add(s.c1, s.c1x, s.c1z);
    if (s.c2 >= 0) add(s.c2, s.c2x, s.c2z);
    for (const int c : {s.c1, s.c2}) {
      if (c < 0) continue;
      if (std::find(currentElectrodes.begin(), currentElectrodes.end(), c) == currentElectrodes.end())
        currentElectrodes.push_back(c);
    }
  }
  sourceCentre = count > 0 ? ComplexM{sx / count, sz / count} : ComplexM{0.0, 0.0};
}

std::vector<std::string> ForwardMesh::TieElectrodes(elecarray& electrodes) const {
  std::vector<std::string> warnings;
  for (int i = 0; i < electrodes.Length(); ++i) {
    ElectrodeRecord& el = electrodes[i];
    int column = -1;
    for (int k = 0; k < nodeCountX; ++k)
      if (std::fabs(el.x - meshX[k]) <= PositionTolerance) {
        column = k;
        break;
      }
    if (column < 0) {
      column = 0;
      for (int k = 1; k < nodeCountX; ++k)
        if (std::fabs(el.x - meshX[k]) < std::fabs(el.x - meshX[column])) column = k;
      std::ostringstream msg;
      msg << "Electrode " << i + 1 << " at x = " << el.x
          << " lies on no column boundary; it is placed on the nearest one at x = " << meshX[column]
          << ".";
      warnings.push_back(msg.str());
    }
    int row = 0;
    double best = std::numeric_limits<double>::infinity();
    for (int j = 0; j < nodeCountZ; ++j) {
      const double d = std::fabs(el.zRef - NodeDepth(column, j));
      if (d <= best) {  // the later of equally close lines wins
        best = d;
        row = j;
      }
    }
    el.engineSlots[SlotMeshColumn] = column;
    el.engineSlots[SlotMeshRow] = row;
    el.engineSlots[SlotMeshNode] = NodeNumber(column, row);
  }
  return warnings;
}

}  // namespace xbr
