/*
 * Drives the main window's three chart panes and the two curve sets (multigraph) hosted on the
 * first two. PseudoSection2d1 shows observed data, PseudoSection2d2 calculated data or misfit, and
 * PseudoSection2d3 the model contour. Everything reads the dataset and the shared
 * MainWindowSettings through host_. SetDataQuantity and SetDataDisplay store the live pane
 * settings into Presets under the old case, switch, apply the new case's presets and refill both
 * panes. ShowData picks a pseudo-section or graph fill by DataDisplay. LoadSettings must run after
 * construction so presets exist before they are applied; mouse events of the data panes and the
 * model view arrive through eventFilter.
 */
#include "app/ui/DataViews.h"

#include "engine/Responses.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/core/ParameterSwitch.h"
#include "data/IniFile.h"
#include "dialogs/ui/PseudoSetup.h"
#include "dialogs/ui/GraphSetupDialog.h"
#include "engine/RES2dFEM.h"
#include "base/Supermath2d.h"
#include "model/Section2D.h"
#include "model/ui/ModelSectionView.h"
#include "views/ConventionalPseudoSection.h"
#include "views/PseudoImage.h"
#include "views/ui/ChartPersistence.h"

namespace xbr {

namespace {

constexpr std::int32_t kRed = 255;
constexpr std::int32_t kYellow = 65535;
constexpr std::int32_t kGreen = 32768;
constexpr std::int32_t kBlue = 16711680;
constexpr std::int32_t kLime = 65280;

constexpr const char* kPaneParams = "KvarXBR2d_ps";
constexpr const char* kObservedGraphs = "KvarXBR2d_mg_o";
constexpr const char* kCalculatedGraphs = "KvarXBR2d_mg_t";
constexpr const char* kMarksLayer = "marks";

// Pixels within which a click takes a curve point or an electrode marker.
constexpr double kPickDistance = 6.0;

// Legend lines that fit beside the plot.
int LegendRows(TPseudoSection2d* pane) {
  // A row is the taller of text and icon plus the row spacing, at least 1 pixel; the room is the
  // plot height less 6 pixels. For example, 12-pixel text, 8-pixel icons, spacing 0 and a
  // 300-pixel plot give 294 / 12 = 24 rows. At least one row is always returned.
  const QFontMetrics fm(pane->legend->font());
  const int line = std::max(1, std::max(fm.height(), pane->legend->iconSize().height()) + pane->legend->rowSpacing());
  const int room = pane->axisRect()->rect().height() - 6;
  return std::max(1, room / line);
}

// Sets the four contour anchor colours of a pane: minimum, one third, two thirds and maximum.
void SetPalette(PseudoSectionSettings& s, std::int32_t min, std::int32_t third, std::int32_t twoThirds,
                std::int32_t max) {
  s.MinContourColour = min;
  s.Contour13Colour = third;
  s.Contour23Colour = twoThirds;
  s.MaxContourColour = max;
}

// Changing an axis's scale type does not change its ticker, so the ticker is replaced to match: a
// log ticker on a logarithmic axis, a plain one on a linear axis. A ticker that already matches is
// left with its settings.
void FitTicker(QCPAxis* axis) {
  const bool log = axis->scaleType() == QCPAxis::stLogarithmic;
  const bool isLog = !axis->ticker().dynamicCast<QCPAxisTickerLog>().isNull();
  if (log && !isLog) axis->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
  if (!log && isLog) axis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
}

QString Text(const std::string& s) { return QString::fromStdString(s); }

// A range around [lo, hi] with a little room on each side (multiplicative on
// a logarithmic axis); empty input gives nothing.
// A cross-hole image exists when its nodes span an area and some node is
// reached by a measurement.
bool HasCrossholeImage(const pseudocrosshole& w) {
  // With fewer than two nodes in either direction the nodes span no area.
  if (w.NodeX.Length() < 2 || w.NodeZ.Length() < 2) return false;
  // Any nonzero weight sum marks a node reached by some measurement.
  for (const arofdoubleM& column : w.NodeWeightSums)
    for (double sum : column)
      if (sum != 0.0) return true;
  return false;
}

bool PaddedRange(double lo, double hi, bool log, QCPRange& out) {
  // Reversed, NaN or infinite bounds are rejected. This is the case for the +infinity/-infinity
  // start values of FitGraphAxes when no point was found, so the axis then keeps its range.
  if (!(lo <= hi) || !std::isfinite(lo) || !std::isfinite(hi)) return false;
  if (log) {
    if (!(lo > 0)) return false;
    // On a log axis each side is padded by the factor (hi/lo)^0.05. For example, 1..100 gives f =
    // 100^0.05 ≈ 1.259 and a range of about 0.794..125.9. A single value is widened by a factor of
    // 2 each way.
    const double f = lo == hi ? 2.0 : std::pow(hi / lo, 0.05);
    out = QCPRange(lo / f, hi * f);
  } else {
    // On a linear axis each side gets 5% of the span. A single value gets 10% of its size, at
    // least 1: 50..50 gives 45..55, and 0..0 gives -1..1.
    const double pad = lo == hi ? std::max(1.0, std::abs(lo) * 0.1) : (hi - lo) * 0.05;
    out = QCPRange(lo - pad, hi + pad);
  }
  return true;
}

}  // namespace

// ============================================================ construction

DataViews::DataViews(const DataViewHost& host, QWidget* paneParent, QObject* parent)
    : QObject(parent), host_(host) {
  // The three panes are parented to paneParent, not to this object.
  PseudoSection2d1 = new TPseudoSection2d(paneParent);
  PseudoSection2d1->setObjectName("PseudoSection2d1");
  PseudoSection2d2 = new TPseudoSection2d(paneParent);
  PseudoSection2d2->setObjectName("PseudoSection2d2");
  PseudoSection2d3 = new TPseudoSection2d(paneParent);
  PseudoSection2d3->setObjectName("PseudoSection2d3");
  PseudoSection2d3->yAxis->setLabel(QStringLiteral("depth / m"));
  PseudoSection2d3->xAxis->setLabel(QStringLiteral("x / m"));
  // The model contour shows the whole model like the model section: the
  // wheel scrolls the window rather than zooming it.
  PseudoSection2d3->setInteraction(QCP::iRangeZoom, false);
  // The contour pane stays hidden until SetModelDisplay(0) shows it in place of the model view.
  PseudoSection2d3->hide();

  QFont legendFont(QStringLiteral("Small Fonts"));
  legendFont.setPointSize(7);
  // Only the two data panes get the event filter, the marks layer, legend styling and the replot,
  // legend and settings hooks.
  for (TPseudoSection2d* pane : {PseudoSection2d1, PseudoSection2d2}) {
    pane->installEventFilter(this);
    // Electrode marks are drawn over the curves and the picture.
    pane->addLayer(kMarksLayer, pane->layer(QStringLiteral("main")), QCustomPlot::limAbove);
    pane->ElectrodeSeries->setLayer(kMarksLayer);
    pane->legend->setFont(legendFont);
    pane->legend->setRowSpacing(0);
    pane->legend->setIconSize(16, 8);
    pane->legend->setBrush(Qt::white);
    // Free inset placement lets PlaceLegend position the legend by a rectangle relative to the
    // axis rect, here outside its right edge.
    pane->axisRect()->insetLayout()->setInsetPlacement(0, QCPLayoutInset::ipFree);
    connect(pane, &QCustomPlot::beforeReplot, this, [this, pane] {
      // A pane that grew or shrank lists as many curves as now fit.
      if (pane->legend->visible() && LegendRows(pane) != legendRows_[pane == PseudoSection2d1 ? 0 : 1])
        UpdateLegend(pane);
      // The legend is placed on every replot because the axis rect or the legend size may have
      // changed since the last one.
      PlaceLegend(pane);
    });
    // A click on a legend entry shows or hides its curve.
    connect(pane, &QCustomPlot::legendClick, this, [this, pane](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
      auto* entry = qobject_cast<QCPPlottableLegendItem*>(item);
      // Only the graph display lists curves; in pseudo-section display a legend click is ignored.
      if (!entry || host_.settings->DataDisplay != 1) return;
      entry->plottable()->setVisible(!entry->plottable()->visible());
      UpdateLegend(pane);
      pane->replot(QCustomPlot::rpQueuedReplot);
    });
    // A settings change in either data pane is copied to the other, so both keep the same look.
    connect(pane, &TPseudoSection2d::OnSettingsChanged, this, [this](TPseudoSection2d* from) {
      SyncPanes(from, from == PseudoSection2d1 ? PseudoSection2d2 : PseudoSection2d1);
    });
  }
  for (TPseudoSection2d* pane : {PseudoSection2d1, PseudoSection2d2, PseudoSection2d3}) {
    // Cursor readout of the pseudo-sections; graphs have their own.
    connect(pane, &TPseudoSection2d::OnCoordinate, this, [this](TPseudoSection2d* p) {
      // In graph display the data panes' readout comes from GraphMove instead; the contour pane
      // always reports here. Status field 1 takes the text.
      if (p != PseudoSection2d3 && host_.settings->DataDisplay == 1) return;
      if (host_.status) host_.status(1, Text(p->CoordinateText));
    });
    connect(pane, &TPseudoSection2d::SetupRequested, this, [this](TPseudoSection2d* p) {
      if (RunPseudoSetup) RunPseudoSetup(p);
    });
  }

  // Each curve set draws its curves on its own pane.
  ObservedGraphs.HostChart = PseudoSection2d1;
  CalculatedGraphs.HostChart = PseudoSection2d2;
  // The legends are filled here (with scrolling), not by the curve sets.
  ObservedGraphs.MakeLegendItem = [](QCPLegend*, MultigraphCurve*) { return nullptr; };
  CalculatedGraphs.MakeLegendItem = [](QCPLegend*, MultigraphCurve*) { return nullptr; };

  // The overlay uses yAxis as key axis and xAxis as value axis, like the graph curves: their value
  // lies on the bottom axis and the position along the profile on the left. It is not listed in
  // the legend and draws on the marks layer.
  OverlaySeries = new QCPGraph(PseudoSection2d1->yAxis, PseudoSection2d1->xAxis);
  OverlaySeries->setPen(QPen(Qt::black, 1));
  OverlaySeries->setLineStyle(QCPGraph::lsLine);
  OverlaySeries->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
  OverlaySeries->removeFromLegend();
  OverlaySeries->setLayer(kMarksLayer);

  // Alt-presses on the model view's electrode markers are caught in eventFilter.
  if (host_.modelView) host_.modelView->installEventFilter(this);

  // The setup form is created on first use, owned by the window, and reused for every pane.
  RunPseudoSetup = [this](TPseudoSection2d* pane) {
    if (!setupForm_) setupForm_ = new TPseudosetupForm(PseudoSection2d1->window());
    setupForm_->Edit(pane);
  };
  RunGraphSetup = [this](multigraph& graphs) { TsetMG::Execute(graphs, PseudoSection2d1->window()); };
}

// Qt drops the event filters of a destroyed filter object by itself.
DataViews::~DataViews() = default;

// A snapshot of the view settings, handed to the free functions that build titles, values and
// curves.
DataViewState DataViews::State() const {
  DataViewState s;
  s.DataQuantity = host_.settings->DataQuantity;
  s.CalcView = host_.settings->CalcView;
  s.DataDisplay = host_.settings->DataDisplay;
  s.GraphGrouping = host_.settings->GraphGrouping;
  s.PoleGroupKind = PoleGroupKind;
  return s;
}

// For example, ParameterMode 1 with DataQuantity 0 gives case 2, the preset slots for apparent
// polarizability; resistance is DataQuantity 1.
int DataViews::Case() const { return ViewPresets::Case(Ds().ParameterMode, host_.settings->DataQuantity); }

// ============================================================ filling

void DataViews::ShowBoth() {
  // Observed first, so that ShowData(false) aligns the calculated pane to the observed pane's
  // freshly fitted bottom axis and colour limits.
  ShowData(true);
  ShowData(false);
}

void DataViews::ShowData(bool observed) {
  // While Busy nothing is refilled, and a pane whose data are missing keeps what it shows.
  if (Busy()) return;
  SurveyDataset& ds = Ds();
  if (observed ? !ds.HasObserved : !ds.HasCalculated) return;
  // With both data sets, the calculated pane follows the observed pane's bottom axis and colour
  // limits. Alone, it fits its own bottom axis.
  if (!observed) {
    if (ds.HasObserved)
      AlignCalculatedPane();
    else
      PseudoSection2d2->BottomAxisAutomatic = true;
  }
  if (host_.settings->DataDisplay == 0)
    ShowPseudoSection(observed);
  else
    ShowGraphics(observed);
}

void DataViews::ShowPseudoSection(bool observed) {
  SurveyDataset& ds = Ds();
  TPseudoSection2d* pane = Pane(observed);
  multigraph& graphs = Graphs(observed);
  const DataViewState view = State();

  // Coming from graph display, the curves, legend and overlay are removed, and the picture,
  // stations, electrodes and both axes are brought back.
  graphs.ShowAllCurves(false);
  graphs.ClearCurves();
  pane->legend->clearItems();
  pane->legend->setVisible(false);
  if (observed) OverlaySeries->data()->clear();
  pane->SetPictureVisible(true);
  pane->StationSeries->setVisible(true);
  pane->ElectrodeSeries->setVisible(true);
  pane->xAxis->setVisible(true);
  pane->yAxis->setVisible(true);
  // Data and model are drawn at the same scale.
  const TTModelSection2d& section = *host_.section;
  // With an initialised section and a model view, the pane takes the model view's ranges and stops
  // fitting them itself.
  if (host_.modelView && section.Initialised()) {
    pane->BottomAxisAutomatic = false;
    pane->LeftAxisAutomatic = false;
    pane->xAxis->setRange(host_.modelView->xAxis->range());
    pane->yAxis->setRange(host_.modelView->yAxis->range());
  }
  // The calculated pane's double-click opens the observed pane's popup.
  if (!observed) PseudoSection2d2->SetPopupOwner(ds.HasObserved ? PseudoSection2d1 : nullptr);

  const std::vector<double> values = MeasurementValues(ds, observed, view);
  // Observed data, and calculated values with CalcView 0, use a log scale for resistivity
  // (ParameterMode 0) and linear for polarizability. The misfit view keeps the pane's own
  // LogScale, which AlignCalculatedPane sets to false.
  const bool logScale = (observed || view.CalcView == 0) ? ds.ParameterMode == 0 : pane->LogScale;
  QString blankReason;
  // A cross-hole weight image takes precedence over the conventional midpoint/pseudo-depth grid.
  if (HasCrossholeImage(ds.CrossholeWeights)) {
    // conventional_ records per pane which kind is shown; the depth-axis label below depends on
    // it.
    conventional_[observed ? 0 : 1] = false;
    pane->SetPseudoImage(ds.CrossholeWeights, values);
  } else {
    // Surface lines and other data without a cross-hole image: midpoint
    // against pseudo-depth, on its own depth axis.
    conventional_[observed ? 0 : 1] = true;
    ConventionalGrid grid;
    const std::vector<ConventionalPoint> points = ConventionalPseudoPoints(ds, values, ds.CurrentProfile);
    // A log grid is tried first when the scale is logarithmic and CalcView is 0; if that grid
    // cannot be built, a linear one is tried. When both fail the pane is emptied and its title
    // says why.
    if (ConventionalPseudoGrid(points, logScale && view.CalcView == 0, grid) ||
        ConventionalPseudoGrid(points, false, grid)) {
      // The grid is kept per pane alongside what the pane draws.
      conventionalGrid_[observed ? 0 : 1] = grid;
      pane->SetGrid(grid.x, grid.depth, grid.values);
    } else {
      pane->SetGrid(arofdoubleM(), arofdoubleM(), ararofdoubleM());
      blankReason = QStringLiteral("no measurement with a value to show");
    }
    // The pseudo-depth axis always fits itself, overriding the fixed model-view range set above,
    // since pseudo-depth is not model depth.
    pane->LeftAxisAutomatic = true;
  }
  pane->yAxis->setLabel(conventional_[observed ? 0 : 1] ? QStringLiteral("pseudo-depth / m")
                                                        : QStringLiteral("depth / m"));
  pane->xAxis->setLabel(QStringLiteral("x / m"));
  // The same rule as logScale, now stored on the pane for its colour scale; in misfit view the
  // pane keeps its setting.
  if (observed || view.CalcView == 0) pane->LogScale = ds.ParameterMode == 0;
  pane->ColourBarTitle = ValueCaption(observed, view, ds.ParameterMode);
  QString title = Text(PaneTitle(ds, observed, view));
  // The reason is appended to the title after an em dash.
  if (!blankReason.isEmpty()) title += QStringLiteral(" \u2014 ") + blankReason;
  pane->SetTitle(title);
  pane->Refresh(true);
  ++fillCount_;
}

void DataViews::ShowGraphics(bool observed) {
  SurveyDataset& ds = Ds();
  TPseudoSection2d* pane = Pane(observed);
  multigraph& graphs = Graphs(observed);
  const DataViewState view = State();

  // Electrode marks of an earlier pick are cleared before the graphs are drawn.
  pane->ElectrodeSeries->Clear();
  pane->xAxis->setLabel(Text(ValueAxisTitle(view, ds.ParameterMode)));
  pane->yAxis->setLabel(QStringLiteral("position / m"));
  pane->SetTitle(Text(PaneTitle(ds, observed, view)));
  pane->SetPictureVisible(false);
  pane->StationSeries->setVisible(false);
  pane->ElectrodeSeries->setVisible(true);
  pane->yAxis->setVisible(true);
  pane->LeftAxisAutomatic = true;
  // No mesh: no colour bar, no grid points and no pseudo-section readout.
  pane->SetGrid(arofdoubleM(), arofdoubleM(), ararofdoubleM());
  // The pane is rebuilt without a mesh, and its grid-point markers are emptied after the rebuild.
  pane->Rebuild(true);
  pane->GridPointSeries->Clear();

  GraphCurveOptions options;
  options.observed = observed;
  options.grouping = view.GraphGrouping;
  options.dataQuantity = view.DataQuantity;
  // One curve per Iso-Pole group, as built by BuildPoleGroups or RatePoleGroupings.
  options.curveCount = static_cast<int>(PoleGroups.size());
  // CurveCount is set and UpdateCurves run before points are assigned, so a curve exists for each
  // index BuildGraphCurves fills. ClearCurves drops the old points, and ShowAllCurves undoes any
  // isolation.
  graphs.CurveCount = GraphCurveCount(ds, options);
  graphs.UpdateCurves();
  graphs.ClearCurves();
  graphs.ShowAllCurves(true);
  graphs.SetCurvePoints(BuildGraphCurves(ds, options));
  pane->xAxis->setVisible(true);
  // The legend is listed from the new curves, then the axes are fitted to their points.
  UpdateLegend(pane);
  FitGraphAxes(pane);
  pane->replot(QCustomPlot::rpQueuedReplot);
}

void DataViews::FitGraphAxes(TPseudoSection2d* pane) {
  const multigraph& graphs = pane == PseudoSection2d1 ? ObservedGraphs : CalculatedGraphs;
  const bool logX = pane->xAxis->scaleType() == QCPAxis::stLogarithmic;
  // The bounds start at +infinity and -infinity; with no usable point they stay reversed and
  // PaddedRange leaves both axes as they are.
  double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
  for (int c = 0; c < graphs.ExistingCurveCount(); ++c) {
    const MultigraphCurve* curve = graphs.Curve(c);
    if (!curve) continue;
    for (const GraphPoint& p : curve->Points()) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      // On a logarithmic value axis, values of zero or below are left out of the bottom range but
      // still count for the position range.
      if (!(logX && p.x <= 0)) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
      }
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
  }
  QCPRange range;
  // Only an axis marked automatic is refitted; a range the user fixed is kept.
  if (pane->BottomAxisAutomatic && PaddedRange(x0, x1, logX, range)) pane->xAxis->setRange(range);
  if (pane->LeftAxisAutomatic && PaddedRange(y0, y1, false, range)) pane->yAxis->setRange(range);
}

