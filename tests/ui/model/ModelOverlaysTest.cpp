// Overlays of the model views: boundary lines drawn with the pointer, log
// strips, a picture placed over the model and elevation labels, all rendered
// inside the chart's own paint.
#include "model/ui/ModelOverlays.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

#include "model/Section2D.h"
#include "model/ui/ModelEditor.h"
#include "model/ui/ModelSectionView.h"

namespace xbr {
namespace {

const arofdoubleM kX{0, 10, 20, 30, 40, 50, 60};
const arofdoubleM kZ{0, 5, 10, 15, 20, 25};

class ModelOverlaysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(section.Initialise(kX, kZ, arofcomplexM(), 100.0));
    section.Display.ShowMesh = false;
    section.Display.ShowBorders = false;
    view.resize(700, 450);
    view.SetSection(&section);
    view.show();
    QApplication::processEvents();
    overlays.PlotDepth = [this](double z, double x) { return section.PlotDepth(z, x); };
    overlays.Attach(&view);
    ModelEditor* editor = view.Editor();
    editor->BoundaryDrawingActive = [this] { return overlays.Drawing(); };
    editor->BoundaryDrawingPress = [this](double x, double y, bool right) { overlays.AddDrawingPoint(x, y, right); };
    editor->BoundaryDrawingMove = [this](double x, double y) { overlays.MoveRubber(x, y); };
  }

  QPoint Px(double x, double y) const {
    return QPoint(static_cast<int>(std::lround(view.xAxis->coordToPixel(x))),
                  static_cast<int>(std::lround(view.yAxis->coordToPixel(y))));
  }
  void Hover(QPoint p) {
    QMouseEvent e(QEvent::MouseMove, p, view.mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &e);
  }
  void Click(QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    Hover(p);
    QTest::mousePress(&view, button, Qt::NoModifier, p);
    QTest::mouseRelease(&view, button, Qt::NoModifier, p);
  }
  // The chart as printed or saved.
  QImage Rendered() {
    QApplication::processEvents();
    return view.toPixmap(view.width(), view.height(), 1.0).toImage();
  }
  // Pixels of colour c within a square of radius r around p.
  static int CountNear(const QImage& image, QPoint p, QColor c, int r = 3) {
    int n = 0;
    for (int dx = -r; dx <= r; ++dx)
      for (int dy = -r; dy <= r; ++dy) {
        const QPoint q = p + QPoint(dx, dy);
        if (image.valid(q) && QColor(image.pixel(q)) == c) ++n;
      }
    return n;
  }

  TTModelSection2d section;
  ModelSectionView view;
  ModelOverlays overlays;
};

TEST_F(ModelOverlaysTest, PointerDrawsAPolylineWithARubberSegmentAndRightButtonEndsIt) {
  overlays.NewLinePen = BoundaryPen{0x0000FF /* red */, 3, 0};
  ASSERT_TRUE(overlays.SetDrawing(true));
  ASSERT_EQ(overlays.Boundaries().size(), 1u);

  Click(Px(10, 5));
  Hover(Px(30, 15));
  ASSERT_TRUE(overlays.RubberSegment().has_value());
  EXPECT_NEAR(overlays.RubberSegment()->x1(), 10, 0.2);
  EXPECT_NEAR(overlays.RubberSegment()->x2(), 30, 0.2);
  EXPECT_NEAR(overlays.RubberSegment()->y2(), 15, 0.2);
  Click(Px(30, 15));
  Click(Px(50, 20), Qt::RightButton);  // adds the point and ends the line

  EXPECT_FALSE(overlays.Drawing());
  EXPECT_FALSE(overlays.RubberSegment().has_value());
  const BoundaryLine& line = overlays.Boundaries()[0];
  ASSERT_EQ(line.points.size(), 3u);
  EXPECT_NEAR(line.points[2].re, 50, 0.2);
  EXPECT_NEAR(line.points[2].im, 20, 0.2);
  // While not drawing, a press belongs to the editing tools again: no point added.
  Click(Px(20, 10));
  EXPECT_EQ(overlays.Boundaries()[0].points.size(), 3u);

  // The line is part of the chart's own picture, and hiding removes it.
  const QPoint mid = Px(20, 10);  // on the segment (10,5)-(30,15)
  EXPECT_GT(CountNear(Rendered(), mid, QColor(255, 0, 0)), 0);
  overlays.SetBoundariesShown(false);
  EXPECT_EQ(CountNear(Rendered(), mid, QColor(255, 0, 0)), 0);
  EXPECT_FALSE(overlays.SetDrawing(true));  // drawing needs the lines shown
}

