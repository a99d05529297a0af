// The "Inversion progress plot" window: how the misfit terms develop from
// iteration to iteration (iteration chart), how the objective varies over the
// smoothing factors tried by the current iteration (factor chart) and over the
// step lengths tried by the length-step refinement (step chart). It carries
// the length-step switch and the "Interrupt" button of the factor scan. The
// inversion feeds it through ProgressPlotUpdate.
#pragma once

#include <QMetaType>
#include <QWidget>

#include "engine/RES2dFEM.h"

class QCheckBox;
class QCustomPlot;
class QSplitter;
class QToolButton;

namespace xbr {

class Tprfrm : public QWidget {
  Q_OBJECT
 public:
  // A top-level tool window that stays on top; hidden at creation.
  explicit Tprfrm(QWidget* parent = nullptr);

  QCustomPlot* IterationChart() const { return chart1_; }  // Chart1
  QCustomPlot* StepChart() const { return chart3_; }       // Chart3 "Length-step optimizing"
  QCustomPlot* FactorChart() const { return chart2_; }     // Chart2 "Smoothing factor optimizing"
  QCheckBox* LengthStepBox() const { return lengthStep_; }
  QToolButton* InterruptButton() const { return interrupt_; }
  QSplitter* VerticalSplitter() const { return vertical_; }
  QSplitter* HorizontalSplitter() const { return horizontal_; }

  bool LengthStep() const;
  void SetLengthStep(bool on);  // sets the check box without emitting

  // Series of the iteration chart.
  enum IterationSeries { kDataUnweighted = 0, kDataWeighted = 1, kModelTerm = 2, kTotal = 3, kFactor = 4 };
  // Series of the factor and step charts.
  enum ScanSeries { kScanWeighted = 0, kScanModel = 1, kScanTotal = 2 };

 public slots:
  void Apply(const xbr::ProgressPlotUpdate& update);  // the feed; Start shows the window

 signals:
  void lengthStepToggled(bool on);  // user clicked the check box
  void interruptRequested();        // "Interrupt"

 private:
  void ClearChart(QCustomPlot* chart);
  void AddPoint(QCustomPlot* chart, int series, double x, double y);
  // Fits the value axes to the visible data of a chart.
  void RescaleValues(QCustomPlot* chart);

  QSplitter* vertical_ = nullptr;
  QSplitter* horizontal_ = nullptr;
  QCustomPlot* chart1_ = nullptr;
  QCustomPlot* chart2_ = nullptr;
  QCustomPlot* chart3_ = nullptr;
  QCheckBox* lengthStep_ = nullptr;
  QToolButton* interrupt_ = nullptr;
};

}  // namespace xbr

Q_DECLARE_METATYPE(xbr::ProgressPlotUpdate)
