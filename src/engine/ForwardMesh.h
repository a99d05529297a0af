// The finite-element mesh of the forward solver: the model's column and row
// boundaries extended outward by columns and rows of growing width, node depths
// that follow the ground surface, a node numbering along the shorter direction
// (narrowest band), the element matrices of the bilinear cells split into
// triangles, and the ties between electrodes and mesh nodes.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "data/SurveyTypes.h"

namespace xbr {

// Padding beyond the model: spacings grow by this factor from the edge spacing
// until the mesh reaches kPaddingReach model sizes beyond the model (at most
// kMaxPaddingLines lines).
inline constexpr double kPaddingGrowth = 1.5;
inline constexpr double kPaddingReach = 6.0;
inline constexpr int kMaxPaddingLines = 40;

struct MeshNode {
  double x = 0.0;
  double z = 0.0;        // depth, positive down
  int boundaryKind = 0;  // 0 interior or top, 1 left/right side, 2 bottom, 3 bottom corner
};

// One mesh cell. Local node order: 0 = (k, l), 1 = (k, l + 1), 2 = (k + 1, l),
// 3 = (k + 1, l + 1) for column k and row l.
struct MeshElement {
  std::array<double, 16> stiffness{};  // 4 × 4, row-major
  std::array<double, 16> mass{};       // 4 × 4, row-major
  std::array<int, 4> node{};
  double area = 0.0;
  int modelColumn = 0;  // model cell the element takes its value from
  int modelRow = 0;
};

// Indices of the electrode engine slots written by the mesh.
inline constexpr int SlotMeshColumn = 1;
inline constexpr int SlotMeshRow = 2;
inline constexpr int SlotMeshNode = 3;

class ForwardMesh {
 public:
  int extraColumns = 0;  // added on each side
  int extraRows = 0;     // added below the model
  double meshGrowthX = 1.5;
  double meshGrowthZ = 1.5;
  bool builtForSecondary = false;  // the scheme the lines were built for

  arofdoubleM meshX;       // column boundaries with the extension
  arofdoubleM meshRelief;  // surface depth per mesh x-line
  arofdoubleM meshZ;       // row boundaries with the extension
  arofdoubleM relief;      // surface depth per model column boundary (unextended)
  double reliefSpan = 0.0;
  double topoCoefficient = 1.0;
  double modelBottom = 0.0;  // last model row boundary

  int modelColumns = 0, modelRows = 0;
  int nodeCountX = 0, nodeCountZ = 0;
  int nodeCount = 0, elementCount = 0;
  int bandWidth = 0;  // min(nodeCountX, nodeCountZ); the half-bandwidth is bandWidth + 1
  bool xFastNumbering = false;

  std::vector<MeshNode> nodes;
  std::vector<MeshElement> elements;

  ComplexM sourceCentre;       // mean position (x, depth) of the current electrodes
  arofintM currentElectrodes;  // distinct electrodes used as C1 or C2, in order of use
  int dataCount = 0;           // receivers over all sources

  // Builds the mesh lines and counts. Returns "" or the reason the model grid
  // is refused (too few lines, lines not ascending, relief of the wrong length).
  std::string BuildLines(const arofdoubleM& xNodes, const arofdoubleM& zNodes,
                         const arofdoubleM& modelRelief, double topoCoeff, bool secondaryScheme);

  // Fills nodes and elements (with their element matrices) from the lines.
  void BuildNodesAndElements();

  // Source centre, current-electrode list and data count of a survey.
  void TieSources(const Asource& sources, const elecarray& electrodes);

  // Writes meshColumn, meshRow and meshNode into every electrode's engine
  // slots. An electrode whose x matches no x-line within 1e-5 is tied to the
  // nearest one; each such case adds a message to the returned list.
  std::vector<std::string> TieElectrodes(elecarray& electrodes) const;

  int HalfBandwidth() const { return bandWidth + 1; }
  int NodeNumber(int k, int j) const {
    return xFastNumbering ? j * nodeCountX + k : k * nodeCountZ + j;
  }
  // Depth of the node on x-line k and depth line j (surface-following, flattened
  // with depth by the topography coefficient).
  double NodeDepth(int k, int j) const;
  // The same for an arbitrary depth d below the surface of model column
  // boundary k (unextended relief).
  double DepthAtColumn(int k, double d) const;
  // Element of mesh column k, row l.
  int ElementNumber(int k, int l) const { return k * (nodeCountZ - 1) + l; }

 private:
  double SurfaceFollowingDepth(double b, double d) const;
};

}  // namespace xbr
