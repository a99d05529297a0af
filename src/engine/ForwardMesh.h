// The finite-element mesh of the forward solver: the model's column and row
// boundaries, each model cell split into several mesh cells where accuracy
// needs it, extended outward by columns and rows of growing width; node depths
// that follow the ground surface; a node at the true position of every
// electrode; a node numbering along the shorter direction (narrowest band);
// the element matrices of the cells split into triangles; and the ties between
// electrodes and mesh nodes.
//
// One frame for all depths: a depth is measured below the mesh's reference
// level, the highest point of the ground over the model's column boundaries,
// and `relief` gives the ground's depth below that level per column boundary.
// An electrode at depth z below the ground at its x lies at relief(x) + z.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "base/SurveyTypes.h"

namespace xbr {

// Padding beyond the model: spacings grow by this factor from the edge spacing
// until the mesh reaches kPaddingReach model sizes beyond the model (at most
// kMaxPaddingLines lines). Over a resistive basement the field reaches far:
// with 6 model sizes and a growth of 1.5 a cross-hole survey over a 100/1000
// ohm-m earth misses by 0.3 % however fine the mesh; the default (40, 1.4)
// keeps that near 0.1 % at the speed of the inversion.
//
// A refined mesh reaches kRefinedPaddingReach model sizes, and its padding
// grows by 1 + kRefinedPaddingStep / refine, with up to kMaxPaddingLines *
// refine lines. A layered earth makes the secondary field's sources reach
// into the padding along the whole layer: with a fixed growth the padding's
// cells stay a fixed fraction of their distance whatever the refinement, and
// electrodes at the model's edge keep an error that refining cannot remove
// (a cross-hole survey over a 100/10 ohm-m earth: 0.07 % median at refine 2,
// 3 and 4 with a growth of 1.3, 0.03 % at refine 2 with 1.15).
inline constexpr double kPaddingGrowth = 1.4;
inline constexpr double kPaddingReach = 40.0;
inline constexpr double kRefinedPaddingStep = 0.3;
inline constexpr double kRefinedPaddingReach = 60.0;
inline constexpr int kMaxPaddingLines = 40;
// Largest band a mesh may need (nodes × half-bandwidth), about 320 MB per matrix.
inline constexpr long long kMaxBandEntries = 40'000'000;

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

// How finely the mesh divides the model cells, and which electrodes must sit
// on nodes at their true positions.
struct MeshOptions {
  int refine = 1;               // every model cell split into at least refine × refine mesh cells
  double targetSpacing = 0.0;   // largest mesh spacing inside the model before refine (0: none)
  const elecarray* electrodes = nullptr;  // electrodes to place (x and depth below the ground)
  // The ground beyond the model: points (x, depth below the reference level),
  // ascending in x; the padding follows them. Empty: flat beyond the model.
  const arofdoubleM* surfaceX = nullptr;
  const arofdoubleM* surfaceDepth = nullptr;
};

// Indices of the electrode engine slots written by the mesh.
inline constexpr int SlotMeshColumn = 1;
inline constexpr int SlotMeshRow = 2;
inline constexpr int SlotMeshNode = 3;

// Mesh spacing that resolves the field between neighbouring electrodes: a
// fraction of the median distance from an electrode to its nearest neighbour
// (0 when there are fewer than two electrodes). The whole distance keeps the
// secondary field within the accuracy goals at the cost users had before;
// finer meshes are the refinement option's job.
double AutomaticMeshSpacing(const elecarray& electrodes, double fraction = 1.0);

class ForwardMesh {
 public:
  int extraColumns = 0;  // added on each side
  int extraRows = 0;     // added below the model
  double meshGrowthX = 1.5;
  double meshGrowthZ = 1.5;
  bool builtForSecondary = false;  // the scheme the lines were built for
  int builtRefine = 1;               // the refinement the engine asked for
  double builtSpacingSetting = -1.0; // the engine's spacing setting (negative: automatic)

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

  // Mesh line of every model column boundary and row boundary, and the model
  // column (row) of every mesh column (row), padding included.
  std::vector<int> modelLineX, modelLineZ, cellColumn, cellRow;

  // Builds the mesh lines, counts and node depths, and places the electrodes
  // of the options on nodes at their true positions. Returns "" or the reason
  // the model grid is refused (too few lines, lines not ascending, relief of
  // the wrong length, too many nodes).
  std::string BuildLines(const arofdoubleM& xNodes, const arofdoubleM& zNodes,
                         const arofdoubleM& modelRelief, double topoCoeff, bool secondaryScheme,
                         const MeshOptions& options = {});
  // True when the mesh was built for these electrode positions (x, z as read).
  bool PlacedFor(const elecarray& electrodes) const;
  // True when the mesh was built for this ground beyond the model.
  bool SurfaceFor(const arofdoubleM& x, const arofdoubleM& depth) const;
  // Ground depth at any x: the relief interpolated between the model's column
  // boundaries, the edge values beyond them.
  double SurfaceDepthAt(double x) const;
  // True depth of an electrode below the reference level.
  double ElectrodeDepth(const ElectrodeRecord& e) const;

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
  // with depth by the topography coefficient; electrode nodes at their true depth).
  double NodeDepth(int k, int j) const;
  // Line depth without electrode placement.
  double LineDepth(int k, int j) const;
  // The x-line an electrode's node lies on: the line at its x, or for a buried
  // electrode close beside a line that line (its node then moves onto it);
  // -1 when none.
  int LineOfElectrode(const ElectrodeRecord& el) const;
  // The same for an arbitrary depth d below the surface of model column
  // boundary k (unextended relief).
  double DepthAtColumn(int k, double d) const;
  // The model column boundary and row boundary nearest to mesh node (k, j).
  int NearestModelColumnLine(int k) const;
  int NearestModelRowLine(int j) const;
  // Element of mesh column k, row l.
  int ElementNumber(int k, int l) const { return k * (nodeCountZ - 1) + l; }

 private:
  double SurfaceFollowingDepth(double b, double d) const;
  std::vector<std::string> PlaceElectrodes(const elecarray& electrodes);

  std::vector<double> depth_;  // node depths, [k * nodeCountZ + j]
  double tieLimit_ = 0.0;  // farthest a buried electrode lies beside the line it is tied to
  // Nodes (x-line k, depth line j) moved sideways onto tied electrodes at x.
  struct ShiftedNode {
    int k = 0, j = 0;
    double x = 0.0;
  };
  std::vector<ShiftedNode> shiftedX_;
  arofdoubleM surfaceX_, surfaceDepth_;  // the ground beyond the model
  struct Placed {
    double x = 0.0, z = 0.0;  // position as read
    int column = -1, row = -1;
  };
  std::vector<Placed> placed_;
  std::vector<std::string> placementWarnings_;
};

}  // namespace xbr
