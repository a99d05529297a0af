/*
 * Draws a pseudo-section pane on a QCustomPlot. PseudoSectionCore supplies the vertices, the
 * levels and the rendered picture. Redraw hands the picture to PseudoSectionPictureLayer, which
 * stretches band polygons and isolines over the anchor rectangle. LabelledPointSeries draws grid
 * points and stations, and ColourBarLayerable paints the legend bar on its own layer above the
 * plot. Refresh runs Rebuild, then ComputeLevels, then Redraw, in that order. A pop-up menu opened
 * by a double click turns commands into core setting changes, files or a print preview, and
 * announces each one with OnSettingsChanged.
 */
#include "views/ui/PseudoSection2d.h"
#include "views/ui/RangeMarks.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "data/SettingsFile.h"
#include "views/ColourBarLayout.h"
#include "views/ui/ChartPersistence.h"
#include "views/ui/MarkupPainter.h"

namespace xbr {

namespace {

// The family is only requested; Qt substitutes another font when it is not installed.
QFont SmallFont(int points) {
  QFont f(QStringLiteral("Small Fonts"));
  f.setPointSize(points);
  return f;
}

// Replaces the last extension: "out/model.v2.dat" with ".pdf" becomes "out/model.v2.pdf". A bare
// name such as "model" stays relative ("model.pdf"), since "./" is only added when the path had
// it. An empty path stays empty.
QString WithSuffix(const QString& path, const QString& suffix) {
  if (path.isEmpty()) return path;
  const QFileInfo info(path);
  // When the base name is empty, as for ".dat", the whole file name is kept, giving ".dat.pdf".
  const QString base = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
  const QString dir = info.path();
  const QString name = base + suffix;
  return dir == QStringLiteral(".") && !path.startsWith(QStringLiteral("./")) ? name : dir + '/' + name;
}

}  // namespace

// ---------------------------------------------------------------- LabelledPointSeries

LabelledPointSeries::LabelledPointSeries(QCPAxis* keyAxis, QCPAxis* valueAxis, Shape shape, int size)
    : QCPAbstractPlottable(keyAxis, valueAxis), shape(shape), size(size), labelFont(SmallFont(7)) {}

// Points are drawn in the order they were added, so later markers cover earlier ones.
void LabelledPointSeries::Add(double x, double y, const QColor& colour, const QString& label) {
  points_.push_back({x, y, colour, label});
}

// Only points inside the requested sign domain count. The first one starts the range, and
// foundRange stays false when none qualifies, so autoscaling ignores an empty series.
QCPRange LabelledPointSeries::getKeyRange(bool& foundRange, QCP::SignDomain domain) const {
  QCPRange r;
  foundRange = false;
  for (const Point& p : points_) {
    if ((domain == QCP::sdPositive && !(p.x > 0)) || (domain == QCP::sdNegative && !(p.x < 0))) continue;
    if (!foundRange) r = QCPRange(p.x, p.x);
    r.expand(p.x);
    foundRange = true;
  }
  return r;
}

// The same rule applied to y; the key-range restriction that QCustomPlot passes is ignored.
QCPRange LabelledPointSeries::getValueRange(bool& foundRange, QCP::SignDomain domain,
                                            const QCPRange&) const {
  QCPRange r;
  foundRange = false;
  for (const Point& p : points_) {
    if ((domain == QCP::sdPositive && !(p.y > 0)) || (domain == QCP::sdNegative && !(p.y < 0))) continue;
    if (!foundRange) r = QCPRange(p.y, p.y);
    r.expand(p.y);
    foundRange = true;
  }
  return r;
}

void LabelledPointSeries::draw(QCPPainter* painter) {
  // Nothing is drawn for an empty series or one without both axes.
  if (points_.empty() || !keyAxis() || !valueAxis()) return;
  const QRectF area = clipRect();
  const double half = size / 2.0;
  painter->setFont(labelFont);
  const QFontMetricsF fm(labelFont);
  for (const Point& p : points_) {
    const QPointF c = coordsToPixels(p.x, p.y);
    // A 20-pixel margin around the clip area lets markers and labels that are partly inside still
    // be drawn.
    if (!area.adjusted(-20, -20, 20, 20).contains(c)) continue;
    applyScattersAntialiasingHint(painter);
    // Pen width 0 gives a cosmetic one-pixel border whatever the painter's scaling.
    painter->setPen(QPen(border, 0));
    painter->setBrush(p.colour);
    if (shape == Shape::Circle) {
      painter->drawEllipse(c, half, half);
    } else {
      // A downward triangle: the base is along the top edge and the tip at the bottom, centred on
      // the point.
      const QPointF tri[3] = {{c.x() - half, c.y() - half}, {c.x() + half, c.y() - half}, {c.x(), c.y() + half}};
      painter->drawPolygon(tri, 3);
    }
    if (showLabels && !p.label.isEmpty()) {
      painter->setPen(Qt::black);
      // The label is centred horizontally and its baseline sits just above the marker's top, so
      // descenders do not touch it.
      painter->drawText(QPointF(c.x() - fm.horizontalAdvance(p.label) / 2, c.y() - half - fm.descent() - 1),
                        p.label);
    }
  }
}

// ---------------------------------------------------------------- picture layer

PseudoSectionPictureLayer::PseudoSectionPictureLayer(TPseudoSection2d* owner)
    : QCPAbstractPlottable(owner->xAxis, owner->yAxis), owner_(owner) {}

void PseudoSectionPictureLayer::SetPicture(PseudoSectionPicture picture) {
  // The picture is taken over by move; the band index is rebuilt at once, so draw never sees an
  // index from an older picture.
  picture_ = std::move(picture);
  // Polygons grouped by band so each colour is set once per repaint.
  polygonsByBand_.assign(picture_.fillColours.size(), {});
  // Polygon p belongs to band bands[p]; polygons with a band outside the fill colour list are
  // never drawn.
  for (int p = 0; p < picture_.bands.Count(); ++p) {
    const int band = picture_.bands.bands[p];
    if (band >= 0 && band < static_cast<int>(polygonsByBand_.size())) polygonsByBand_[band].push_back(p);
  }
}

QRectF PseudoSectionPictureLayer::PixelRect() const {
  double x0, y0, x1, y1;
  // Without a sized picture or a valid anchor rectangle the result is an empty rect, which draw
  // skips as non-finite or ImageRect rejects.
  if (picture_.width <= 0 || picture_.height <= 0 || !owner_->AnchorRect(x0, y0, x1, y1)) return {};
  const QPointF a = coordsToPixels(x0, y0);
  const QPointF b = coordsToPixels(x1, y1);
  return QRectF(a, b);  // may have negative size on reversed axes
}

void PseudoSectionPictureLayer::draw(QCPPainter* painter) {
  // The rectangle must be finite on every side; otherwise drawing stops.
  if (picture_.Empty()) return;
  const QRectF r = PixelRect();
  if (!std::isfinite(r.left()) || !std::isfinite(r.top()) || !std::isfinite(r.width()) ||
      !std::isfinite(r.height()))
    return;
  // Picture pixel (px, py) lands at left + px * sx, top + py * sy.
  const double sx = r.width() / picture_.width;
  // Example: a picture 1000 pixels wide shown over 500 screen pixels gives sx 0.5, so picture x
  // 200 lands 100 pixels right of the left edge. Negative sizes flip the picture on reversed axes.
  const double sy = r.height() / picture_.height;
  const double ox = r.left(), oy = r.top();
  auto map = [&](const PlanePoint& p) { return QPointF(ox + p.x * sx, oy + p.y * sy); };

  // Without antialiasing neighbouring pieces meet without light seams.
  painter->setAntialiasing(false);
  painter->setPen(Qt::NoPen);
  std::vector<QPointF> pts;
  const BandPolygons& bands = picture_.bands;
  for (std::size_t band = 0; band < polygonsByBand_.size(); ++band) {
    if (polygonsByBand_[band].empty()) continue;
    // Each band's colour is set once for all of its polygons.
    painter->setBrush(ColourFromInt(picture_.fillColours[static_cast<int>(band)]));
    for (int p : polygonsByBand_[band]) {
      pts.clear();
      // The points of polygon p run from starts[p] up to, but not including, starts[p + 1].
      for (int i = bands.starts[p]; i < bands.starts[p + 1]; ++i) pts.push_back(map(bands.points[i]));
      painter->drawPolygon(pts.data(), static_cast<int>(pts.size()));
    }
  }
  // Antialiasing is turned back on for the isolines, which are drawn over the filled bands.
  painter->setAntialiasing(true);
  painter->setBrush(Qt::NoBrush);
  for (const PseudoSectionPicture::Line& line : picture_.isolines) {
    painter->setPen(QPen(ColourFromInt(line.colour), 1));
    pts.clear();
    for (const PlanePoint& p : line.points) pts.push_back(map(p));
    painter->drawPolyline(pts.data(), static_cast<int>(pts.size()));
  }
}

// ---------------------------------------------------------------- colour bar

ColourBarLayerable::ColourBarLayerable(TPseudoSection2d* owner, const QString& layer)
    : QCPLayerable(owner, layer), owner_(owner) {}

// Without antialiasing the colour boxes and frame fall on whole pixels, so adjacent boxes meet
// without blurred seams.
void ColourBarLayerable::applyDefaultAntialiasingHint(QCPPainter* painter) const {
  painter->setAntialiasing(false);
}

void ColourBarLayerable::draw(QCPPainter* painter) {
  const TPseudoSection2d& o = *owner_;
  // The bar needs at least two vertices and some fill colours; otherwise nothing is drawn.
  if (!o.ShowColourBar || o.VertexCount < 2 || o.FillColours.empty()) return;
  const QRect plot = o.axisRect()->rect();
  const QFontMetricsF fm(o.ScaleFont);
  // The height of a line of digits sets the label spacing that LayoutColourBar works with.
  const double h = fm.boundingRect(QStringLiteral("123")).height();
  const ColourBarGeometry g = LayoutColourBar(plot.top(), plot.bottom(), plot.right(), h, o.Levels,
                                              o.FillColours, o.LineColours);
  painter->setPen(Qt::NoPen);
  for (const ColourBarBox& box : g.boxes)
    painter->fillRect(QRect(g.left, box.top, g.right - g.left, box.bottom - box.top), ColourFromInt(box.colour));

  painter->setFont(o.ScaleFont);
  for (const ColourBarMark& m : g.marks) {
    // The tick's y is rounded to a whole pixel so the one-pixel line is not smeared across two
    // rows.
    const int y = static_cast<int>(std::lround(m.y));
    painter->setPen(ColourFromInt(m.colour));
    painter->drawLine(QLineF(g.right, y, g.right + kColourBarTick, y));
    if (!m.labelled) continue;
    painter->setPen(Qt::black);
    painter->drawText(QPointF(g.right + kColourBarLabelGap, m.labelTop + fm.ascent()),
                      QString::fromStdString(m.label));
  }

  if (!o.ColourBarTitle.empty()) {
    QFont big = o.ScaleFont;
    // The title is 2 points larger than the scale font, counting from 7 points when the scale font
    // is pixel-sized.
    big.setPointSizeF((big.pointSizeF() > 0 ? big.pointSizeF() : 7) + 2);
    const double titleHeight = QFontMetricsF(big).boundingRect(QStringLiteral("123")).height();
    painter->setPen(Qt::black);
    DrawMarkupText(*painter, QPointF(g.left, plot.top() - 3 - titleHeight - QFontMetricsF(big).descent()),
                   QString::fromStdString(o.ColourBarTitle), big);
  }

  painter->setPen(QPen(Qt::black, 0));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(QRect(g.left, g.top, g.right - g.left, g.bottom - g.top));
  // Values beyond the colour range (user limits) are marked at the bar's ends.
  const double span = std::abs(o.ScaleMax - o.ScaleMin);
  // The tolerance grows with the span (span 100 gives 1e-7), so rounding noise does not raise a
  // range mark.
  const double tol = 1e-9 * std::max(1.0, span);
  DrawRangeMarks(*painter, QRect(g.left, g.top, g.right - g.left, g.bottom - g.top),
                 o.DataMax > o.ScaleMax + tol, o.DataMin < o.ScaleMin - tol);
}

// ---------------------------------------------------------------- the chart

TPseudoSection2d::TPseudoSection2d(QWidget* parent) : QCustomPlot(parent) {
  FillBands = true;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The picture's pixel size defaults to five times the primary screen, at least 5 × 5 when the
    // screen reports zero.
    ImageWidth = 5 * std::max(1, screen->size().width());
    ImageHeight = 5 * std::max(1, screen->size().height());
  }
  ScaleFont = SmallFont(7);
  setBackground(Qt::white);
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);

  // A new top row in the layout holds the title above the axis rectangle.
  plotLayout()->insertRow(0);
  title_ = new QCPTextElement(this, QString(), SmallFont(7));
  plotLayout()->addElement(0, 0, title_);
  legend->setVisible(false);

  for (QCPAxis* axis : {xAxis, yAxis}) {
    axis->grid()->setVisible(false);
    axis->setBasePen(Qt::NoPen);
  }
  yAxis->setRangeReversed(true);  // depth grows downward

  // An invisible two-point graph covers the anchor rectangle, so rescaling the axes takes in the
  // picture's extent.
  AnchorSeries = addGraph();
  AnchorSeries->setLineStyle(QCPGraph::lsNone);
  AnchorSeries->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
  PictureLayer = new PseudoSectionPictureLayer(this);
  GridPointSeries = new LabelledPointSeries(xAxis, yAxis, LabelledPointSeries::Shape::Circle, 2);
  StationSeries = new LabelledPointSeries(xAxis, yAxis, LabelledPointSeries::Shape::DownTriangle, 3);
  ElectrodeSeries = new LabelledPointSeries(xAxis, yAxis, LabelledPointSeries::Shape::Circle, 3);
  MarkerSeries = new LabelledPointSeries(xAxis, yAxis, LabelledPointSeries::Shape::Circle, 3);
  for (QCPAbstractPlottable* p : std::initializer_list<QCPAbstractPlottable*>{
           AnchorSeries, PictureLayer, GridPointSeries, StationSeries, ElectrodeSeries, MarkerSeries})
    p->removeFromLegend();

  // The colour bar draws on a layer placed directly above "main", so it covers the plottables.
  addLayer(QStringLiteral("colourbar"), layer(QStringLiteral("main")), limAbove);
  colourBar_ = new ColourBarLayerable(this, QStringLiteral("colourbar"));

  popup_ = new QMenu(this);
  // The action order must match the PopupCommand values, since each action sends its index cast to
  // PopupCommand; only the first three are toggles.
  const char* texts[8] = {"Log data scale", "Display grid point", "Display ColorBar", "Setup",
                          "Print preview",  "Save picture",       "Save XYZ file",    "Default"};
  for (int i = 0; i < 8; ++i) {
    actions_[i] = popup_->addAction(QString::fromLatin1(texts[i]));
    actions_[i]->setCheckable(i < 3);
    connect(actions_[i], &QAction::triggered, this,
            [this, i] { RunPopupCommand(static_cast<PopupCommand>(i)); });
  }

  // The file chooser and the message box are held in replaceable functions, so the commands can
  // run without dialogs.
  ChooseSaveFile = [this](const QString& caption, const QString& name, const QString& filter) {
    return QFileDialog::getSaveFileName(this, caption, name, filter);
  };
  ShowMessage = [this](const QString& text) { QMessageBox::warning(this, QString(), text); };

  // Only a change of logarithmic setting moves the picture's vertices; range
  // changes just stretch the existing picture.
  connect(xAxis, &QCPAxis::scaleTypeChanged, this, [this] { Redraw(xAxis); });
  connect(yAxis, &QCPAxis::scaleTypeChanged, this, [this] { Redraw(yAxis); });

  // SetDefaults runs last, after every series exists, because ApplyAppearance touches the grid
  // point series and the axis rectangle.
  SetDefaults();
  PopupTarget = this;
}