std::vector<int> DataViews::ListedCurves(const multigraph& graphs) {
  // Indices of curves that have at least one point. The legend and wheel scrolling work on this
  // list, so an empty group never takes a legend row.
  std::vector<int> listed;
  for (int c = 0; c < graphs.ExistingCurveCount(); ++c)
    if (const MultigraphCurve* curve = graphs.Curve(c); curve && curve->PointCount() > 0) listed.push_back(c);
  return listed;
}

int DataViews::LegendScroll(const TPseudoSection2d* pane) const {
  return legendScroll_[pane == PseudoSection2d1 ? 0 : 1];
}

void DataViews::UpdateLegend(TPseudoSection2d* pane) {
  QCPLegend* legend = pane->legend;
  legend->clearItems();
  // The legend shows only in graph display and only while the pane's ShowColourBar switch is on.
  const bool shown = host_.settings->DataDisplay == 1 && pane->ShowColourBar;
  legend->setVisible(shown);
  if (!shown) return;
  const multigraph& graphs = pane == PseudoSection2d1 ? ObservedGraphs : CalculatedGraphs;
  const std::vector<int> listed = ListedCurves(graphs);
  const int rows = LegendRows(pane);
  // The row count is remembered so the beforeReplot hook can tell when a size change alters it.
  legendRows_[pane == PseudoSection2d1 ? 0 : 1] = rows;
  int& scroll = legendScroll_[pane == PseudoSection2d1 ? 0 : 1];
  // The scroll offset is clamped to the last full page. For example, 30 listed curves and 24 rows
  // allow offsets 0..6; with fewer curves than rows the offset is 0.
  scroll = std::clamp(scroll, 0, std::max(0, static_cast<int>(listed.size()) - rows));
  // Only the window listed[scroll] .. listed[scroll + rows - 1] gets legend items.
  for (int k = scroll; k < static_cast<int>(listed.size()) && k < scroll + rows; ++k) {
    MultigraphCurve* curve = graphs.Curve(listed[static_cast<std::size_t>(k)]);
    auto* item = new QCPPlottableLegendItem(legend, curve);
    // Hidden curves stay listed, greyed.
    item->setTextColor(curve->visible() ? Qt::black : Qt::gray);
    legend->addItem(item);
  }
  PlaceLegend(pane);
}

