/*
 * Saves a chart as a picture file in one of four ways. A raster picture (BMP or PNG) is drawn into
 * a QImage by RenderChart and encoded in memory. A vector picture goes through QSvgGenerator or
 * QPdfWriter. WritePicture first fixes the pixel size: a chosen size, the on-screen size, or a
 * size worked out from the axis ranges, the drawing scales and the resolution. A ChartFontRaise
 * object enlarges the chart's fonts while the picture is encoded. Every format ends in
 * WriteFileSafely, so a picture that fails to encode leaves the target file as it was.
 */
#include "views/ui/PictureWriter.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSet>
#include <QSvgGenerator>
#include <QWidget>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/Supermath2d.h"

namespace xbr {

namespace {

// BMP layout: a 14-byte file header, then a 40-byte information header. Only files with that
// information header size are stamped.
constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
// Offset of the horizontal pixels-per-metre field: file header, header size,
// width, height, planes, bit count, compression, image size.
constexpr int kPixelsPerMetreOffset = kFileHeaderSize + 4 + 4 + 4 + 2 + 2 + 4 + 4;

// A null reason pointer means the caller does not want the text, so every failure path can call
// this without checking.
void SetReason(QString* reason, const QString& text) {
  if (reason) *reason = text;
}

// Reads four bytes as a little-endian unsigned value, the byte order of BMP header fields; for
// example the bytes 28 00 00 00 read as 40.
std::uint32_t ReadLe32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 |
         std::uint32_t(u[3]) << 24;
}

// Writes the least significant byte first, mirroring ReadLe32.
void WriteLe32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Pixels per metre of a resolution in dots per inch; -1 when it does not fit the field.
std::int64_t PixelsPerMetre(double resolution) {
  // NaN, infinity, zero and negative resolutions are refused here, so callers only need to test
  // for a negative result.
  if (!std::isfinite(resolution) || !(resolution > 0.0)) return -1;
  // 39.37007874 is inches per metre, so 100 dpi gives 3937.007874, which rounds to 3937 pixels per
  // metre.
  const double ppm = resolution * 39.37007874;
  // The field is a signed 32-bit value, so any result at or above its maximum is refused before
  // rounding.
  if (!(ppm < static_cast<double>(std::numeric_limits<std::int32_t>::max()))) return -1;
  return RoundHalfEven(ppm);
}

// The product is taken in long long, so sizes up to 20000 a side cannot overflow before they are
// compared with kMaxPicturePixels.
bool SizeAcceptable(long long width, long long height) {
  return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

QString SizeRefusal(long long width, long long height) {
  return QString("The picture would be %1 x %2 pixels; it must be 1 to %3 pixels a side and at "
                 "most %4 pixels in all. Check the scales and the resolution.")
      .arg(width)
      .arg(height)
      .arg(kMaxPictureSide)
      .arg(kMaxPicturePixels);
}

// The chart drawn at the given size over a white background.
QImage RenderChart(QCustomPlot& chart, int width, int height) {
  // An opaque RGB32 image is used, so the white fill is the background wherever the chart draws
  // nothing.
  QImage image(width, height, QImage::Format_RGB32);
  // A null image means the allocation failed; the caller reports it as a memory shortage.
  if (image.isNull()) return image;
  image.fill(Qt::white);
  QCPPainter painter(&image);
  chart.toPainter(&painter, width, height);
  painter.end();
  return image;
}

// Encodes into the byte array through an in-memory buffer, so the file is only touched once
// encoding has fully succeeded.
bool EncodeBitmap(const QImage& image, QByteArray& bytes, QString* reason, const char* format = "bmp") {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (!writer.write(image)) {
    SetReason(reason, writer.errorString());
    return false;
  }
  return true;
}

// Writes to a temporary file beside the target and renames it over the target.
bool WriteFileSafely(const QString& target, const QByteArray& bytes, QString* reason) {
  // QSaveFile writes to a temporary file and only replaces the target on commit, so the old file
  // survives any failure before that.
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly)) {
    SetReason(reason, file.errorString());
    return false;
  }
  if (file.write(bytes) != bytes.size()) {
    SetReason(reason, file.errorString());
    // Discarding the temporary file leaves the target untouched after a short write.
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    SetReason(reason, file.errorString());
    return false;
  }
  return true;
}