TPseudoSection2d::~TPseudoSection2d() = default;

void TPseudoSection2d::SetModelGrid(const ararofdoubleM& nodeValues, const arofdoubleM& xNodes,
                                    const arofdoubleM& zNodes, const arofdoubleM& relief,
                                    const arofboolM& xAnchored, double topoCoefficient) {
  // Stations are rebuilt from the anchored nodes. Each is placed at its node's relief height, or
  // at 0 where relief is shorter than the node list.
  PseudoSectionCore::SetModelGrid(nodeValues, xNodes, zNodes, relief, topoCoefficient);
  StationSeries->Clear();
  for (int i = 0; i < xNodes.Length() && i < xAnchored.Length(); ++i)
    if (xAnchored[i]) StationSeries->Add(xNodes[i], i < relief.Length() ? relief[i] : 0.0, Qt::black);
}

void TPseudoSection2d::SetTitle(const QString& title) { title_->setText(title); }

QString TPseudoSection2d::Title() const { return title_->text(); }

void TPseudoSection2d::Rebuild(bool reset) {
  // A warning is shown only when the core reports dropped nodes and a message hook is set.
  const int dropped = PseudoSectionCore::Rebuild(reset);
  if (dropped > 0 && ShowMessage) ShowMessage(QStringLiteral("Very large nodes number!"));
  RefreshGridPoints(reset);
}

