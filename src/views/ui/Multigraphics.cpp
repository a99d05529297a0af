/*
 * Draws several curves on one QCustomPlot, each a MultigraphCurve whose points stay sorted by y
 * and are given to the graph with y as key and x as value. multigraph holds the curves through
 * QPointer and rebuilds them in UpdateCurves when the count changes or a curve is lost. It colours
 * them from the shared SeriesOptions look and the per-curve colours. It keeps one legend item for
 * each curve that has points. Point setters call SyncData so graph data and point indices stay
 * aligned; after points change, UpdateLegend brings the legend in step.
 */
#include "views/ui/Multigraphics.h"
#include "views/ui/FormParts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace xbr {

namespace {

// An unknown line style falls back to a solid line, just as an unknown shape falls back to a
// circle below.
Qt::PenStyle PenStyleOf(int lineStyle) {
  switch (lineStyle) {
    case CurveAppearance::Dash: return Qt::DashLine;
    case CurveAppearance::Dot: return Qt::DotLine;
    case CurveAppearance::DashDot: return Qt::DashDotLine;
    case CurveAppearance::DashDotDot: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
  }
}

QCPScatterStyle::ScatterShape ShapeOf(int shape) {
  switch (shape) {
    case CurveAppearance::Square: return QCPScatterStyle::ssSquare;
    case CurveAppearance::Triangle: return QCPScatterStyle::ssTriangle;
    case CurveAppearance::DownTriangle: return QCPScatterStyle::ssTriangleInverted;
    case CurveAppearance::Diamond: return QCPScatterStyle::ssDiamond;
    case CurveAppearance::Cross: return QCPScatterStyle::ssCross;
    case CurveAppearance::Plus: return QCPScatterStyle::ssPlus;
    case CurveAppearance::Star: return QCPScatterStyle::ssStar;
    default: return QCPScatterStyle::ssCircle;
  }
}

// Points are ordered by y, the curve's key. With stable_sort and upper_bound, points with equal y
// keep the order they were added in.
bool ByPosition(const GraphPoint& a, const GraphPoint& b) { return a.y < b.y; }

}  // namespace

QColor CurveQColor(std::int32_t colour) { return ColourFromInt(colour); }

std::int32_t CurveColourInt(const QColor& colour) { return IntFromColour(colour); }

// ------------------------------------------------------------------ MultigraphCurve

MultigraphCurve::MultigraphCurve(QCPAxis* verticalAxis, QCPAxis* valueAxis) : QCPGraph(verticalAxis, valueAxis) {
  // The look is applied at once, so a new curve shows the default Look before any caller changes
  // it.
  ApplyLook();
}

void MultigraphCurve::ApplyLook() {
  QPen pen(CurveQColor(Look.LineColour));
  pen.setWidth(Look.LineWidth);
  pen.setStyle(PenStyleOf(Look.LineStyle));
  setPen(pen);
  setLineStyle(Look.LineVisible ? lsLine : lsNone);
  if (Look.PointerVisible) {
    QCPScatterStyle style(ShapeOf(Look.PointerShape), CurveQColor(Look.BorderColour),
                          CurveQColor(Look.PointerColour), 2.0 * Look.PointerSize + 1.0);
    setScatterStyle(style);
  } else {
    setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
  }
}

QFont MultigraphCurve::MarksFont() const {
  QFont f(QString::fromStdString(Look.MarksFont));
  f.setPointSize(Look.MarksSize);
  return f;
}

QColor MultigraphCurve::MarksColour() const { return CurveQColor(Look.MarksColour); }

void MultigraphCurve::SetPoints(GraphCurvePoints points) {
  std::stable_sort(points.begin(), points.end(), ByPosition);
  points_ = std::move(points);
  SyncData();
}

void MultigraphCurve::AddPoint(const GraphPoint& point) {
  // upper_bound inserts after any points with the same y, keeping points_ sorted without a full
  // sort.
  points_.insert(std::upper_bound(points_.begin(), points_.end(), point, ByPosition), point);
  SyncData();
}

void MultigraphCurve::ClearPoints() {
  points_.clear();
  SyncData();
}

void MultigraphCurve::SetPointX(int index, double x) {
  if (index < 0 || index >= PointCount()) return;
  points_[static_cast<std::size_t>(index)].x = x;
  SyncData();
}

void MultigraphCurve::SetPointLabel(int index, const std::string& label) {
  if (index < 0 || index >= PointCount()) return;
  // Labels are not part of the graph data, so SyncData is not needed; draw reads them straight
  // from points_.
  points_[static_cast<std::size_t>(index)].label = label;
}

