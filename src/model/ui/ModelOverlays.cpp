// Overlays of the model views: boundary lines, log strips, placed pictures.
#include "model/ui/ModelOverlays.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>

#include "views/ui/PseudoSection2d.h"

namespace xbr {

namespace {

// Name of the layer that every overlay object on a chart shares; OverlayLayer looks it up first,
// so a second overlay object on the same chart paints on the layer already made rather than adding
// another.
constexpr const char* kOverlayLayer = "modeloverlay";

// The layerable through which an overlay object paints on one chart.
class OverlayPaintLayerable : public QCPLayerable {
 public:
  // The layerable registers itself on the named layer of the plot; owner_ is only borrowed, and
  // the overlay object deletes the layerable itself in Detach and in its destructor.
  OverlayPaintLayerable(QCustomPlot* plot, const QString& layer, const ModelOverlays* owner)
      : QCPLayerable(plot, layer), owner_(owner) {}

 protected:
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override { painter->setAntialiasing(true); }
  // Clipping to the axis rectangle keeps strips, lines and the stretched picture off the axes and
  // the colour bar; Paint clamps log names to the plot top for the same reason.
  QRect clipRect() const override { return parentPlot()->axisRect()->rect(); }
  void draw(QCPPainter* painter) override {
    // Each chart hands over its own axes, so the one set of overlay data lands on the right pixels
    // of every attached chart.
    owner_->Paint(painter, parentPlot()->xAxis, parentPlot()->yAxis);
  }

 private:
  const ModelOverlays* owner_;
};

// The overlay layer of a chart: just above its model picture (the model
// section's "model" layer), else above the main layer.
QCPLayer* OverlayLayer(QCustomPlot* plot) {
  // A layer found by name is returned as it stands, so its position and buffered mode are those
  // set when it was first made.
  if (QCPLayer* existing = plot->layer(kOverlayLayer)) return existing;
  QCPLayer* below = plot->layer("model");
  // A chart without a "model" layer gets the overlays just above QCustomPlot's standard "main"
  // layer.
  if (!below) below = plot->layer("main");
  plot->addLayer(kOverlayLayer, below, QCustomPlot::limAbove);
  QCPLayer* layer = plot->layer(kOverlayLayer);
  // A buffered layer has its own paint buffer, so layer->replot() (used by MoveRubber and Replot)
  // repaints only the overlays and not the model picture below.
  layer->setMode(QCPLayer::lmBuffered);
  return layer;
}

// Style codes 1 to 3 pick the dashed styles; every other value, negative ones included, draws a
// solid line.
Qt::PenStyle PenStyleOf(int style) {
  switch (style) {
    case 1: return Qt::DashLine;
    case 2: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    default: return Qt::SolidLine;
  }
}

QPen PenOf(const BoundaryPen& pen) {
  QPen p(ColourFromInt(pen.colour));
  // A width of 0 or below is raised to 1 pixel, so a boundary line never disappears.
  p.setWidthF(std::max(1, pen.width));
  p.setStyle(PenStyleOf(pen.style));
  p.setCapStyle(Qt::RoundCap);
  p.setJoinStyle(Qt::RoundJoin);
  return p;
}

// Colour of a position t in [0, 1] of an image strip: mode 1 a rainbow from
// blue (low) to red (high), mode 2 greys from white to black, mode 3 sand to
// dark brown.
QColor StripColour(int mode, double t) {
  // NaN or infinity takes the middle colour (t = 0.5); values outside [0, 1] take the colour of
  // the nearer end.
  t = std::clamp(std::isfinite(t) ? t : 0.5, 0.0, 1.0);
  switch (mode) {
    case 2: {
      // t = 0 gives grey 235, t = 0.5 gives 125, t = 1 gives 15.
      const int g = static_cast<int>(std::lround(235 - 220 * t));
      return QColor(g, g, g);
    }
    case 3:
      // t = 0 gives (240, 220, 160), t = 1 gives (90, 50, 20), each channel falling linearly in
      // between.
      return QColor(static_cast<int>(std::lround(240 - 150 * t)), static_cast<int>(std::lround(220 - 170 * t)),
                    static_cast<int>(std::lround(160 - 140 * t)));
    default:
      // The hue runs from 240° at t = 0 through 120° at t = 0.5 to 0° at t = 1.
      return QColor::fromHsvF((1.0 - t) * 240.0 / 360.0, 0.9, 0.95);
  }
}

}  // namespace

// ================================================================ elevation labels

QString ElevationAxisTicker::getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) {
  // With Reference 100 the tick at plotted depth 12 is labelled 88, and the tick at 100 is
  // labelled 0.
  double v = Reference - tick;
  // The tolerance scales with the reference and is never below 1e-9, so the rounding residue of a
  // large reference also snaps to zero.
  if (std::fabs(v) < 1e-9 * std::max(1.0, std::fabs(Reference))) v = 0.0;  // no "-0"
  return QCPAxisTicker::getTickLabel(v, locale, formatChar, precision);
}