// Vertices is numbered from 1, so series point i shows Vertices[i + 1].
void TPseudoSection2d::RefreshGridPoints(bool rebuild) {
  LabelledPointSeries& s = *GridPointSeries;
  const bool shown = s.visible();
  // The series is rebuilt when asked, or when it is shown and its count no longer matches
  // VertexCount. A hidden series that is not being rebuilt is left alone.
  if (rebuild || (shown && s.Count() == 0) || (shown && s.Count() != VertexCount)) {
    s.Clear();
    for (int i = 1; i <= VertexCount; ++i)
      s.Add(Vertices[i].x0, Vertices[i].y0, Qt::black, QString::fromStdString(Vertices[i].label));
  } else if (shown) {
    for (int i = 0; i < s.Count(); ++i) s.SetLabel(i, QString::fromStdString(Vertices[i + 1].label));
  }
}

void TPseudoSection2d::Redraw(QObject*) {
  // Returns early when the picture is hidden, so a hidden picture is never re-rendered.
  if (VertexCount < 2 || !PictureLayer->visible()) return;
  double x0, y0, x1, y1;
  AnchorRect(x0, y0, x1, y1);
  // The anchor points are set before rescaling. Only visible plottables are rescaled, so the
  // anchor counts only while the picture is shown.
  AnchorSeries->setData(QVector<double>{x0, x1}, QVector<double>{y0, y1}, true);
  if (BottomAxisAutomatic) xAxis->rescale(true);
  if (LeftAxisAutomatic) yAxis->rescale(true);

  // Vertices are moved into log10 space on each logarithmic axis before the picture is rendered.
  TransformVertices(xAxis->scaleType() == QCPAxis::stLogarithmic, 10.0,
                    yAxis->scaleType() == QCPAxis::stLogarithmic, 10.0);
  UpdateViewExtents();
  PictureLayer->SetPicture(RenderPicture());
  replot(rpQueuedReplot);
}

