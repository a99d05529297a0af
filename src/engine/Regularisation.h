// Regularisation: what the inversion solves for and how the model is held smooth.
//
// Model cells are grouped into inversion parameters (the cells-grouping bands,
// fixed cells left out, or connected patches of equal value for the "Blocks"
// style); the starting model is averaged over each parameter; the flatness
// filter couples every parameter to its neighbours above and on the left (and,
// mirrored, below and on the right), weighted by the smoothness ratio, weakened
// next to electrodes when surface layers are asked for and weakened across the
// user's boundary lines (testb); the "Focused" style scales the couplings by
// focusing weights; "Occam" and "Focused" pull towards a reference model.
//
// The inversion loop forms from these R = (filter Laplacian) + 0.01·I:
// R_ii = Σ_k w_ik f_ik + 0.01, R_ik = −w_ik f_ik.
//
// Everything here takes plain inputs (the model grid, fixed flags, cell
// values, the settings record, electrode grid nodes, boundary polylines) and
// returns plain data, so the inversion and the main window's parameter
// preview share it and tests need no engine. Inputs are checked: a wrong shape,
// a non-finite number or a value the transform cannot take makes a function
// return false and leave its outputs untouched.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "base/DynArray.h"
#include "engine/InversionSettings.h"

namespace xbr {

// The model grid as the engine copies it from the model section.
struct RegularisationGrid {
  arofdoubleM XNodes;     // column boundaries, strictly increasing
  arofdoubleM ZNodes;     // row boundaries (depth), strictly increasing
  ararofdoubleM Values;   // cell values [column][row]
  ararofboolM Fixed;      // fixed flags [column][row]; empty: no cell is fixed
  arofdoubleM Relief;     // surface depth per column boundary; empty: no topography
  double TopoCoefficient = 1.0;