void DataViews::PlaceLegend(TPseudoSection2d* pane) {
  if (!pane->legend->visible()) return;
  // 15 pixels right of the plot, level with its top.
  const QRect plot = pane->axisRect()->rect();
  const double w = std::max(1, plot.width());
  const double h = std::max(1, plot.height());
  const QSize size = pane->legend->minimumOuterSizeHint();
  // The inset rect is in fractions of the axis rect: x = 1 + 15/w starts 15 pixels past its right
  // edge, and the legend's size hint is divided by w and h. For example, w = 600 gives x = 1.025.
  pane->axisRect()->insetLayout()->setInsetRect(0, QRectF(1.0 + 15.0 / w, 0.0, size.width() / w, size.height() / h));
}

// Returns both data panes to an empty state and resets overlay, legend scroll, isolation, drag and
// selection, so no pick refers to data that are gone.
void DataViews::ClearDataPanes() {
  for (bool observed : {true, false}) {
    TPseudoSection2d* pane = Pane(observed);
    Graphs(observed).ClearCurves();
    pane->legend->clearItems();
    pane->SetGrid(arofdoubleM(), arofdoubleM(), ararofdoubleM());
    pane->Rebuild(true);
    pane->PictureLayer->SetPicture({});
    pane->ElectrodeSeries->Clear();
    pane->SetTitle(QString());
    pane->replot(QCustomPlot::rpQueuedReplot);
  }
  OverlaySeries->data()->clear();
  legendScroll_ = {0, 0};
  CurveIsolated = DragEditing = false;
  Selected = {};
}

void DataViews::AfterDataLoaded() {
  // Groupings are rated before filling because ShowGraphics sizes its curve set from PoleGroups
  // and the kind may change GraphGrouping.
  RatePoleGroupings();
  legendScroll_ = {0, 0};
  ShowBoth();
}

void DataViews::AlignCalculatedPane() {
  const SurveyDataset& ds = Ds();
  if (!ds.HasObserved || !ds.HasCalculated) return;
  TPseudoSection2d* obs = PseudoSection2d1;
  TPseudoSection2d* calc = PseudoSection2d2;
  // In graph display the observed axis is refitted first, so the range copied below is current.
  if (host_.settings->DataDisplay == 1) FitGraphAxes(obs);
  calc->BottomAxisAutomatic = false;
  // The scale type is copied and the ticker fitted before the range is set, so the calculated axis
  // matches the observed one in kind as well as extent.
  calc->xAxis->setScaleType(obs->xAxis->scaleType());
  FitTicker(calc->xAxis);
  calc->xAxis->setRange(obs->xAxis->range());
  if (host_.settings->DataDisplay == 0 && host_.settings->CalcView == 1) {
    // The misfit gets its own linear scale.
    calc->UseUserLimits = false;
    calc->LogScale = false;
  } else {
    // Otherwise the calculated colours use the observed pane's scale limits, so equal values get
    // equal colours in both panes.
    calc->UseUserLimits = true;
    calc->UserMin = obs->ScaleMin;
    calc->UserMax = obs->ScaleMax;
  }
}

void DataViews::SyncPanes(TPseudoSection2d* from, TPseudoSection2d* to) {
  if (!from || !to || from == to) return;
  const SurveyDataset& ds = Ds();
  to->ScaleFont = from->ScaleFont;
  // The observed pane, when it has data, keeps its own bottom-axis automatic switch; any other
  // target takes the source's.
  const bool keepAutomatic = to == PseudoSection2d1 && ds.HasObserved;
  const bool bottomAutomatic = to->BottomAxisAutomatic;
  const std::array<std::pair<QCPAxis*, QCPAxis*>, 4> axes{
      {{from->xAxis, to->xAxis}, {from->yAxis, to->yAxis}, {from->xAxis2, to->xAxis2}, {from->yAxis2, to->yAxis2}}};
  for (const auto& [a, b] : axes) {
    // Only the bottom and left axes carry an automatic switch; the two secondary axes are copied
    // as fixed.
    const bool automatic = a == from->xAxis ? from->BottomAxisAutomatic : a == from->yAxis && from->LeftAxisAutomatic;
    ApplyAxisSettingsText(*b, AxisSettingsText(*a, automatic));
    FitTicker(b);
  }
  to->BottomAxisAutomatic = keepAutomatic ? bottomAutomatic : from->BottomAxisAutomatic;
  to->LeftAxisAutomatic = from->LeftAxisAutomatic;
  to->ApplyParams(from->GetParams());
  ApplySeriesSettingsText(*to->GridPointSeries, SeriesSettingsText(*from->GridPointSeries));
  ApplySeriesSettingsText(*to->ElectrodeSeries, SeriesSettingsText(*from->ElectrodeSeries));
  to->SetGridPointsShown(from->ShowGridPoints);
  // While busy or without any data, only the settings are copied and nothing is redrawn.
  if (Busy() || !(ds.HasObserved || ds.HasCalculated)) return;
  AlignCalculatedPane();
  // A pseudo-section with a mesh of at least two vertices is rebuilt, its contour levels
  // recomputed and redrawn. Otherwise the legend is relisted and the pane replotted.
  if (host_.settings->DataDisplay == 0 && to->VertexCount >= 2) {
    to->Rebuild(false);
    to->ComputeLevels();
    to->Redraw(to);
  } else {
    UpdateLegend(to);
    to->replot(QCustomPlot::rpQueuedReplot);
  }
}