// The order matters: levels are computed from the rebuilt range, and Redraw renders with those
// levels.
void TPseudoSection2d::Refresh(bool reset) {
  Rebuild(reset);
  ComputeLevels();
  Redraw(this);
}

void TPseudoSection2d::SetPictureVisible(bool on) {
  // The anchor series follows the picture, so a hidden picture no longer widens the automatic axis
  // ranges.
  PictureLayer->setVisible(on);
  AnchorSeries->setVisible(on);
}

bool TPseudoSection2d::PictureVisible() const { return PictureLayer->visible(); }

bool TPseudoSection2d::ApplyParams(std::string_view text) {
  const bool taken = PseudoSectionCore::ApplyParams(text);
  // The appearance is reapplied only when the text was accepted.
  if (taken) ApplyAppearance();
  return taken;
}

void TPseudoSection2d::SetDefaults() {
  PseudoSectionCore::SetDefaults();
  ApplyAppearance();
}

void TPseudoSection2d::SaveParams(SettingsStore& store, std::string_view prefix) const {
  PseudoSectionSettings::SaveParams(store, prefix);
}

// The stored text goes through ApplyParams, so loading also reapplies the appearance.
bool TPseudoSection2d::LoadParams(const SettingsStore& store, std::string_view prefix) {
  return ApplyParams(store.Ini().ReadString(PseudoSectionParamsSection(prefix), "params"));
}

