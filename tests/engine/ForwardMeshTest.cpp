// The forward mesh: padding lines, counts and numbering, surface-following
// node depths, element matrices, and the ties between electrodes and nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/ForwardMesh.h"
#include "base/Supermath2d.h"

namespace xbr {
namespace {

arofdoubleM Lines(double from, double to, double step) {
  arofdoubleM out;
  const int n = static_cast<int>(std::lround((to - from) / step));
  for (int i = 0; i <= n; ++i) out.push_back(from + i * step);
  return out;
}

ForwardMesh Built(const arofdoubleM& x, const arofdoubleM& z, bool secondary,
                  const arofdoubleM& relief = {}, double topo = 1.0) {
  ForwardMesh mesh;
  EXPECT_EQ(mesh.BuildLines(x, z, relief, topo, secondary), "");
  mesh.BuildNodesAndElements();
  return mesh;
}

TEST(Mesh, CountsNumberingAndBand) {
  struct Case {
    int columns, rows;
    bool secondary;
    bool xFast;
  };
  // 40 × 4: x first would give the wider band, so depth runs first.
  // 3 × 60: fewer x-lines than depth lines, so x runs first.
  for (const Case c : {Case{40, 4, false, false}, Case{3, 60, false, true}, Case{40, 4, true, false}}) {
    const ForwardMesh mesh = Built(Lines(0, c.columns, 1), Lines(0, c.rows, 1), c.secondary);
    const int nx = c.columns + 1 + 2 * mesh.extraColumns, nz = c.rows + 1 + mesh.extraRows;
    EXPECT_EQ(mesh.nodeCountX, nx);
    EXPECT_EQ(mesh.nodeCountZ, nz);
    EXPECT_EQ(mesh.bandWidth, std::min(nx, nz));
    EXPECT_EQ(mesh.xFastNumbering, c.xFast);
    EXPECT_EQ(mesh.nodeCount, nx * nz);
    EXPECT_EQ(mesh.elementCount, (nx - 1) * (nz - 1));
    // Every node number is used once, and element neighbours stay within the
    // half-bandwidth bandWidth + 1 (reached by the diagonal neighbours).
    std::vector<int> seen(mesh.nodeCount, 0);
    for (int k = 0; k < mesh.nodeCountX; ++k)
      for (int j = 0; j < mesh.nodeCountZ; ++j) ++seen[mesh.NodeNumber(k, j)];
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int v) { return v == 1; }));
    int widest = 0;
    for (const MeshElement& e : mesh.elements)
      for (const int a : e.node)
        for (const int b : e.node) widest = std::max(widest, std::abs(a - b));
    EXPECT_EQ(widest, mesh.HalfBandwidth());
    // Extension cells take the values of the nearest edge cell.
    EXPECT_EQ(mesh.elements[mesh.ElementNumber(0, mesh.nodeCountZ - 2)].modelColumn, 0);
    EXPECT_EQ(mesh.elements[mesh.ElementNumber(0, mesh.nodeCountZ - 2)].modelRow, c.rows - 1);
    EXPECT_EQ(mesh.elements[mesh.ElementNumber(mesh.nodeCountX - 2, 0)].modelColumn, c.columns - 1);
    // Boundary kinds: top interior 0, sides 1, bottom 2, bottom corners 3.
    const int lastK = mesh.nodeCountX - 1, lastJ = mesh.nodeCountZ - 1;
    EXPECT_EQ(mesh.nodes[mesh.NodeNumber(3, 0)].boundaryKind, 0);
    EXPECT_EQ(mesh.nodes[mesh.NodeNumber(0, 0)].boundaryKind, 1);
    EXPECT_EQ(mesh.nodes[mesh.NodeNumber(lastK, 2)].boundaryKind, 1);
    EXPECT_EQ(mesh.nodes[mesh.NodeNumber(3, lastJ)].boundaryKind, 2);
    EXPECT_EQ(mesh.nodes[mesh.NodeNumber(lastK, lastJ)].boundaryKind, 3);
  }
}