// ============================================================ presets

QString DataViews::AutomaticAxisText(const QString& text) {
  // An off-screen plot, created on first use, parses the text into an axis and writes it back with
  // the automatic switch on. A text that does not parse is returned unchanged.
  if (!scratch_) scratch_ = std::make_unique<QCustomPlot>();
  QCPAxis* axis = scratch_->xAxis;
  if (!ApplyAxisSettingsText(*axis, text)) return text;
  return AxisSettingsText(*axis, true);
}

void DataViews::ApplyAxisPreset(QCPAxis* axis, const std::string& text, bool* automatic) {
  // The ticker is fitted only when the text was applied, since the scale type may have changed.
  if (ApplyAxisSettingsText(*axis, Text(text), automatic)) FitTicker(axis);
}

void DataViews::ApplySectionPreset(const std::string& text, const std::string&) {
  // The colour range and scale of each parameter belong to the parameter
  // switch; the preset brings back palette, margins and switches.
  TTModelSection2d& s = *host_.section;
  // An empty text is not applied. Colour range, scale mode and signed-log factor are put back only
  // after a successful parse.
  const ColourScale kept = s.Scale;
  if (!text.empty() && s.SettingsFromText(text)) {
    s.Scale.ColourMin = kept.ColourMin;
    s.Scale.ColourMax = kept.ColourMax;
    s.Scale.ScaleMode = kept.ScaleMode;
    s.Scale.SignedLogFactor = kept.SignedLogFactor;
  }
}

// Builds every preset text, stored and default alike, by configuring the live panes and reading
// their settings back. LoadSettings then replaces the stored slots from the file, so these texts
// are what a first run uses and what the default slots hold.
void DataViews::CreatePresets() {
  auto& t = Presets.Texts;
  // 1. The model contour pane: resistivity (logarithmic) and polarizability
  // (linear), both blue for low values to red for high ones like every other
  // colour bar.
  TPseudoSection2d* contour = PseudoSection2d3;
  SetPalette(*contour, kBlue, kGreen, kYellow, kRed);
  contour->LogScale = true;
  t[ViewPresets::ContourPane] = t[ViewPresets::ContourPaneDefault] = contour->GetParams();
  contour->LogScale = false;
  t[ViewPresets::ContourPane + 1] = t[ViewPresets::ContourPaneDefault + 1] = contour->GetParams();
  // The contour pane is left logarithmic.
  contour->LogScale = true;
  // The model section's own settings; polarizability is shown on a linear scale.
  TTModelSection2d sectionCopy;
  sectionCopy.SettingsFromText(host_.section->SettingsToText());
  t[ViewPresets::ModelSection] = t[ViewPresets::ModelSectionDefault] = sectionCopy.SettingsToText();
  sectionCopy.Scale.ScaleMode = ColourScale::Linear;
  t[ViewPresets::ModelSection + 1] = t[ViewPresets::ModelSectionDefault + 1] = sectionCopy.SettingsToText();

  // 2. Bottom axis of the observed pane: linear for the pseudo-section,
  // logarithmic for the graphs of apparent values and resistances, linear for
  // apparent polarizability.
  QCPAxis* bottom = PseudoSection2d1->xAxis;
  bottom->setScaleType(QCPAxis::stLinear);
  t[ViewPresets::PseudoAxis] = t[ViewPresets::PseudoAxisDefault] = AxisSettingsText(*bottom, true).toStdString();
  // The pseudo-axis text above keeps whatever reversal the axis had; the graph texts are read with
  // reversal off.
  bottom->setRangeReversed(false);
  bottom->setScaleType(QCPAxis::stLogarithmic);
  const std::string logText = AxisSettingsText(*bottom, true).toStdString();
  // Cases 0, 1 and 3 (apparent resistivity and resistance in either mode) share the logarithmic
  // text; case 2, apparent polarizability, gets the linear one.
  for (int c : {0, 1, 3}) t[ViewPresets::GraphAxis + c] = t[ViewPresets::GraphAxisDefault + c] = logText;
  bottom->setScaleType(QCPAxis::stLinear);
  t[ViewPresets::GraphAxis + 2] = t[ViewPresets::GraphAxisDefault + 2] = AxisSettingsText(*bottom, true).toStdString();
  // The axis is left linear with a matching ticker.
  FitTicker(bottom);

  // 3. Colour scales of the data panes per case.
  TPseudoSection2d* obs = PseudoSection2d1;
  // User limits are off, so every case starts with an automatic colour range.
  obs->UseUserLimits = false;
  obs->LogScale = true;
  SetPalette(*obs, kBlue, kGreen, kYellow, kRed);
  t[ViewPresets::DataScale] = t[ViewPresets::DataScaleDefault] = obs->GetParams();
  SetPalette(*obs, kYellow, kLime, kGreen, kBlue);
  // The resistance cases 1 and 3 share the second palette.
  for (int c : {1, 3}) t[ViewPresets::DataScale + c] = t[ViewPresets::DataScaleDefault + c] = obs->GetParams();
  SetPalette(*obs, kBlue, kGreen, kYellow, kRed);  // apparent polarizability, low to high as the others
  obs->LogScale = false;
  t[ViewPresets::DataScale + 2] = t[ViewPresets::DataScaleDefault + 2] = obs->GetParams();
}

void DataViews::prepaxises() {
  auto& t = Presets.Texts;
  // Normalises the stored presets: axis texts 0..3 and the pseudo axis get their automatic switch
  // set. Data-scale texts 10..13 and both contour texts get their user-limits switch cleared. A
  // stored preset therefore never pins a range; the model section texts are left alone.
  for (int i : {0, 1, 2, 3, ViewPresets::PseudoAxis})
    t[static_cast<std::size_t>(i)] = AutomaticAxisText(Text(t[static_cast<std::size_t>(i)])).toStdString();
  for (int i : {10, 11, 12, 13, ViewPresets::ContourPane, ViewPresets::ContourPane + 1})
    t[static_cast<std::size_t>(i)] = WithoutUserLimits(t[static_cast<std::size_t>(i)]);
}

void DataViews::SavePresets() {
  auto& t = Presets.Texts;
  // Slots follow the current case and mode, so this must run before DataQuantity or DataDisplay
  // changes.
  const int c = Case();
  const int mode = Ds().ParameterMode;
  TPseudoSection2d* obs = PseudoSection2d1;
  // Graph display stores the bottom axis per case; pseudo-section display shares one slot for all
  // cases.
  const int axis = host_.settings->DataDisplay == 1 ? ViewPresets::GraphAxis + c : ViewPresets::PseudoAxis;
  t[static_cast<std::size_t>(axis)] = AxisSettingsText(*obs->xAxis, obs->BottomAxisAutomatic).toStdString();
  // Only the observed pane's colour scale is stored; ApplyPresets gives the same text to both
  // panes.
  t[static_cast<std::size_t>(ViewPresets::DataScale + c)] = obs->GetParams();
  t[static_cast<std::size_t>(ViewPresets::ModelSection + mode)] = host_.section->SettingsToText();
  // With ModelQuantity 1 the contour pane belongs to the other model view, so its settings are not
  // stored as a model preset.
  if (host_.settings->ModelQuantity == 0)
    t[static_cast<std::size_t>(ViewPresets::ContourPane + mode)] = PseudoSection2d3->GetParams();
}