void SetElevationLabels(QCPAxis* axis, std::optional<double> reference) {
  if (!axis) return;
  // A successful dynamicCast means the axis already shows elevations.
  const bool elevation = !axis->ticker().dynamicCast<ElevationAxisTicker>().isNull();
  if (reference && std::isfinite(*reference)) {
    // An elevation ticker already in place is kept and only its reference changes.
    if (elevation)
      axis->ticker().dynamicCast<ElevationAxisTicker>()->Reference = *reference;
    else
      axis->setTicker(QSharedPointer<ElevationAxisTicker>(new ElevationAxisTicker(*reference)));
  } else if (elevation) {
    // Switching off installs a default QCPAxisTicker, so tick settings made on the elevation
    // ticker are not carried over; a NaN or infinite reference counts as off.
    axis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
  }
  // A queued replot, so several label changes in one event cycle repaint the chart once.
  if (axis->parentPlot()) axis->parentPlot()->replot(QCustomPlot::rpQueuedReplot);
}

std::optional<double> ElevationReference(const QCPAxis* axis) {
  if (!axis) return std::nullopt;
  const auto t = axis->ticker().dynamicCast<ElevationAxisTicker>();
  // An axis with any other ticker shows plain depths and yields nothing.
  if (t.isNull()) return std::nullopt;
  return t->Reference;
}

// ================================================================ log strips

std::vector<LogStrip> LayOutLogs(const std::vector<carotagedata>& logs, double electrodeLeft,
                                 double electrodeRight) {
  // extent is the electrode span, independent of the order in which the two ends are given.
  const double extent = std::fabs(electrodeRight - electrodeLeft);
  const double lo = std::min(electrodeLeft, electrodeRight), hi = std::max(electrodeLeft, electrodeRight);
  // Value range of each group over its logs inside the electrodes' extent.
  std::map<int, std::pair<double, double>> groups;
  for (const carotagedata& log : logs) {
    // Logs outside the electrodes' extent do not widen the group ranges, but the second loop still
    // gives them strips.
    if (log.x < lo || log.x > hi) continue;
    // The first log of a group seeds its range with its own lowest and highest values; later ones
    // only widen it.
    auto [it, fresh] = groups.try_emplace(log.group, log.lowest, log.highest);
    if (!fresh) {
      it->second.first = std::min(it->second.first, log.lowest);
      it->second.second = std::max(it->second.second, log.highest);
    }
  }
  std::vector<LogStrip> strips;
  // One strip per log, in the logs' order, so strips[i] belongs to logs[i]; SetLogs relies on
  // this.
  strips.reserve(logs.size());
  for (const carotagedata& log : logs) {
    LogStrip s;
    // Example: electrodes at 0 and 200, width 5 → half = 10, so a log at x 50 gets the strip 40 to
    // 60.
    const double half = log.width / 100.0 * extent;
    s.left = log.x - half;
    s.right = log.x + half;
    s.lowest = log.lowest;
    s.highest = log.highest;
    // Example: two logs of one group with ranges 10–50 and 20–80, both inside the extent, are each
    // drawn over 10–80.
    if (log.levelling != 0 && log.levelling != 1) {
      const auto it = groups.find(log.group);
      // A group none of whose logs lies inside the extent has no entry, and the log keeps its own
      // range.
      if (it != groups.end()) {
        s.lowest = it->second.first;
        s.highest = it->second.second;
      }
    }
    strips.push_back(s);
  }
  return strips;
}