// Fonts sized in points get the increase directly, clamped to at least 1 point. Fonts sized in
// pixels get the same physical increase converted at dpi: pixel size 12 raised by 2 points at 96
// dpi gives 12 + 2.67, which rounds to 15.
QFont Raised(QFont font, int points, double dpi) {
  if (font.pointSizeF() > 0)
    font.setPointSizeF(std::max(1.0, font.pointSizeF() + points));
  else if (font.pixelSize() > 0)
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() + points * dpi / 72.0))));
  return font;
}

// Raises every font of a chart for the duration of a drawing and puts each
// one back exactly as it was (the saved fonts are restored, so sizes that were
// clamped while raised come back unchanged).
class ChartFontRaise {
 public:
  // With points 0 nothing is tracked, but the chart is still replotted immediately. WritePicture
  // relies on that replot to lay the chart out before drawing.
  ChartFontRaise(QCustomPlot& chart, int points, const std::function<void(int)>& raiseExtra)
      : chart_(chart), points_(points), raiseExtra_(raiseExtra) {
    // Covers axis tick labels and axis labels, title text elements and legends in the layout, and
    // text items. Each setter and the font it saved are recorded, so the destructor can put back
    // the originals.
    if (points_ != 0) {
      // A non-positive logical DPI falls back to 96, so pixel-sized fonts still get a sensible
      // increase.
      const double dpi = chart_.logicalDpiY() > 0 ? chart_.logicalDpiY() : 96.0;
      for (QCPAxisRect* rect : chart_.axisRects())
        for (QCPAxis* axis : rect->axes()) {
          Track([axis] { return axis->tickLabelFont(); },
                [axis](const QFont& f) { axis->setTickLabelFont(f); }, dpi);
          Track([axis] { return axis->labelFont(); },
                [axis](const QFont& f) { axis->setLabelFont(f); }, dpi);
        }
      QSet<QCPLayoutElement*> seen;
      // The seen set keeps an element listed more than once in the layout from being raised twice.
      for (QCPLayoutElement* element : chart_.plotLayout()->elements(true)) {
        if (!element || seen.contains(element)) continue;
        seen.insert(element);
        if (auto* title = qobject_cast<QCPTextElement*>(element))
          Track([title] { return title->font(); },
                [title](const QFont& f) { title->setFont(f); }, dpi);
        else if (auto* legend = qobject_cast<QCPLegend*>(element))
          TrackLegend(legend, dpi);
      }
      for (int i = 0; i < chart_.itemCount(); ++i)
        if (auto* text = qobject_cast<QCPItemText*>(chart_.item(i)))
          Track([text] { return text->font(); },
                [text](const QFont& f) { text->setFont(f); }, dpi);
    }
    // The layout (margins, titles, labels) is recomputed with the raised fonts.
    chart_.replot(QCustomPlot::rpImmediateRefresh);
    // The chart's own extra font is raised after the layout replot and lowered again first in the
    // destructor.
    if (points_ != 0 && raiseExtra_) raiseExtra_(points_);
  }

  // The fonts are restored in reverse order of tracking, then the chart is replotted so the screen
  // shows the original layout again.
  ~ChartFontRaise() {
    if (points_ != 0 && raiseExtra_) raiseExtra_(-points_);
    for (auto it = restore_.rbegin(); it != restore_.rend(); ++it) (*it)();
    chart_.replot(QCustomPlot::rpImmediateRefresh);
  }

  ChartFontRaise(const ChartFontRaise&) = delete;
  ChartFontRaise& operator=(const ChartFontRaise&) = delete;

 private:
  // Saves the current font before setting the raised one. Restoring the saved font, not lowering
  // by the same amount, undoes any clamping exactly.
  template <class Get, class Set>
  void Track(Get get, Set set, double dpi) {
    const QFont saved = get();
    set(Raised(saved, points_, dpi));
    restore_.push_back([set, saved] { set(saved); });
  }

