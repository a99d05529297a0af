// Data operations of the main window that work on the survey's weights and
// exchange selected model cells with small text files: "Misfit=>weight",
// "Set weight", "Save selection" and "Load selection".
#pragma once

#include <span>
#include <string>

#include "app/core/MeasurementRef.h"
#include "data/SurveyDataset.h"
#include "model/Section2D.h"

namespace xbr {

// ---------------------------------------------------------------- weights

// "Misfit=>weight": derives every measurement's weight from how well the
// calculation fits it. The misfit m is |ln roa - ln roaCalc| in resistivity
// mode and |roa - roaCalc| in polarizability mode (the mode exchange puts the
// apparent polarizabilities into those fields). With s = 3 x RobustCentre of
// all misfits, weight = min(max(1 - m / s, 0), 1): a perfectly fitted
// measurement gets 1, one whose misfit is at least s gets 0.
//
// A measurement without a misfit (an absent value, or in resistivity mode a
// value that is not positive and so has no logarithm) gets weight 0 and is
// left out of the scale, so that one bad value cannot spoil every weight.
// When the scale is 0 (most misfits are 0), perfectly fitted measurements get
// 1 and all others 0. Does nothing and returns false without a calculation
// (HasCalculated).
bool MisfitToWeight(SurveyDataset& ds);


// "Set weight": weight := w for every listed measurement (the ones shown as
// curve points in the observed graphics pane). Entries that name no
// measurement are skipped. Returns how many weights were set.
int SetWeights(Asource& sources, std::span<const MeasurementRef> measurements, double w);

// ---------------------------------------------------------------- model selection files

// "Save selection": one line per model column; in each, the layer-0 values of
// the column's selected cells, top to bottom, in default real output, each
// followed by one blank. A column without selected cells gives an empty line.
std::string SelectionText(const TTModelSection2d& section);

// Writes SelectionText to `path` (the caller gives the ".txt" name). False
// with the system's reason when it cannot be written.
bool SaveSelection(const std::string& path, const TTModelSection2d& section,
                   std::string* reason = nullptr);

// The rows of a selection file: the numbers of every line that has any, in
// file order; lines without numbers are skipped.
ararofdoubleM ParseSelectionText(const std::string& text);

// "Load selection": value k of loaded row r goes into layer 0 at column
// (anchor column + r), row (anchor row + k), where the anchor is the smallest
// selected column and, on its own, the smallest selected row ((0, 0) without
// a selection). Cells are written whether selected or not; values beyond the
// grid (the row bound is the row count of column 0) are dropped. Values are
// clamped like every cell value and a fixed cell's bounds widen to hold them.
// Nothing is redrawn. Returns the number of cells written.
int LoadSelection(TTModelSection2d& section, const ararofdoubleM& rows);

// Reads a selection file and loads it. False with a reason when the file
// cannot be read; a read-only section or no model loads nothing.
bool LoadSelectionFile(const std::string& path, TTModelSection2d& section, int* written = nullptr,
                       std::string* reason = nullptr);

}  // namespace xbr