TEST(Mesh, PaddingReachesFarBeyondTheModelWhateverTheCellSize) {
  // The same 10 m model with 1 m and 0.25 m cells: the padding starts at the
  // edge spacing, grows geometrically and reaches the same multiple of the
  // model size, so refining never pulls the outer boundary in.
  for (const double cell : {1.0, 0.25}) {
    arofdoubleM lines;
    for (double x = 0; x <= 10 + 1e-9; x += cell) lines.push_back(x);
    for (const bool secondary : {false, true}) {
      ForwardMesh mesh;
      ASSERT_EQ(mesh.BuildLines(lines, lines, {}, 1.0, secondary), "");
      const int e = mesh.extraColumns;
      ASSERT_GT(e, 0);
      EXPECT_NEAR(mesh.meshX[e - 1], -cell * kPaddingGrowth, 1e-9);
      EXPECT_NEAR(mesh.meshX[e - 2], -cell * (kPaddingGrowth + kPaddingGrowth * kPaddingGrowth), 1e-9);
      for (int i = 2; i <= e; ++i) {
        const double inner = mesh.meshX[e - i + 2] - mesh.meshX[e - i + 1];
        const double outer = mesh.meshX[e - i + 1] - mesh.meshX[e - i];
        EXPECT_NEAR(outer / inner, kPaddingGrowth, 1e-9);
      }
      const int last = mesh.meshX.Length() - 1;
      EXPECT_NEAR(mesh.meshX[last] - 10, -mesh.meshX[0], 1e-9);  // symmetric
      EXPECT_GE(-mesh.meshX[0], kPaddingReach * 10);
      EXPECT_GE(mesh.meshZ[mesh.meshZ.Length() - 1] - 10, kPaddingReach * 10);
      EXPECT_EQ(mesh.meshZ[0], 0.0);  // nothing above the surface
      EXPECT_EQ(mesh.meshX.Length(), lines.Length() + 2 * e);
      EXPECT_EQ(mesh.meshZ.Length(), lines.Length() + mesh.extraRows);
    }
  }
}

TEST(Mesh, RefusesGridsItCannotMesh) {
  ForwardMesh mesh;
  EXPECT_NE(mesh.BuildLines({0, 1}, {0, 1, 2}, {}, 1, true), "");         // one column
  EXPECT_NE(mesh.BuildLines({0, 1, 2}, {0, 1}, {}, 1, true), "");         // one row
  EXPECT_NE(mesh.BuildLines({0, 2, 1}, {0, 1, 2}, {}, 1, true), "");      // not ascending
  EXPECT_NE(mesh.BuildLines({0, 1, 1}, {0, 1, 2}, {}, 1, true), "");      // repeated line
  EXPECT_NE(mesh.BuildLines({0, 1, 2}, {0, 1, 2}, {0, 1}, 1, true), "");  // relief of another grid
  EXPECT_NE(mesh.BuildLines({0, NAN, 2}, {0, 1, 2}, {}, 1, true), "");
}

TEST(Mesh, NodeDepthsFollowTheSurface) {
  const arofdoubleM x = Lines(0, 4, 1), z = Lines(0, 8, 2);
  // Flat ground: every node lies at its line depth.
  const ForwardMesh flat = Built(x, z, true);
  for (int k = 0; k < flat.nodeCountX; ++k)
    for (int j = 0; j < flat.nodeCountZ; ++j) EXPECT_EQ(flat.NodeDepth(k, j), flat.meshZ[j]);

  const arofdoubleM relief{0.0, 1.0, 2.0, 1.0, 0.5};
  const ForwardMesh topo = Built(x, z, true, relief, 1.0);
  const int e = topo.extraColumns;
  EXPECT_EQ(topo.reliefSpan, 2.0);
  for (int k = 0; k < topo.nodeCountX; ++k) {
    const double b = topo.meshRelief[k];
    EXPECT_EQ(topo.NodeDepth(k, 0), b);                       // the ground surface
    EXPECT_NEAR(topo.NodeDepth(k, 4), 2.0 + 8.0, 1e-12);      // flat from the model bottom on
    EXPECT_NEAR(topo.NodeDepth(k, 1), b + 2.0 * (1.0 + (2.0 - b) / 8.0), 1e-12);
  }
  EXPECT_EQ(topo.meshRelief[0], 0.0);   // padding repeats the edge values
  EXPECT_EQ(topo.meshRelief[topo.nodeCountX - 1], 0.5);
  EXPECT_EQ(topo.DepthAtColumn(2, 0.0), 2.0);
  EXPECT_EQ(topo.DepthAtColumn(3, 4.0), topo.NodeDepth(e + 3, 2));
  // Coefficient 0: the lines follow the surface at every depth.
  const ForwardMesh draped = Built(x, z, true, relief, 0.0);
  EXPECT_NEAR(draped.NodeDepth(e + 1, 3), 1.0 + 6.0, 1e-12);
}