  // Setting a legend's font also sets every item's font, so the legend and its
  // items are raised and restored together, the legend first.
  void TrackLegend(QCPLegend* legend, double dpi) {
    // Item fonts are saved before the legend font is set, because setting the legend font
    // overwrites them.
    const QFont savedLegend = legend->font();
    std::vector<std::pair<QCPAbstractLegendItem*, QFont>> savedItems;
    for (int i = 0; i < legend->itemCount(); ++i)
      if (QCPAbstractLegendItem* item = legend->item(i)) savedItems.emplace_back(item, item->font());
    legend->setFont(Raised(savedLegend, points_, dpi));
    for (const auto& [item, font] : savedItems) item->setFont(Raised(font, points_, dpi));
    restore_.push_back([legend, savedLegend, savedItems] {
      legend->setFont(savedLegend);
      for (const auto& [item, font] : savedItems) item->setFont(font);
    });
  }

  QCustomPlot& chart_;
  int points_;
  // A reference to the caller's function; the object must not outlive the std::function passed to
  // the constructor.
  const std::function<void(int)>& raiseExtra_;
  std::vector<std::function<void()>> restore_;
};

// IsMissing screens out the missing-value marker before the finiteness and sign tests.
bool PositiveNumber(double v) { return !IsMissing(v) && std::isfinite(v) && v > 0.0; }

QString Extension(const QString& path) {
  // A dot counts only after the last slash or backslash, so "out.v2/chart" has no extension while
  // "out/chart.PNG" gives "png".
  const int slash = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const int dot = path.lastIndexOf('.');
  return dot > slash ? path.mid(dot + 1).toLower() : QString();
}

// The chart as an SVG drawing of width × height pixels.
bool EncodeSvg(QCustomPlot& chart, int width, int height, QByteArray& bytes, QString* reason) {
  // The SVG size and view box are both the pixel size, so one drawing unit is one chart pixel.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  generator.setSize(QSize(width, height));
  // The view box matches the size, so a viewer shows the whole chart at one unit per pixel.
  generator.setViewBox(QRect(0, 0, width, height));
  generator.setTitle(chart.windowTitle());
  QCPPainter painter;
  if (!painter.begin(&generator)) {
    SetReason(reason, "The SVG drawing could not be started.");
    return false;
  }
  // Vectorized mode with caching turned off keeps the chart from being drawn as cached bitmaps
  // inside the vector output.
  painter.setMode(QCPPainter::pmVectorized);
  painter.setMode(QCPPainter::pmNoCaching);
  chart.toPainter(&painter, width, height);
  painter.end();
  return true;
}

// The chart on one PDF page of width × height pixels at `dpi` (points = pixels · 72 / dpi).
bool EncodePdf(QCustomPlot& chart, int width, int height, double dpi, QByteArray& bytes, QString* reason) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  // The resolution is rounded to a whole number of dots per inch, at least 1.
  const int resolution = std::max(1, static_cast<int>(std::lround(dpi)));
  writer.setResolution(resolution);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  // The page size follows from the rounded resolution; for example 800 × 600 pixels at 100 dpi
  // gives a page of 576 × 432 points. ExactMatch keeps the page from being snapped to a standard
  // paper size.
  writer.setPageSize(QPageSize(QSizeF(width * 72.0 / resolution, height * 72.0 / resolution), QPageSize::Point,
                               QString(), QPageSize::ExactMatch));
  writer.setCreator(QStringLiteral("KvarXBR2D"));
  QCPPainter painter;
  if (!painter.begin(&writer)) {
    SetReason(reason, "The PDF page could not be started.");
    return false;
  }
  painter.setMode(QCPPainter::pmVectorized);
  painter.setMode(QCPPainter::pmNoCaching);
  // The page holds width × height device pixels up to rounding of the points.
  const QRect page = painter.viewport();
  // The chart is drawn in its own pixel units and stretched to the device viewport; a zero-sized
  // viewport skips the scaling.
  if (page.width() > 0 && page.height() > 0)
    painter.scale(page.width() / static_cast<double>(width), page.height() / static_cast<double>(height));
  chart.toPainter(&painter, width, height);
  painter.end();
  return true;
}

}  // namespace

// Extensions are compared in lower case, so ".PNG" is a PNG; anything unrecognised falls back to a
// bitmap.
PictureFormat PictureFormatOf(const QString& path) {
  const QString ext = Extension(path);
  if (ext == "png") return PictureFormat::Png;
  if (ext == "svg") return PictureFormat::Svg;
  if (ext == "pdf") return PictureFormat::Pdf;
  return PictureFormat::Bmp;
}

