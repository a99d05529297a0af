// The electrode editor without its window: the grid of measurements (one row
// per measurement, numbered by MeasurementOfRow / RowOfMeasurement, the
// numbering the data views share), which cells
// may be edited, what an edit does to the survey, the removal of single
// electrodes, and the node values of the potential and sensitivity
// distribution views.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/core/DataViewLogic.h"
#include "data/SurveyDataset.h"
#include "model/Section2D.h"

namespace xbr {

// Grid layout: column 0 the row number, 1..8 the electrode coordinates
// (C1x C2x P1x P2x C1z C2z P1z P2z), 9 the apparent value, 10 the
// resistance, 11 the weight, 12 the profile.
namespace editorcol {
inline constexpr int Id = 0;
inline constexpr int C1x = 1;
inline constexpr int C2x = 2;
inline constexpr int P1x = 3;
inline constexpr int P2x = 4;
inline constexpr int C1z = 5;
inline constexpr int C2z = 6;
inline constexpr int P1z = 7;
inline constexpr int P2z = 8;
inline constexpr int Value = 9;
inline constexpr int Resistance = 10;
inline constexpr int Weight = 11;
inline constexpr int Profile = 12;
inline constexpr int Calculated = 13;  // the calculated apparent value
inline constexpr int Misfit = 14;      // (calculated − observed) / observed, in %
inline constexpr int Count = 15;
}  // namespace editorcol


// Header text of a column; column 9 depends on the mode ("ra" is drawn in
// the symbol font, giving ρa; "ha%" gives ηa%).
std::string EditorHeader(int column, int parameterMode);
// Text of a cell of grid row k + 1 ("*" for an absent coordinate).
std::string EditorCellText(const SurveyDataset& ds, int k, int column);
// The same for measurement m, known to be on row k + 1 (filling the whole
// grid from MeasurementRows takes one pass over the survey).
std::string EditorCellText(const SurveyDataset& ds, MeasurementRef m, int k, int column);


// Whether a cell may be edited: nothing without observed data; otherwise
// the value column of the shown quantity (9 for apparent values, 10 for
// resistances) and the weight column.
bool EditorMayEdit(bool hasObserved, int dataQuantity, int column);

enum class EditorEditResult {
  Rejected,   // the grid refuses the entry
  Unchanged,  // the text equals what is shown: nothing happens
  Weight,     // a weight was stored; no view needs a refresh
  Value,      // a value was stored; the other quantity's cell and the views change
};

struct EditorEdit {
  EditorEditResult result = EditorEditResult::Rejected;
  MeasurementRef measurement;
  int otherColumn = -1;          // the cell to rewrite after a value edit
  std::string otherText;         // its new text
  bool onCurrentProfile = false; // the data panes show this measurement
};

// Validates and applies an entry typed into column `column` of grid row k + 1.
// Weights: any number up to 1 (a comma is a decimal point). Values: any
// number; an apparent value sets the resistance from the geometric factor (or,
// in polarizability mode, the resistance including polarization from the plain
// one), a resistance sets the apparent value. In polarizability mode an edited
// resistance (including polarization) sets the apparent polarizability
// 100·(1 − plain/entered), so the two stay tied.
EditorEdit ApplyEditorEntry(SurveyDataset& ds, int k, int column, const std::string& text,
                            int dataQuantity);

// Removal of one electrode by a Shift-press on a coordinate cell (columns
// 1..8) of grid row k + 1. C1 (C2) changes the whole source, P1 (P2) the one
// receiver: removing the first electrode of a pair moves the second into its
// place. Returns whether anything changed; nothing else of the measurement
// (geometric factor, distances, positions) is touched.
bool RemoveEditorElectrode(SurveyDataset& ds, int k, int column);

// ---- distribution views

// Replaces every MissingValue node, in scan order (column by column, row by
// row), by the mean of its existing non-missing neighbours (left, up, right,
// down); a node filled earlier counts with its new value. A node without any
// such neighbour is set to 0.
void FillMissingNodes(ararofdoubleM& nodes);

// Scales node values for drawing: a = max(m, M / 100) with m and M the
// smallest and largest absolute value; every value becomes SignedLog(v, a).
// All-zero values stay 0.
void ScaleDistribution(ararofdoubleM& nodes);

// Four-electrode sensitivity of measurement (s, r) at every model grid node
// (column boundary i, row boundary j with its relief), electrodes as (x,
// zRef); a node where the sensitivity cannot be computed (it coincides with an
// electrode) is filled from its neighbours. Not yet scaled.
ararofdoubleM SensitivityNodeValues(const SurveyDataset& ds, const TTModelSection2d& section, int s,
                                    int r);

}  // namespace xbr
