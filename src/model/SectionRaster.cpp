// Software rasteriser of the model section (block and smooth section).
#include "model/SectionRaster.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/Section2D.h"

namespace xbr {

namespace {

// Positions are pinned to this many pixels outside the picture, which keeps
// every coordinate product far inside 64-bit and double precision.
constexpr double kFar = 1 << 28;

std::int64_t RoundPixel(double v) { return static_cast<std::int64_t>(std::floor(v + 0.5)); }

std::int64_t Pin(double v) {
  if (std::isnan(v)) return static_cast<std::int64_t>(-kFar);
  return RoundPixel(std::clamp(v, -kFar, kFar));
}

// Mark pixels of the 8 x 8 tile of selected and fixed cells: (0,0), (4,0),
// (2,2), (6,2), (0,4), (4,4), (2,6), (6,6); the tile is aligned to the picture.
bool TileMark(std::int64_t x, std::int64_t y) {
  return (y % 2 == 0) && (x % 4 == ((y % 4 == 0) ? 0 : 2));
}

// Inverting pen: every pixel takes its inverse colour. A transparent pixel
// shows the white chart beneath, so it turns opaque black.
std::uint32_t Inverted(std::uint32_t p) {
  if ((p >> 24) == 0) return 0xFF000000u;
  return p ^ 0x00FFFFFFu;
}

}  // namespace

std::uint32_t CanvasColour(std::int32_t colour) {
  const std::uint32_t c = static_cast<std::uint32_t>(colour);
  const std::uint32_t r = c & 0xFF;
  const std::uint32_t g = (c >> 8) & 0xFF;
  const std::uint32_t b = (c >> 16) & 0xFF;
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

std::int64_t PixelMapping::Column(double x) const { return Pin(xOffset + xScale * x); }
std::int64_t PixelMapping::Row(double y) const { return Pin(yOffset + yScale * y); }

// ================================================================ smooth node values

double SmoothNodeValue(const TTModelSection2d& s, int i, int j) {
  if (!s.Initialised() || i < 0 || i > s.LastCol + 1 || j < 0 || j > s.LastRow + 1)
    return std::numeric_limits<double>::quiet_NaN();
  double sum = 0.0;
  for (int ci : {i - 1, i})
    for (int cj : {j - 1, j})
      sum += s.Scale.ToScaleDomain(
          s.VisibleValue(std::clamp(ci, 0, s.LastCol), std::clamp(cj, 0, s.LastRow)));
  return s.Scale.FromScaleDomain(sum / 4.0);
}

ararofdoubleM SmoothNodeValues(const TTModelSection2d& s) {
  ararofdoubleM out;
  if (!s.Initialised()) return out;
  for (int i = 0; i <= s.LastCol + 1; ++i) {
    arofdoubleM column;
    column.reserve(static_cast<std::size_t>(s.LastRow + 2));
    for (int j = 0; j <= s.LastRow + 1; ++j) column.push_back(SmoothNodeValue(s, i, j));
    out.push_back(column);
  }
  return out;
}

// ================================================================ drawing copy

double CoverageOpacity(double coverage) {
  if (std::isnan(coverage) || coverage >= kFullCoverage) return 1.0;
  if (coverage <= kNoCoverage) return kFadedOpacity;
  const double t = std::log(coverage / kNoCoverage) / std::log(kFullCoverage / kNoCoverage);
  return kFadedOpacity + (1.0 - kFadedOpacity) * t;
}

double CellOpacity(const TTModelSection2d& s, int i, int j) {
  if (!s.Display.FadeUnconstrained || !HasShape(s.Coverage, s.LastCol + 1, s.LastRow + 1)) return 1.0;
  if (i < 0 || j < 0 || i > s.LastCol || j > s.LastRow) return 1.0;
  return CoverageOpacity(s.Coverage[i][j]);
}

std::uint32_t FadePixel(std::uint32_t pixel, double opacity) {
  if (pixel == kCanvasTransparent || !(opacity < 1.0)) return pixel;
  const auto channel = [&](int shift) {
    const double v = static_cast<double>((pixel >> shift) & 0xFFu);
    return static_cast<std::uint32_t>(std::lround(255.0 - (255.0 - v) * opacity)) << shift;
  };
  return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

TTModelSection2d DrawingCopy(const TTModelSection2d& s, const ararofdoubleM& layer0) {
  TTModelSection2d c;
  if (!s.Initialised() || !HasShape(layer0, s.LastCol + 1, s.LastRow + 1)) return c;
  c.XNodes = s.XNodes.Copy();
  c.ZNodes = s.ZNodes.Copy();
  c.LastCol = s.LastCol;
  c.LastRow = s.LastRow;
  c.CellCount = s.CellCount;
  c.XAnchored = s.XAnchored.Copy();
  c.ZAnchored = s.ZAnchored.Copy();
  c.TopoX = s.TopoX.Copy();
  c.TopoZ = s.TopoZ.Copy();
  c.TopoOn = s.TopoOn;
  c.Relief = s.Relief.Copy();
  c.ReliefSpan = s.ReliefSpan;
  c.TopoCoefficient = s.TopoCoefficient;
  c.ModelLeft = s.ModelLeft;
  c.ModelRight = s.ModelRight;
  c.ModelTop = s.ModelTop;
  c.ModelBottom = s.ModelBottom;
  c.ModelWidth = s.ModelWidth;
  c.ModelHeight = s.ModelHeight;
  if (HasShape(s.Coverage, s.LastCol + 1, s.LastRow + 1)) c.Coverage = s.Coverage.DeepCopy();
  arararofdoubleM layers;
  layers.push_back(layer0.DeepCopy());
  c.Layers = layers;
  c.CurrentLayer = 0;
  c.HalfSpace = s.HalfSpace;
  c.CursorValue = s.CursorValue;
  c.CellValue = s.CellValue;
  c.CurrentCell = s.CurrentCell;
  c.Selected = s.Selected.DeepCopy();
  c.Fixed = s.Fixed.DeepCopy();
  c.Limits = s.Limits.DeepCopy();
  c.ReadOnly = s.ReadOnly;
  c.ToolMode = s.ToolMode;
  c.Scale = s.Scale;
  c.Scale.Palette = s.Scale.Palette.Copy();
  c.Display = s.Display;
  return c;
}

// ================================================================ raster

SectionRaster::SectionRaster(const TTModelSection2d& section, const PixelCanvas& canvas,
                             const PixelMapping& mapping)
    : s_(section), canvas_(canvas), map_(mapping) {}

bool SectionRaster::Drawable() const {
  return canvas_.Valid() && s_.LastCol >= 1 && s_.LastRow >= 1 && s_.IsConsistent() &&
         !s_.Scale.Palette.empty();
}

SectionRaster::Corners SectionRaster::CellCorners(int i, int j) const {
  return {map_.Column(s_.XNodes[i]),          map_.Column(s_.XNodes[i + 1]),
          map_.Row(s_.NodeElevation(i, j)),     map_.Row(s_.NodeElevation(i, j + 1)),
          map_.Row(s_.NodeElevation(i + 1, j)), map_.Row(s_.NodeElevation(i + 1, j + 1))};
}

// Cells showing the half-space colour let the background through when the
// section asks for it (block section only).
std::uint32_t SectionRaster::FillPixel(std::int32_t colour) const {
  const SectionDisplaySettings& d = s_.Display;
  if (d.HalfSpaceTransparent && !d.SmoothMode && colour == s_.Scale.ColourOf(s_.HalfSpace))
    return kCanvasTransparent;
  return CanvasColour(colour);
}

void SectionRaster::Clear(std::int64_t x0, std::int64_t x1) {
  x0 = std::max<std::int64_t>(x0, 0);
  x1 = std::min<std::int64_t>(x1, canvas_.width - 1);
  if (x0 > x1) return;
  for (int y = 0; y < canvas_.height; ++y) {
    std::uint32_t* row = canvas_.bits + y * canvas_.stride;
    std::fill(row + x0, row + x1 + 1, kCanvasWhite);
  }
}

void SectionRaster::DrawAll() {
  if (canvas_.Valid()) Clear(0, canvas_.width - 1);
  if (!Drawable()) return;
  if (s_.Display.SmoothMode)
    DrawSmoothCells(0, s_.LastCol, 0, s_.LastRow);
  else
    DrawCells(0, s_.LastCol, 0, s_.LastRow);
}

void SectionRaster::DrawCell(int i, int j) {
  if (!Drawable() || !s_.ValidCell(i, j)) return;
  if (s_.Display.SmoothMode)
    DrawSmoothCells(std::max(i - 1, 0), std::min(i + 1, s_.LastCol), std::max(j - 1, 0),
                    std::min(j + 1, s_.LastRow));
  else
    DrawCells(i, i, j, j);
}

void SectionRaster::DrawColumns(int k) {
  if (!Drawable()) return;
  const int c0 = std::max(k - 1, 0);
  const int c1 = std::min(k, s_.LastCol);
  if (c0 > c1) return;
  // The moved boundary may leave pixels of its old place (or, with topography,
  // of the old surface) behind; the strip between the fixed outer boundaries is
  // cleared and redrawn.
  Clear(map_.Column(s_.XNodes[c0]) + 1, map_.Column(s_.XNodes[c1 + 1]) - 1);
  if (s_.Display.SmoothMode)
    DrawSmoothCells(c0, c1, 0, s_.LastRow);
  else
    DrawCells(c0, c1, 0, s_.LastRow);
}

void SectionRaster::DrawRows(int k) {
  if (!Drawable()) return;
  const int r0 = std::max(k - 1, 0);
  const int r1 = std::min(k, s_.LastRow);
  if (r0 > r1) return;
  if (s_.Display.SmoothMode)
    DrawSmoothCells(0, s_.LastCol, r0, r1);
  else
    DrawCells(0, s_.LastCol, r0, r1);
}

// Cells column by column, each column top to bottom. A cell draws its left and
// top borders; right and bottom borders only at the right and bottom end of
// the drawn block, since inside it the next cell draws them as its own left or
// top border (and would paint over them otherwise).
void SectionRaster::DrawCells(int c0, int c1, int r0, int r1) {
  for (int i = c0; i <= c1; ++i)
    for (int j = r0; j <= r1; ++j) DrawBlockCell(i, j, i == c1, j == r1);
}

void SectionRaster::DrawBlockCell(int i, int j, bool evaluateRight, bool evaluateBottom) {
  const SectionDisplaySettings& d = s_.Display;
  if (d.SmoothMode) return;
  const double value = s_.VisibleValue(i, j);
  const std::uint32_t fill = FadePixel(FillPixel(s_.Scale.ColourOf(value)), CellOpacity(s_, i, j));
  Brush brush;
  brush.fill = fill;
  const std::int32_t mark = d.MarkColour(s_.Selected[i][j], s_.Fixed[i][j]);
  if (mark >= 0) {
    brush.tiled = true;
    brush.mark = CanvasColour(mark);
  }
  const Corners k = CellCorners(i, j);
  const bool lastCol = i == s_.LastCol;
  const bool lastRow = j == s_.LastRow;

  // Below a section with topography the last row continues to the bottom of
  // the picture, under the flat mesh bottom.
  if (lastRow && s_.TopoX.size() > 2 && d.ExtendBottom) {
    const std::int64_t bottom = canvas_.height - 1;
    Brush solid;
    solid.fill = fill;
    FillQuad(k.x0, k.x1, k.topLeft, k.topRight, bottom, bottom, solid);
    Outline(k.x0, k.x1, k.topLeft, k.topRight, bottom, bottom, fill);
  }

  if (d.ShowMesh) {
    FillQuad(k.x0, k.x1, k.topLeft, k.topRight, k.bottomLeft, k.bottomRight, brush);
    Outline(k.x0, k.x1, k.topLeft, k.topRight, k.bottomLeft, k.bottomRight,
            CanvasColour(d.MeshColour));
  } else if (k.x1 != k.x0 && (k.bottomLeft != k.topLeft || k.bottomRight != k.topRight)) {
    // One pixel short on the right and bottom so that neighbours do not paint
    // over each other; the last column and row reach their outer boundary.
    const std::int64_t xr = lastCol ? k.x1 : k.x1 - 1;
    const std::int64_t bl = lastRow ? k.bottomLeft : std::max(k.bottomLeft - 1, k.topLeft);
    const std::int64_t br = lastRow ? k.bottomRight : std::max(k.bottomRight - 1, k.topRight);
    FillQuad(k.x0, xr, k.topLeft, k.topRight, bl, br, brush);
    Outline(k.x0, xr, k.topLeft, k.topRight, bl, br, fill);
  }

  if (k.x1 - k.x0 < 2 || std::max(k.bottomLeft - k.topLeft, k.bottomRight - k.topRight) < 2)
    return;
  if (!d.ShowBorders) return;

  const std::uint32_t pen = CanvasColour(d.BorderColour);
  auto differs = [&](int ni, int nj) {
    return s_.Scale.ValueDifference(s_.VisibleValue(ni, nj), value) > d.BorderThreshold;
  };
  if (i == 0 || differs(i - 1, j)) Line(k.x0, k.topLeft, k.x0, k.bottomLeft, pen);
  if (j == 0 || differs(i, j - 1)) Line(k.x0, k.topLeft, k.x1, k.topRight, pen);
  if (evaluateRight && (lastCol || differs(i + 1, j)))
    Line(k.x1, k.topRight, k.x1, k.bottomRight, pen);
  if (evaluateBottom && (lastRow || differs(i, j + 1)))
    Line(k.x0, k.bottomLeft, k.x1, k.bottomRight, pen);
}

// Column spans between the top edge (xa, topA)-(xb, topB) and the bottom edge
// (xa, bottomA)-(xb, bottomB), both ends included.
void SectionRaster::FillQuad(std::int64_t xa, std::int64_t xb, std::int64_t topA,
                             std::int64_t topB, std::int64_t bottomA, std::int64_t bottomB,
                             const Brush& brush) {
  const std::int64_t lo = std::max<std::int64_t>(xa, 0);
  const std::int64_t hi = std::min<std::int64_t>(xb, canvas_.width - 1);
  const double span = static_cast<double>(xb - xa);
  for (std::int64_t c = lo; c <= hi; ++c) {
    const double t = span != 0.0 ? static_cast<double>(c - xa) / span : 0.0;
    const std::int64_t top =
        std::max<std::int64_t>(topA + RoundPixel(static_cast<double>(topB - topA) * t), 0);
    const std::int64_t bottom = std::min<std::int64_t>(
        bottomA + RoundPixel(static_cast<double>(bottomB - bottomA) * t), canvas_.height - 1);
    std::uint32_t* p = canvas_.bits + c;
    if (brush.tiled) {
      for (std::int64_t r = top; r <= bottom; ++r)
        p[r * canvas_.stride] = TileMark(c, r) ? brush.mark : brush.fill;
    } else {
      for (std::int64_t r = top; r <= bottom; ++r) p[r * canvas_.stride] = brush.fill;
    }
  }
}

void SectionRaster::Outline(std::int64_t xa, std::int64_t xb, std::int64_t topA,
                            std::int64_t topB, std::int64_t bottomA, std::int64_t bottomB,
                            std::uint32_t pen) {
  Line(xa, topA, xa, bottomA, pen);
  Line(xa, bottomA, xb, bottomB, pen);
  Line(xb, bottomB, xb, topB, pen);
  Line(xb, topB, xa, topA, pen);
}

// Pixels of the line from (xa, ya) to (xb, yb), both ends included, clipped to
// the canvas. The line is walked along its longer axis from its smaller end,
// so a shared edge gives the same pixels whichever cell draws it, and a line
// moved by whole pixels keeps its shape.
template <class F>
void SectionRaster::ForLinePixels(std::int64_t xa, std::int64_t ya, std::int64_t xb,
                                  std::int64_t yb, F&& f) const {
  const std::int64_t w = canvas_.width;
  const std::int64_t h = canvas_.height;
  std::int64_t dx = xb - xa;
  std::int64_t dy = yb - ya;
  if (std::llabs(dx) >= std::llabs(dy)) {
    if (dx < 0) {
      std::swap(xa, xb);
      std::swap(ya, yb);
      dx = -dx;
      dy = -dy;
    }
    const std::int64_t lo = std::max<std::int64_t>(xa, 0);
    const std::int64_t hi = std::min<std::int64_t>(xb, w - 1);
    for (std::int64_t x = lo; x <= hi; ++x) {
      const std::int64_t y =
          dx == 0 ? ya : ya + RoundPixel(static_cast<double>(dy) * (x - xa) / dx);
      if (y >= 0 && y < h) f(x, y);
    }
  } else {
    if (dy < 0) {
      std::swap(xa, xb);
      std::swap(ya, yb);
      dx = -dx;
      dy = -dy;
    }
    const std::int64_t lo = std::max<std::int64_t>(ya, 0);
    const std::int64_t hi = std::min<std::int64_t>(yb, h - 1);
    for (std::int64_t y = lo; y <= hi; ++y) {
      const std::int64_t x = xa + RoundPixel(static_cast<double>(dx) * (y - ya) / dy);
      if (x >= 0 && x < w) f(x, y);
    }
  }
}

void SectionRaster::Line(std::int64_t xa, std::int64_t ya, std::int64_t xb, std::int64_t yb,
                         std::uint32_t pen) {
  ForLinePixels(xa, ya, xb, yb,
                [&](std::int64_t x, std::int64_t y) { canvas_.bits[y * canvas_.stride + x] = pen; });
}

// Smooth section: every cell is split into the triangles (TL, TR, BR) and
// (TL, BR, BL); the colour position is interpolated linearly in each from the
// corner nodes and every pixel takes the nearest palette entry. Pixels are
// sampled at integer positions; a cell owns its left and top boundary, the
// last column and row also their right and bottom one, so cells tile the
// picture without gaps or double coverage.
void SectionRaster::DrawSmoothCells(int c0, int c1, int r0, int r1) {
  const ColourScale& scale = s_.Scale;
  const int n = s_.Scale.Palette.Length() - 1;
  std::vector<std::uint32_t> palette;
  palette.reserve(static_cast<std::size_t>(n + 1));
  for (std::int32_t c : scale.Palette) palette.push_back(CanvasColour(c));

  const int nodeCols = c1 - c0 + 2;
  const int nodeRows = r1 - r0 + 2;
  std::vector<double> position(static_cast<std::size_t>(nodeCols) * nodeRows);
  for (int a = 0; a < nodeCols; ++a)
    for (int b = 0; b < nodeRows; ++b)
      position[static_cast<std::size_t>(a) * nodeRows + b] =
          scale.NormalisedPosition(SmoothNodeValue(s_, c0 + a, r0 + b));
  auto node = [&](int i, int j) {
    return position[static_cast<std::size_t>(i - c0) * nodeRows + (j - r0)];
  };
  auto colourAt = [&](double f) {
    if (std::isnan(f)) return palette[static_cast<std::size_t>(n)];
    const double scaled = std::clamp(f * n, 0.0, static_cast<double>(n));
    return palette[static_cast<std::size_t>(RoundPixel(scaled))];
  };

  for (int i = c0; i <= c1; ++i) {
    for (int j = r0; j <= r1; ++j) {
      const Corners k = CellCorners(i, j);
      if (k.x1 <= k.x0) continue;
      const double x0 = static_cast<double>(k.x0);
      const double width = static_cast<double>(k.x1 - k.x0);
      const double tl = static_cast<double>(k.topLeft);
      const double tr = static_cast<double>(k.topRight);
      const double bl = static_cast<double>(k.bottomLeft);
      const double br = static_cast<double>(k.bottomRight);
      const double fTL = node(i, j);
      const double fTR = node(i + 1, j);
      const double fBL = node(i, j + 1);
      const double fBR = node(i + 1, j + 1);
      // Planes f = fTL + gx (x - x0) + gy (y - tl) through each triangle.
      const double gy1 = br != tr ? (fBR - fTR) / (br - tr) : 0.0;
      const double gx1 = (fTR - fTL - gy1 * (tr - tl)) / width;
      const double gy2 = bl != tl ? (fBL - fTL) / (bl - tl) : 0.0;
      const double gx2 = (fBR - fTL - gy2 * (br - tl)) / width;

      const bool lastCol = i == s_.LastCol;
      const bool lastRow = j == s_.LastRow;
      const double opacity = CellOpacity(s_, i, j);
      const std::int64_t xEnd = lastCol ? k.x1 : k.x1 - 1;
      const std::int64_t lo = std::max<std::int64_t>(k.x0, 0);
      const std::int64_t hi = std::min<std::int64_t>(xEnd, canvas_.width - 1);
      for (std::int64_t c = lo; c <= hi; ++c) {
        const double dx = static_cast<double>(c) - x0;
        const double t = dx / width;
        const double top = tl + (tr - tl) * t;
        const double bottom = bl + (br - bl) * t;
        const double diagonal = tl + (br - tl) * t;
        std::int64_t rStart = static_cast<std::int64_t>(std::ceil(top));
        std::int64_t rEnd = lastRow ? static_cast<std::int64_t>(std::floor(bottom))
                                    : static_cast<std::int64_t>(std::ceil(bottom)) - 1;
        rStart = std::max<std::int64_t>(rStart, 0);
        rEnd = std::min<std::int64_t>(rEnd, canvas_.height - 1);
        std::uint32_t* p = canvas_.bits + c;
        for (std::int64_t r = rStart; r <= rEnd; ++r) {
          const double dy = static_cast<double>(r) - tl;
          const double f = static_cast<double>(r) < diagonal ? fTL + gx1 * dx + gy1 * dy
                                                             : fTL + gx2 * dx + gy2 * dy;
          p[r * canvas_.stride] = FadePixel(colourAt(f), opacity);
        }
      }
    }
  }
}

void SectionRaster::DrawHighlight(int i, int j, bool readOnlyToo) {
  if (!Drawable() || !s_.ValidCell(i, j) || s_.Display.SmoothMode || (s_.ReadOnly && !readOnlyToo)) return;
  const Corners k = CellCorners(i, j);
  if (k.x1 - k.x0 < 1 || std::max(k.bottomLeft - k.topLeft, k.bottomRight - k.topRight) < 1)
    return;
  // Without mesh lines a cell ends one pixel before its right and bottom
  // boundary, so the outline moves one pixel further in there.
  const bool noMesh = !s_.Display.ShowMesh;
  const std::int64_t inRight = noMesh && i != s_.LastCol ? 2 : 1;
  const std::int64_t inBottom = noMesh && j != s_.LastRow ? 2 : 1;
  const std::int64_t xl = k.x0 + 1;
  const std::int64_t xr = k.x1 - inRight;
  const std::int64_t tl = k.topLeft + 1;
  const std::int64_t tr = k.topRight + 1;
  const std::int64_t bl = k.bottomLeft - inBottom;
  const std::int64_t br = k.bottomRight - inBottom;

  // Each pixel of the outline is inverted once, corners included.
  std::vector<std::int64_t> pixels;
  auto collect = [&](std::int64_t x, std::int64_t y) { pixels.push_back(y * canvas_.width + x); };
  ForLinePixels(xl, tl, xl, bl, collect);
  ForLinePixels(xl, bl, xr, br, collect);
  ForLinePixels(xr, br, xr, tr, collect);
  ForLinePixels(xr, tr, xl, tl, collect);
  std::sort(pixels.begin(), pixels.end());
  pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
  for (std::int64_t p : pixels) {
    std::uint32_t& px = canvas_.bits[(p / canvas_.width) * canvas_.stride + p % canvas_.width];
    px = Inverted(px);
  }
}

}  // namespace xbr