// For example, "chart.jpg" becomes "chart.bmp" and "chart" becomes "chart.bmp", while "chart.BMP"
// and "chart.pdf" are returned unchanged.
QString PicturePath(const QString& path) {
  if (PictureFormatOf(path) != PictureFormat::Bmp || Extension(path) == "bmp") return path;
  const int slash = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const int dot = path.lastIndexOf('.');
  return (dot > slash ? path.left(dot) : path) + ".bmp";
}

bool StampResolution(QByteArray& bitmap, double resolution) {
  const std::int64_t ppm = PixelsPerMetre(resolution);
  // The buffer must hold both headers; otherwise the write offsets (38 and 42) would fall outside
  // it.
  if (ppm < 0 || bitmap.size() < kFileHeaderSize + kInfoHeaderSize) return false;
  // The information header size is stored right after the file header; other header variants are
  // left alone.
  if (ReadLe32(bitmap.constData() + kFileHeaderSize) != kInfoHeaderSize) return false;
  // The horizontal and vertical pixels-per-metre fields lie next to each other, 4 bytes apart.
  WriteLe32(bitmap.data() + kPixelsPerMetreOffset, static_cast<std::uint32_t>(ppm));
  WriteLe32(bitmap.data() + kPixelsPerMetreOffset + 4, static_cast<std::uint32_t>(ppm));
  return true;
}

bool StampResolution(const QString& path, double resolution) {
  QFile file(path);
  // ExistingOnly keeps a missing path from being created as an empty file.
  if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) return false;
  // Only the headers are read. They are stamped in memory, and just the 8 changed bytes are
  // written back in place.
  QByteArray head = file.read(kFileHeaderSize + kInfoHeaderSize);
  if (!StampResolution(head, resolution)) return false;
  return file.seek(kPixelsPerMetreOffset) &&
         file.write(head.constData() + kPixelsPerMetreOffset, 8) == 8 && file.flush();
}