// Bilinear cells split both ways: the stiffness annihilates constants and
// integrates |∇u|² exactly for linear u, the mass sums to the area — also on
// the sheared cells under topography.
TEST(Mesh, ElementMatricesIntegrateExactly) {
  const ForwardMesh mesh = Built(Lines(0, 4, 1), {0.0, 0.5, 2.0}, true, {0.0, 0.7, 0.2, 1.5, 0.0}, 0.5);
  for (const MeshElement& e : mesh.elements) {
    // Coordinates relative to the first corner (K·1 = 0 makes the shift free).
    double x[4], z[4];
    for (int i = 0; i < 4; ++i) {
      x[i] = mesh.nodes[e.node[i]].x - mesh.nodes[e.node[0]].x;
      z[i] = mesh.nodes[e.node[i]].z - mesh.nodes[e.node[0]].z;
    }
    // Quadrilateral with vertical sides: (left height + right height)/2 · width.
    const double area = 0.5 * ((z[1] - z[0]) + (z[3] - z[2])) * (x[2] - x[0]);
    EXPECT_NEAR(e.area, area, 1e-12 * area);
    double massSum = 0.0, ux = 0.0, uz = 0.0, uxz = 0.0;
    for (int i = 0; i < 4; ++i) {
      double rowSum = 0.0;
      for (int j = 0; j < 4; ++j) {
        const double s = e.stiffness[i * 4 + j];
        EXPECT_NEAR(s, e.stiffness[j * 4 + i], 1e-12);
        rowSum += s;
        massSum += e.mass[i * 4 + j];
        ux += x[i] * s * x[j];
        uz += z[i] * s * z[j];
        uxz += x[i] * s * z[j];
      }
      EXPECT_NEAR(rowSum, 0.0, 1e-12);
    }
    EXPECT_NEAR(massSum, area, 1e-12 * area);
    // Exact up to rounding, which the long, flat padding cells amplify by
    // their width-to-height ratio.
    EXPECT_NEAR(ux, area, 1e-10 * area);  // ∫ |∇x|² = area
    EXPECT_NEAR(uz, area, 1e-10 * area);  // ∫ |∇z|² = area
    EXPECT_NEAR(uxz, 0.0, 1e-10 * area);  // ∫ ∇x·∇z = 0
  }
}

ElectrodeRecord Electrode(double x, double z) {
  ElectrodeRecord e;
  e.x = x;
  e.z = e.zTopo = e.zRef = z;
  e.zImage = -z;
  e.surface = z <= 0;
  return e;
}