void DataViews::ApplyPresets() {
  const auto& t = Presets.Texts;
  const int c = Case();
  const int mode = Ds().ParameterMode;
  const bool graphs = host_.settings->DataDisplay == 1;
  for (TPseudoSection2d* pane : {PseudoSection2d1, PseudoSection2d2}) {
    const int axis = graphs ? ViewPresets::GraphAxis + c : ViewPresets::PseudoAxis;
    // Also restores each pane's BottomAxisAutomatic switch from the text.
    ApplyAxisPreset(pane->xAxis, t[static_cast<std::size_t>(axis)], &pane->BottomAxisAutomatic);
    pane->ApplyParams(t[static_cast<std::size_t>(ViewPresets::DataScale + c)]);
    // Each pane also takes the default slot of the same case.
    pane->DefaultParams = t[static_cast<std::size_t>(ViewPresets::DataScaleDefault + c)];
    // In pseudo-section display the legend is switched off.
    if (!graphs) pane->legend->setVisible(false);
  }
  if (host_.settings->ModelQuantity == 0) {
    PseudoSection2d3->ApplyParams(t[static_cast<std::size_t>(ViewPresets::ContourPane + mode)]);
    PseudoSection2d3->DefaultParams = t[static_cast<std::size_t>(ViewPresets::ContourPaneDefault + mode)];
  }
  ApplySectionPreset(t[static_cast<std::size_t>(ViewPresets::ModelSection + mode)],
                     t[static_cast<std::size_t>(ViewPresets::ModelSectionDefault + mode)]);
}

// ============================================================ settings

void DataViews::LoadSettings(SettingsStore& store) {
  PseudoSection2d1->LoadParams(store, kPaneParams);
  // Both data panes read the same key, which SaveSettings writes from the observed pane only.
  PseudoSection2d2->LoadParams(store, kPaneParams);
  ObservedGraphs.LoadGraphParams(store, kObservedGraphs);
  CalculatedGraphs.LoadGraphParams(store, kCalculatedGraphs);
  PseudoSection2d1->LoadAxes(store.Ini(), "ps_axi");
  LoadChartAxes(store.Ini(), "ms_axi", *PseudoSection2d3);

  // Presets are built from the live panes after their saved params and axes are loaded; the stored
  // texts then replace the non-default slots.
  CreatePresets();
  Presets.Load(store.Ini());
  const IniFile& ini = store.Ini();
  LoadSeriesAppearance(ini, "KvarXBR2d_stser", *PseudoSection2d1->StationSeries);
  LoadSeriesAppearance(ini, "KvarXBR2d_elec", *PseudoSection2d1->ElectrodeSeries);
  if (LoadSeriesAppearance(ini, "KvarXBR2d_grdser", *PseudoSection2d1->GridPointSeries))
    PseudoSection2d1->SetGridPointsShown(PseudoSection2d1->GridPointSeries->visible());
  if (LoadSeriesAppearance(ini, "KvarXBR2d_mgrdser", *PseudoSection2d3->GridPointSeries))
    PseudoSection2d3->SetGridPointsShown(PseudoSection2d3->GridPointSeries->visible());
  // Normalised after loading, so stored texts come back with automatic axes and no user limits.
  prepaxises();
  PseudoSection2d1->BottomAxisAutomatic = PseudoSection2d1->LeftAxisAutomatic = true;

  // Presets go to both panes, then the observed pane's full settings are copied to the calculated
  // one.
  ApplyPresets();
  SyncPanes(PseudoSection2d1, PseudoSection2d2);
}

void DataViews::SaveSettings(SettingsStore& store) {
  IniFile& ini = store.Ini();
  prepaxises();
  auto& pseudoAxis = Presets.Texts[static_cast<std::size_t>(ViewPresets::PseudoAxis)];
  pseudoAxis = AutomaticAxisText(Text(pseudoAxis)).toStdString();
  Presets.Save(ini);
  PseudoSection2d1->SaveParams(store, kPaneParams);
  ObservedGraphs.SaveGraphParams(store, kObservedGraphs);
  CalculatedGraphs.SaveGraphParams(store, kCalculatedGraphs);
  SaveSeriesAppearance(ini, "KvarXBR2d_stser", *PseudoSection2d1->StationSeries);
  SaveSeriesAppearance(ini, "KvarXBR2d_elec", *PseudoSection2d1->ElectrodeSeries);
  // Grid-point appearance is taken from the calculated pane when there are no observed data, since
  // the observed pane then shows nothing.
  const TPseudoSection2d* grid = Ds().HasObserved ? PseudoSection2d1 : PseudoSection2d2;
  SaveSeriesAppearance(ini, "KvarXBR2d_grdser", *grid->GridPointSeries);
  SaveSeriesAppearance(ini, "KvarXBR2d_mgrdser", *PseudoSection2d3->GridPointSeries);
  PseudoSection2d1->SaveAxes(ini, "ps_axi");
}

// ============================================================ Iso-Pole groups

void DataViews::BuildPoleGroups(int kind) { PoleGroups = xbr::BuildPoleGroups(Ds(), kind); }

void DataViews::RatePoleGroupings() {
  const PoleGroupRating rating = xbr::RatePoleGroupings(Ds());
  PoleKindEnabled = rating.enabled;
  PoleGroupKind = rating.kind;
  PoleGroups = rating.groups;
  // When no pole-group kind applies (kind below 0), the graphs fall back to Iso-PsZ grouping (1).
  if (rating.kind < 0) host_.settings->GraphGrouping = 1;
}

// ============================================================ commands

bool DataViews::SetDataQuantity(int quantity) {
  // Refused while busy, for values other than 0 and 1, and for no change; returns whether it
  // switched.
  if (Busy() || (quantity != 0 && quantity != 1) || quantity == host_.settings->DataQuantity) return false;
  // Presets are stored under the old case before the quantity changes, then the new case's presets
  // are applied.
  SavePresets();
  host_.settings->DataQuantity = quantity;
  ApplyPresets();
  ShowBoth();
  return true;
}

bool DataViews::SetDataDisplay(int display) {
  if (Busy() || (display != 0 && display != 1) || display == host_.settings->DataDisplay) return false;
  // Pseudo-section display is refused while its menu action is disabled.
  if (display == 0 && actPseudo_ && !actPseudo_->isEnabled()) return false;
  SavePresets();
  host_.settings->DataDisplay = display;
  // A curve pick or drag in progress is dropped because the graphs may go away.
  CurveIsolated = DragEditing = false;
  ApplyPresets();
  if (host_.layoutPanes) host_.layoutPanes();
  ShowBoth();
  return true;
}

bool DataViews::SetCalcView(int view) {
  if (Busy() || (view != 0 && view != 1) || view == host_.settings->CalcView) return false;
  // The misfit view needs observed data.
  if (view == 1 && !Ds().HasObserved) return false;
  host_.settings->CalcView = view;
  // Only the calculated pane depends on CalcView, and only in pseudo-section display.
  if (host_.settings->DataDisplay == 0) ShowData(false);
  return true;
}

bool DataViews::SetGraphGrouping(int grouping) {
  if (Busy() || (grouping != 0 && grouping != 1) || grouping == host_.settings->GraphGrouping) return false;
  host_.settings->GraphGrouping = grouping;
  legendScroll_ = {0, 0};
  // Grouping only changes the graphs, so nothing is refilled in pseudo-section display.
  if (host_.settings->DataDisplay == 1) ShowBoth();
  return true;
}

bool DataViews::SetPoleGroupKind(int kind) {
  const SurveyDataset& ds = Ds();
  // Pole-group kinds apply only to the graph display with some data, and only to kinds
  // RatePoleGroupings enabled.
  if (Busy() || host_.settings->DataDisplay != 1 || !(ds.HasObserved || ds.HasCalculated)) return false;
  if (kind < 0 || kind >= kPoleGroupKindCount || !PoleKindEnabled[static_cast<std::size_t>(kind)]) return false;
  PoleGroupKind = kind;
  BuildPoleGroups(kind);
  legendScroll_ = {0, 0};
  ShowBoth();
  return true;
}

bool DataViews::ObservedGraphicsClick() {
  if (Busy() || !Ds().HasObserved) return false;
  // After the setup dialog the legend is relisted from the curves' current state.
  if (RunGraphSetup) RunGraphSetup(ObservedGraphs);
  UpdateLegend(PseudoSection2d1);
  PseudoSection2d1->replot(QCustomPlot::rpQueuedReplot);
  return true;
}

bool DataViews::CalculatedGraphicsClick() {
  if (Busy() || !Ds().HasCalculated) return false;
  if (RunGraphSetup) RunGraphSetup(CalculatedGraphs);
  UpdateLegend(PseudoSection2d2);
  PseudoSection2d2->replot(QCustomPlot::rpQueuedReplot);
  return true;
}