void TPseudoSection2d::SaveAxes(IniFile& ini, std::string_view name) const {
  SaveChartAxes(ini, name, *this, LeftAxisAutomatic, BottomAxisAutomatic);
}

void TPseudoSection2d::LoadAxes(const IniFile& ini, std::string_view name) {
  LoadChartAxes(ini, name, *this, &LeftAxisAutomatic, &BottomAxisAutomatic);
}

void TPseudoSection2d::SaveSeriesAppearances(IniFile& ini) const {
  SaveSeriesAppearance(ini, "res2d_ps_grid", *GridPointSeries);
  SaveSeriesAppearance(ini, "res2d_ps_st", *StationSeries);
}

void TPseudoSection2d::LoadSeriesAppearances(const IniFile& ini) {
  // When the stored grid series was loaded, its visibility is passed through SetGridPointsShown.
  // That keeps ShowGridPoints and the point list in step with it.
  if (LoadSeriesAppearance(ini, "res2d_ps_grid", *GridPointSeries))
    SetGridPointsShown(GridPointSeries->visible());
  LoadSeriesAppearance(ini, "res2d_ps_st", *StationSeries);
}

void TPseudoSection2d::SetGridPointsShown(bool on) {
  ShowGridPoints = on;
  GridPointSeries->setVisible(on);
  // Points are refreshed without a forced rebuild, so they are only recreated when the count is
  // wrong.
  if (on) RefreshGridPoints(false);
}