TEST(Mesh, ElectrodeTiesAndSources) {
  ForwardMesh mesh = Built(Lines(0, 4, 1), {0.0, 1.0, 2.0, 3.0}, true);
  elecarray electrodes;
  electrodes.push_back(Electrode(1.0, 0.0));
  electrodes.push_back(Electrode(3.0, 2.0));
  electrodes.push_back(Electrode(2.0, 1.5));          // halfway between two depth lines
  electrodes.push_back(Electrode(2.0 + 4e-6, 3.0));   // within the tolerance of x = 2
  const auto warnings = mesh.TieElectrodes(electrodes);
  EXPECT_TRUE(warnings.empty());
  const int e = mesh.extraColumns;
  const int expected[4][2] = {{e + 1, 0}, {e + 3, 2}, {e + 2, 2}, {e + 2, 3}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(electrodes[i].engineSlots[SlotMeshColumn], expected[i][0]) << i;
    EXPECT_EQ(electrodes[i].engineSlots[SlotMeshRow], expected[i][1]) << i;
    EXPECT_EQ(electrodes[i].engineSlots[SlotMeshNode], mesh.NodeNumber(expected[i][0], expected[i][1])) << i;
  }

  // Only C1 in every source: each C1 listed once, the centre from C1 alone.
  Asource sources;
  for (const int c : {1, 0, 1}) {
    source s;
    s.c1 = c;
    s.c2 = -1;
    s.p1 = arofintM{2, 3};
    s.p2 = arofintM{-1, -1};
    sources.push_back(s);
  }
  mesh.TieSources(sources, electrodes);
  ASSERT_EQ(mesh.currentElectrodes.Length(), 2);
  EXPECT_EQ(mesh.currentElectrodes[0], 1);
  EXPECT_EQ(mesh.currentElectrodes[1], 0);
  EXPECT_NEAR(mesh.sourceCentre.re, (3.0 + 1.0 + 3.0) / 3.0, 1e-12);
  EXPECT_NEAR(mesh.sourceCentre.im, (2.0 + 0.0 + 2.0) / 3.0, 1e-12);
  EXPECT_EQ(mesh.dataCount, 6);
}

TEST(Mesh, TheWayToARemoteElectrodeIsGradedNotDividedAtTheSpacing) {
  // A line of electrodes every 1 m over 0 ... 23 m and its remote current
  // return at x = 1000 m, on the grid the grid rule gives: 0.5 m cells
  // under the line, then cells growing by 1.4 from both ends of the gap.
  // The mesh keeps the target spacing among the line's electrodes and next
  // to the remote one, and grades in between: dividing the whole way at the
  // spacing took some 2,000 mesh columns and a forward ten times slower.
  arofdoubleM x = Lines(0, 23, 0.5);
  std::vector<double> tail{1000.0};
  for (double step = 0.5; x.back() + step < tail.back() - step; step *= 1.4) {
    x.push_back(x.back() + step);
    if (tail.back() - step > x.back()) tail.push_back(tail.back() - step);
  }
  std::sort(tail.begin(), tail.end());
  for (const double v : tail)
    if (v > x.back()) x.push_back(v);
  elecarray electrodes;
  for (int i = 0; i <= 23; ++i) electrodes.push_back(Electrode(i, 0.0));
  electrodes.push_back(Electrode(1000.0, 0.0));
  MeshOptions options;
  options.targetSpacing = 0.5;
  options.electrodes = &electrodes;
  ForwardMesh mesh;
  ASSERT_EQ(mesh.BuildLines(x, Lines(0, 6, 0.5), {}, 1.0, true, options), "");
  int onTheWay = 0, modelLines = 0;
  bool remoteLine = false;
  for (const double v : mesh.meshX) {
    if (v > 23.0 + 1e-9 && v < 1000.0 - 1e-9) ++onTheWay;
    remoteLine = remoteLine || std::fabs(v - 1000.0) < 1e-9;
  }
  for (const double v : x)
    if (v > 23.0 + 1e-9 && v < 1000.0 - 1e-9) ++modelLines;
  EXPECT_TRUE(remoteLine);
  EXPECT_LT(onTheWay, 2 * modelLines);
  // Under the line every model cell keeps the target spacing.
  for (int i = 0; i + 1 < mesh.meshX.Length(); ++i)
    if (mesh.meshX[i] >= 0.0 && mesh.meshX[i + 1] <= 23.0) EXPECT_LE(mesh.meshX[i + 1] - mesh.meshX[i], 0.5 + 1e-9);
}

}  // namespace
}  // namespace xbr