void DataViews::CreateDataMenu(QMenu* data) {
  // Each action is checkable and calls one command; check marks and enabled states are set by
  // PrepareDataMenu whenever the menu opens, not by the commands.
  const auto item = [this, data](const QString& text, auto slot) {
    QAction* a = data->addAction(text);
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  actApparent_ = item("Apparent resistivity", [this] { SetDataQuantity(0); });
  actResistance_ = item("Resistance", [this] { SetDataQuantity(1); });
  data->addSeparator();
  actPseudo_ = item("Pseudo-section", [this] { SetDataDisplay(0); });
  actGraphics_ = item("Graphics-plot", [this] { SetDataDisplay(1); });
  data->addSeparator();
  actCalculated_ = item("Calculated data", [this] { SetCalcView(0); });
  actMisfit_ = item("Data misfit", [this] { SetCalcView(1); });
  data->addSeparator();
  actIsoPole_ = item("Iso-Pole graphics", [this] { SetGraphGrouping(0); });
  actIsoPsZ_ = item("Iso-PsZ graphics", [this] { SetGraphGrouping(1); });
  displayMenu_ = data->addMenu("Display");
  for (int k = 0; k < kPoleGroupKindCount; ++k) {
    QAction* a = displayMenu_->addAction(QString::fromLatin1(PoleGroupKindText(k)));
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, k] { SetPoleGroupKind(k); });
    actKinds_[static_cast<std::size_t>(k)] = a;
  }
  connect(data, &QMenu::aboutToShow, this, [this] { PrepareDataMenu(); });
  PrepareDataMenu();
}

void DataViews::PrepareDataMenu() {
  // Does nothing before CreateDataMenu has built the actions.
  if (!actApparent_) return;
  const MainWindowSettings& v = *host_.settings;
  const bool graphs = v.DataDisplay == 1;
  actIsoPole_->setEnabled(graphs);
  actIsoPsZ_->setEnabled(graphs);
  displayMenu_->menuAction()->setEnabled(graphs);
  // The calculated and misfit switches apply only to pseudo-sections; grouping and kind only to
  // graphs.
  actCalculated_->setEnabled(!graphs);
  actMisfit_->setEnabled(!graphs);
  actApparent_->setChecked(v.DataQuantity == 0);
  actResistance_->setChecked(v.DataQuantity == 1);
  actCalculated_->setChecked(v.CalcView == 0);
  actMisfit_->setChecked(v.CalcView == 1);
  actPseudo_->setChecked(v.DataDisplay == 0);
  actGraphics_->setChecked(v.DataDisplay == 1);
  actIsoPole_->setChecked(v.GraphGrouping == 0);
  actIsoPsZ_->setChecked(v.GraphGrouping == 1);
  for (int k = 0; k < kPoleGroupKindCount; ++k) {
    QAction* a = actKinds_[static_cast<std::size_t>(k)];
    a->setEnabled(PoleKindEnabled[static_cast<std::size_t>(k)]);
    a->setChecked(PoleGroupKind == k);
  }
}

void DataViews::PrepareOptionsMenu(QAction* observedGraphics, QAction* calculatedGraphics) const {
  if (observedGraphics) observedGraphics->setEnabled(Ds().HasObserved);
  if (calculatedGraphics) calculatedGraphics->setEnabled(Ds().HasCalculated);
}

void DataViews::AfterModeSwitch() {
  // Presets depend on ParameterMode, and the first action's label follows it.
  ApplyPresets();
  if (actApparent_)
    actApparent_->setText(Ds().ParameterMode == 1 ? "Apparent polarizability" : "Apparent resistivity");
}

// ============================================================ marks, profile, misfit

void DataViews::MarkMeasurement(int s, int r) {
  if (Busy()) return;
  const SurveyDataset& ds = Ds();
  const MeasurementRef m{s, r};
  const std::array<int, 4> e = MeasurementElectrodes(ds, m);
  // Needs a valid reference and at least one of c1 (e[0]) or p1 (e[2]).
  if (!m.Valid() || (e[0] < 0 && e[2] < 0)) return;
  static const char* const labels[4] = {"c1", "c2", "p1", "p2"};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::array<QPointF, 4> points{};
  TPseudoSection2d* contour = PseudoSection2d3;
  contour->ElectrodeSeries->Clear();
  for (int k = 0; k < 4; ++k) {
    // A missing electrode keeps its slot as a NaN point.
    if (e[k] < 0) {
      points[k] = QPointF(nan, nan);
      continue;
    }
    const ElectrodeRecord& rec = ds.Electrodes[e[k]];
    // Electrodes above zero depth are drawn at 0; PlotDepth maps the depth to the contour's
    // plotted depth at that x.
    const double depth = std::max(0.0, rec.z);
    points[k] = QPointF(rec.x, depth);
    // Current electrodes c1/c2 use kRed, potential electrodes p1/p2 kBlue.
    contour->ElectrodeSeries->Add(rec.x, host_.section->PlotDepth(depth, rec.x), ColourFromInt(k < 2 ? kRed : kBlue),
                                  labels[k]);
  }
  if (host_.modelView) host_.modelView->SetMeasurementElectrodes(points);
  contour->replot(QCustomPlot::rpQueuedReplot);

  const source& src = ds.Sources[s];
  // Graph marks only in graph display, and only for a measurement on the current profile.
  if (host_.settings->DataDisplay != 1 || r >= src.profileIndex.Length() || src.profileIndex[r] != ds.CurrentProfile)
    return;
  const bool resistance = host_.settings->DataQuantity == 1;
  const auto mark = [&](TPseudoSection2d* pane, const arofdoubleM& values) {
    pane->ElectrodeSeries->Clear();
    if (r < values.Length() && r < src.posAlong.Length())
      pane->ElectrodeSeries->Add(values[r], src.posAlong[r], ColourFromInt(kLime));
    pane->replot(QCustomPlot::rpQueuedReplot);
  };
  if (ds.HasObserved && PseudoSection2d1->isVisible()) mark(PseudoSection2d1, resistance ? src.res : src.roa);
  if (ds.HasCalculated && PseudoSection2d2->isVisible())
    mark(PseudoSection2d2, resistance ? src.resCalc : src.roaCalc);
}

void DataViews::MarkElectrodes(int s, int r) {
  // In pseudo-section display, marks the measurement's electrodes at their reference depth zRef on
  // both visible data panes.
  if (Busy() || host_.settings->DataDisplay != 0) return;
  const SurveyDataset& ds = Ds();
  const std::array<int, 4> e = MeasurementElectrodes(ds, {s, r});
  static const char* const labels[4] = {"c1", "c2", "p1", "p2"};
  const auto mark = [&](TPseudoSection2d* pane) {
    pane->ElectrodeSeries->Clear();
    for (int k = 0; k < 4; ++k)
      if (e[k] >= 0)
        pane->ElectrodeSeries->Add(ds.Electrodes[e[k]].x, ds.Electrodes[e[k]].zRef,
                                   ColourFromInt(k < 2 ? kRed : kBlue), labels[k]);
    pane->replot(QCustomPlot::rpQueuedReplot);
  };
  if (ds.HasObserved && PseudoSection2d1->isVisible()) mark(PseudoSection2d1);
  if (ds.HasCalculated && PseudoSection2d2->isVisible()) mark(PseudoSection2d2);
}

void DataViews::SelectProfile(int profile) {
  if (Busy()) return;
  SurveyDataset& ds = Ds();
  // An out-of-range or unchanged profile only refreshes markers and status.
  if (profile >= 0 && profile < ds.ProfileNumbers.Length() && profile != ds.CurrentProfile) {
    ds.CurrentProfile = profile;
    legendScroll_ = {0, 0};
    // Only the graph display is refilled on a profile change.
    if (host_.settings->DataDisplay == 1) ShowBoth();
  }
  RefreshElectrodeMarkers();
  ShowMisfitStatus(false);
}

void DataViews::RefreshElectrodeMarkers() {
  if (Busy()) return;
  const SurveyDataset& ds = Ds();
  // One flag per electrode is expected, since it is indexed by electrode below.
  const std::vector<bool> inProfile = ElectrodesOfProfile(ds, ds.CurrentProfile);
  QVector<QPointF> xz;
  QVector<bool> green;
  LabelledPointSeries& markers = *PseudoSection2d3->MarkerSeries;
  markers.Clear();
  for (int e = 0; e < ds.Electrodes.Length(); ++e) {
    const ElectrodeRecord& rec = ds.Electrodes[e];
    const double depth = std::max(0.0, rec.z);
    xz.push_back(QPointF(rec.x, depth));
    green.push_back(inProfile[static_cast<std::size_t>(e)]);
    // Electrodes of the current profile are drawn in kGreen on the contour pane and flagged for
    // the model view.
    markers.Add(rec.x, host_.section->PlotDepth(depth, rec.x),
                ColourFromInt(inProfile[static_cast<std::size_t>(e)] ? kGreen : 0));
  }
  if (host_.modelView) {
    host_.modelView->SetProfileElectrodes(green);
    host_.modelView->SetElectrodes(xz);
  }
  PseudoSection2d3->replot(QCustomPlot::rpQueuedReplot);
}