TEST(LogStrips, WidthsAndValueRangesPerLevelling) {
  // Electrodes span 0..100: a width of 5 % gives a half-width of 5.
  std::vector<carotagedata> logs(4);
  const double ranges[4][2] = {{10, 20}, {0, 40}, {5, 8}, {-100, 100}};
  const double xs[4] = {20, 60, 80, 150};  // the last lies outside the electrodes
  const int levelling[4] = {1, 2, 3, 3};
  for (int i = 0; i < 4; ++i) {
    logs[i].x = xs[i];
    logs[i].width = 5;
    logs[i].lowest = ranges[i][0];
    logs[i].highest = ranges[i][1];
    logs[i].levelling = levelling[i];
    logs[i].group = 7;
  }
  logs[0].group = 1;
  const std::vector<LogStrip> s = LayOutLogs(logs, 0, 100);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_DOUBLE_EQ(s[0].left, 15);
  EXPECT_DOUBLE_EQ(s[0].right, 25);
  // Levelling 1: its own range.
  EXPECT_DOUBLE_EQ(s[0].lowest, 10);
  EXPECT_DOUBLE_EQ(s[0].highest, 20);
  EXPECT_DOUBLE_EQ(s[0].XOf(15), 20);
  // Levelling 2 and 3: the group's range over the logs inside 0..100 (the log
  // at 150 does not widen it, but is drawn on it).
  for (int i = 1; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(s[static_cast<std::size_t>(i)].lowest, 0) << i;
    EXPECT_DOUBLE_EQ(s[static_cast<std::size_t>(i)].highest, 40) << i;
  }
}

TEST_F(ModelOverlaysTest, LogsPictureAndElevationLabelsAreDrawnInTheChart) {
  // A curve log and an image-strip log.
  std::vector<carotagedata> logs(2);
  for (int i = 0; i < 2; ++i) {
    carotagedata& log = logs[static_cast<std::size_t>(i)];
    log.x = i == 0 ? 15 : 45;
    log.width = 8;
    log.mode = i;
    log.points = arofcomplexM{{2, 1}, {10, 3}, {22, 2}};
    log.lowest = 1;
    log.highest = 3;
    log.name = i == 0 ? "BH1" : "BH2";
  }
  overlays.SetLogs(logs, 0, 60);
  ASSERT_EQ(overlays.Logs().size(), 2u);
  EXPECT_NEAR(overlays.Logs()[0].stripLeft, 15 - 0.08 * 60, 1e-9);
  QImage image = Rendered();
  // The curve passes the strip's right edge at depth 10 (the highest value).
  EXPECT_GT(CountNear(image, Px(overlays.Logs()[0].stripRight, 10), QColor(0, 0, 140), 2), 0);
  // The image strip covers its whole width: the model's colour is gone at its centre.
  const QColor model = QColor(image.pixel(Px(35, 12)));
  EXPECT_NE(QColor(image.pixel(Px(45, 12))), model);

  // A half-transparent picture: its opaque half shows, the transparent half lets the model through.
  QImage picture(20, 10, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  for (int x = 0; x < 10; ++x)
    for (int y = 0; y < 10; ++y) picture.setPixelColor(x, y, QColor(0, 200, 0));
  overlays.SetOverlayPicture(picture, QRectF(QPointF(20, 5), QPointF(40, 15)));
  image = Rendered();
  EXPECT_EQ(QColor(image.pixel(Px(25, 10))), QColor(0, 200, 0));
  EXPECT_EQ(QColor(image.pixel(Px(35, 12))), model);
  overlays.ClearOverlayPicture();
  EXPECT_NE(QColor(Rendered().pixel(Px(25, 10))), QColor(0, 200, 0));

  // Elevation labels: a depth d reads as reference − d; off again gives depths.
  SetElevationLabels(view.yAxis, 110.0);
  ASSERT_EQ(ElevationReference(view.yAxis), 110.0);
  auto ticker = view.yAxis->ticker().dynamicCast<ElevationAxisTicker>();
  ASSERT_FALSE(ticker.isNull());
  QVector<QString> labels;
  QVector<double> ticks;
  view.yAxis->ticker()->generate(QCPRange(0, 20), QLocale::c(), 'g', 6, ticks, nullptr, &labels);
  ASSERT_FALSE(ticks.isEmpty());
  for (int k = 0; k < ticks.size(); ++k) EXPECT_EQ(labels[k].toDouble(), 110.0 - ticks[k]) << ticks[k];
  SetElevationLabels(view.yAxis, std::nullopt);
  EXPECT_FALSE(ElevationReference(view.yAxis).has_value());
}

}  // namespace
}  // namespace xbr
