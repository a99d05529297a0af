// Selection shapes on the one-pixel-per-cell raster.
#include "model/ui/CellSelectionRaster.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <vector>

#include "model/Section2D.h"

namespace xbr {

namespace {

// The colours are opaque ARGB values. Red is the only colour ApplySelectionRaster reads back as
// selected; blue and black are just the wand's working marks and end up unselected.
constexpr QRgb kWhite = 0xFFFFFFFFu;
constexpr QRgb kRed = 0xFFFF0000u;
constexpr QRgb kBlue = 0xFF0000FFu;
constexpr QRgb kBlack = 0xFF000000u;

// Reads a scan line as QRgb values. Every raster here is Format_RGB32, so each pixel is one 32-bit
// QRgb.
QRgb* Row(QImage& image, int r) { return reinterpret_cast<QRgb*>(image.scanLine(r)); }

// Cells like the seed blue, the others black; then the blue area reached from
// the seed through edge neighbours is filled red.
void DrawWand(const TTModelSection2d& s, const SelectionRequest& q, QImage& image) {
  // With a seed outside the grid, the raster stays all white. Applying it then unselects every
  // cell, or changes nothing for the add variant.
  if (!s.ValidCell(q.seed.x, q.seed.y)) return;
  const double seed = s.VisibleValue(q.seed.x, q.seed.y);
  for (int r = 0; r <= s.LastRow; ++r) {
    QRgb* line = Row(image, r);
    for (int c = 0; c <= s.LastCol; ++c) {
      const double v = s.VisibleValue(c, r);
      // The equality test comes first so the seed's own value always matches. With tolerance 0,
      // only cells with exactly the seed's value turn blue, since a difference is never below 0.
      const bool alike = v == seed || s.Scale.ValueDifference(v, seed) < q.tolerance;
      line[c] = alike ? kBlue : kBlack;
    }
  }
  std::vector<IntPoint> stack{q.seed};
  // Each pixel turns red as it is pushed, so no cell is pushed twice and the stack never holds
  // more than the cell count.
  Row(image, q.seed.y)[q.seed.x] = kRed;
  while (!stack.empty()) {
    const IntPoint p = stack.back();
    stack.pop_back();
    const IntPoint next[4] = {{p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y - 1}, {p.x, p.y + 1}};
    for (const IntPoint& n : next) {
      if (n.x < 0 || n.y < 0 || n.x >= image.width() || n.y >= image.height()) continue;
      QRgb& pixel = Row(image, n.y)[n.x];
      // Only blue pixels carry the fill on; black and already red ones stop it. Diagonal
      // neighbours are never tried, so two blue areas that touch only at a corner stay apart.
      if (pixel != kBlue) continue;
      pixel = kRed;
      stack.push_back(n);
    }
  }
}

void DrawRectangle(const SelectionRequest& q, QImage& image) {
  // The corners may come in any order and lie outside the grid, so they are clamped. On a 10x6
  // raster, start (5,2) and target (-3,8) give columns 0..5 and rows 2..5. A box wholly outside
  // gives c0 > c1, and nothing is painted.
  const int c0 = std::max(std::min(q.start.x, q.target.x), 0);
  const int c1 = std::min(std::max(q.start.x, q.target.x), image.width() - 1);
  const int r0 = std::max(std::min(q.start.y, q.target.y), 0);
  const int r1 = std::min(std::max(q.start.y, q.target.y), image.height() - 1);
  for (int r = r0; r <= r1; ++r) {
    QRgb* line = Row(image, r);
    for (int c = c0; c <= c1; ++c) line[c] = kRed;
  }
}

// An aliased painter with a one-pixel red pen and a red brush: a filled
// shape includes its outline, and a point (c, r) paints pixel (c, r).
void PrepareShapePainter(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(QColor(kRed), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter.setBrush(QColor(kRed));
}

void DrawFreeForm(const SelectionRequest& q, QImage& image) {
  if (q.points.empty()) return;
  QPolygon polygon;
  for (const IntPoint& p : q.points) polygon << QPoint(p.x, p.y);
  QPainter painter(&image);
  PrepareShapePainter(painter);
  // One or two points make no polygon, so they are drawn as a point or a line and still select
  // their cells.
  if (polygon.size() == 1) {
    painter.drawPoint(polygon[0]);
  } else if (polygon.size() == 2) {
    painter.drawLine(polygon[0], polygon[1]);
  } else {
    // With winding fill, the insides of a self-crossing outline stay filled instead of alternating
    // with unfilled parts.
    painter.drawPolygon(polygon, Qt::WindingFill);
  }
}

void DrawEllipse(const SelectionRequest& q, QImage& image) {
  const int c0 = std::min(q.start.x, q.target.x);
  const int c1 = std::max(q.start.x, q.target.x);
  const int r0 = std::min(q.start.y, q.target.y);
  const int r1 = std::max(q.start.y, q.target.y);
  // A box one cell wide or high holds nothing but its line of cells.
  if (c0 == c1 || r0 == r1) {
    // DrawRectangle also clamps this degenerate box to the raster.
    SelectionRequest box = q;
    box.start = {c0, r0};
    box.target = {c1, r1};
    DrawRectangle(box, image);
    return;
  }
  QPainter painter(&image);
  PrepareShapePainter(painter);
  // The QRect size is the corner difference, not the cell count: start (2,1) and target (6,4) give
  // QRect(2,1,4,3).
  painter.drawEllipse(QRect(c0, r0, c1 - c0, r1 - r0));
}

}  // namespace

QImage SelectionRaster(const TTModelSection2d& s, const SelectionRequest& q) {
  // A null image makes RasterSelect return 0 without touching any flag.
  if (!s.Initialised() || s.LastCol < 0 || s.LastRow < 0) return QImage();
  QImage image(s.LastCol + 1, s.LastRow + 1, QImage::Format_RGB32);
  image.fill(kWhite);
  switch (q.op) {
    case SelectWand:
    case SelectWandAdd:
      DrawWand(s, q, image);
      break;
    case SelectFreeForm:
      DrawFreeForm(q, image);
      break;
    case SelectRectangle:
      DrawRectangle(q, image);
      break;
    case SelectEllipse:
      DrawEllipse(q, image);
      break;
    // An unknown op yields a null image rather than a white one, which would otherwise unselect
    // everything.
    default:
      return QImage();
  }
  return image;
}

int ApplySelectionRaster(TTModelSection2d& s, const QImage& raster, bool addOnly) {
  // A read-only section, or a raster not sized one pixel per cell, leaves every flag as it was.
  if (s.ReadOnly || !s.Initialised() || raster.width() != s.LastCol + 1 ||
      raster.height() != s.LastRow + 1)
    return 0;
  // Other formats are converted so the scan lines below can be read as QRgb.
  const QImage image = raster.format() == QImage::Format_RGB32
                           ? raster
                           : raster.convertToFormat(QImage::Format_RGB32);
  int changed = 0;
  for (int r = 0; r <= s.LastRow; ++r) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(r));
    for (int c = 0; c <= s.LastCol; ++c) {
      // The alpha byte is forced to opaque, so only the RGB part must equal pure red. Any other
      // colour counts as not selected.
      const bool red = (line[c] | 0xFF000000u) == kRed;
      // In add-only mode, a non-red cell keeps its flag, so flags can only be set, never cleared.
      if (!red && addOnly) continue;
      // Unchanged flags are skipped, so the count and the OnCellChanged calls cover real changes
      // only.
      if (s.Selected[c][r] == red) continue;
      s.Selected[c][r] = red;
      ++changed;
      if (s.OnCellChanged) s.OnCellChanged(c, r);
    }
  }
  return changed;
}

int RasterSelect(TTModelSection2d& s, const SelectionRequest& q) {
  const QImage raster = SelectionRaster(s, q);
  if (raster.isNull()) return 0;
  // Only the wand-add op keeps existing selections; every other op replaces them.
  return ApplySelectionRaster(s, raster, q.op == SelectWandAdd);
}

}  // namespace xbr