// After a calculation, refills the calculated pane and the shown model view, then reports total
// and current-profile misfit. Without observed data or a profile entry it reports "*". On a
// profile change it resets the gauge and reports that profile's misfit. Status field 6 takes the
// text, and electrode labels are refreshed in both cases.
void DataViews::ShowMisfitStatus(bool afterCalculation) {
  if (Busy()) return;
  const SurveyDataset& ds = Ds();
  static const MisfitSummary kNone;
  // Without a host summary an empty one is used.
  const MisfitSummary& misfit = host_.misfit ? *host_.misfit : kNone;
  const int profile = ds.CurrentProfile;
  QString text;
  if (afterCalculation) {
    ShowData(false);
    if (host_.settings->ModelQuantity == 0) {
      // The contour pane is refreshed when it is shown; otherwise the model view is redrawn unless
      // it is frozen.
      if (ModelDisplay() == 0)
        RefreshContour();
      else if (host_.modelView && !host_.modelView->Frozen())
        host_.modelView->RedrawAll();
    }
    text = ds.HasObserved && profile >= 0 && profile < misfit.perProfile.Length()
               ? Text(MisfitStatusAfterCalculation(misfit.percent, misfit.perProfile[profile]))
               : QStringLiteral("*");
  } else {
    if (host_.gauge) {
      // Setting the gauge to 100 and then 0 clears any progress shown.
      host_.gauge(100);
      host_.gauge(0);
    }
    text = Text(MisfitStatusOnProfileChange(ds.HasObserved, misfit.percent, misfit.perProfile, profile));
  }
  if (host_.status) host_.status(6, text);

  RefreshElectrodeLabels();
}

void DataViews::RefreshElectrodeLabels() {
  if (Busy()) return;
  const SurveyDataset& ds = Ds();
  // Labels show only when the host asks for electrode RMS and observed data exist.
  const bool rms = host_.electrodeRms && host_.electrodeRms() && ds.HasObserved;
  LabelledPointSeries& markers = *PseudoSection2d3->MarkerSeries;
  markers.showLabels = rms;
  // Label visibility is updated and replotted even when labels are turned off.
  PseudoSection2d3->replot(QCustomPlot::rpQueuedReplot);
  if (!rms) return;
  const arofdoubleM misfit = ComputeElectrodeMisfit(ds.Sources, ds.Electrodes.Length(), ds.ParameterMode);
  // A misfit array whose length differs from the electrode count leaves the labels as they are.
  if (misfit.Length() != ds.Electrodes.Length()) return;
  QVector<QPointF> xz;
  QStringList labels;
  for (int e = 0; e < ds.Electrodes.Length(); ++e) {
    xz.push_back(QPointF(ds.Electrodes[e].x, std::max(0.0, ds.Electrodes[e].z)));
    labels << Text(FormatReal(0, true, misfit[e]));
  }
  if (host_.modelView) host_.modelView->SetElectrodes(xz, labels);
  // Marker labels are set only when there is one marker per electrode, as RefreshElectrodeMarkers
  // builds them.
  if (markers.Count() == ds.Electrodes.Length())
    for (int e = 0; e < markers.Count(); ++e) markers.SetLabel(e, labels[e]);
}

void DataViews::ElectrodeMarkerAltClick(double x, double z, Qt::MouseButton button) {
  if (Busy() || (button != Qt::LeftButton && button != Qt::RightButton)) return;
  // A left click sets weight 1, a right click 0; the observed pane is refilled only when
  // SetWeightAtElectrode changed something.
  if (SetWeightAtElectrode(Ds(), x, z, button == Qt::LeftButton ? 1.0 : 0.0) > 0) {
    if (host_.dataEdited) host_.dataEdited();
    ShowData(true);
  }
}

// ============================================================ model contour pane

int DataViews::ModelDisplay() const { return host_.settings->ModelDisplay; }

QWidget* DataViews::ShownModelView() const {
  // ModelDisplay 0 shows the contour pane, 1 the model section view.
  return ModelDisplay() == 0 ? static_cast<QWidget*>(PseudoSection2d3) : static_cast<QWidget*>(host_.modelView);
}

void DataViews::SetModelDisplay(int display) {
  if ((display != 0 && display != 1) || display == ModelDisplay()) return;
  TTModelSection2d& section = *host_.section;
  TPseudoSection2d* contour = PseudoSection2d3;
  ModelSectionView* view = host_.modelView;
  host_.settings->ModelDisplay = display;
  if (display == 0) {
    if (view) {
      // The contour pane takes the model view's ranges and colour-bar font as fixed values.
      contour->BottomAxisAutomatic = contour->LeftAxisAutomatic = false;
      contour->xAxis->setRange(view->xAxis->range());
      contour->yAxis->setRange(view->yAxis->range());
      contour->ScaleFont = view->ColourBarFont();
    }
    contour->UseUserLimits = true;
    contour->UserMin = section.Scale.ColourMin;
    contour->UserMax = section.Scale.ColourMax;
    // A log scale only when the section's scale is not linear and its minimum is above 0, since a
    // log scale cannot start at 0 or below.
    contour->LogScale = section.Scale.ScaleMode != ColourScale::Linear && section.Scale.ColourMin > 0;
    if (view) view->hide();
    contour->show();
    RefreshContour();
  } else {
    // Back to the model view, the contour's current colour range is written to the section, but
    // only when it is a proper range (min < max).
    if (contour->ScaleMin < contour->ScaleMax) section.Scale.SetColourRange(contour->ScaleMin, contour->ScaleMax);
    if (view) {
      view->SetColourBarFont(contour->ScaleFont);
      view->show();
      if (!Busy() && !view->Frozen()) view->RedrawAll();
    }
    contour->hide();
  }
  if (host_.layoutPanes) host_.layoutPanes();
}

void DataViews::RefreshContour(const ararofdoubleM* frozenValues) {
  // The relative sensitivity view owns the contour pane while it is shown.
  if (ModelDisplay() != 0 || host_.settings->ModelQuantity == 1) return;
  const TTModelSection2d& section = *host_.section;
  // frozenValues lets a caller draw while Busy; without them the live layer 0 is used.
  if (!section.Initialised() || (!frozenValues && Busy())) return;
  const ararofdoubleM& cells = frozenValues ? *frozenValues : section.Layers[0];
  const int mode = Ds().ParameterMode;
  TPseudoSection2d* contour = PseudoSection2d3;
  // Cell values become node values; the last argument is true for resistivity (mode 0).
  const ararofdoubleM nodes = ModelNodeValues(section.XNodes, section.ZNodes, cells, mode == 0);
  contour->SetModelGrid(nodes, section.XNodes, section.ZNodes.Copy(), section.Relief.Copy(), section.XAnchored,
                        section.TopoCoefficient);
  contour->ExtendBottom = section.Display.ExtendBottom;
  contour->SetTitle(mode == 1 ? "Polarizability contour-section" : "Resistivity contour-section");
  contour->ColourBarTitle = ModelUnitCaption(mode);
  contour->Refresh(true);
}

// ============================================================ mouse

bool DataViews::eventFilter(QObject* watched, QEvent* event) {
  // For an Alt-press on the model view, each electrode marker is tested in pixel space. The first
  // within kPickDistance is handled and the event consumed; otherwise the event passes on.
  if (host_.modelView && watched == host_.modelView && event->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(event);
    if (!(me->modifiers() & Qt::AltModifier) || Busy()) return false;
    // Alt-click on an electrode marker switches its measurements' weights.
    const SurveyDataset& ds = Ds();
    ModelSectionView* view = host_.modelView;
    for (const ElectrodeRecord& e : ds.Electrodes) {
      const double depth = std::max(0.0, e.z);
      const QPointF at(view->xAxis->coordToPixel(e.x),
                       view->yAxis->coordToPixel(host_.section->PlotDepth(depth, e.x)));
      // For example, a marker at pixel (100, 50) and a press at (104, 53) are 5 pixels apart,
      // within 6, so it is a hit.
      if (std::hypot(at.x() - me->position().x(), at.y() - me->position().y()) <= kPickDistance) {
        ElectrodeMarkerAltClick(e.x, e.z, me->button());
        return true;
      }
    }
    return false;
  }

  TPseudoSection2d* pane = watched == PseudoSection2d1 ? PseudoSection2d1
                           : watched == PseudoSection2d2 ? PseudoSection2d2
                                                         : nullptr;
  // Events of any other watched object go to the default filter.
  if (!pane) return QObject::eventFilter(watched, event);
  const bool graphs = host_.settings->DataDisplay == 1;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      // In pseudo-section display presses go on to the pane.
      return graphs && GraphPress(pane, static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove:
      if (!graphs) return false;
      GraphMove(pane, static_cast<QMouseEvent*>(event));
      // Moves are consumed only while dragging on the observed pane, so the pane does not also
      // receive them.
      return DragEditing && pane == PseudoSection2d1;
    case QEvent::MouseButtonRelease:
      if (graphs) GraphRelease(pane);
      return false;
    case QEvent::MouseButtonDblClick:
      return graphs;  // no popup over the graphs
    case QEvent::Wheel:
      // Wheel always returns true, so the data panes never handle the wheel themselves.
      return Wheel(pane, static_cast<QWheelEvent*>(event));
    default:
      return false;
  }
}

