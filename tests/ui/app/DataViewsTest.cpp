// The data panes of the main window driven offscreen: the pseudo-section and
// graphics-plot displays, the Data menu commands, the mouse on the graphs
// (Alt-click weight toggles, isolating a curve, wheel scrolling), the misfit
// texts of the status bar, pointer moves that must not refill, and the views
// staying away from the data while a calculation runs.
#include "app/ui/DataViews.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>

#include "app/ui/MainWindow.h"
#include "data/IniFile.h"
#include "dialogs/ui/MeshConstructorDialog.h"
#include "engine/RES2dFEM.h"
#include "base/Supermath2d.h"
#include "model/ui/ModelSectionView.h"

namespace xbr {
namespace {

// Built from XBR_SOURCE_DIR, so the example datasets are read from the source tree whatever the
// working directory of the test run.
const QString kExamples = QString(XBR_SOURCE_DIR) + "/examples/";

// The temporary directory holds the window's settings file, so each fixture starts without earlier
// settings. It is declared before the window, and members are destroyed in reverse order, so the
// window is gone before the directory is removed.
struct ViewsFixture {
  QTemporaryDir dir;
  std::unique_ptr<TMainForm> window;

  ViewsFixture() { Make(); }
  // Can be called again to build a fresh window on the same settings path, as the restart test
  // does. The new window is constructed before the assignment destroys the old one.
  void Make() {
    MainFormOptions options;
    options.settingsPath = dir.filePath("kvarxbr2d.in");
    window = std::make_unique<TMainForm>(options);
    // The dialog hooks are replaced so nothing blocks offscreen: messages are dropped, every
    // question is answered No, and the mesh constructor is accepted as it stands.
    window->Inform = [](const QString&) {};
    window->Ask = [](const QString&, QMessageBox::StandardButtons) { return QMessageBox::No; };
    window->RunMeshConstructor = [](TModConstr&) { return true; };
    // A fixed size gives the panes definite geometry, which the pixel-based mouse tests below
    // depend on.
    window->resize(1500, 820);
    window->show();
  }
  bool Open(const QString& path) {
    // The spy is attached before OpenData because the calculation may finish inside that call. The
    // count check covers that case; otherwise the test waits up to 60 s. A failed open or a
    // timeout returns false.
    QSignalSpy done(window.get(), &TMainForm::calculationFinished);
    if (!window->OpenData(path)) return false;
    return done.count() > 0 || done.wait(60000);
  }
  DataViews& Views() { return *window->Views(); }
  SurveyDataset& Ds() { return window->Dataset(); }
  // Lays the panes out so axis conversions are valid.
  void Layout() {
    // Pending layout events are processed first, and each pane is then replotted so that
    // coordToPixel and pixelToCoord use the current axis rectangles.
    QApplication::processEvents();
    Views().PseudoSection2d1->replot();
    Views().PseudoSection2d2->replot();
  }
  QPoint PointOf(multigraph& graphs, int curve, int point) {
    return graphs.Curve(curve)->PointPixel(point).toPoint();
  }
  // Returns a reference into the dataset, so tests can set a measurement's weight directly and
  // read back what a click did to it.
  double& WeightOf(const GraphPoint& p) { return Ds().Sources[p.source].weight[p.receiver]; }
};

void Wheel(QWidget* widget, const QPoint& at, int delta) {
  // Builds a purely vertical wheel event in which 120 is one notch and a negative delta scrolls
  // down. sendEvent delivers it synchronously, so its effect can be checked as soon as the call
  // returns.
  QWheelEvent event(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &event);
}

TEST(DataViews, PseudoSectionsShowTitlesScalesAndTheMisfitView) {
  ViewsFixture f;
  ASSERT_TRUE(f.Open(kExamples + "crosshole-two-boreholes.xbr"));
  DataViews& v = f.Views();
  TPseudoSection2d* obs = v.PseudoSection2d1;
  TPseudoSection2d* calc = v.PseudoSection2d2;
  EXPECT_TRUE(obs->Title().startsWith("Observed apparent resistivity data,  pr "));
  EXPECT_EQ(calc->Title().section(',', 0, 0), "Calculated apparent resistivity data");
  EXPECT_GT(obs->VertexCount, 2);
  EXPECT_TRUE(obs->LogScale);
  // The calculated pane shares the observed colour scale and the model's axes.
  EXPECT_TRUE(calc->UseUserLimits);
  EXPECT_DOUBLE_EQ(calc->UserMin, obs->ScaleMin);
  EXPECT_DOUBLE_EQ(calc->UserMax, obs->ScaleMax);
  EXPECT_EQ(obs->xAxis->range(), f.window->ModelView()->xAxis->range());
  EXPECT_EQ(calc->yAxis->range(), f.window->ModelView()->yAxis->range());

  // View 1 is the misfit view. It uses a linear scale with its own limits because the relative
  // difference can be negative.
  EXPECT_TRUE(v.SetCalcView(1));
  EXPECT_EQ(calc->Title().section(',', 0, 0), "Relative difference data");
  EXPECT_EQ(calc->ColourBarTitle, "<font name=arial>misfit / %");
  EXPECT_FALSE(calc->UseUserLimits);
  EXPECT_FALSE(calc->LogScale);
  EXPECT_LT(calc->ScaleMin, 0.0);  // the misfit has both signs here

  EXPECT_TRUE(v.SetDataQuantity(1));
  EXPECT_EQ(obs->Title().section(',', 0, 0), "Observed resistance data");
  // A setter that changes nothing returns false, so a true result always means the panes were
  // refilled.
  EXPECT_FALSE(v.SetDataQuantity(1));  // already shown: nothing to do

  // "Data misfit" needs observed data.
  EXPECT_TRUE(v.SetCalcView(0));
  // With HasObserved cleared the misfit view has nothing to compare, so the request is refused and
  // the stored CalcView stays 0.
  f.Ds().HasObserved = false;
  EXPECT_FALSE(v.SetCalcView(1));
  EXPECT_EQ(f.window->ViewSettings().CalcView, 0);
}

TEST(DataViews, GraphicsPlotCurvesAndTheDisplayMenu) {
  ViewsFixture f;
  ASSERT_TRUE(f.Open(kExamples + "crosshole-two-boreholes.xbr"));
  DataViews& v = f.Views();
  ASSERT_TRUE(v.SetDataDisplay(1));
  EXPECT_FALSE(v.PseudoSection2d1->PictureVisible());
  EXPECT_EQ(v.PseudoSection2d1->VertexCount, 0);  // no colour bar, no image readout
  // The graphics plot draws one curve per pole group, and the calculated plot draws the same
  // number of curves.
  EXPECT_EQ(v.ObservedGraphs.ExistingCurveCount(), static_cast<int>(v.PoleGroups.size()));
  EXPECT_EQ(v.CalculatedGraphs.ExistingCurveCount(), v.ObservedGraphs.ExistingCurveCount());
  EXPECT_TRUE(v.PseudoSection2d1->legend->visible());
  EXPECT_EQ(v.PseudoSection2d1->xAxis->scaleType(), QCPAxis::stLogarithmic);
  // Every curve is ordered along the profile and its last label ends with its number.
  for (int c : DataViews::ListedCurves(v.ObservedGraphs)) {
    const GraphCurvePoints& points = v.ObservedGraphs.Curve(c)->Points();
    // Points are checked against y, which is the profile position in this plot; the value runs
    // along the logarithmic x axis.
    for (std::size_t i = 1; i < points.size(); ++i) EXPECT_LE(points[i - 1].y, points[i].y);
    EXPECT_TRUE(QString::fromStdString(points.back().label).endsWith("_" + QString::number(c + 1)));
  }

  // The Data menu: Display items follow the ratings; the misfit view is a
  // pseudo-section command.
  v.PrepareDataMenu();
  ASSERT_GE(v.PoleGroupKind, 0);
  EXPECT_TRUE(v.DisplayMenu()->actions()[v.PoleGroupKind]->isChecked());
  // SetCalcView must not switch the display back to pseudo-sections, so DataDisplay is still 1
  // afterwards whatever the call returns.
  EXPECT_FALSE(v.SetCalcView(1) && f.window->ViewSettings().DataDisplay == 0);
  int unusable = -1;
  // Picks the last pole-group kind the ratings disable, if there is one. That kind must be greyed
  // in the menu and refused by the setter.
  for (int k = 0; k < kPoleGroupKindCount; ++k)
    if (!v.PoleKindEnabled[k]) unusable = k;
  if (unusable >= 0) {
    EXPECT_FALSE(v.DisplayMenu()->actions()[unusable]->isEnabled());
    EXPECT_FALSE(v.SetPoleGroupKind(unusable));
  }
  // Grouping 1 regroups the curves by level, giving one curve per entry of LevelValues.
  EXPECT_TRUE(v.SetGraphGrouping(1));
  EXPECT_EQ(v.ObservedGraphs.ExistingCurveCount(), f.Ds().LevelValues.Length());
  EXPECT_TRUE(v.SetDataDisplay(0));
  EXPECT_TRUE(v.PseudoSection2d1->PictureVisible());
  EXPECT_FALSE(v.PseudoSection2d1->legend->visible());
  EXPECT_EQ(v.PseudoSection2d1->xAxis->scaleType(), QCPAxis::stLinear);
}

TEST(DataViews, AltClicksToggleWeights) {
  ViewsFixture f;
  ASSERT_TRUE(f.Open(kExamples + "crosshole-two-boreholes.xbr"));
  DataViews& v = f.Views();
  ASSERT_TRUE(v.SetDataDisplay(1));
  TPseudoSection2d* obs = v.PseudoSection2d1;
  const int curve = DataViews::ListedCurves(v.ObservedGraphs).front();
  ASSERT_GE(v.ObservedGraphs.Curve(curve)->PointCount(), 3);

  // Alt + left on a point of weight 0.3: 0, then 1.
  GraphPoint p = v.ObservedGraphs.Curve(curve)->Point(1);
  // A weight of 0.3 is neither 0 nor 1. The first Alt-left click sends it to 0, and the second
  // sends it to 1. ShowData refills the curves so the plot reflects the weight that was set.
  f.WeightOf(p) = 0.3;
  v.ShowData(true);
  f.Layout();
  QTest::mouseClick(obs, Qt::LeftButton, Qt::AltModifier, f.PointOf(v.ObservedGraphs, curve, 1));
  EXPECT_EQ(f.WeightOf(p), 0.0);
  // The label of a zero-weight point starts with "x", which shows that the toggle refilled the
  // curve.
  EXPECT_EQ(v.ObservedGraphs.Curve(curve)->Point(1).label.substr(0, 1), "x");
  // The refill can move points, so the panes are laid out again before the next pixel lookup.
  f.Layout();
  QTest::mouseClick(obs, Qt::LeftButton, Qt::AltModifier, f.PointOf(v.ObservedGraphs, curve, 1));
  EXPECT_EQ(f.WeightOf(p), 1.0);
  EXPECT_EQ(v.Selected, (MeasurementRef{p.source, p.receiver}));

  // Alt + right toggles every point of the curve: 1, 0, 0.5 -> 0, 1, 0.
  const GraphCurvePoints points = v.ObservedGraphs.Curve(curve)->Points();
  // Weights 1, 0, 0.5 go to 0, 1, 0. A point of weight zero becomes 1 and any other weight becomes
  // 0, the same rule the single click follows.
  for (const GraphPoint& q : points) f.WeightOf(q) = 1.0;
  f.WeightOf(points[1]) = 0.0;
  f.WeightOf(points[2]) = 0.5;
  v.ShowData(true);
  f.Layout();
  QTest::mouseClick(obs, Qt::RightButton, Qt::AltModifier, f.PointOf(v.ObservedGraphs, curve, 0));
  EXPECT_EQ(f.WeightOf(points[0]), 0.0);
  EXPECT_EQ(f.WeightOf(points[1]), 1.0);
  EXPECT_EQ(f.WeightOf(points[2]), 0.0);
  EXPECT_FALSE(v.DragEditing);  // an Alt-click does not drag

  // A click beside every point changes nothing.
  const double before = f.WeightOf(points[0]);
  // Pixel (3, 3) sits in the pane's corner, away from every plotted point.
  QTest::mouseClick(obs, Qt::LeftButton, Qt::AltModifier, QPoint(3, 3));
  EXPECT_EQ(f.WeightOf(points[0]), before);
}

TEST(DataViews, PressIsolatesACurveWithItsCalculatedCounterpart) {
  ViewsFixture f;
  ASSERT_TRUE(f.Open(kExamples + "crosshole-two-boreholes.xbr"));
  DataViews& v = f.Views();
  ASSERT_TRUE(v.SetDataDisplay(1));
  f.Layout();
  TPseudoSection2d* obs = v.PseudoSection2d1;
  const std::vector<int> listed = DataViews::ListedCurves(v.ObservedGraphs);
  ASSERT_GE(listed.size(), 3u);
  const int curve = listed[1];
  QTest::mousePress(obs, Qt::LeftButton, Qt::NoModifier, f.PointOf(v.ObservedGraphs, curve, 0));
  EXPECT_TRUE(v.CurveIsolated);
  for (int c : listed) {
    EXPECT_EQ(v.ObservedGraphs.CurveShown(c), c == curve);
    EXPECT_EQ(v.CalculatedGraphs.CurveShown(c), c == curve);
  }
  const MultigraphCurve* calc = v.CalculatedGraphs.Curve(curve);
  // The overlay pairs observed and calculated points, so its length is that of the shorter curve.
  const int n = std::min(v.ObservedGraphs.Curve(curve)->PointCount(), calc->PointCount());
  ASSERT_EQ(v.OverlaySeries->data()->size(), n);
  EXPECT_DOUBLE_EQ(v.OverlaySeries->data()->at(0)->value, calc->Point(0).x);
  EXPECT_EQ(obs->ElectrodeSeries->Count(), 1);  // the picked point, lime
  EXPECT_EQ(obs->ElectrodeSeries->At(0).colour, QColor(0, 255, 0));

  // Releasing the button undoes the isolation: every listed curve is shown again and the overlay
  // and the electrode marker are cleared.
  QTest::mouseRelease(obs, Qt::LeftButton, Qt::NoModifier, f.PointOf(v.ObservedGraphs, curve, 0));
  EXPECT_FALSE(v.CurveIsolated);
  for (int c : listed) EXPECT_TRUE(v.ObservedGraphs.CurveShown(c) && v.CalculatedGraphs.CurveShown(c));
  EXPECT_EQ(v.OverlaySeries->data()->size(), 0);
  EXPECT_EQ(obs->ElectrodeSeries->Count(), 0);

  // A right press drags the observed value along the value axis.
  const GraphPoint p = v.ObservedGraphs.Curve(curve)->Point(0);
  QTest::mousePress(obs, Qt::RightButton, Qt::NoModifier, f.PointOf(v.ObservedGraphs, curve, 0));
  ASSERT_TRUE(v.DragEditing);
  const QPoint to = f.PointOf(v.ObservedGraphs, curve, 0) + QPoint(25, 0);
  // The right button is held in the buttons mask of the move event, which keeps the drag running
  // while the pointer moves 25 px along x.
  QMouseEvent move(QEvent::MouseMove, QPointF(to), obs->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::RightButton,
                   Qt::NoModifier);
  QApplication::sendEvent(obs, &move);
  const source& s = f.Ds().Sources[p.source];
  // The observed apparent resistivity becomes the coordinate under the pointer, and the resistance
  // is derived from it by dividing by the geometric factor k of that measurement.
  const double x = obs->xAxis->pixelToCoord(to.x());
  EXPECT_NEAR(s.roa[p.receiver], x, 1e-9 * x);
  EXPECT_NEAR(s.res[p.receiver], x / s.k[p.receiver], 1e-9 * x);
  QTest::mouseRelease(obs, Qt::RightButton, Qt::NoModifier, to);
  EXPECT_FALSE(v.DragEditing);
}

TEST(DataViews, WheelOverALegendMovesTheRunOfShownCurves) {
  ViewsFixture f;
  ASSERT_TRUE(f.Open(kExamples + "crosshole-two-boreholes.xbr"));
  DataViews& v = f.Views();
  ASSERT_TRUE(v.SetDataDisplay(1));
  f.Layout();
  const std::vector<int> listed = DataViews::ListedCurves(v.CalculatedGraphs);
  ASSERT_GE(listed.size(), 12u);
  // Shows the curves at 1-based positions first..last of the listed order, both inclusive, in both
  // graphs at once.
  const auto show = [&](int first, int last) {  // 1-based, inclusive
    for (std::size_t k = 0; k < listed.size(); ++k) {
      const bool on = static_cast<int>(k) + 1 >= first && static_cast<int>(k) + 1 <= last;
      v.CalculatedGraphs.SetCurveShown(listed[k], on);
      v.ObservedGraphs.SetCurveShown(listed[k], on);
    }
  };
  const auto shown = [&](const multigraph& g) {
    std::vector<int> out;
    for (std::size_t k = 0; k < listed.size(); ++k)
      if (g.CurveShown(listed[k])) out.push_back(static_cast<int>(k) + 1);
    return out;
  };
  TPseudoSection2d* calc = v.PseudoSection2d2;
  const QPoint overLegend = calc->legend->outerRect().center();
  ASSERT_TRUE(calc->legend->visible());

  // One notch down moves the window of five shown curves from 1–5 to 2–6. The observed graph
  // follows the calculated one.
  show(1, 5);
  Wheel(calc, overLegend, -120);
  EXPECT_EQ(shown(v.CalculatedGraphs), (std::vector<int>{2, 3, 4, 5, 6}));
  EXPECT_EQ(shown(v.ObservedGraphs), (std::vector<int>{2, 3, 4, 5, 6}));
  Wheel(calc, overLegend, 120);
  EXPECT_EQ(shown(v.CalculatedGraphs), (std::vector<int>{1, 2, 3, 4, 5}));

  const int last = static_cast<int>(listed.size());
  // At the end of the list the window cannot move past the last curve, so it stays where it is.
  show(last - 4, last);
  Wheel(calc, overLegend, -120);
  EXPECT_EQ(shown(v.CalculatedGraphs), (std::vector<int>{last - 4, last - 3, last - 2, last - 1, last}));

  // Away from the legends the wheel does nothing (and does not zoom).
  show(1, 5);
  // Over the plot area the wheel neither scrolls the legend nor zooms the axes, and the two panes'
  // legend offsets still match.
  const QCPRange range = calc->xAxis->range();
  Wheel(calc, calc->axisRect()->rect().center(), -120);
  EXPECT_EQ(shown(v.CalculatedGraphs), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(calc->xAxis->range(), range);
  EXPECT_EQ(v.LegendScroll(v.PseudoSection2d1), v.LegendScroll(calc));

  // A click on a legend entry hides or shows that curve.
  calc->replot();
  auto* entry = qobject_cast<QCPPlottableLegendItem*>(calc->legend->item(0));
  ASSERT_NE(entry, nullptr);
  const bool before = entry->plottable()->visible();
  QTest::mouseClick(calc, Qt::LeftButton, Qt::NoModifier, entry->outerRect().center());
  // Legend item 0 is the curve at the pane's scroll offset, so the click flips the visibility of
  // listed[LegendScroll(calc)].
  EXPECT_NE(v.CalculatedGraphs.CurveShown(listed[static_cast<std::size_t>(v.LegendScroll(calc))]), before);
}

TEST(DataViews, MisfitTextsOfThe6thPanel) {
  ViewsFixture f;
  ASSERT_TRUE(f.Open(kExamples + "crosshole-two-boreholes.xbr"));
  TMainForm& w = *f.window;
  DataViews& v = f.Views();
  // The window's summary is the misfit of its dataset's calculated values,
  // the same numbers the engine found.
  const MisfitSummary& m = w.Misfit();
  ASSERT_GT(m.perProfile.Length(), 0);
  EXPECT_DOUBLE_EQ(m.percent, w.Engine().MisfitPercent);
  // Status panel 6 shows the text built from the overall misfit and the misfit of the first
  // profile.
  EXPECT_EQ(w.StatusText(6).toStdString(), MisfitStatusAfterCalculation(m.percent, m.perProfile[0]));

  // Both percentages are printed with two decimals, so 3.2 and 2.5 appear as 3.20 and 2.50.
  w.Misfit().percent = 3.2;
  w.Misfit().perProfile = {2.5};
  v.ShowMisfitStatus(true);
  EXPECT_EQ(w.StatusText(6), "Misfit 3.20 % (profile 2.50 %)");
  v.SelectProfile(0);
  EXPECT_EQ(w.StatusText(6), "Misfit 3.20 % (profile 2.50 %)");
  EXPECT_EQ(w.GaugeValue(), 0);
  // With no per-profile values, selecting a profile leaves only "*" in the panel.
  w.Misfit().perProfile = arofdoubleM();
  v.SelectProfile(0);
  EXPECT_EQ(w.StatusText(6), "*");
}

TEST(DataViews, PointerMovesReadOutWithoutRefilling) {
  ViewsFixture f;
  ASSERT_TRUE(f.Open(kExamples + "crosshole-two-boreholes.xbr"));
  DataViews& v = f.Views();
  f.Layout();
  TPseudoSection2d* obs = v.PseudoSection2d1;
  const int fills = v.FillCount();
  const QPoint at = obs->axisRect()->rect().center();
  // Twenty small moves over the axis rectangle should only update the readout. FillCount staying
  // the same shows that no pane was refilled.
  for (int k = 0; k < 20; ++k) QTest::mouseMove(obs, at + QPoint(k, k));
  QApplication::processEvents();
  EXPECT_EQ(v.FillCount(), fills);
  EXPECT_EQ(f.window->StatusText(1), QString::fromStdString(obs->CoordinateText));
  EXPECT_FALSE(f.window->StatusText(1).isEmpty());
}

TEST(DataViews, NothingReadsTheDataWhileACalculationRuns) {
  ViewsFixture f;
  ASSERT_TRUE(f.Open(kExamples + "crosshole-two-boreholes.xbr"));
  TMainForm& w = *f.window;
  DataViews& v = f.Views();
  ASSERT_TRUE(v.SetDataDisplay(1));
  f.Layout();
  const QPoint point = f.PointOf(v.ObservedGraphs, DataViews::ListedCurves(v.ObservedGraphs).front(), 0);
  // Stops the inversion after two iterations, so the wait below should be long enough for the run
  // to finish.
  w.Settings().StopIterations = {true, 2};
  QSignalSpy finished(&w, &TMainForm::inversionFinished);
  w.SpeedButton6Click();
  ASSERT_TRUE(w.Busy());
  const int fills = v.FillCount();
  // While Busy, refresh requests are ignored, the setters refuse to act and the Alt-click does
  // nothing, so FillCount does not change.
  v.ShowData(true);
  v.ShowData(false);
  EXPECT_FALSE(v.SetDataDisplay(0));
  EXPECT_FALSE(v.SetDataQuantity(1));
  QTest::mouseClick(v.PseudoSection2d1, Qt::LeftButton, Qt::AltModifier, point);
  EXPECT_FALSE(v.CurveIsolated);
  EXPECT_EQ(v.FillCount(), fills);
  ASSERT_TRUE(finished.wait(120000));
  EXPECT_FALSE(w.Busy());
  // The refused SetDataDisplay(0) leaves the graphics display in place after the run.
  EXPECT_EQ(w.ViewSettings().DataDisplay, 1);
}

TEST(DataViews, PresetsFollowQuantityAndSurviveARestart) {
  ViewsFixture f;
  DataViews& v = f.Views();
  // Resistivity apparent values and resistances keep their own colour scale.
  EXPECT_EQ(v.PseudoSection2d1->MinContourColour, 16711680);  // blue at the low end
  ASSERT_TRUE(f.Open(kExamples + "crosshole-two-boreholes.xbr"));
  ASSERT_TRUE(v.SetDataQuantity(1));
  EXPECT_EQ(v.PseudoSection2d1->MinContourColour, 65535);  // yellow
  // Level counts are kept per quantity. The 7 set for resistances does not reach the resistivity
  // preset of 15, and it comes back when resistances are shown again.
  v.PseudoSection2d1->LevelCount = 7;
  ASSERT_TRUE(v.SetDataQuantity(0));
  EXPECT_EQ(v.PseudoSection2d1->LevelCount, 15);
  ASSERT_TRUE(v.SetDataQuantity(1));
  EXPECT_EQ(v.PseudoSection2d1->LevelCount, 7);
  // Closing writes the presets and graph parameters to the fixture's settings file, which is then
  // read back directly.
  EXPECT_TRUE(f.window->close());

  IniFile ini;
  ASSERT_TRUE(ini.Load(f.dir.filePath("kvarxbr2d.in").toStdString()));
  EXPECT_TRUE(ini.HasKey(ViewPresets::kSection, "graphcb01"));
  EXPECT_TRUE(ini.HasKey("KvarXBR2d_mg_o_multigraph", "mgparams"));
  // A new window on the same settings file restores quantity 1 and the level count of 7 in both
  // panes.
  f.Make();
  EXPECT_EQ(f.window->ViewSettings().DataQuantity, 1);
  EXPECT_EQ(f.Views().PseudoSection2d1->LevelCount, 7);
  EXPECT_EQ(f.Views().PseudoSection2d2->LevelCount, 7);
}

TEST(DataViews, ModelContourPaneShowsTheModelInsteadOfTheSection) {
  ViewsFixture f;
  ASSERT_TRUE(f.Open(kExamples + "crosshole-two-boreholes.xbr"));
  DataViews& v = f.Views();
  TTModelSection2d& s = f.window->Section();
  v.SetModelDisplay(0);
  TPseudoSection2d* contour = v.PseudoSection2d3;
  EXPECT_TRUE(contour->isVisible());
  EXPECT_FALSE(f.window->ModelView()->isVisible());
  EXPECT_EQ(contour->Title(), "Resistivity contour-section");
  // The contour grid is built on cell nodes: LastCol is the last column index, so LastCol + 1
  // columns give LastCol + 2 x nodes. A model with LastCol 9 has 11 nodes across.
  EXPECT_EQ(contour->GridX.Length(), s.LastCol + 2);
  EXPECT_EQ(contour->GridY.Length(), s.LastRow + 2);
  EXPECT_EQ(contour->VertexCount, (s.LastCol + 2) * (s.LastRow + 2));
  EXPECT_EQ(contour->MarkerSeries->Count(), f.Ds().Electrodes.Length());
  // Marks source 0, receiver 0. Its electrodes are drawn in the contour pane, with the current
  // electrode c1 first.
  v.MarkMeasurement(0, 0);
  EXPECT_GE(contour->ElectrodeSeries->Count(), 2);
  EXPECT_EQ(contour->ElectrodeSeries->At(0).label, "c1");
  // The wheel scrolls the window: the pane keeps showing the whole model.
  contour->replot();
  const QCPRange x = contour->xAxis->range(), y = contour->yAxis->range();
  // A wheel over the contour pane is passed on to the window, so the axis ranges stay the same.
  Wheel(contour, contour->axisRect()->rect().center(), 120);
  EXPECT_EQ(contour->xAxis->range(), x);
  EXPECT_EQ(contour->yAxis->range(), y);
  v.SetModelDisplay(1);
  EXPECT_FALSE(contour->isVisible());
  EXPECT_TRUE(f.window->ModelView()->isVisible());
}

TEST(DataViews, PolarizabilityColourBarsRunFromBlueToRed) {
  ViewsFixture f;
  ASSERT_TRUE(f.Open(kExamples + "crosshole-polarizability.xbr"));
  // Mode 1 switches to polarizability, and all three panes take its blue-to-red colour bar.
  ASSERT_TRUE(f.window->SwitchMode(1));
  DataViews& v = f.Views();
  constexpr std::int32_t kBlueLow = 16711680, kRedHigh = 255;
  for (TPseudoSection2d* pane : {v.PseudoSection2d1, v.PseudoSection2d2, v.PseudoSection2d3}) {
    SCOPED_TRACE(pane->objectName().toStdString());
    EXPECT_EQ(pane->MinContourColour, kBlueLow);
    EXPECT_EQ(pane->MaxContourColour, kRedHigh);
  }
  // The model's colour range holds its values with room above: a uniform
  // start model is not drawn at the top colour.
  const TTModelSection2d& s = f.window->Section();
  // The colour range brackets the uniform start value strictly on both sides.
  EXPECT_LT(s.Scale.ColourMin, s.Layers[0][0][0]);
  EXPECT_GT(s.Scale.ColourMax, s.Layers[0][0][0]);
}

TEST(DataViews, AltClickOnAnElectrodeMarkerSwitchesItsMeasurements) {
  ViewsFixture f;
  ASSERT_TRUE(f.Open(kExamples + "crosshole-two-boreholes.xbr"));
  ModelSectionView* view = f.window->ModelView();
  QApplication::processEvents();
  view->replot();
  const SurveyDataset& ds = f.Ds();
  const ElectrodeRecord& e = ds.Electrodes[ds.Sources[0].c1];
  // The click position is the electrode's x and plotted depth, with z clamped to at least 0 before
  // the depth is mapped to a pixel.
  const QPoint at(static_cast<int>(std::lround(view->xAxis->coordToPixel(e.x))),
                  static_cast<int>(std::lround(view->yAxis->coordToPixel(
                      f.window->Section().PlotDepth(std::max(0.0, e.z), e.x)))));
  // Counts the measurements that use the electrode as any of c1, c2, p1 or p2, and how many of
  // those have weight zero.
  const auto weights = [&] {
    int zero = 0, users = 0;
    for (const source& s : ds.Sources)
      for (int r = 0; r < s.ReceiverCount(); ++r) {
        const bool uses = s.c1 == ds.Sources[0].c1 || s.c2 == ds.Sources[0].c1 || s.p1[r] == ds.Sources[0].c1 ||
                          s.p2[r] == ds.Sources[0].c1;
        users += uses;
        zero += uses && s.weight[r] == 0.0;
      }
    return std::pair{zero, users};
  };
  // Alt-right on the marker zeroes every measurement that uses the electrode, and Alt-left then
  // restores all of them to a nonzero weight.
  QTest::mouseClick(view, Qt::RightButton, Qt::AltModifier, at);
  auto [zero, users] = weights();
  EXPECT_GT(users, 0);
  EXPECT_EQ(zero, users);
  QTest::mouseClick(view, Qt::LeftButton, Qt::AltModifier, at);
  EXPECT_EQ(weights().first, 0);
}

}  // namespace
}  // namespace xbr