// ================================================================ pictures

QImage ContourPictureImage(const PseudoSectionPicture& picture, const QSize& size) {
  // expandedTo keeps the image at least 1×1, so an empty size still yields a usable transparent
  // image.
  QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // An empty picture or one without a positive size comes back fully transparent.
  if (picture.Empty() || picture.width <= 0 || picture.height <= 0) return image;
  // Picture pixels scale to image pixels: a picture 200 wide in a 400-pixel image gives sx = 2.
  const double sx = static_cast<double>(image.width()) / picture.width;
  const double sy = static_cast<double>(image.height()) / picture.height;
  const auto map = [&](const PlanePoint& p) { return QPointF(p.x * sx, p.y * sy); };
  QPainter painter(&image);
  painter.setPen(Qt::NoPen);
  // The bands are filled without antialiasing, so adjoining band polygons meet on hard edges
  // without blended seams.
  painter.setRenderHint(QPainter::Antialiasing, false);
  const BandPolygons& bands = picture.bands;
  std::vector<QPointF> pts;
  // Polygon p uses points[starts[p]] up to points[starts[p + 1] − 1], so starts holds one entry
  // more than there are polygons.
  for (int p = 0; p < bands.Count(); ++p) {
    const int band = bands.bands[static_cast<std::size_t>(p)];
    // A band index outside the fill colours is skipped and leaves its area transparent.
    if (band < 0 || band >= picture.fillColours.Length()) continue;
    painter.setBrush(ColourFromInt(picture.fillColours[band]));
    pts.clear();
    for (int i = bands.starts[static_cast<std::size_t>(p)]; i < bands.starts[static_cast<std::size_t>(p) + 1]; ++i)
      pts.push_back(map(bands.points[static_cast<std::size_t>(i)]));
    painter.drawPolygon(pts.data(), static_cast<int>(pts.size()));
  }
  // Isolines are drawn after all bands, so they lie on top, and they are antialiased.
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setBrush(Qt::NoBrush);
  for (const PseudoSectionPicture::Line& line : picture.isolines) {
    painter.setPen(QPen(ColourFromInt(line.colour), 1.5));
    pts.clear();
    for (const PlanePoint& p : line.points) pts.push_back(map(p));
    painter.drawPolyline(pts.data(), static_cast<int>(pts.size()));
  }
  return image;
}

// ================================================================ overlays

ModelOverlays::ModelOverlays(QObject* parent) : QObject(parent) {}

ModelOverlays::~ModelOverlays() {
  // QPointer turns an entry into null once its plot or layerable is destroyed elsewhere; such
  // entries are skipped, so nothing is deleted twice.
  for (Attachment& a : attached_)
    if (a.plot && a.layerable) {
      delete a.layerable.data();
      a.plot->replot(QCustomPlot::rpQueuedReplot);
    }
}

void ModelOverlays::Attach(QCustomPlot* plot) {
  // A null chart, or one this object already draws on, is ignored.
  if (!plot || AttachedTo(plot)) return;
  QCPLayer* layer = OverlayLayer(plot);
  auto* layerable = new OverlayPaintLayerable(plot, layer->name(), this);
  // The attachment is recorded so that Detach, Replot and the destructor can reach the layerable.
  attached_.push_back({plot, layerable});
  plot->replot(QCustomPlot::rpQueuedReplot);
}

