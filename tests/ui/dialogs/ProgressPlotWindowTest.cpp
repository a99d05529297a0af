// The inversion progress plot: where the feed lands, its controls, the
// legend check boxes and the dividers on resizing.
#include <QCheckBox>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "views/ui/MarkupLegendItem.h"
#include "dialogs/ui/ProgressPlotWindow.h"

namespace xbr {
namespace {

using Kind = ProgressPlotUpdate::Kind;
using Points = std::vector<std::pair<double, double>>;

// Copies one series of a chart as (key, value) pairs in the order its data container holds them,
// which QCustomPlot keeps sorted by key, so every expected list below is written in ascending x
// whatever the feed order was.
Points Data(QCustomPlot* chart, int series) {
  Points out;
  for (const QCPGraphData& d : *chart->graph(series)->data()) out.emplace_back(d.key, d.value);
  return out;
}

// Builds an update of the given kind with every value zero and the model term shown unless the
// caller says otherwise; axis limits, the length-step flag and the factor are set by the caller
// afterwards.
ProgressPlotUpdate Update(Kind kind, double x = 0, double phiW = 0, double phiU = 0,
                          double phiM = 0, bool shown = true) {
  ProgressPlotUpdate u;
  u.kind = kind;
  u.x = x;
  u.dataWeighted = phiW;
  u.dataUnweighted = phiU;
  u.modelTerm = phiM;
  u.modelTermShown = shown;
  return u;
}

TEST(ProgressPlotWindow, FeedLandsInTheRightChartsAndSeries) {
  Tprfrm plot;
  EXPECT_FALSE(plot.isVisible());
  EXPECT_EQ(plot.windowTitle(), "Inversion progress plot");
  // The spy counts lengthStepToggled emissions, so the zero counts below show that a Start update
  // setting the check box programmatically stays silent.
  QSignalSpy toggled(&plot, &Tprfrm::lengthStepToggled);

  ProgressPlotUpdate start = Update(Kind::Start);
  start.axisMin = 1;
  start.axisMax = 8;
  start.lengthStep = true;
  // Applying Start shows the window, which starts hidden, sets the check box from lengthStep, and
  // sets the iteration chart's x range from axisMin and axisMax, here 1 to 8.
  plot.Apply(start);
  EXPECT_TRUE(plot.isVisible());
  EXPECT_TRUE(plot.LengthStep());
  EXPECT_EQ(toggled.count(), 0);
  EXPECT_EQ(plot.IterationChart()->xAxis->range(), QCPRange(1, 8));

  ProgressPlotUpdate scan = Update(Kind::FactorScan);
  scan.axisMin = 0.02;
  scan.axisMax = 0.5;
  plot.Apply(scan);
  EXPECT_EQ(plot.FactorChart()->xAxis->range(), QCPRange(0.02, 0.5));
  // The scan runs from the largest factor down; the chart keeps x ascending.
  plot.Apply(Update(Kind::FactorPoint, 0.3, 4, 3, 0.5));
  plot.Apply(Update(Kind::FactorPoint, 0.1, 6, 5, 1e-17, false));  // Φm too small to draw
  QCustomPlot* factor = plot.FactorChart();
  // The point at 0.1 was fed after the one at 0.3 but comes first, because the data container
  // sorts by key.
  EXPECT_EQ(Data(factor, Tprfrm::kScanWeighted), (Points{{0.1, 6}, {0.3, 4}}));
  // The total series is the unweighted value plus the model term: 3 + 0.5 = 3.5 at 0.3, and 5 +
  // 1e-17 at 0.1, where the model term is added even though it is not drawn.
  EXPECT_EQ(Data(factor, Tprfrm::kScanTotal), (Points{{0.1, 5 + 1e-17}, {0.3, 3.5}}));
  // Only the point whose modelTermShown is true reaches the model series, so the 0.1 point is
  // missing here.
  EXPECT_EQ(Data(factor, Tprfrm::kScanModel), (Points{{0.3, 0.5}}));

  // One iteration at x = 1 with weighted 4, unweighted 3, model 0.5 and factor 0.3 feeds five
  // series of the iteration chart.
  ProgressPlotUpdate iteration = Update(Kind::Iteration, 1, 4, 3, 0.5);
  iteration.factor = 0.3;
  plot.Apply(iteration);
  QCustomPlot* iterations = plot.IterationChart();
  EXPECT_EQ(Data(iterations, Tprfrm::kDataUnweighted), (Points{{1, 3}}));
  EXPECT_EQ(Data(iterations, Tprfrm::kDataWeighted), (Points{{1, 4}}));
  EXPECT_EQ(Data(iterations, Tprfrm::kModelTerm), (Points{{1, 0.5}}));
  EXPECT_EQ(Data(iterations, Tprfrm::kTotal), (Points{{1, 3.5}}));
  EXPECT_EQ(Data(iterations, Tprfrm::kFactor), (Points{{1, 0.3}}));
  // The factor series is drawn against the right-hand axis, so its scale is separate from the
  // misfit values on the left.
  EXPECT_EQ(iterations->graph(Tprfrm::kFactor)->valueAxis(), iterations->yAxis2);
  // The value axes follow the data.
  EXPECT_TRUE(iterations->yAxis->range().contains(3) && iterations->yAxis->range().contains(0.5));
  EXPECT_TRUE(iterations->yAxis2->range().contains(0.3));

  plot.Apply(Update(Kind::StepScan));
  plot.Apply(Update(Kind::StepPoint, 0.7, 3.8, 2.9, 0.4));
  QCustomPlot* step = plot.StepChart();
  EXPECT_EQ(Data(step, Tprfrm::kScanWeighted), (Points{{0.7, 3.8}}));
  EXPECT_EQ(Data(step, Tprfrm::kScanModel), (Points{{0.7, 0.4}}));
  // The step chart's total is again unweighted plus model: 2.9 + 0.4.
  EXPECT_EQ(Data(step, Tprfrm::kScanTotal), (Points{{0.7, 2.9 + 0.4}}));
  // Series 0 of the factor chart still holds its two points, so the step points did not land
  // there.
  EXPECT_TRUE(Data(factor, 0).size() == 2);  // other charts untouched

  // A new factor scan clears only the factor chart; a new inversion clears all.
  plot.Apply(scan);
  // Reapplying the FactorScan update empties the factor chart while the step chart keeps its
  // point.
  EXPECT_TRUE(Data(factor, Tprfrm::kScanWeighted).empty());
  EXPECT_FALSE(Data(step, Tprfrm::kScanWeighted).empty());
  start.lengthStep = false;
  // Reusing the Start update with lengthStep false clears every chart and turns the box off, still
  // without emitting lengthStepToggled.
  plot.Apply(start);
  EXPECT_FALSE(plot.LengthStep());
  EXPECT_EQ(toggled.count(), 0);
  for (QCustomPlot* chart : {iterations, step, factor})
    for (int i = 0; i < chart->graphCount(); ++i) EXPECT_TRUE(chart->graph(i)->data()->isEmpty());

  // Logarithmic axes as designed.
  EXPECT_EQ(iterations->yAxis->scaleType(), QCPAxis::stLogarithmic);
  EXPECT_EQ(iterations->yAxis2->scaleType(), QCPAxis::stLogarithmic);
  EXPECT_EQ(iterations->xAxis->scaleType(), QCPAxis::stLinear);
  EXPECT_EQ(step->yAxis->scaleType(), QCPAxis::stLogarithmic);
  EXPECT_EQ(step->xAxis->scaleType(), QCPAxis::stLinear);
  EXPECT_EQ(factor->yAxis->scaleType(), QCPAxis::stLogarithmic);
  // Both factor axes are logarithmic; the scan range 0.02 to 0.5 spans a factor of 25.
  EXPECT_EQ(factor->xAxis->scaleType(), QCPAxis::stLogarithmic);
}

TEST(ProgressPlotWindow, ControlsEmitOnlyOnUserClicks) {
  Tprfrm plot;
  plot.show();
  QSignalSpy toggled(&plot, &Tprfrm::lengthStepToggled);
  QSignalSpy interrupt(&plot, &Tprfrm::interruptRequested);

  // The programmatic setter changes the check box without emitting.
  plot.SetLengthStep(true);
  EXPECT_TRUE(plot.LengthStep());
  EXPECT_EQ(toggled.count(), 0);

  // A real click flips the box from true to false and emits once, carrying the new state false.
  QTest::mouseClick(plot.LengthStepBox(), Qt::LeftButton);
  ASSERT_EQ(toggled.count(), 1);
  EXPECT_EQ(toggled.at(0).at(0).toBool(), false);
  EXPECT_FALSE(plot.LengthStep());

  EXPECT_EQ(plot.InterruptButton()->text(), "Interrupt");
  EXPECT_TRUE(plot.InterruptButton()->autoRaise());
  QTest::mouseClick(plot.InterruptButton(), Qt::LeftButton);
  EXPECT_EQ(interrupt.count(), 1);
}

TEST(ProgressPlotWindow, LegendEntriesShowGreekTextsAndHideTheirSeries) {
  Tprfrm plot;
  plot.show();
  QCustomPlot* chart = plot.IterationChart();
  // A replot lays out the legend, so the item rectangles read below hold their drawn positions.
  chart->replot();
  // Legend items follow the graph order, so item i is checked against graph i and the text at the
  // same index.
  const QStringList expected = {"εd", "Wεd", "εm", "Σεd", "αm"};
  ASSERT_EQ(chart->legend->itemCount(), expected.size());
  for (int i = 0; i < expected.size(); ++i) {
    auto* item = qobject_cast<MarkupLegendItem*>(chart->legend->item(i));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->plainText(), expected[i]);
    EXPECT_EQ(item->plottable(), chart->graph(i));
  }
  // The legend sits above the plot area.
  EXPECT_LE(chart->legend->outerRect().bottom(), chart->axisRect()->outerRect().top());