void MultigraphCurve::SyncData() {
  // The container holds the points in our order (already sorted by key), so
  // a data index is a point index.
  QVector<QCPGraphData> data;
  data.reserve(static_cast<int>(points_.size()));
  // Each point is stored as key y and value x, matching the vertical key axis the curve was built
  // with.
  for (const GraphPoint& p : points_) data.append(QCPGraphData(p.y, p.x));
  this->data()->set(data, true);
}

QPointF MultigraphCurve::PointPixel(int index) const {
  if (index < 0 || index >= PointCount() || !keyAxis() || !valueAxis()) return {};
  const GraphPoint& p = points_[static_cast<std::size_t>(index)];
  // The same swap as in SyncData: y is the key and x the value.
  return coordsToPixels(p.y, p.x);
}

int MultigraphCurve::PointAtPixel(const QPointF& pixel, double maxDistance) const {
  int best = -1;
  double bestDistance = maxDistance;
  for (int i = 0; i < PointCount(); ++i) {
    const QPointF p = PointPixel(i);
    const double d = std::hypot(p.x() - pixel.x(), p.y() - pixel.y());
    // With <=, a later point at an equal distance wins. Points farther than maxDistance are never
    // picked, and -1 means none was found.
    if (d <= bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

void MultigraphCurve::draw(QCPPainter* painter) {
  QCPGraph::draw(painter);
  if (!Look.MarksVisible || points_.empty() || !keyAxis() || !valueAxis()) return;
  painter->setFont(MarksFont());
  painter->setPen(MarksColour());
  painter->setBrush(Qt::NoBrush);
  const QFontMetricsF metrics(painter->font());
  // The label clears the marker by its size plus one pixel, or by one pixel when no marker is
  // drawn.
  const double offset = Look.PointerVisible ? Look.PointerSize + 1.0 : 1.0;
  for (const GraphPoint& p : points_) {
    // Points without a label or with non-finite coordinates are skipped.
    if (p.label.empty() || !std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    const QPointF at = coordsToPixels(p.y, p.x);
    // The label sits above and right of the marker, transparent and unframed.
    painter->drawText(QPointF(at.x() + offset, at.y() - offset - metrics.descent()),
                      QString::fromStdString(p.label));
  }
}

// ------------------------------------------------------------------ multigraph

multigraph::multigraph(std::optional<std::uint32_t> seed) : MultigraphCore(seed) {}

// Curves and legend entries are taken off the chart when the multigraph goes away.
multigraph::~multigraph() { DestroyCurves(); }

void multigraph::DestroyCurves() {
  // Entries made by MakeLegendItem are not found by the chart's own clean-up.
  RemoveLegendItems();
  legendItems_.clear();
  for (const QPointer<MultigraphCurve>& curve : curves_) {
    if (!curve) continue;
    // Each curve is removed from the plot that holds it, and QCustomPlot deletes a removed
    // plottable.
    if (QCustomPlot* plot = curve->parentPlot()) plot->removePlottable(curve.data());
  }
  curves_.clear();
}

void multigraph::QueueReplot() {
  if (HostChart) HostChart->replot(QCustomPlot::rpQueuedReplot);
}

CurveAppearance multigraph::SharedLook() const {
  CurveAppearance look;
  look.FromText(SeriesOptions);
  return look;
}

void multigraph::UpdateCurves() {
  QCustomPlot* host = HostChart.data();
  const int count = std::max(CurveCount, 0);
  // A null pointer, or a curve that belongs to another chart, counts as lost and forces every
  // curve to be rebuilt.
  const bool lost = std::any_of(curves_.begin(), curves_.end(), [host](const QPointer<MultigraphCurve>& c) {
    return !c || c->parentPlot() != host;
  });
  // When the count matches and nothing is lost, existing curves are reused and only their looks
  // are refreshed below.
  if (ExistingCurveCount() != count || lost) DestroyCurves();
  // Colours are computed even when there is no host chart to draw on.
  ComputeCurveColours();
  if (!host) return;

  curves_.resize(static_cast<std::size_t>(count));
  legendItems_.resize(curves_.size());
  const CurveAppearance shared = SharedLook();
  for (int i = 0; i < count; ++i) {
    QPointer<MultigraphCurve>& curve = curves_[static_cast<std::size_t>(i)];
    if (!curve) {
      curve = new MultigraphCurve(host->yAxis, host->xAxis);
      curve->removeFromLegend();  // listed only once it has points
    }
    curve->Look = shared;
    const std::int32_t colour = CurveColours[i];
    // Each Fixed flag picks the single shared colour instead of the curve's own entry in
    // CurveColours.
    curve->Look.LineColour = FixedLine ? LineColour : colour;
    curve->Look.BorderColour = FixedBorder ? BorderColour : colour;
    curve->Look.PointerColour = FixedPointer ? PointerColour : colour;
    curve->ApplyLook();
    // Curves are named from 1 upward for the legend.
    curve->setName(QString::number(i + 1));
  }
  QueueReplot();
}

void multigraph::ClearCurves() {
  for (const QPointer<MultigraphCurve>& curve : curves_)
    if (curve) curve->ClearPoints();
  // Cleared curves have no points, so UpdateLegend drops their entries.
  UpdateLegend();
  QueueReplot();
}

MultigraphCurve* multigraph::Curve(int index) const {
  if (index < 0 || index >= ExistingCurveCount()) return nullptr;
  return curves_[static_cast<std::size_t>(index)].data();
}

int multigraph::IndexOf(const QCPAbstractPlottable* plottable) const {
  if (!plottable) return -1;
  for (int i = 0; i < ExistingCurveCount(); ++i)
    if (curves_[static_cast<std::size_t>(i)].data() == plottable) return i;
  return -1;
}

void multigraph::SetCurvePoints(const std::vector<GraphCurvePoints>& points) {
  for (int i = 0; i < ExistingCurveCount(); ++i) {
    MultigraphCurve* curve = Curve(i);
    if (!curve) continue;
    // Curves beyond the given lists are emptied; extra lists are ignored.
    if (i < static_cast<int>(points.size()))
      curve->SetPoints(points[static_cast<std::size_t>(i)]);
    else
      curve->ClearPoints();
  }
  UpdateLegend();
  QueueReplot();
}

void multigraph::RemoveLegendItems() {
  for (const QPointer<QCPAbstractLegendItem>& item : legendItems_) {
    if (!item) continue;
    // An item still in its legend is removed through the legend, which deletes it; an item that is
    // not in a legend is deleted here.
    if (QCPLegend* legend = item->parentLegend(); legend && legend->hasItem(item))
      legend->removeItem(item.data());
    else
      delete item.data();
  }
  // The list is left with one empty slot per curve, so UpdateLegend can index it by curve number.
  legendItems_.assign(curves_.size(), nullptr);
}

void multigraph::UpdateLegend() {
  RemoveLegendItems();
  QCustomPlot* host = HostChart.data();
  if (!host || !host->legend) return;
  for (int i = 0; i < ExistingCurveCount(); ++i) {
    MultigraphCurve* curve = Curve(i);
    // Curves without points, or curves that belong to another chart, get no entry.
    if (!curve || curve->PointCount() == 0 || curve->parentPlot() != host) continue;
    QCPAbstractLegendItem* item = MakeLegendItem ? MakeLegendItem(host->legend, curve)
                                                 : new QCPPlottableLegendItem(host->legend, curve);
    if (!item) continue;
    // An item the legend refuses is deleted at once; only accepted items are tracked.
    if (host->legend->addItem(item))
      legendItems_[static_cast<std::size_t>(i)] = item;
    else
      delete item;
  }
}

std::vector<int> multigraph::ListedCurves() const {
  std::vector<int> listed;
  for (std::size_t i = 0; i < legendItems_.size(); ++i)
    if (legendItems_[i] && Curve(static_cast<int>(i))) listed.push_back(static_cast<int>(i));
  return listed;
}

bool multigraph::CurveShown(int index) const {
  const MultigraphCurve* curve = Curve(index);
  return curve && curve->visible();
}

void multigraph::SetCurveShown(int index, bool shown) {
  if (MultigraphCurve* curve = Curve(index)) curve->setVisible(shown);
}

void multigraph::ShowAllCurves(bool shown) {
  for (int i = 0; i < ExistingCurveCount(); ++i) SetCurveShown(i, shown);
}

void multigraph::IsolateCurve(int index) {
  // An index outside the curves hides all of them.
  for (int i = 0; i < ExistingCurveCount(); ++i) SetCurveShown(i, i == index);
}

std::vector<bool> multigraph::ShownStates() const {
  std::vector<bool> shown(static_cast<std::size_t>(ExistingCurveCount()));
  for (int i = 0; i < ExistingCurveCount(); ++i) shown[static_cast<std::size_t>(i)] = CurveShown(i);
  return shown;
}

void multigraph::SetShownStates(const std::vector<bool>& shown) {
  // Only the overlapping part applies: curves without a state stay as they are, and extra states
  // are ignored.
  const int n = std::min(ExistingCurveCount(), static_cast<int>(shown.size()));
  for (int i = 0; i < n; ++i) SetCurveShown(i, shown[static_cast<std::size_t>(i)]);
}

}  // namespace xbr