bool DataViews::GraphPress(TPseudoSection2d* pane, QMouseEvent* event) {
  if (Busy()) return false;
  const bool observed = pane == PseudoSection2d1;
  multigraph& graphs = Graphs(observed);
  const QPointF pos = event->position();
  int curveIndex = -1, pointIndex = -1;
  // best shrinks with each hit, so the nearest point within kPickDistance over all visible curves
  // wins.
  double best = kPickDistance;
  for (int c = 0; c < graphs.ExistingCurveCount(); ++c) {
    MultigraphCurve* curve = graphs.Curve(c);
    if (!curve || !curve->visible()) continue;
    const int i = curve->PointAtPixel(pos, best);
    if (i < 0) continue;
    const QPointF at = curve->PointPixel(i);
    best = std::hypot(at.x() - pos.x(), at.y() - pos.y());
    curveIndex = c;
    pointIndex = i;
  }
  // A press away from any point goes on to the pane.
  if (curveIndex < 0) return false;

  SurveyDataset& ds = Ds();
  const DataViewState view = State();
  pickedCurve_ = curveIndex;
  pickedPoint_ = pointIndex;
  pickedObserved_ = observed;
  const GraphPoint point = graphs.Curve(curveIndex)->Point(pointIndex);
  const MeasurementRef m = FindMeasurementPoint(ds, curveIndex, observed, view, point.x, point.y);
  // A point with no matching measurement still consumes the press.
  if (!m.Valid()) return true;
  Selected = m;
  const Qt::MouseButton button = event->button();
  const bool alt = event->modifiers() & Qt::AltModifier;

  // Alt on the observed pane toggles weights: Alt-right toggles every point of the clicked curve,
  // Alt-left only the picked measurement.
  if (observed && alt && (button == Qt::LeftButton || button == Qt::RightButton)) {
    if (button == Qt::RightButton) {
      // Every point of the clicked curve.
      for (const GraphPoint& p : graphs.Curve(curveIndex)->Points()) {
        if (p.source < 0 || p.source >= ds.Sources.Length()) continue;
        source& s = ds.Sources[p.source];
        if (p.receiver >= 0 && p.receiver < s.weight.Length())
          s.weight[p.receiver] = ToggledWeight(s.weight[p.receiver]);
      }
    } else {
      source& s = ds.Sources[m.source];
      if (m.receiver < s.weight.Length()) s.weight[m.receiver] = ToggledWeight(s.weight[m.receiver]);
    }
    if (host_.dataEdited) host_.dataEdited();
    ShowData(true);
  }
  if (SelectEditorRow) {
    const int row = RowOfMeasurement(ds, m.source, m.receiver);
    // The editor row is RowOfMeasurement's index plus one; -1 selects nothing.
    if (row >= 0) SelectEditorRow(row + 1);
  }
  if (button == Qt::LeftButton) {
    // A left press isolates the same curve index in both sets until release and marks the
    // measurement's electrodes.
    CurveIsolated = true;
    MarkMeasurement(m.source, m.receiver);
    ObservedGraphs.IsolateCurve(curveIndex);
    CalculatedGraphs.IsolateCurve(curveIndex);
    OverlaySeries->data()->clear();
    // On the observed pane, the calculated curve of the same index is overlaid. Its x and y are
    // swapped into key (position) and value to suit the overlay's axes, for as many points as both
    // curves have.
    if (observed) {
      const MultigraphCurve* obsCurve = ObservedGraphs.Curve(curveIndex);
      const MultigraphCurve* calcCurve = CalculatedGraphs.Curve(curveIndex);
      if (obsCurve && calcCurve) {
        const int n = std::min(obsCurve->PointCount(), calcCurve->PointCount());
        QVector<double> keys, values;
        for (int i = 0; i < n; ++i) {
          keys << calcCurve->Point(i).y;
          values << calcCurve->Point(i).x;
        }
        OverlaySeries->setData(keys, values, true);
      }
    }
  } else if (button == Qt::RightButton && !alt) {
    // An Alt-click only switches weights; a plain right press drags the value.
    DragEditing = true;
  }
  UpdateLegend(PseudoSection2d1);
  UpdateLegend(PseudoSection2d2);
  PseudoSection2d1->replot(QCustomPlot::rpQueuedReplot);
  PseudoSection2d2->replot(QCustomPlot::rpQueuedReplot);
  return true;
}

void DataViews::GraphMove(TPseudoSection2d* pane, QMouseEvent* event) {
  const bool observed = pane == PseudoSection2d1;
  const multigraph& graphs = Graphs(observed);
  const QPointF pos = event->position();
  if (graphs.ExistingCurveCount() > 0 && host_.status) {
    const double x = pane->xAxis->pixelToCoord(pos.x());
    const double y = pane->yAxis->pixelToCoord(pos.y());
    // Cursor readout in status field 1: the value, then the position.
    host_.status(1, Text(FormatReal(0, true, x) + " " + FormatReal(0, true, y)));
  }
  // Moving over the calculated pane ends any drag.
  if (!observed) {
    DragEditing = false;
    return;
  }
  // Dragging only applies to a right press picked on the observed pane.
  if (!DragEditing || Busy() || !pickedObserved_) return;
  MultigraphCurve* curve = ObservedGraphs.Curve(pickedCurve_);
  SurveyDataset& ds = Ds();
  if (!curve || pickedPoint_ < 0 || pickedPoint_ >= curve->PointCount() || !Selected.Valid() ||
      Selected.source >= ds.Sources.Length())
    return;
  const double x = pane->xAxis->pixelToCoord(pos.x());
  // ApplyDraggedValue writes the new value into the source; when it declines, nothing else
  // changes.
  if (!ApplyDraggedValue(ds.Sources[Selected.source], Selected.receiver, x, host_.settings->DataQuantity,
                         ds.ParameterMode))
    return;
  if (host_.dataEdited) host_.dataEdited();
  // Only the dragged point moves; the panes are not refilled during the drag.
  curve->SetPointX(pickedPoint_, x);
  if (SelectEditorRow) {
    const int row = RowOfMeasurement(ds, Selected.source, Selected.receiver);
    if (row >= 0) SelectEditorRow(row + 1);
  }
  pane->replot(QCustomPlot::rpQueuedReplot);
}

void DataViews::GraphRelease(TPseudoSection2d* pane) {
  if (CurveIsolated) {
    CurveIsolated = false;
    ObservedGraphs.ShowAllCurves(true);
    CalculatedGraphs.ShowAllCurves(true);
    OverlaySeries->data()->clear();
    // Electrode marks stay while an editor-row callback is set.
    if (!SelectEditorRow) {
      PseudoSection2d1->ElectrodeSeries->Clear();
      PseudoSection2d2->ElectrodeSeries->Clear();
    }
    UpdateLegend(PseudoSection2d1);
    UpdateLegend(PseudoSection2d2);
    PseudoSection2d1->replot(QCustomPlot::rpQueuedReplot);
    PseudoSection2d2->replot(QCustomPlot::rpQueuedReplot);
  }
  // A drag ends only on release over the observed pane; GraphMove ends it over the calculated one.
  if (pane == PseudoSection2d1) DragEditing = false;
}

bool DataViews::Wheel(TPseudoSection2d* pane, QWheelEvent* event) {
  // The wheel only scrolls the run of shown curves over a legend.
  if (host_.settings->DataDisplay != 1 || !pane->legend->visible()) return true;
  if (!pane->legend->outerRect().contains(event->position().toPoint())) return true;
  const int delta = event->angleDelta().y();
  if (delta == 0) return true;
  const bool down = delta < 0;

  // The run of shown curves is shifted on the calculated set and copied index by index to the
  // observed set, so both panes show the same groups.
  const std::vector<int> listed = ListedCurves(CalculatedGraphs);
  std::vector<bool> shown;
  for (int c : listed) shown.push_back(CalculatedGraphs.CurveShown(c));
  if (ShiftShownRun(shown, down)) {
    for (std::size_t k = 0; k < listed.size(); ++k) {
      CalculatedGraphs.SetCurveShown(listed[k], shown[k]);
      if (Ds().HasObserved) ObservedGraphs.SetCurveShown(listed[k], shown[k]);
    }
  }
  int& scroll = legendScroll_[pane == PseudoSection2d1 ? 0 : 1];
  const multigraph& own = pane == PseudoSection2d1 ? ObservedGraphs : CalculatedGraphs;
  // One row per wheel event whatever its size, up to the last full page; for example, 30 curves
  // and 24 rows allow offsets 0..6.
  const int room = static_cast<int>(ListedCurves(own).size()) - LegendRows(pane);
  if (room > 0) scroll = std::clamp(scroll + (down ? 1 : -1), 0, room);
  // Both panes get the same offset, so their legends stay in step.
  legendScroll_ = {scroll, scroll};
  for (TPseudoSection2d* p : {PseudoSection2d1, PseudoSection2d2}) {
    UpdateLegend(p);
    p->replot(QCustomPlot::rpQueuedReplot);
  }
  return true;
}

}  // namespace xbr
