// SectionRaster: draws the model section into a plain 32-bit pixel buffer.
//
// The block section fills each cell's quadrilateral (vertical sides, top and
// bottom edges straight between the node elevations) with the colour of its
// value, marks selected and fixed cells with an 8 x 8 tile, draws mesh lines
// and object borders; the smooth section interpolates the colour position
// linearly across two triangles per cell from node values averaged over the
// four cells around each node. Everything works in picture pixels obtained
// from a world-to-pixel mapping, rounded to the nearest pixel, and is clipped
// to the buffer, so a zoomed-in view costs no more than the visible part.
//
// The widget owns the buffer (a QImage) and decides when to draw; this code
// needs no windowing toolkit so it can be tested without a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/DynArray.h"

namespace xbr {

class TTModelSection2d;

// Pixels are 0xAARRGGBB (premultiplied: every pixel written here is either
// opaque or fully transparent), rows from top to bottom.
struct PixelCanvas {
  std::uint32_t* bits = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;  // pixels from one row to the next

  bool Valid() const { return bits != nullptr && width > 0 && height > 0 && stride >= width; }
  std::uint32_t Pixel(int x, int y) const { return bits[y * stride + x]; }
};

inline constexpr std::uint32_t kCanvasWhite = 0xFFFFFFFFu;
inline constexpr std::uint32_t kCanvasTransparent = 0u;

// A 0x00BBGGRR colour as an opaque canvas pixel.
std::uint32_t CanvasColour(std::int32_t colour);

// World position to picture pixel: column = round(xOffset + xScale * x),
// row = round(yOffset + yScale * plotted depth). Non-finite or far-away
// positions are pinned well outside any picture.
struct PixelMapping {
  double xOffset = 0.0;
  double xScale = 1.0;
  double yOffset = 0.0;
  double yScale = 1.0;

  std::int64_t Column(double x) const;
  std::int64_t Row(double y) const;
  // The inverse, for pointer positions given in picture pixels.
  double WorldX(double column) const { return (column - xOffset) / xScale; }
  double WorldY(double row) const { return (row - yOffset) / yScale; }
};

// Node value of the smooth section at column boundary i and row boundary j:
// the mean, in the colour scale's domain, of the visible values of the cells
// (i-1, j-1), (i, j-1), (i-1, j), (i, j) with indices clamped into the grid.
// That is the arithmetic mean on a linear scale, the geometric mean on a
// logarithmic one and the mean of the signed logarithms on a signed
// logarithmic one, so a node's colour position is always the mean of its four
// cells' positions. NaN for a bad index or an uninitialised section.
double SmoothNodeValue(const TTModelSection2d& section, int i, int j);
// All node values, [column boundary][row boundary].
ararofdoubleM SmoothNodeValues(const TTModelSection2d& section);

// Share of a cell's colour kept when cells the data do not constrain are
// faded: 1 at a coverage of kFullCoverage and above, falling with the
// logarithm of the coverage to kFadedOpacity at kNoCoverage and below.
inline constexpr double kFullCoverage = 0.02;
inline constexpr double kNoCoverage = 0.001;
inline constexpr double kFadedOpacity = 0.15;
double CoverageOpacity(double coverage);
// The opacity of cell (i, j) of the section: 1 unless fading is on and the
// section carries a coverage of its shape.
double CellOpacity(const TTModelSection2d& section, int i, int j);
// An opaque pixel blended towards white, keeping `opacity` of its colour;
// transparent pixels stay transparent.
std::uint32_t FadePixel(std::uint32_t pixel, double opacity);

// A drawing-only copy of the section: grid, topography, flags, colour scale and
// display settings, with `layer0` (deep-copied) as its only layer. Used to keep
// drawing while another thread owns the real section. An empty result
// (LastCol == -1) when the section is not initialised or `layer0` has another shape.
TTModelSection2d DrawingCopy(const TTModelSection2d& section, const ararofdoubleM& layer0);

class SectionRaster {
 public:
  // The section, canvas and mapping must outlive the raster object.
  SectionRaster(const TTModelSection2d& section, const PixelCanvas& canvas,
                const PixelMapping& mapping);

  // Clears the picture to white and draws every cell (nothing with fewer than
  // two columns or two rows).
  void DrawAll();
  // One cell drawn alone (its right and bottom borders included). In smooth
  // mode the cells around it are redrawn too, since its value enters their
  // corner nodes.
  void DrawCell(int i, int j);
  // Columns k-1 and k after boundary k moved (the strip between boundaries
  // k-1 and k+1 is cleared first); rows k-1 and k after row boundary k moved.
  void DrawColumns(int k);
  void DrawRows(int k);
  // Current-cell outline with inverted pixels, one pixel inside the cell's
  // edges. Not drawn in smooth mode, on a read-only section, or for a cell
  // without pixel width or height. Redrawing the cell removes it.
  // readOnlyToo: also on a read-only section (the outline of the cell another
  // section's pointer is on).
  void DrawHighlight(int i, int j, bool readOnlyToo = false);

  // Pixel corners of cell (i, j): columns of its boundaries and rows of its
  // four corner nodes.
  struct Corners {
    std::int64_t x0, x1, topLeft, bottomLeft, topRight, bottomRight;
  };
  Corners CellCorners(int i, int j) const;

 private:
  struct Brush {
    std::uint32_t fill = kCanvasWhite;
    std::uint32_t mark = kCanvasWhite;
    bool tiled = false;
  };

  bool Drawable() const;
  std::uint32_t FillPixel(std::int32_t colour) const;
  void Clear(std::int64_t x0, std::int64_t x1);
  void DrawCells(int c0, int c1, int r0, int r1);
  void DrawBlockCell(int i, int j, bool evaluateRight, bool evaluateBottom);
  void DrawSmoothCells(int c0, int c1, int r0, int r1);
  void FillQuad(std::int64_t xa, std::int64_t xb, std::int64_t topA, std::int64_t topB,
                std::int64_t bottomA, std::int64_t bottomB, const Brush& brush);
  void Outline(std::int64_t xa, std::int64_t xb, std::int64_t topA, std::int64_t topB,
               std::int64_t bottomA, std::int64_t bottomB, std::uint32_t pen);
  void Line(std::int64_t xa, std::int64_t ya, std::int64_t xb, std::int64_t yb,
            std::uint32_t pen);
  template <class F>
  void ForLinePixels(std::int64_t xa, std::int64_t ya, std::int64_t xb, std::int64_t yb,
                     F&& f) const;

  const TTModelSection2d& s_;
  PixelCanvas canvas_;
  PixelMapping map_;
};

}  // namespace xbr
