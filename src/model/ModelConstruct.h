// ModelConstruct: the mesh constructor without its window.
//
// Lays out the column and row boundaries of a new model from the electrode
// positions of a survey. In a direction with two or more distinct positions the
// boundaries are those positions with a number of intermediate boundaries
// between neighbours, optionally regularised so that no gap is much wider than
// the typical one; in a direction with a single position the boundaries grow
// geometrically from it with a start step and an incremental factor.
//
// The settings, their validation and the texts of the dialog fields are plain
// data here so that the dialog only loads, displays and writes them back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/DynArray.h"
#include "base/SurveyTypes.h"

namespace xbr {

enum class MeshAxis { X, Z };

// Largest number of boundaries a layout may have in one direction. Larger
// layouts are refused: no 2-D model of this program needs them and they would
// only stall the window and the forward mesh.
inline constexpr std::size_t kMaxMeshBoundaries = 100000;

// The window's settings. Members may be written directly (the dialog loads
// them), but entries typed by the user go through the setters, which refuse
// values outside the field ranges and keep the previous value.
struct MeshSettings {
  static constexpr int kMaxIntermediate = 20;
  static constexpr int kMinNodeCount = 1;
  static constexpr int kMaxNodeCount = 5000;
  static constexpr double kMinFactor = 0.8;
  static constexpr double kMaxFactor = 5.0;
  static constexpr double kMinStartResistivity = 0.001;
  static constexpr double kMaxStartResistivity = 100000.0;
  static constexpr double kMaxStartPolarizability = 80.0;

  int IntermediateX = 0, IntermediateZ = 0;  // boundaries between neighbouring positions
  int NodeCountX = 10, NodeCountZ = 15;      // steps of a geometric layout
  double StartStepX = 1.0, StartStepZ = 1.0; // first step of a geometric layout
  double FactorX = 1.0, FactorZ = 1.0;       // incremental factor of a geometric layout
  bool RegularX = true, RegularZ = true;     // "Regular mesh"
  double StartResistivity = 10.0;
  double StartPolarizability = 0.0;
  // Target cell size of the "Regular mesh" rule. Zero: gaps are compared with
  // 0.8 x the central gap of the layout. Positive: every gap wider than about
  // this size is divided, and the layout also reaches beside and below the
  // electrodes (cells growing gently outward) as far as the data can see.
  double CellSize = 0.0;
  // Largest electrode distance of the survey, which sets how far beside and
  // below the electrodes the layout reaches when CellSize is positive.
  double SurveySize = 0.0;
  // Largest distance between the survey's electrodes leaving out remote ones
  // (RemoteElectrodes); zero when the survey has none. When positive it
  // replaces the largest electrode distance as SurveySize, and with a
  // positive CellSize a gap between neighbouring positions wider than it,
  // which only a remote electrode can leave, is bridged by cells growing
  // from both of its ends instead of being divided into cells of CellSize.
  double CoreSize = 0.0;
  // Positions of a direction closer than this to the last one kept share its
  // boundary (the last position always stays), so that the scattered x of an
  // inclined borehole's electrodes do not become a column each. Zero keeps
  // every position.
  double MergeDistance = 0.0;

  int& Intermediate(MeshAxis a) { return a == MeshAxis::X ? IntermediateX : IntermediateZ; }
  int Intermediate(MeshAxis a) const { return a == MeshAxis::X ? IntermediateX : IntermediateZ; }
  int& NodeCount(MeshAxis a) { return a == MeshAxis::X ? NodeCountX : NodeCountZ; }
  int NodeCount(MeshAxis a) const { return a == MeshAxis::X ? NodeCountX : NodeCountZ; }
  double& StartStep(MeshAxis a) { return a == MeshAxis::X ? StartStepX : StartStepZ; }
  double StartStep(MeshAxis a) const { return a == MeshAxis::X ? StartStepX : StartStepZ; }
  double& Factor(MeshAxis a) { return a == MeshAxis::X ? FactorX : FactorZ; }
  double Factor(MeshAxis a) const { return a == MeshAxis::X ? FactorX : FactorZ; }
  bool& Regular(MeshAxis a) { return a == MeshAxis::X ? RegularX : RegularZ; }
  bool Regular(MeshAxis a) const { return a == MeshAxis::X ? RegularX : RegularZ; }