void TPseudoSection2d::ApplyAppearance() {
  QCPAxisRect* rect = axisRect();
  // The margins from the settings are minimums; automatic margins can still grow them to fit
  // labels.
  rect->setAutoMargins(QCP::msAll);
  rect->setMinimumMargins(QMargins(MarginLeft, MarginTop, MarginRight, MarginBottom));
  SetGridPointsShown(ShowGridPoints);
}

void TPseudoSection2d::OpenPopup(const QPoint& globalPos, TPseudoSection2d* target) {
  // The target pane is kept for the print preview. The check marks show this pane's current state
  // before the menu opens.
  PopupTarget = target ? target : this;
  actions_[CmdLogDataScale]->setChecked(LogScale);
  actions_[CmdDisplayGridPoint]->setChecked(GridPointSeries->visible());
  actions_[CmdDisplayColorBar]->setChecked(ShowColourBar);
  popup_->exec(globalPos);
}

void TPseudoSection2d::RunPopupCommand(PopupCommand command) {
  switch (command) {
    case CmdLogDataScale: {
      const bool before = LogScale;
      LogScale = !LogScale;
      // A logarithmic scale needs positive lower limits; when ScaleMin or UserMin is 0 or below it
      // is forced off.
      if (ScaleMin <= 0 || UserMin <= 0) LogScale = false;
      // Levels and the picture are recomputed only when the setting actually changed.
      if (LogScale != before) {
        ComputeLevels();
        Redraw(this);
      }
      break;
    }
    case CmdDisplayGridPoint:
      SetGridPointsShown(!GridPointSeries->visible());
      replot(rpQueuedReplot);
      break;
    case CmdDisplayColorBar:
      ShowColourBar = !ShowColourBar;
      replot(rpQueuedReplot);
      break;
    case CmdSetup:
      emit SetupRequested(this);
      break;
    case CmdPrintPreview:
      ShowPrintPreview();
      break;
    case CmdSavePicture: {
      const QString name =
          ChooseSaveFile ? ChooseSaveFile(QStringLiteral("Save picture"),
                                          WithSuffix(QString::fromStdString(DefaultFileName), ".pdf"),
                                          QStringLiteral("PDF files (*.pdf)"))
                         : QString();
      // The chosen name is forced to ".pdf" even if the dialog returned another extension.
      if (!name.isEmpty()) SavePictureFile(WithSuffix(name, ".pdf"));
      break;
    }
    case CmdSaveXyzFile: {
      const QString name =
          ChooseSaveFile ? ChooseSaveFile(QStringLiteral("Save XYZ file"),
                                          WithSuffix(QString::fromStdString(DefaultFileName), ".dat"),
                                          QStringLiteral("XYZ files (*.dat)"))
                         : QString();
      if (!name.isEmpty()) SaveXyz(WithSuffix(name, ".dat"));
      break;
    }
    case CmdDefault:
      // The defaults may change the scale rule (user limits, log scale), so the
      // range is rebuilt before the levels; then the pane shows the result.
      if (!DefaultParams.empty() && ApplyParams(DefaultParams) && VertexCount >= 2) {
        Rebuild(false);
        ComputeLevels();
        Redraw(this);
      }
      break;
  }
  // Emitted after every command, including ones that changed nothing or were cancelled.
  emit OnSettingsChanged(this);
}

