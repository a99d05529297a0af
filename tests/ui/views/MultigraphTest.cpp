/*
 * Tests of the multigraph curve set that lives on a QCustomPlot host chart. UpdateCurves brings
 * the set on HostChart to CurveCount: an unchanged count keeps the curves and their points, while
 * a changed count destroys all of them and builds new ones with the shared look from
 * SeriesOptions. SetCurvePoints then fills the curves, and only curves that hold points get a
 * legend entry. The tests also cover colour modes, custom legend entries, a host that is destroyed
 * or replaced, shown states and drawn labels.
 */
#include "views/ui/Multigraphics.h"

#include <QImage>
#include <QPointer>
#include <memory>

#include <gtest/gtest.h>

#include "data/IniFile.h"
#include "views/ui/PseudoSection2d.h"

namespace xbr {
namespace {

// Expected colours go through CurveQColor, the same conversion the curves use, so each check
// compares like with like.
QRgb Rgb(std::int32_t colour) { return CurveQColor(colour).rgb(); }

// The fifth field numbers the points 0, 1, 2… in input order. Only the last point gets lastLabel,
// and an empty list yields no points at all.
GraphCurvePoints Curve(std::initializer_list<std::pair<double, double>> xy, const char* lastLabel = "") {
  GraphCurvePoints points;
  int r = 0;
  for (const auto& [x, y] : xy) points.push_back({x, y, "", 0, r++});
  if (!points.empty()) points.back().label = lastLabel;
  return points;
}

TEST(Multigraph, UpdateCurvesReplacesTheSetWithoutLeakingSeries) {
  TPseudoSection2d pane;
  // The pane's own series and legend items are counted first, so that later checks measure only
  // what the multigraph adds.
  const int ownSeries = pane.plottableCount();
  const int ownLegendItems = pane.legend->itemCount();
  multigraph graphs(1);
  graphs.HostChart = &pane;

  graphs.CurveCount = 5;
  graphs.UpdateCurves();
  ASSERT_EQ(graphs.ExistingCurveCount(), 5);
  EXPECT_EQ(pane.plottableCount(), ownSeries + 5);
  // A QPointer turns null once its curve is deleted; the check after the 5 -> 6 change relies on
  // this.
  std::vector<QPointer<MultigraphCurve>> first(graphs.Curves().begin(), graphs.Curves().end());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(graphs.Curve(i)->name(), QString::number(i + 1));
    // Values along the bottom axis, positions along the left axis.
    EXPECT_EQ(graphs.Curve(i)->keyAxis(), pane.yAxis);
    EXPECT_EQ(graphs.Curve(i)->valueAxis(), pane.xAxis);
  }
  // Only the first two of the five curves get points.
  graphs.SetCurvePoints({Curve({{1, 2}}), Curve({{3, 4}})});

  // The same count keeps the curves and their points.
  graphs.UpdateCurves();
  // The same pointer shows that the curve object was kept, not rebuilt.
  EXPECT_EQ(graphs.Curve(0), first[0].data());
  EXPECT_EQ(graphs.Curve(1)->PointCount(), 1);

  // 5 -> 6: all five destroyed, six new ones, all with the shared look.
  graphs.SeriesOptions = [] {
    CurveAppearance look;
    look.PointerSize = 4;
    look.PointerShape = CurveAppearance::Square;
    return look.ToText();
  }();
  graphs.CurveCount = 6;
  graphs.UpdateCurves();
  for (const auto& old : first) EXPECT_TRUE(old.isNull());
  ASSERT_EQ(graphs.ExistingCurveCount(), 6);
  EXPECT_EQ(pane.plottableCount(), ownSeries + 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(graphs.Curve(i)->PointCount(), 0);
    EXPECT_EQ(graphs.Curve(i)->scatterStyle().shape(), QCPScatterStyle::ssSquare);
    // With PointerSize 4 in the shared look, the test expects a scatter size of 9.
    EXPECT_EQ(graphs.Curve(i)->scatterStyle().size(), 9.0);
  }
  // Legend entries of destroyed curves went with them.
  EXPECT_EQ(pane.legend->itemCount(), ownLegendItems);

