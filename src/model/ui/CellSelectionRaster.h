// CellSelectionRaster: selections of model cells computed on an index raster.
//
// Every selection shape works in cell-index space: a QImage of
// (LastCol + 1) x (LastRow + 1) pixels, pixel (c, r) standing for cell (c, r),
// is cleared to white, the shape is drawn in red, and the red pixels become
// the selection. A shape thus covers cells by their column and row numbers,
// whatever their size on screen.
#pragma once

#include <QImage>

#include <vector>

#include "base/DynArray.h"

namespace xbr {

class TTModelSection2d;

// Operations of the raster: the magic wand replacing (0) or adding to (6) the
// selection, the free-form polygon (3), the rectangle (4) and the ellipse (5).
enum SelectionOp : int {
  SelectWand = 0,
  SelectFreeForm = 3,
  SelectRectangle = 4,
  SelectEllipse = 5,
  SelectWandAdd = 6,
};

struct SelectionRequest {
  int op = SelectRectangle;
  IntPoint seed{0, 0};               // magic wand
  double tolerance = 10.0;           // magic wand, percent of the colour scale
  IntPoint start{0, 0};              // rectangle and ellipse: the box's corners
  IntPoint target{0, 0};
  std::vector<IntPoint> points;      // free-form polygon, (column, row) points
};

// The raster for a request: white, with the selected cells red. For the magic
// wand, cells whose visible value equals the seed's or differs from it by less
// than the tolerance (ValueDifference) are painted blue, the others black, and
// the blue area edge-connected to the seed is filled red. A null image for an
// uninitialised section or an unknown op.
QImage SelectionRaster(const TTModelSection2d& section, const SelectionRequest& request);

// Red pixels select their cells; every other cell is unselected unless
// addOnly. Each cell whose flag changes is redrawn (OnCellChanged). Returns the
// number of changed flags; nothing happens for a raster of another size.
int ApplySelectionRaster(TTModelSection2d& section, const QImage& raster, bool addOnly);

// Both steps (the wand-add op adds, the others replace). Returns the number of
// changed flags.
int RasterSelect(TTModelSection2d& section, const SelectionRequest& request);

}  // namespace xbr