void TPseudoSection2d::ShowPrintPreview() {
  // Prints the pane the popup was opened for, falling back to this one when that pane is gone.
  TPseudoSection2d* target = PopupTarget ? PopupTarget.data() : this;
  QPrintPreviewDialog dialog(this);
  connect(&dialog, &QPrintPreviewDialog::paintRequested, target, [target](QPrinter* printer) {
    QCPPainter painter(printer);
    const QRectF page = printer->pageRect(QPrinter::DevicePixel);
    // The smaller ratio fits the chart on the page with its aspect kept. For example, a page 4000
    // × 6000 device pixels and a chart 800 × 600 give min(5, 10) = 5.
    const double scale = std::min(page.width() / std::max(1, target->width()),
                                  page.height() / std::max(1, target->height()));
    painter.scale(scale, scale);
    target->toPainter(&painter, target->width(), target->height());
  });
  dialog.exec();
}

bool TPseudoSection2d::SavePictureFile(const QString& path) {
  // The PDF is the on-screen size, with each side at least 1.
  return savePdf(path, std::max(1, width()), std::max(1, height()));
}

bool TPseudoSection2d::SaveXyz(const QString& path) { return SaveXyzFile(path.toStdString()); }

QRectF TPseudoSection2d::PlotRect() const { return QRectF(axisRect()->rect()); }

QRectF TPseudoSection2d::ImageRect() const {
  // The picture's rectangle is normalised for reversed axes and clipped to the plot area; it is
  // empty when no picture is shown.
  const QRectF image = PictureLayer->PixelRect().normalized();
  if (image.isEmpty() || PictureLayer->Picture().Empty()) return {};
  return image.intersected(PlotRect());
}

int TPseudoSection2d::UpdateMouseZone(const QPointF& pos) {
  const QRectF plot = PlotRect();
  const QRectF image = ImageRect();
  PixelRect imageRect{1, 1, 0, 0};  // contains nothing
  if (!image.isEmpty()) imageRect = {image.left(), image.top(), image.right(), image.bottom()};
  // The previous zone is passed in along with the image and plot rectangles.
  MouseZone = MouseZoneAt(pos.x(), pos.y(), imageRect,
                          {plot.left(), plot.top(), plot.right(), plot.bottom()}, MouseZone);
  return MouseZone;
}

void TPseudoSection2d::UpdateCursor(const QPointF& pos) {
  // With fewer than two vertices the cursor and zone are not updated and no coordinate is emitted.
  if (VertexCount < 2) return;
  SetCursor(xAxis->pixelToCoord(pos.x()), yAxis->pixelToCoord(pos.y()));
  UpdateMouseZone(pos);
  emit OnCoordinate(this);
}

void TPseudoSection2d::mouseMoveEvent(QMouseEvent* event) {
  QCustomPlot::mouseMoveEvent(event);
  UpdateCursor(event->position());
}

void TPseudoSection2d::mousePressEvent(QMouseEvent* event) {
  // The pane takes focus before QCustomPlot handles the press.
  setFocus(Qt::MouseFocusReason);
  QCustomPlot::mousePressEvent(event);
  UpdateCursor(event->position());
  emit PointerPressed(this, event->button());
}

void TPseudoSection2d::mouseDoubleClickEvent(QMouseEvent* event) {
  QCustomPlot::mouseDoubleClickEvent(event);
  // Zone 0 opens no menu.
  if (UpdateMouseZone(event->position()) == 0) return;
  // When a popup owner is set, its menu opens with this pane as the target; otherwise this pane
  // opens its own.
  TPseudoSection2d* owner = popupOwner_ ? popupOwner_.data() : this;
  owner->OpenPopup(event->globalPosition().toPoint(), this);
}

}  // namespace xbr