void ModelOverlays::Detach(QCustomPlot* plot) {
  // Only the first attachment to the chart is removed; a chart never attached changes nothing.
  for (auto it = attached_.begin(); it != attached_.end(); ++it)
    if (it->plot == plot) {
      delete it->layerable.data();
      // erase invalidates the iterator, which is why the loop returns at once.
      attached_.erase(it);
      plot->replot(QCustomPlot::rpQueuedReplot);
      return;
    }
}

bool ModelOverlays::AttachedTo(const QCustomPlot* plot) const {
  return std::any_of(attached_.begin(), attached_.end(),
                     [plot](const Attachment& a) { return a.plot == plot && a.layerable; });
}

void ModelOverlays::Replot() {
  for (const Attachment& a : attached_)
    if (a.plot && a.layerable) {
      // The layer replot repaints the overlay buffer at once; the queued chart replot then takes
      // in anything else that changed.
      if (QCPLayer* layer = a.layerable->layer()) layer->replot();
      a.plot->replot(QCustomPlot::rpQueuedReplot);
    }
}

// Every setter ends here, so each attached chart repaints and listeners of changed() learn of the
// change.
void ModelOverlays::Changed() {
  Replot();
  emit changed();
}

// ---------------------------------------------------------------- boundaries

void ModelOverlays::SetBoundaries(std::vector<BoundaryLine> lines) {
  lines_ = std::move(lines);
  // The polyline being drawn may be gone after the replacement, so drawing ends and the rubber
  // segment goes with it.
  drawing_ = false;
  rubberEnd_.reset();
  Changed();
}

void ModelOverlays::ClearBoundaries() { SetBoundaries({}); }

void ModelOverlays::SetBoundariesShown(bool on) {
  shown_ = on;
  // Hiding ends drawing but keeps the polyline begun so far in lines_.
  if (!on) {
    drawing_ = false;
    rubberEnd_.reset();
  }
  Changed();
}

bool ModelOverlays::SetDrawing(bool on) {
  // Asking for the current state succeeds without appending a second empty polyline.
  if (on == drawing_) return true;
  if (on && !shown_) return false;
  drawing_ = on;
  rubberEnd_.reset();
  // The new polyline is the last one; AddDrawingPoint, MoveRubber and RubberSegment all work on
  // lines_.back(). Switching off keeps it even when empty, and Paint skips empty ones.
  if (on) lines_.push_back(BoundaryLine{{}, NewLinePen});
  Changed();
  return true;
}

void ModelOverlays::AddDrawingPoint(double x, double y, bool endDrawing) {
  // Non-finite coordinates are ignored and change nothing.
  if (!drawing_ || lines_.empty() || !std::isfinite(x) || !std::isfinite(y)) return;
  lines_.back().points.push_back(ComplexM{x, y});
  // The rubber segment is cleared so that the next pointer move starts it from the point just
  // added.
  rubberEnd_.reset();
  if (endDrawing) drawing_ = false;
  Changed();
}

void ModelOverlays::MoveRubber(double x, double y) {
  // No rubber segment before the first point, as it needs a start point.
  if (!drawing_ || lines_.empty() || lines_.back().points.empty() || !std::isfinite(x) || !std::isfinite(y))
    return;
  rubberEnd_ = QPointF(x, y);
  // Only the overlay layers repaint.
  for (const Attachment& a : attached_)
    if (a.plot && a.layerable)
      if (QCPLayer* layer = a.layerable->layer()) layer->replot();
}

std::optional<QLineF> ModelOverlays::RubberSegment() const {
  // Shown only while the lines are shown and drawing is on, after at least one point and one
  // pointer move since that point.
  if (!shown_ || !drawing_ || !rubberEnd_ || lines_.empty() || lines_.back().points.empty()) return std::nullopt;
  const ComplexM last = lines_.back().points.back();
  // re holds x and im holds the plotted depth of the stored point.
  return QLineF(QPointF(last.re, last.im), *rubberEnd_);
}

// ---------------------------------------------------------------- logs