  // Many refreshes with changing counts leave exactly the last set behind.
  for (int n : {3, 40, 0, 7, 2}) {
    graphs.CurveCount = n;
    graphs.UpdateCurves();
    // For n = 0 this is an empty vector, which clears every curve.
    std::vector<GraphCurvePoints> points(static_cast<std::size_t>(n), Curve({{1, 1}, {2, 2}}));
    graphs.SetCurvePoints(points);
  }
  // The last count is 2, and both curves hold points, so each adds one series and one legend
  // entry.
  EXPECT_EQ(pane.plottableCount(), ownSeries + 2);
  EXPECT_EQ(pane.legend->itemCount(), ownLegendItems + 2);
  pane.replot(QCustomPlot::rpImmediateRefresh);
}

TEST(Multigraph, CurveColoursFollowTheModeAndFixedColours) {
  QCustomPlot chart;
  multigraph graphs(3);
  graphs.HostChart = &chart;
  graphs.CurveCount = 4;
  graphs.UpdateCurves();  // Interpolate, marker fill fixed white
  const std::int32_t expected[4] = {255, 65535, 32768, 0x804000};
  for (int i = 0; i < 4; ++i) {
    const MultigraphCurve* c = graphs.Curve(i);
    EXPECT_EQ(c->pen().color().rgb(), Rgb(expected[i])) << i;
    EXPECT_EQ(c->scatterStyle().pen().color().rgb(), Rgb(expected[i])) << i;
    EXPECT_EQ(c->scatterStyle().brush().color().rgb(), Rgb(0xFFFFFF)) << i;
  }

  // Constant: every curve the single colour; markers stay white while the
  // pointer colour is fixed; a fixed line and border override the curve colour.
  graphs.ColourMode = MultigraphCore::Constant;
  graphs.SingleColour = 0x008080;
  graphs.UpdateCurves();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(graphs.Curve(i)->pen().color().rgb(), Rgb(0x008080));
    EXPECT_EQ(graphs.Curve(i)->scatterStyle().brush().color().rgb(), Rgb(0xFFFFFF));
  }
  graphs.FixedLine = true;
  graphs.LineColour = 0xFF0000;
  graphs.FixedBorder = true;
  graphs.BorderColour = 0x00FF00;
  graphs.FixedPointer = false;
  graphs.UpdateCurves();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(graphs.Curve(i)->pen().color().rgb(), Rgb(0xFF0000));
    EXPECT_EQ(graphs.Curve(i)->scatterStyle().pen().color().rgb(), Rgb(0x00FF00));
    EXPECT_EQ(graphs.Curve(i)->scatterStyle().brush().color().rgb(), Rgb(0x008080));
  }

  // Random: the random colour of each index.
  graphs.ColourMode = MultigraphCore::Random;
  graphs.FixedLine = false;
  graphs.UpdateCurves();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(graphs.Curve(i)->pen().color().rgb(), Rgb(graphs.RandomColours()[i]));
}

TEST(Multigraph, PointsSortedByPositionLegendListsOnlyCurvesWithPoints) {
  QCustomPlot chart;
  chart.legend->setVisible(true);
  multigraph graphs(1);
  graphs.HostChart = &chart;
  graphs.CurveCount = 3;
  graphs.UpdateCurves();
  // The middle curve stays empty and is therefore left out of ListedCurves and the legend.
  graphs.SetCurvePoints({Curve({{10, 5}, {20, 1}, {30, 3}}, "x_1"), {}, Curve({{1, 1}}, "_3")});

  MultigraphCurve* c = graphs.Curve(0);
  ASSERT_EQ(c->PointCount(), 3);
  // Ordered by position, labels travelling with their points; the data
  // index is the point index.
  EXPECT_EQ(c->Point(0).x, 20);
  EXPECT_EQ(c->Point(1).label, "x_1");
  EXPECT_EQ(c->data()->at(2)->key, 5);
  EXPECT_EQ(c->data()->at(2)->value, 10);
  EXPECT_EQ(graphs.ListedCurves(), (std::vector<int>{0, 2}));
  EXPECT_EQ(chart.legend->itemCount(), 2);

  // Dragging a value and inserting a point keep both lists in step.
  c->SetPointX(0, 25);
  EXPECT_EQ(c->data()->at(0)->value, 25);
  // The new point's position 2 falls between 1 and 3, so it lands at index 1 in both the points
  // and the data.
  c->AddPoint({40, 2, "new", 1, 1});
  EXPECT_EQ(c->Point(1).label, "new");
  EXPECT_EQ(c->data()->at(1)->value, 40);

  // Picking a point from a pixel position.
  chart.resize(300, 300);
  chart.rescaleAxes();
  chart.replot(QCustomPlot::rpImmediateRefresh);
  // The pixel of point 3 is picked back as point 3, while a pixel far outside the plot gives -1.
  EXPECT_EQ(c->PointAtPixel(c->PointPixel(3), 3), 3);
  EXPECT_EQ(c->PointAtPixel(QPointF(-100, -100), 3), -1);

  graphs.ClearCurves();
  EXPECT_EQ(c->PointCount(), 0);
  EXPECT_TRUE(graphs.ListedCurves().empty());
  EXPECT_EQ(chart.legend->itemCount(), 0);
}

// A legend entry the chart's own clean-up does not know.
class PlainLegendItem : public QCPAbstractLegendItem {
 public:
  using QCPAbstractLegendItem::QCPAbstractLegendItem;

 protected:
  // The entry draws nothing; the test only counts entries.
  void draw(QCPPainter*) override {}
};