  // Each setter returns false and keeps the previous value when the entry is
  // refused. Text entries are read like every number field of the program
  // ("," accepted as the decimal separator); text that does not convert is refused.
  bool SetIntermediate(MeshAxis a, int count);           // 0..20
  bool SetNodeCount(MeshAxis a, int count);              // 1..5000
  bool SetStartStep(MeshAxis a, double step);            // finite and > 0
  bool SetStartStep(MeshAxis a, std::string_view text);
  bool SetFactor(MeshAxis a, double factor);             // 0.8..5
  bool SetFactor(MeshAxis a, std::string_view text);
  bool SetStartResistivity(double value);                // 0.001..100000
  bool SetStartResistivity(std::string_view text);
  bool SetStartPolarizability(double value);             // at most 80
  bool SetStartPolarizability(std::string_view text);
};

// Column and row boundaries built by the constructor. Both are empty when the
// layout was refused; a half-built layout is never returned.
struct MeshLayout {
  arofdoubleM ResultX;
  arofdoubleM ResultZ;
  bool Valid() const { return ResultX.size() >= 2 && ResultZ.size() >= 2; }
};

// Defaults for a survey opened without a stored mesh. The cell size is half
// the lower quartile of all gaps between neighbouring x positions and between
// neighbouring depths, so that cross-hole gaps are divided, cells are about
// square and a direction sampled more finely than the other (boreholes with
// electrodes every 1 m beside a surface line every 2 m) is resolved at its own
// spacing as soon as it holds a quarter of the gaps; it is coarsened uniformly when the model would exceed
// kDefaultMaxCells cells. A direction with a single position grows from it
// with that step and a gentle factor as far as the data can see. Without any
// usable gap the cell size and start steps are left unchanged.
//
// Given the electrode positions, positions of a direction closer than half
// the typical distance from an electrode to its nearest neighbour
// (TypicalElectrodeSpacing) share a boundary (MergeDistance), also in the gap
// statistic: the scattered x of an inclined borehole's electrodes then count
// as one or two positions and the cells follow the spacing along the hole, as
// for a vertical one. Vertical boreholes and level lines get the same layout
// either way. A positive `cellSize` replaces the cell size the rule would
// choose and is kept whatever the number of cells. Remote electrodes
// (RemoteElectrodeCoreSize, kept in CoreSize) set neither how far the model
// reaches beside and below the others nor, through the cell budget, the size
// of its cells: the gaps that lead to them are bridged by growing cells.
inline constexpr std::size_t kDefaultMaxCells = 3000;
void PrepareForNewSurvey(MeshSettings& settings, const arofdoubleM& surveyX,
                         const arofdoubleM& surveyZ);
void PrepareForNewSurvey(MeshSettings& settings, const arofdoubleM& surveyX,
                         const arofdoubleM& surveyZ, const elecarray& electrodes,
                         double cellSize = 0.0);

// Largest distance between the electrodes that are not remote (the diagonal
// of CoreElectrodeBox, as the survey size is measured), or zero when no
// electrode is remote.
double RemoteElectrodeCoreSize(const elecarray& electrodes);

// Robust centre of the distances from every electrode to its nearest other
// electrode position (positions closer than 1e-5 are the same); MissingValue
// with fewer than two distinct positions.
double TypicalElectrodeSpacing(const elecarray& electrodes);

// Settings recovered from the model already in the section: the intermediate
// counts from the ratio of model boundaries to electrode positions, and the
// start step and factor from the boundaries next to the first electrode
// position (read so that applying the recovered settings reproduces a
// geometric layout). Values that cannot be recovered keep their previous value.
void PrepareForExistingModel(MeshSettings& settings, const arofdoubleM& surveyX,
                             const arofdoubleM& surveyZ, const arofdoubleM& modelXNodes,
                             const arofdoubleM& modelZNodes);

// What one direction's group of the window shows.
struct MeshAxisFields {
  bool Geometric = false;            // a single position: geometric layout
  std::string MinimumLabel;          // " Minimum", or " Start X" / " Start Z"
  std::string MinimumText;
  bool MinimumEditable = false;
  std::string MaximumLabel;          // " Maximum" (always read-only)
  std::string MaximumText;
  std::string NodesLabel;            // " Nodes number"
  std::string NodesText;
  bool NodesEditable = false;
  std::string IntermediateLabel;     // " Intermediate nodes", or " Incremental factor"
  std::string IntermediateText;
  bool IntermediateIsInteger = true; // integer field 0..20, otherwise a real field
  bool RegularVisible = true;        // "Regular mesh" check box
};

// Field texts of one direction for the given positions (SurveyXNodes or
// SurveyZNodes). With no position at all every text is empty.
MeshAxisFields DescribeAxis(const MeshSettings& settings, MeshAxis axis,
                            const arofdoubleM& positions);

// Text of a real number in the window's fields.
std::string MeshFieldText(double value);

// Boundaries of one direction; empty when the layout is refused (no position,
// non-finite or unordered positions, settings out of range, non-finite or
// non-increasing boundaries, more than kMaxMeshBoundaries boundaries).
arofdoubleM LayoutAxis(const MeshSettings& settings, MeshAxis axis, const arofdoubleM& positions);

// ResultX and ResultZ for the survey's positions, or an empty layout.
MeshLayout BuildBoundaries(const MeshSettings& settings, const arofdoubleM& surveyX,
                           const arofdoubleM& surveyZ);

// The layout the constructor gives a newly opened survey with default settings.
MeshLayout DefaultMeshForSurvey(const arofdoubleM& surveyX, const arofdoubleM& surveyZ);
MeshLayout DefaultMeshForSurvey(const arofdoubleM& surveyX, const arofdoubleM& surveyZ,
                                const elecarray& electrodes);

}  // namespace xbr
