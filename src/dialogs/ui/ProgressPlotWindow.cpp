#include "dialogs/ui/ProgressPlotWindow.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <cmath>

#include "views/ui/MarkupLegendItem.h"

namespace xbr {

namespace {

// Legend texts of the iteration chart, in series order.
const char* const kIterationLegend[] = {
    "<font name=symbol>e<font name=arial size=-3>d",
    "<font name=arial>W<font name=symbol>e<font name=arial size=-3>d",
    "<font name=symbol>e<font name=arial size=-3>m",
    "<font name=symbol>Se<font name=arial size=-3>d",
    "<font name=symbol>a<font name=arial size=-3>m",
};

// Circle points of the design size 1 (a radius of one pixel around the centre).
// (A function: a scatter style holds a pixmap, which needs the application.)
QCPScatterStyle SmallCircles() { return QCPScatterStyle(QCPScatterStyle::ssCircle, 3); }

void SetLogarithmic(QCPAxis* axis) {
  axis->setScaleType(QCPAxis::stLogarithmic);
  axis->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
}

QCustomPlot* MakeChart(QWidget* parent, const QString& objectName) {
  auto* chart = new QCustomPlot(parent);
  chart->setObjectName(objectName);
  chart->setAutoAddPlottableToLegend(false);
  for (QCPAxis* axis : chart->axisRect()->axes()) axis->grid()->setVisible(false);
  return chart;
}

QCPGraph* AddSeries(QCustomPlot* chart, QCPAxis* valueAxis, const QPen& pen,
                    const QCPScatterStyle& points = QCPScatterStyle()) {
  QCPGraph* graph = chart->addGraph(chart->xAxis, valueAxis);
  graph->setPen(pen);
  graph->setScatterStyle(points);
  return graph;
}

void AddTitle(QCustomPlot* chart, const QString& title) {
  chart->plotLayout()->insertRow(0);
  chart->plotLayout()->addElement(0, 0, new QCPTextElement(chart, title));
  // Margins of 3 pixels at top and bottom and none at the right.
  chart->plotLayout()->setMargins(QMargins(0, 3, 0, 3));
}

// The three series of the factor and step charts: Φw, Φm and Φu + Φm.
void AddScanSeries(QCustomPlot* chart) {
  AddSeries(chart, chart->yAxis, QPen(QColor(0, 0, 255), 1, Qt::DotLine));
  AddSeries(chart, chart->yAxis, QPen(QColor(0, 128, 0), 1), SmallCircles());
  AddSeries(chart, chart->yAxis, QPen(QColor(255, 0, 0), 1));
}

void SetKeyRange(QCPAxis* axis, double lower, double upper) {
  if (!std::isfinite(lower) || !std::isfinite(upper)) return;
  const bool log = axis->scaleType() == QCPAxis::stLogarithmic;
  if (log && !(lower > 0.0)) return;
  if (!(upper > lower)) {
    // A single value still gets an axis around it.
    if (log) {
      upper = lower * 10.0;
      lower /= 10.0;
    } else {
      upper = lower + 1.0;
    }
  }
  axis->setRange(lower, upper);
}

}  // namespace

Tprfrm::Tprfrm(QWidget* parent) : QWidget(parent) {
  qRegisterMetaType<xbr::ProgressPlotUpdate>();
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  setWindowTitle("Inversion progress plot");

  // Iteration chart: legend with check boxes across the top, misfit terms on
  // the left axis, the chosen factor on the right one.
  chart1_ = MakeChart(this, "Chart1");
  chart1_->yAxis2->setVisible(true);
  chart1_->yAxis2->grid()->setVisible(false);
  SetLogarithmic(chart1_->yAxis);
  SetLogarithmic(chart1_->yAxis2);
  chart1_->xAxis->setRange(1, 24);
  AddSeries(chart1_, chart1_->yAxis, QPen(QColor(0, 0, 255), 1), SmallCircles());
  AddSeries(chart1_, chart1_->yAxis, QPen(QColor(255, 0, 0), 1, Qt::DotLine));
  AddSeries(chart1_, chart1_->yAxis, QPen(QColor(0, 128, 0), 1), SmallCircles());
  AddSeries(chart1_, chart1_->yAxis, QPen(QColor(128, 0, 128), 1));
  AddSeries(chart1_, chart1_->yAxis2, QPen(QColor(0, 0, 0), 1, Qt::DotLine));
  QCPLegend* legend = chart1_->legend;
  legend->setVisible(true);
  chart1_->axisRect()->insetLayout()->take(legend);
  chart1_->plotLayout()->insertRow(0);
  chart1_->plotLayout()->addElement(0, 0, legend);
  chart1_->plotLayout()->setRowStretchFactor(0, 0.001);
  legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
  legend->setBrush(Qt::NoBrush);
  legend->setBorderPen(Qt::NoPen);
  for (int i = 0; i < chart1_->graphCount(); ++i)
    legend->addItem(new MarkupLegendItem(legend, chart1_->graph(i), kIterationLegend[i]));
  EnableLegendCheckBoxes(chart1_);

  // Step chart with the length-step switch in its corner.
  chart3_ = MakeChart(this, "Chart3");
  AddTitle(chart3_, "Length-step optimizing");
  SetLogarithmic(chart3_->yAxis);
  chart3_->xAxis->setRange(0, 2);
  AddScanSeries(chart3_);
  lengthStep_ = new QCheckBox(chart3_);
  lengthStep_->setObjectName("CheckBox1");
  lengthStep_->setToolTip("Length step");
  lengthStep_->move(2, 2);
  connect(lengthStep_, &QCheckBox::clicked, this, &Tprfrm::lengthStepToggled);

  // Factor chart with the "Interrupt" button in its corner.
  chart2_ = MakeChart(this, "Chart2");
  AddTitle(chart2_, "Smoothing factor optimizing");
  SetLogarithmic(chart2_->yAxis);
  SetLogarithmic(chart2_->xAxis);
  chart2_->xAxis->setRange(0.01, 1);
  AddScanSeries(chart2_);
  interrupt_ = new QToolButton(chart2_);
  interrupt_->setObjectName("SpeedButton1");
  interrupt_->setText("Interrupt");
  interrupt_->setAutoRaise(true);
  interrupt_->move(2, 2);
  connect(interrupt_, &QToolButton::clicked, this, &Tprfrm::interruptRequested);

  // The splitters share out a resized window in proportion to their panes, so
  // the dividers keep their places as fractions of the window.
  vertical_ = new QSplitter(Qt::Vertical, this);
  horizontal_ = new QSplitter(Qt::Horizontal);
  vertical_->addWidget(chart1_);
  vertical_->addWidget(horizontal_);
  horizontal_->addWidget(chart3_);
  horizontal_->addWidget(chart2_);
  vertical_->setChildrenCollapsible(false);
  horizontal_->setChildrenCollapsible(false);
  vertical_->setSizes({172, 159});
  horizontal_->setSizes({402, 368});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(vertical_);
  resize(776, 331);
}

bool Tprfrm::LengthStep() const { return lengthStep_->isChecked(); }

void Tprfrm::SetLengthStep(bool on) {
  const QSignalBlocker block(lengthStep_);
  lengthStep_->setChecked(on);
}

void Tprfrm::ClearChart(QCustomPlot* chart) {
  for (int i = 0; i < chart->graphCount(); ++i) chart->graph(i)->data()->clear();
}

void Tprfrm::AddPoint(QCustomPlot* chart, int series, double x, double y) {
  QCPGraph* graph = chart->graph(series);
  if (!graph || !std::isfinite(x) || !std::isfinite(y)) return;
  // Values a logarithmic axis cannot show are left out rather than drawn at infinity.
  if (graph->valueAxis()->scaleType() == QCPAxis::stLogarithmic && !(y > 0.0)) return;
  if (graph->keyAxis()->scaleType() == QCPAxis::stLogarithmic && !(x > 0.0)) return;
  graph->addData(x, y);
}

void Tprfrm::RescaleValues(QCustomPlot* chart) {
  for (QCPAxis* axis : chart->axisRect()->axes(QCPAxis::atLeft | QCPAxis::atRight)) {
    bool first = true;
    for (int i = 0; i < chart->graphCount(); ++i) {
      QCPGraph* graph = chart->graph(i);
      if (graph->valueAxis() != axis || graph->data()->isEmpty()) continue;
      graph->rescaleValueAxis(!first);
      first = false;
    }
    if (first) continue;
    // A little room above and below the extreme points.
    const QCPRange r = axis->range();
    if (axis->scaleType() == QCPAxis::stLogarithmic) {
      const double pad = r.upper / r.lower < 1.0001 ? 2.0 : 1.15;
      axis->setRange(r.lower / pad, r.upper * pad);
    } else {
      const double pad = r.size() > 0 ? r.size() * 0.05 : 1.0;
      axis->setRange(r.lower - pad, r.upper + pad);
    }
  }
}

void Tprfrm::Apply(const xbr::ProgressPlotUpdate& update) {
  using Kind = ProgressPlotUpdate::Kind;
  QCustomPlot* touched = nullptr;
  switch (update.kind) {
    case Kind::Start:
      // A new inversion: nothing of the previous one stays.
      SetLengthStep(update.lengthStep);
      ClearChart(chart1_);
      ClearChart(chart2_);
      ClearChart(chart3_);
      SetKeyRange(chart1_->xAxis, update.axisMin, update.axisMax);
      chart2_->replot(QCustomPlot::rpQueuedReplot);
      chart3_->replot(QCustomPlot::rpQueuedReplot);
      touched = chart1_;
      show();
      raise();
      break;
    case Kind::FactorScan:
      ClearChart(chart2_);
      SetKeyRange(chart2_->xAxis, update.axisMin, update.axisMax);
      touched = chart2_;
      break;
    case Kind::FactorPoint:
      AddPoint(chart2_, kScanWeighted, update.x, update.dataWeighted);
      AddPoint(chart2_, kScanTotal, update.x, update.Total());
      if (update.modelTermShown) AddPoint(chart2_, kScanModel, update.x, update.modelTerm);
      touched = chart2_;
      break;
    case Kind::StepScan:
      ClearChart(chart3_);
      touched = chart3_;
      break;
    case Kind::StepPoint:
      AddPoint(chart3_, kScanWeighted, update.x, update.dataWeighted);
      AddPoint(chart3_, kScanTotal, update.x, update.Total());
      AddPoint(chart3_, kScanModel, update.x, update.modelTerm);
      touched = chart3_;
      break;
    case Kind::Iteration:
      AddPoint(chart1_, kFactor, update.x, update.factor);
      AddPoint(chart1_, kDataUnweighted, update.x, update.dataUnweighted);
      AddPoint(chart1_, kDataWeighted, update.x, update.dataWeighted);
      AddPoint(chart1_, kTotal, update.x, update.Total());
      if (update.modelTermShown) AddPoint(chart1_, kModelTerm, update.x, update.modelTerm);
      touched = chart1_;
      break;
  }
  if (!touched) return;
  RescaleValues(touched);
  touched->replot(QCustomPlot::rpQueuedReplot);
}

}  // namespace xbr