  // The graph index doubles as the legend index, which the loop above has shown to hold.
  auto* weighted = chart->legend->item(Tprfrm::kDataWeighted);
  const QPoint centre = weighted->rect().center();
  // Clicking the item's centre hides only its own graph; a second click at the same point shows it
  // again.
  QTest::mouseClick(chart, Qt::LeftButton, {}, centre);
  EXPECT_FALSE(chart->graph(Tprfrm::kDataWeighted)->visible());
  EXPECT_TRUE(chart->graph(Tprfrm::kDataUnweighted)->visible());
  QTest::mouseClick(chart, Qt::LeftButton, {}, centre);
  EXPECT_TRUE(chart->graph(Tprfrm::kDataWeighted)->visible());
}

TEST(ProgressPlotWindow, DividersKeepTheirProportionsOnResize) {
  Tprfrm plot;
  plot.show();
  // Waiting until the window is exposed lets the splitters take their laid-out sizes before they
  // are read.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
  // Returns the first pane's share of the first two panes, e.g. sizes 200 and 570 give 200 / 770,
  // about 0.26.
  const auto fraction = [](QSplitter* s) {
    const QList<int> sizes = s->sizes();
    return double(sizes[0]) / (sizes[0] + sizes[1]);
  };
  // The default shares are about 0.52 for both dividers: 172 / 331 is 0.520 and 402 / 770 is
  // 0.522, each allowed 0.02 either way.
  EXPECT_NEAR(fraction(plot.VerticalSplitter()), 172.0 / 331, 0.02);
  EXPECT_NEAR(fraction(plot.HorizontalSplitter()), 402.0 / 770, 0.02);

  // A divider the user moved keeps its new fraction as the window grows.
  plot.HorizontalSplitter()->setSizes({200, 570});
  // The share is read back rather than taken as 200 / 770, since the splitter may adjust the
  // requested sizes to its actual width.
  const double left = fraction(plot.HorizontalSplitter());
  const double top = fraction(plot.VerticalSplitter());
  plot.resize(1552, 662);
  // Processing events lets the resize reach the splitters before the shares are compared, each
  // within 0.01 of its value before.
  QCoreApplication::processEvents();
  EXPECT_NEAR(fraction(plot.VerticalSplitter()), top, 0.01);
  EXPECT_NEAR(fraction(plot.HorizontalSplitter()), left, 0.01);
}

}  // namespace
}  // namespace xbr
