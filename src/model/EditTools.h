// EditTools: the parts of the model editing tools that need no display.
//
// The pointer tools of the model section (value editing, the four selection
// tools, moving a selection, and the add/remove/resize tools for column and
// row boundaries) are driven by the widget; what they do to the section lives
// here so it can be tested without a display: the status texts, lifting a
// selection and moving the lifted cells in the floating layer, and finding the
// boundary under the pointer.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "model/Section2D.h"
#include "model/SectionRaster.h"

namespace xbr {

// Values of TTModelSection2d::ToolMode.
enum EditTool : int {
  ToolEdit = 1,
  ToolFreeForm = 2,
  ToolMagicWand = 3,
  ToolEllipse = 4,
  ToolRectangle = 5,
  ToolMoveSelection = 6,
  ToolAddBoundary = 7,
  ToolRemoveBoundary = 8,
  ToolResizeBoundary = 9,
};

// Status text of a tool ("Editing", "Rect selection", ...); empty for an unknown tool.
std::string ToolStatusText(int tool);

// The three status texts at a pointer position (world x, plotted depth):
// position and current cell, value of the current cell (with its fixed mark
// and bounds), and the tool. The first two are empty without a valid current cell.
std::array<std::string, 3> ModelStatusTexts(const TTModelSection2d& section, double x, double y);

// A cell taken up by a selection move, with its value at the time.
struct LiftedCell {
  int column = 0;
  int row = 0;
  double value = 0.0;
};

// Takes every selected cell with its value in CurrentLayer. With `clear` each
// lifted cell's value becomes HalfSpace (the cell is redrawn); then the empty,
// transparent floating layer is put on top. Nothing is lifted from a
// read-only or uninitialised section.
std::vector<LiftedCell> LiftSelection(TTModelSection2d& section, bool clear);

// Shows the lifted cells shifted by (dc, dr) in the floating layer: selected
// cells that are no destination become transparent and unselected, every
// destination inside the grid is selected and takes its lifted value.
// Destinations outside the grid are left out. Only cells whose value or
// selection changed are redrawn; returns their number. Refused (0) unless the
// floating layer is the current layer.
int MoveLiftedCells(TTModelSection2d& section, const std::vector<LiftedCell>& lifted, int dc,
                    int dr);

// A column boundary (kind 0) or row boundary (kind 1) and its index.
struct BoundaryHit {
  int kind = 0;
  int index = 0;
  friend bool operator==(const BoundaryHit&, const BoundaryHit&) = default;
};

// The boundary near the pointer (world x, plotted depth y), distances measured
// in picture pixels through `mapping`: a column boundary within 2 pixels that
// is nearer than every row boundary, else a row boundary within less than 3
// pixels that is nearer than every column boundary. Row depths are taken along
// the pointer's column, between its two boundaries. With the remove and resize
// tools anchored column boundaries are not offered; anchored row boundaries
// are. None for an uninitialised section or non-finite input.
std::optional<BoundaryHit> BoundaryUnderPointer(const TTModelSection2d& section, int tool,
                                                double x, double y, const PixelMapping& mapping);

}  // namespace xbr
