// GridOperations: changing the grid of a model section after it was built.
//
// Column and row boundaries are inserted, deleted, moved, respaced evenly
// between anchored boundaries, coarsened, refined, and the maximum depth is
// changed. Values follow the geometry: an inserted boundary splits a column
// (row) into two holding the same values and attributes; a deleted boundary
// merges two into one holding the arithmetic mean of the values and the
// attributes of the first. Every per-cell array (all layers, selection, fixed
// flags, bounds, second parameter) is rebuilt as a fresh array of the new size.
//
// Each operation refuses (returns false, changes nothing) on a read-only or
// inconsistent section and on bad input; anchored column boundaries are never
// deleted or moved. A completed operation pushes one undo snapshot, except a
// boundary move made while dragging (pushSnapshot false): the drag pushes one
// snapshot when it ends.
#pragma once

#include <optional>

#include "model/Section2D.h"

namespace xbr {

enum class GridAxis { Columns = 0, Rows = 1 };

// Splits the column (row) holding x (z). Refused at or outside the outer
// boundaries and on an existing boundary.
bool InsertColumnBoundary(TTModelSection2d& section, double x, bool redraw = true);
bool InsertRowBoundary(TTModelSection2d& section, double z, bool redraw = true);

// Depth under the pointer at world x and plotted depth y: the depth whose row
// line passes through y at x (y itself without topography).
std::optional<double> PointerDepth(const TTModelSection2d& section, double x, double y);
// Inserts a row boundary through the pointer position.
bool InsertRowBoundaryAtPointer(TTModelSection2d& section, double x, double y,
                                bool redraw = true);

// Deletes inner boundary k (0 < k <= LastCol, resp. LastRow) while at least
// three columns (rows) exist.
bool DeleteColumnBoundary(TTModelSection2d& section, int k, bool redraw = true);
bool DeleteRowBoundary(TTModelSection2d& section, int k, bool redraw = true);

// Moves column boundary k (0 <= k <= LastCol + 1) to x strictly between its
// neighbours. The extents do not change.
bool MoveColumnBoundary(TTModelSection2d& section, int k, double x, bool pushSnapshot = true);
// Moves row boundary k (0 <= k <= LastRow; the maximum depth is set by
// SetMaximumDepth) to depth z strictly between its neighbours.
bool MoveRowBoundaryToDepth(TTModelSection2d& section, int k, double z, bool pushSnapshot = true);
// The same with the pointer's x and plotted depth y converted by PointerDepth.
bool MoveRowBoundary(TTModelSection2d& section, int k, double x, double y,
                     bool pushSnapshot = true);

// "Redivide": boundaries evenly spaced between consecutive anchored ones (the
// first and last boundary stay). Returns whether any boundary moved.
bool Respace(TTModelSection2d& section, GridAxis axis);
// "Thick mesh": deletes about every second free boundary. Returns whether any was deleted.
bool Coarsen(TTModelSection2d& section, GridAxis axis);
// "Thin mesh": a boundary at the midpoint of every interval.
bool Refine(TTModelSection2d& section, GridAxis axis);
// Every column and every row divided into `parts` equal ones (2 to 8), each
// part holding the values and attributes of the cell it came from; one
// snapshot. Refused beyond the grid's limit of boundaries.
bool Subdivide(TTModelSection2d& section, int parts);

// Sets the last row boundary; refused unless depth exceeds the last-but-one.
bool SetMaximumDepth(TTModelSection2d& section, double depth);

}  // namespace xbr