  int Columns() const { return XNodes.Length() - 1; }
  int Rows() const { return ZNodes.Length() - 1; }
};

// At least one column and one row, finite strictly increasing boundaries,
// Values (and Fixed, Relief when present) of matching shape with finite
// entries, a finite non-negative topography coefficient.
bool GridIsValid(const RegularisationGrid& grid);

// Plotted depth of a point at depth d below the surface of column boundary k,
// under the grid's relief: min(b + d·(1 + F·(c − b)/zLast), c + d) with b the
// relief at k, c the largest relief, zLast the last row boundary and F the
// topography coefficient. Equals d without relief. k must be a boundary index.
double DepthAtColumn(const RegularisationGrid& grid, int k, double d);

// Parameter of every cell and cells of every parameter.
struct ParameterMap {
  int ParameterCount = 0;
  std::vector<std::vector<int>> ParameterOfCell;        // [column][row]; −1: not inverted
  std::vector<std::vector<IntPoint>> CellsOfParameter;  // (x column, y row), in scan order
};

// Shapes and indices agree with a grid of columns × rows: every parameter has
// cells, every listed cell maps back to its parameter and every mapped cell is
// listed.
bool ParameterMapFits(const ParameterMap& map, int columns, int rows);

// Groups the cells into parameters. All styles but "Blocks": the rows are
// walked in bands of equal group number (settings.RowGroups when LargeModel is
// on and the grouping has one pair per row, else every row its own band with
// factor 1);
// within a band the cells of columns [k·factor, (k+1)·factor) form one
// parameter; with honourFixed a fixed cell gets −1. Parameters are numbered in
// the order a scan over bands, columns and the band's rows first meets them.
// "Blocks": every maximal edge-connected patch of cells whose codes
// round(100 ln v) agree is one parameter, numbered in the order a scan over
// columns (outer) and rows (inner) first meets it; fixed flags do not apply.
// Values at or below zero (a polarizability of 0) count as the model section's
// smallest value 1e-6 there. False when the grid or the grouping (factor >= 1)
// is refused.
bool BuildParameters(const RegularisationGrid& grid, const InversionSettings& settings,
                     bool honourFixed, ParameterMap& out);

// Writes every parameter's area-weighted mean into all of its cells: the mean
// of ln v written back as its exponential in resistivity mode (0), the plain
// mean in polarizability mode (1). A parameter of zero area keeps its values.
// False (nothing written) when the grid or map is refused or, in resistivity
// mode, a parameter's cell is not positive. With UseReference on, the
// inversion takes the transformed parameters right after this call as both
// ParameterVector and ReferenceVector.
bool AverageParameters(RegularisationGrid& grid, const ParameterMap& map, int parameterMode);

// Parameter variable of a value: ln v in resistivity mode (v > 0),
// SignedLog(v, a) in polarizability mode (a > 0). NaN where undefined.
double TransformValue(double v, int parameterMode, double polarizabilityThreshold);

// ParameterVector: the transformed value of every parameter's first cell.
bool TransformedParameters(const ararofdoubleM& values, const ParameterMap& map,
                           int parameterMode, double polarizabilityThreshold,
                           std::vector<double>& out);

// ---------------------------------------------------------------- flatness filter

// One coupling of a parameter's list: own → neighbour with weight w.
struct FilterEntry {
  int own = 0;
  int neighbour = 0;
  double weight = 0.0;
};
// FlatnessFilter: one list per parameter. Every coupling appears once in each
// of its two parameters' lists, with the same weight.
using FlatnessFilterLists = std::vector<std::vector<FilterEntry>>;

// Styles with a flatness filter and model term ("Smoothness constrained",
// "Occam", "Focused"); "Marquardt" and "Blocks" use R = I.
bool IsRegularisedStyle(int style);

// Electrodes are given as grid nodes (column boundary, row boundary), that is
// (meshColumn − extraColumns, meshRow) of the forward mesh.
// An electrode lies on cell (i, j) when its node is one of the cell's corners.
bool blocknearelec(std::span<const IntPoint> electrodeNodes, int i, int j);
// An electrode lies on the box of cells [i0 … i1] × [j0 … j1] when its node is
// within the box's corners.
bool mblocknearelec(std::span<const IntPoint> electrodeNodes, int i0, int j0, int i1, int j1);

// The box the filter and the boundary test use for a parameter: (i0, j0) is the
// first listed cell, replaced by each later cell with column <= i0 and row <= j0;
// (i1, j1) is the last listed cell, replaced by each cell with column >= i1 and
// row >= j1. For patches that are not rectangles this is not a bounding box.
struct CellBox {
  int i0 = 0, j0 = 0, i1 = 0, j1 = 0;
};
CellBox ParameterBox(const std::vector<IntPoint>& cells);

// Builds the flatness filter (empty lists for "Marquardt" and "Blocks").
// For each parameter and its box of width W and height H: one coupling to
// every distinct parameter above the box's top row, weight dx/D·a_v·near for
// its first column and dx/D·a_v·near added for every further column it spans,
// D = (H + height of the row above) / 2 the distance between the centres;
// likewise to the parameters left of the box's left column with dz/D' and a_h,
// D' = (W + width of the column on the left) / 2. The weights are those of the
// integral of the squared gradient, so they do not depend on how finely a
// region is divided; square cells are coupled with weight 1. a_v = r when the smoothness ratio r < 1, else 1;
// a_h = 1/r when r > 1, else 1. near is 0.2 for a neighbouring cell an electrode
// lies on when SurfaceLayers >= 2 and no electrode lies on the parameter's own
// box, else 1. Only cells that both have a parameter are coupled. Every
// coupling is then mirrored into the neighbour's list. False when an input is
// refused (the ratio must be finite and positive).
bool BuildFlatnessFilter(const RegularisationGrid& grid, const ParameterMap& map,
                         const InversionSettings& settings,
                         std::span<const IntPoint> electrodeNodes, FlatnessFilterLists& filter);

// User boundary lines: polylines of (x, plotted depth) points.
using BoundaryPolylines = std::vector<std::vector<ComplexM>>;

// Couplings across a user boundary keep a tenth of their weight. Every
// parameter is taken as the quadrilateral of its box's corners at their
// plotted depths; where a polyline turns inside a quadrilateral the turn point
// is replaced by the points where the line enters and leaves it; every segment
// that crosses a quadrilateral through two edges cuts the edge (or the two
// edges, for a diagonal pass) nearest to its line; the parameters on either
// side of a cut edge are separated, and each separated pair's couplings are
// multiplied by 0.1 once, in both lists. Polylines of fewer than two points are
// ignored. separatedPairs (optional) receives the separated pairs (p, q) with
// p < q, ascending. False (filter untouched) when an input is refused.
bool testb(const RegularisationGrid& grid, const ParameterMap& map,
           const BoundaryPolylines& polylines, FlatnessFilterLists& filter,
           std::vector<std::pair<int, int>>* separatedPairs = nullptr);

// ---------------------------------------------------------------- focusing

// Focusing weight of a coupling between values mi and mk: ε / ((mk − mi)² + ε).
inline double FocusWeight(double mi, double mk, double epsilon) {
  const double d = mk - mi;
  return epsilon / (d * d + epsilon);
}

// The values the focusing weights compare. FocusFilter "Own" (0): the
// parameter vector itself. "Other" (1): the other parameter's model on the
// same parameters, taken at each parameter's first cell and transformed —
// in polarizability mode ln of the resistivity grid, in resistivity mode
// SignedLog of the polarizability grid with the polarizability threshold
// (refused without a positive threshold). False when an input is refused.
bool FocusingValues(const InversionSettings& settings, int parameterMode, const ParameterMap& map,
                    std::span<const double> parameterVector, const ararofdoubleM& otherGrid,
                    double polarizabilityThreshold, std::vector<double>& out);

// f of every filter entry, parallel to the filter lists: the focusing weight
// with ε = FocusThreshold for the "Focused" style, 1 for every other style
// (values are then not read). False when the values do not match the filter
// or ε is not finite and positive.
bool FocusingWeights(const FlatnessFilterLists& filter, const InversionSettings& settings,
                     std::span<const double> values, std::vector<std::vector<double>>& out);

// ---------------------------------------------------------------- reference

// ReferenceVector when UseReference is off. With UseAverageWindow: for each
// parameter the mean of the transformed values of every cell within
// ± AverageWindowColumns columns and ± AverageWindowRows rows of each of its
// cells (cells outside the grid skipped, a cell in several windows counted
// each time). Otherwise every parameter gets the robust centre of the
// parameter vector. False when an input is refused.
bool ReferenceModel(const ararofdoubleM& values, const ParameterMap& map,
                    std::span<const double> parameterVector, const InversionSettings& settings,
                    int parameterMode, double polarizabilityThreshold, std::vector<double>& out);

}  // namespace xbr
