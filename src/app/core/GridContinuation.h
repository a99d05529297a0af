// Continuing an inversion on a finer grid when the data ask for structure
// smaller than the cells of the default grid.
//
// The default grid is held to a cell budget for speed. When the inversion on
// it has fitted the data to their errors with many cells standing out from
// all four neighbours, the data demand structure at the scale of one cell,
// which the grid can only draw as single-cell spikes. Every cell is then
// divided into k × k (cells of about a quarter of the electrode spacing), the
// fitted model is carried over by bilinear interpolation of ln ρ between the
// cell centres, and the inversion goes on from there: a few iterations on the
// fine grid instead of a whole inversion.
#pragma once

#include "data/SurveyDataset.h"
#include "engine/InversionSettings.h"
#include "model/Section2D.h"

namespace xbr {

// Share of the interior cells (all but the outermost ring) whose value is
// strictly above or strictly below all four neighbours; 0 without interior cells.
double StrictExtremaFraction(const ararofdoubleM& values);

// More than this share of strict extrema marks a model drawn with single-cell spikes.
inline constexpr double kSpikyModelFraction = 0.02;
// The finer grid never exceeds this many cells.
inline constexpr int kContinuationMaxCells = 20000;

// Whether the section's grid is the one the mesh constructor lays out for
// this survey by default (no stored model, no cell size asked for).
bool HasDefaultGrid(const TTModelSection2d& section, const SurveyDataset& ds);

// Parts each cell is divided into for the continuation (2 to 4), or 0 when
// the run is not to be continued: only a resistivity inversion under the
// discrepancy rule with a smoothing style that ended on its own with the data
// fitted (χ²/N ≤ 1.1), on the default grid, with no fixed cells and no
// per-cell bounds, whose model has more than kSpikyModelFraction strict
// extrema, and whose cells are at least twice the quarter spacing.
int ContinuationParts(const TTModelSection2d& section, const SurveyDataset& ds,
                      const InversionSettings& settings, double chiSquared, bool stopped);

// Divides every cell into parts × parts and sets layer 0 to the bilinear
// interpolation of ln ρ between the old cell centres (nearest centre beyond
// the outermost ones). The second parameter, flags and bounds are copied.
// False (nothing changed) when the section refuses the division.
bool ContinueOnFinerGrid(TTModelSection2d& section, int parts);

// After a run that ended: divides the grid when ContinuationParts asks for it
// (ContinueOnFinerGrid). Returns the parts, 0 when the run is not continued.
int ContinueWhenAsked(TTModelSection2d& section, const SurveyDataset& ds, const InversionSettings& settings,
                      double chiSquared, bool stopped);

// Takes a continuation back (its two undo steps) when the finer grid could
// not be inverted.
void TakeContinuationBack(TTModelSection2d& section);

}  // namespace xbr