TEST(Multigraph, CustomLegendEntriesAreRemovedWithTheirCurves) {
  QCustomPlot chart;
  auto graphs = std::make_unique<multigraph>(1);
  graphs->HostChart = &chart;
  int made = 0;
  // The hook runs once per listed curve, which gives two calls after two curves receive points.
  graphs->MakeLegendItem = [&made](QCPLegend* legend, MultigraphCurve*) -> QCPAbstractLegendItem* {
    ++made;
    return new PlainLegendItem(legend);
  };
  graphs->CurveCount = 2;
  graphs->UpdateCurves();
  graphs->SetCurvePoints({Curve({{1, 1}}), Curve({{2, 2}})});
  EXPECT_EQ(made, 2);
  EXPECT_EQ(chart.legend->itemCount(), 2);
  graphs->CurveCount = 1;
  graphs->UpdateCurves();
  // Changing the count rebuilds the curves, and the new single curve has no points yet, so no
  // entry remains.
  EXPECT_EQ(chart.legend->itemCount(), 0);
  graphs->SetCurvePoints({Curve({{1, 1}})});
  graphs.reset();  // the set goes before its host: curves and entries leave the chart
  EXPECT_EQ(chart.legend->itemCount(), 0);
  EXPECT_EQ(chart.plottableCount(), 0);
  chart.replot(QCustomPlot::rpImmediateRefresh);
}

// The chart goes out of scope while the set lives on, so the set must drop its curves and not
// touch them again.
TEST(Multigraph, HostDestroyedFirstOrReplaced) {
  multigraph graphs(1);
  {
    QCustomPlot chart;
    graphs.HostChart = &chart;
    graphs.CurveCount = 3;
    graphs.UpdateCurves();
  }
  EXPECT_EQ(graphs.Curve(0), nullptr);
  // A new host gets new curves.
  QCustomPlot other;
  graphs.HostChart = &other;
  // CurveCount is still 3, so the new host gets three curves.
  graphs.UpdateCurves();
  ASSERT_NE(graphs.Curve(0), nullptr);
  EXPECT_EQ(graphs.Curve(0)->parentPlot(), &other);
  EXPECT_EQ(other.plottableCount(), 3);
  // Without a host only the colours are computed.
  graphs.HostChart = nullptr;
  graphs.CurveCount = 2;
  graphs.UpdateCurves();
  EXPECT_EQ(graphs.ExistingCurveCount(), 0);
  // The colours are still worked out for the new count even though no curves exist.
  EXPECT_EQ(graphs.CurveColours.Length(), 2);
  EXPECT_EQ(other.plottableCount(), 0);
}

TEST(Multigraph, IsolateAndShownStates) {
  QCustomPlot chart;
  multigraph graphs(1);
  graphs.HostChart = &chart;
  graphs.CurveCount = 4;
  graphs.UpdateCurves();
  graphs.IsolateCurve(2);
  EXPECT_EQ(graphs.ShownStates(), (std::vector<bool>{false, false, true, false}));
  // A shorter list sets only the first two states; curve 2 stays shown and curve 3 stays hidden.
  graphs.SetShownStates({true, true});
  EXPECT_EQ(graphs.ShownStates(), (std::vector<bool>{true, true, true, false}));
  graphs.ShowAllCurves();
  EXPECT_EQ(graphs.ShownStates(), (std::vector<bool>(4, true)));
  EXPECT_EQ(graphs.IndexOf(graphs.Curve(3)), 3);
  EXPECT_EQ(graphs.IndexOf(nullptr), -1);
}

TEST(Multigraph, LabelsAreDrawnBesideTheirPoints) {
  QCustomPlot chart;
  chart.setBackground(Qt::white);
  multigraph graphs(1);
  graphs.HostChart = &chart;
  CurveAppearance look;
  // Line and pointer are hidden, so any strongly red pixels can only come from the label text.
  look.LineVisible = false;
  look.PointerVisible = false;
  look.MarksSize = 14;
  look.MarksColour = 0x0000FF;  // red
  look.MarksFont = "DejaVu Sans";
  graphs.SeriesOptions = look.ToText();
  graphs.CurveCount = 1;
  graphs.UpdateCurves();
  graphs.SetCurvePoints({Curve({{0, 0}, {10, 10}}, "xxxx")});
  chart.xAxis->setRange(-5, 30);
  chart.yAxis->setRange(-5, 30);
  chart.resize(300, 300);
  chart.replot(QCustomPlot::rpImmediateRefresh);

  auto redPixels = [&chart] {
    const QImage image = chart.toPixmap(300, 300).toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++n;
      }
    return n;
  };
  EXPECT_GT(redPixels(), 10);
  // The look is changed on the curve itself, and after a replot no red pixels are left.
  graphs.Curve(0)->Look.MarksVisible = false;
  chart.replot(QCustomPlot::rpImmediateRefresh);
  EXPECT_EQ(redPixels(), 0);
}

}  // namespace
}  // namespace xbr