void ModelOverlays::SetLogs(std::vector<carotagedata> logs, double electrodeLeft, double electrodeRight) {
  logs_ = std::move(logs);
  // The strips are laid out first, so strips_ has exactly one entry per log for the loop below.
  strips_ = LayOutLogs(logs_, electrodeLeft, electrodeRight);
  for (std::size_t i = 0; i < logs_.size(); ++i) {
    // The strip bounds are written back into the logs, so Logs() carries them for callers.
    logs_[i].stripLeft = strips_[i].left;
    logs_[i].stripRight = strips_[i].right;
  }
  Changed();
}

void ModelOverlays::ClearLogs() {
  logs_.clear();
  strips_.clear();
  Changed();
}

// ---------------------------------------------------------------- picture

void ModelOverlays::SetOverlayPicture(const QImage& image, const QRectF& world) {
  // world is in x and plotted depth; Paint maps its corners through each chart's axes.
  picture_ = image;
  pictureRect_ = world;
  Changed();
}

void ModelOverlays::ClearOverlayPicture() {
  picture_ = QImage();
  pictureRect_ = QRectF();
  Changed();
}

// ---------------------------------------------------------------- painting

void ModelOverlays::Paint(QCPPainter* painter, QCPAxis* xAxis, QCPAxis* yAxis) const {
  // pixel maps a world point through the chart's own axes, so a reversed depth axis puts greater
  // depths lower.
  const auto pixel = [&](double x, double y) { return QPointF(xAxis->coordToPixel(x), yAxis->coordToPixel(y)); };

  // The picture, mirrored where an axis runs the other way.
  if (!picture_.isNull() && pictureRect_.isValid()) {
    const QPointF a = pixel(pictureRect_.left(), pictureRect_.top());
    const QPointF b = pixel(pictureRect_.right(), pictureRect_.bottom());
    // On the model section's reversed depth axis the world top maps above the bottom and nothing
    // is mirrored; on an upward axis the image is flipped so its top row still sits at the smaller
    // depth.
    const bool mirrorX = b.x() < a.x(), mirrorY = b.y() < a.y();
    const QRectF target = QRectF(a, b).normalized();
    // A target under one pixel or with infinite coordinates is not drawn.
    if (target.width() >= 1 && target.height() >= 1 && std::isfinite(target.left()) && std::isfinite(target.top())) {
      painter->save();
      painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
      painter->drawImage(target, (mirrorX || mirrorY) ? picture_.mirrored(mirrorX, mirrorY) : picture_);
      painter->restore();
    }
  }

  // Borehole logs.
  QFont nameFont = painter->font();
  // Log names use a 7-point font.
  nameFont.setPointSize(7);
  // Both bounds are checked, so a log without a strip is never drawn.
  for (std::size_t i = 0; i < logs_.size() && i < strips_.size(); ++i) {
    const carotagedata& log = logs_[i];
    const LogStrip& s = strips_[i];
    const int n = log.points.Length();
    if (n == 0) continue;
    // topDepth starts at the first sample and takes the smallest depth seen; the name is placed
    // above it.
    double topDepth = log.points[0].re;
    // Modes 1 to 3 draw coloured image strips; any other mode draws a value curve.
    if (log.mode >= 1 && log.mode <= 3) {
      // Image strip: each sample fills the strip between the midpoints to its neighbours.
      painter->setPen(Qt::NoPen);
      const double span = s.highest - s.lowest;
      for (int k = 0; k < n; ++k) {
        const double d = log.points[k].re;
        // Samples at depths 10, 12 and 16 span 10–11, 11–14 and 14–16: the end samples reach only
        // to their own depth.
        const double up = k > 0 ? 0.5 * (d + log.points[k - 1].re) : d;
        const double down = k + 1 < n ? 0.5 * (d + log.points[k + 1].re) : d;
        topDepth = std::min(topDepth, up);
        // Plotted turns a depth below the surface at the log's x into a plotted depth.
        const QPointF p0 = pixel(s.left, Plotted(std::min(up, down), log.x));
        const QPointF p1 = pixel(s.right, Plotted(std::max(up, down), log.x));
        QRectF r = QRectF(p0, p1).normalized();
        // Each sample stays at least one pixel tall, so closely spaced samples remain visible.
        if (r.height() < 1) r.setHeight(1);
        // With the range 10–80 a value of 45 gives t = 0.5; a zero or negative span gives every
        // sample the middle colour.
        const double t = span > 0 ? (log.points[k].im - s.lowest) / span : 0.5;
        painter->setBrush(StripColour(log.mode, t));
        painter->drawRect(r);
      }
      painter->setBrush(Qt::NoBrush);
      painter->setPen(QPen(Qt::black, 1));
      // first and last span the whole sampled depth range, framed by one black outline.
      double first = log.points[0].re, last = log.points[0].re;
      for (int k = 0; k < n; ++k) {
        first = std::min(first, log.points[k].re);
        last = std::max(last, log.points[k].re);
      }
      painter->drawRect(QRectF(pixel(s.left, Plotted(first, log.x)), pixel(s.right, Plotted(last, log.x))).normalized());
    } else {
      std::vector<QPointF> pts;
      pts.reserve(static_cast<std::size_t>(n));
      for (int k = 0; k < n; ++k) {
        topDepth = std::min(topDepth, log.points[k].re);
        // XOf places each value across the strip: the strip's lowest value on its left edge, its
        // highest on the right.
        pts.push_back(pixel(s.XOf(log.points[k].im), Plotted(log.points[k].re, log.x)));
      }
      painter->setBrush(Qt::NoBrush);
      painter->setPen(QPen(QColor(0, 0, 140), 1.5));
      painter->drawPolyline(pts.data(), static_cast<int>(pts.size()));
    }
    if (!log.name.empty()) {
      painter->setFont(nameFont);
      painter->setPen(Qt::black);
      // Above the log's top, kept inside the plot rectangle.
      const QPointF at = pixel(log.x, Plotted(topDepth, log.x));
      // min covers either vertical orientation of the axis rectangle.
      const double plotTop = std::min(yAxis->axisRect()->top(), yAxis->axisRect()->bottom());
      // A box 200 wide and 14 high, centred on the log's x with its bottom 2 pixels above the
      // log's top, never starting above one pixel below the plot's top.
      const QRectF box(at.x() - 100, std::max(at.y() - 16, plotTop + 1.0), 200, 14);
      painter->drawText(box, Qt::AlignHCenter | Qt::AlignBottom, QString::fromStdString(log.name));
    }
  }

  // Boundary lines, their point markers and the rubber segment.
  if (!shown_) return;
  painter->setBrush(Qt::NoBrush);
  for (const BoundaryLine& line : lines_) {
    // Empty polylines, such as one just begun, are skipped.
    if (line.points.empty()) continue;
    std::vector<QPointF> pts;
    pts.reserve(line.points.size());
    for (const ComplexM& p : line.points) pts.push_back(pixel(p.re, p.im));
    const QPen pen = PenOf(line.pen);
    painter->setPen(pen);
    // A single point has no segment and shows only its marker.
    if (pts.size() > 1) painter->drawPolyline(pts.data(), static_cast<int>(pts.size()));
    painter->setPen(Qt::NoPen);
    painter->setBrush(pen.color());
    // Each point gets a filled 3×3 square in the line's colour.
    for (const QPointF& p : pts) painter->drawRect(QRectF(p.x() - 1.5, p.y() - 1.5, 3, 3));
    painter->setBrush(Qt::NoBrush);
  }
  if (const auto rubber = RubberSegment()) {
    // The rubber segment uses NewLinePen's colour but is always dashed and one pixel wide.
    QPen pen = PenOf(NewLinePen);
    pen.setStyle(Qt::DashLine);
    pen.setWidthF(1);
    painter->setPen(pen);
    painter->drawLine(pixel(rubber->x1(), rubber->y1()), pixel(rubber->x2(), rubber->y2()));
  }
}

}  // namespace xbr