bool WritePicture(const QString& path, QCustomPlot& chart, const PictureSettings& settings,
                  const std::function<void(int)>& raiseExtraFonts, QString* reason) {
  const QString target = PicturePath(path);
  const PictureFormat format = PictureFormatOf(target);
  // A chart resized while hidden has not updated its drawing rectangle yet.
  if (chart.viewport() != chart.rect()) chart.setViewport(chart.rect());

  // A chosen size needs both sides positive; a single positive side is ignored.
  const bool chosen = settings.width > 0 && settings.height > 0;
  const bool automatic = settings.automatic && !chosen;
  const double resolution = settings.resolution;
  // Exactly one case holds. A chosen size wins, then automatic mode, and otherwise the size comes
  // from the scales.
  const bool scaled = !automatic && !chosen;
  // In the scaled case these on-screen sizes are only placeholders; the check below skips them,
  // and the real size is checked after the scale calculation.
  long long w = chart.width(), h = chart.height();
  if (chosen) {
    w = settings.width;
    h = settings.height;
  }
  if (scaled) {
    if (!PositiveNumber(settings.verticalScale) || !PositiveNumber(settings.horizontalScale) ||
        !PositiveNumber(resolution) || PixelsPerMetre(resolution) < 0) {
      SetReason(reason, "The vertical and horizontal scales and the print resolution must be "
                        "positive numbers.");
      return false;
    }
    if (!chart.xAxis || !chart.yAxis) {
      SetReason(reason, "The chart has no axes to scale.");
      return false;
    }
  }
  if (!SizeAcceptable(w, h) && !scaled) {
    SetReason(reason, SizeRefusal(w, h));
    return false;
  }
  // Constructed after every check that can fail without drawing. From here on, any return restores
  // the fonts when this object goes out of scope.
  const ChartFontRaise raise(chart, automatic ? 0 : settings.fontIncrease, raiseExtraFonts);
  if (scaled) {
    const double perCm = resolution / 2.54;
    const QCPRange xr = chart.xAxis->range(), yr = chart.yAxis->range();
    // The span of each axis range in pixels, taken after the raise replot; the rest of the chart's
    // width or height is margin that is kept as it is.
    const double lx = std::fabs(chart.xAxis->coordToPixel(xr.upper) - chart.xAxis->coordToPixel(xr.lower));
    const double ly = std::fabs(chart.yAxis->coordToPixel(yr.upper) - chart.yAxis->coordToPixel(yr.lower));
    // Example: a 100-unit horizontal range at 50 units per cm is 2 cm. At 100 dpi (39.37 pixels
    // per cm) that is 78.74 pixels. With an 800-pixel chart whose axis spans 600 pixels, the width
    // is 78.74 + 200 = 278.74, which rounds to 279.
    const double width = xr.size() / settings.horizontalScale * perCm + (chart.width() - lx);
    const double height = yr.size() / settings.verticalScale * perCm + (chart.height() - ly);
    // Clamping keeps the rounding input bounded. Anything outside 1 to 20000 is still refused just
    // below, with the unclamped meaning reported as that limit.
    const double limit = static_cast<double>(kMaxPictureSide) * 4;
    w = std::isfinite(width) ? RoundHalfEven(std::clamp(width, -limit, limit)) : -1;
    h = std::isfinite(height) ? RoundHalfEven(std::clamp(height, -limit, limit)) : -1;
    if (!SizeAcceptable(w, h)) {
      SetReason(reason, SizeRefusal(w, h));
      return false;
    }
  }
  const int iw = static_cast<int>(w), ih = static_cast<int>(h);
  // A resolution is stamped or embedded only when it is valid and the picture was not drawn
  // automatically.
  const bool knownResolution = !automatic && PositiveNumber(resolution) && PixelsPerMetre(resolution) >= 0;
  QByteArray bytes;
  if (format == PictureFormat::Svg) {
    if (!EncodeSvg(chart, iw, ih, bytes, reason)) return false;
  } else if (format == PictureFormat::Pdf) {
    // Without a usable resolution the PDF page is sized at 96 dpi.
    if (!EncodePdf(chart, iw, ih, knownResolution ? resolution : 96.0, bytes, reason)) return false;
  } else {
    QImage image = RenderChart(chart, iw, ih);
    if (image.isNull()) {
      SetReason(reason, "Not enough memory for the picture.");
      return false;
    }
    if (format == PictureFormat::Png) {
      if (knownResolution) {
        // PNG keeps its resolution through QImage's dots-per-metre fields; a BMP is stamped after
        // encoding instead.
        image.setDotsPerMeterX(static_cast<int>(PixelsPerMetre(resolution)));
        image.setDotsPerMeterY(static_cast<int>(PixelsPerMetre(resolution)));
      }
      if (!EncodeBitmap(image, bytes, reason, "png")) return false;
    } else {
      if (!EncodeBitmap(image, bytes, reason)) return false;
      // The stamp's result is not checked: a bitmap the stamp does not fit is still written, just
      // without the resolution.
      if (knownResolution) StampResolution(bytes, resolution);
    }
  }
  return WriteFileSafely(target, bytes, reason);
}

// The picture is as wide as the widest pane and as tall as all panes together; for example, panes
// of 800 × 300 and 600 × 200 give 800 × 500. Null panes take no space.
bool WriteWorksheetPicture(const QString& path, const QList<QWidget*>& panes, QString* reason) {
  long long width = 0, height = 0;
  for (const QWidget* pane : panes)
    if (pane) {
      width = std::max<long long>(width, pane->width());
      height += pane->height();
    }
  if (!SizeAcceptable(width, height)) {
    SetReason(reason, SizeRefusal(width, height));
    return false;
  }
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
  if (image.isNull()) {
    SetReason(reason, "Not enough memory for the picture.");
    return false;
  }
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    int y = 0;
    for (QWidget* pane : panes) {
      if (!pane) continue;
      if (auto* chart = qobject_cast<QCustomPlot*>(pane)) {
        // Drawn from the chart itself rather than from its last screen buffer.
        if (chart->width() > 0 && chart->height() > 0)
          painter.drawImage(0, y, RenderChart(*chart, chart->width(), chart->height()));
      } else {
        // Each pane is drawn at the left edge; narrower panes leave white to their right.
        pane->render(&painter, QPoint(0, y));
      }
      y += pane->height();
    }
  }
  QByteArray bytes;
  if (!EncodeBitmap(image, bytes, reason)) return false;
  return WriteFileSafely(PicturePath(path), bytes, reason);
}

}  // namespace xbr
