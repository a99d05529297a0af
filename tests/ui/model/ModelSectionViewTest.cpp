// Widget tests of the model section chart: cell colours, marks, borders,
// bottom extension, highlight, redraw locality, freezing and hooks from other
// threads, the exported chart, the colour-bar menu and the pointer.
#include "model/ui/ModelSectionView.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "model/Section2D.h"
#include "model/SectionRaster.h"

namespace xbr {
namespace {

arofdoubleM Even(int count, double step) {
  arofdoubleM out;
  for (int k = 0; k < count; ++k) out.push_back(k * step);
  return out;
}

QRgb Colour(std::int32_t bgr) { return CanvasColour(bgr); }

// A flat model of 5 x 4 cells (10 units wide, 5 deep) at 100 in a 600 x 400 view.
class ModelSectionViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(section.Initialise(Even(6, 10.0), Even(5, 5.0), arofcomplexM(), 100.0));
    view.resize(600, 400);
    view.SetSection(&section);
  }

  // Picture pixel of world position (x, plotted depth).
  QPoint Pixel(double x, double y) {
    const QCPRange xr = view.xAxis->range();
    const QCPRange yr = view.yAxis->range();
    const QImage& image = view.Picture();
    return QPoint(static_cast<int>(std::lround((x - xr.lower) / xr.size() * (image.width() - 1))),
                  static_cast<int>(std::lround((y - yr.lower) / yr.size() * (image.height() - 1))));
  }
  QRgb At(double x, double y) { return view.Picture().pixel(Pixel(x, y)); }
  QRgb CellCentre(int i, int j) { return At(i * 10.0 + 5.0, j * 5.0 + 2.5); }

  TTModelSection2d section;
  ModelSectionView view;
};

// Default scale [10, 1000], logarithmic: 100 is Palette[125]; values beyond the
// range take the end colours.
TEST_F(ModelSectionViewTest, CellColoursFollowTheScale) {
  EXPECT_EQ(section.Scale.ColourMin, 10);
  EXPECT_EQ(section.Scale.ColourMax, 1000);
  ASSERT_FALSE(view.Picture().isNull());
  EXPECT_EQ(view.Picture().size(), view.PlotRect().size());

  section.SetCellValue(1, 1, 5000);
  section.SetCellValue(2, 1, 1);
  view.RedrawAll();
  EXPECT_EQ(CellCentre(0, 0), Colour(section.Scale.Palette[125]));
  EXPECT_EQ(CellCentre(1, 1), Colour(section.Scale.MaxColour));
  EXPECT_EQ(CellCentre(2, 1), Colour(section.Scale.MinColour));
}

// Selected and fixed cells carry the 8 x 8 tile: mark pixels at (0,0), (4,0),
// (2,2)... of the picture in the mark colour, the other pixels in the fill colour.
TEST(ModelSectionViewRange, ShowsTheLineNotTheWayToARemoteElectrode) {
  // A line of electrodes every 2 m from 0 to 46 m whose grid reaches out to
  // a current return 1 km away: the view keeps to the line; without the
  // remote electrode it shows the whole grid again.
  TTModelSection2d section;
  arofdoubleM x;
  x.push_back(-1000);
  x.push_back(-500);
  for (int k = 0; k <= 25; ++k) x.push_back(-2.0 + 2.0 * k);
  ASSERT_TRUE(section.Initialise(x, Even(6, 2.0), arofcomplexM(), 100.0));
  ModelSectionView view;
  view.resize(600, 400);
  view.SetSection(&section);
  QVector<QPointF> line;
  for (int k = 0; k < 24; ++k) line.push_back(QPointF(2.0 * k, 0));
  QVector<QPointF> withRemote = line;
  withRemote.push_back(QPointF(-1000, 0));
  view.SetElectrodes(withRemote);
  EXPECT_NEAR(view.xAxis->range().lower, -4.6, 1e-9);
  EXPECT_NEAR(view.xAxis->range().upper, 48.0, 1e-9);  // the grid ends there
  view.SetElectrodes(line);
  EXPECT_EQ(view.xAxis->range().lower, -1000.0);
  EXPECT_EQ(view.xAxis->range().upper, 48.0);
  // A single borehole at x = 20 m, electrodes 1 ... 10 m deep, with the
  // remote electrode: a tenth of the hole's length each side of it.
  QVector<QPointF> hole;
  for (int d = 1; d <= 10; ++d) hole.push_back(QPointF(20, d));
  hole.push_back(QPointF(-1000, 0));
  view.SetElectrodes(hole);
  EXPECT_NEAR(view.xAxis->range().lower, 19.1, 1e-9);
  EXPECT_NEAR(view.xAxis->range().upper, 20.9, 1e-9);
}

TEST_F(ModelSectionViewTest, SelectedAndFixedCellsShowMarks) {
  struct Case {
    bool selected, fixed;
    QRgb mark;
  };
  const Case cases[] = {{true, false, qRgb(255, 255, 255)},
                        {false, true, qRgb(0, 0, 0)},
                        {true, true, qRgb(128, 128, 128)}};
  const QRgb fill = Colour(section.Scale.Palette[125]);
  for (const Case& c : cases) {
    section.Selected[2][1] = c.selected;
    section.Fixed[2][1] = c.fixed;
    view.RedrawCell(2, 1);
    // A mark pixel and a plain pixel well inside the cell.
    const QPoint centre = Pixel(25, 7.5);
    const QPoint mark((centre.x() / 8) * 8, (centre.y() / 8) * 8);
    EXPECT_EQ(view.Picture().pixel(mark), c.mark) << c.selected << c.fixed;
    EXPECT_EQ(view.Picture().pixel(mark + QPoint(1, 0)), fill);
    EXPECT_EQ(view.Picture().pixel(mark + QPoint(4, 2) - QPoint(2, 0)), c.mark);
  }
}

// Between 100 and 1000 the values differ by 50 % of the scale: a border; between
// 100 and 110 by about 2 %: only the mesh line.
TEST_F(ModelSectionViewTest, BordersFollowTheThreshold) {
  struct Case {
    double neighbour;
    QRgb boundary;
  };
  const Case cases[] = {{1000, Colour(section.Display.BorderColour)},
                        {110, Colour(section.Display.MeshColour)}};
  for (const Case& c : cases) {
    section.SetCellValue(3, 2, c.neighbour);
    view.RedrawAll();
    EXPECT_EQ(At(30, 12.5), c.boundary) << c.neighbour;  // left edge of cell (3, 2)
    EXPECT_EQ(At(35, 10), c.boundary) << c.neighbour;    // its top edge
  }
}

// A cell redrawn alone draws its right and bottom borders too (in a full
// redraw the neighbours would draw them).
TEST_F(ModelSectionViewTest, CellRedrawnAloneGetsAllFourBorders) {
  section.CursorValue = 1000;
  ASSERT_TRUE(section.ApplyEdit(1, 1, 0, 0));  // raises OnCellChanged → RedrawCell
  const QRgb border = Colour(section.Display.BorderColour);
  EXPECT_EQ(CellCentre(1, 1), Colour(section.Scale.MaxColour));
  EXPECT_EQ(At(10, 7.5), border);  // left
  EXPECT_EQ(At(20, 7.5), border);  // right
  EXPECT_EQ(At(15, 5), border);    // top
  EXPECT_EQ(At(15, 10), border);   // bottom
}

// Without mesh lines cells tile the picture exactly; a border-free boundary
// shows the fill colours on both sides.
TEST_F(ModelSectionViewTest, HiddenMeshLeavesNoLines) {
  section.Display.ShowMesh = false;
  section.Display.ShowBorders = false;
  section.SetCellValue(2, 2, 110);
  view.RedrawAll();
  const QRgb a = Colour(section.Scale.ColourOf(100));
  const QRgb b = Colour(section.Scale.ColourOf(110));
  ASSERT_NE(a, b);
  const QPoint boundary = Pixel(20, 12.5);
  for (int redrawLeftCell : {0, 1}) {
    // Redrawn alone, the left cell stops short of its neighbour's first column.
    if (redrawLeftCell) view.RedrawCell(1, 2);
    EXPECT_EQ(view.Picture().pixel(boundary - QPoint(1, 0)), a);
    EXPECT_EQ(view.Picture().pixel(boundary), b);  // the right cell owns the boundary column
  }
  EXPECT_EQ(view.Picture().pixel(Pixel(20, 20)), a);  // the last row reaches the bottom
}

// With topography and a mesh that follows it to the bottom (coefficient 0),
// the last row is extended down to the picture's bottom edge only with ExtendBottom.
TEST_F(ModelSectionViewTest, LastRowExtendsToThePictureBottom) {
  for (bool extend : {true, false}) {
    TTModelSection2d topo;
    topo.TopoCoefficient = 0;
    topo.Display.ExtendBottom = extend;
    // Ground at 10 on the left, falling to 0 on the right: relief 0 .. 10.
    const arofcomplexM points{{0, 10}, {25, 5}, {50, 0}};
    ASSERT_TRUE(topo.Initialise(Even(6, 10.0), Even(5, 5.0), points, 100.0));
    view.SetSection(&topo);
    // At x = 2 the mesh bottom lies at depth 20.4, the picture reaches 30.
    const QImage& image = view.Picture();
    const QRgb bottom = image.pixel(Pixel(2, 30).x(), image.height() - 1);
    EXPECT_EQ(bottom, extend ? Colour(topo.Scale.Palette[125]) : qRgb(255, 255, 255)) << extend;
    view.SetSection(&section);
  }
}

// The highlight inverts a one-pixel-inside outline; moving it restores the old
// cell exactly.
TEST_F(ModelSectionViewTest, HighlightInvertsAndMovesCleanly) {
  const QImage before = view.Picture().copy();
  view.HighlightCell(1, 1);
  const QPoint inside = Pixel(10, 7.5) + QPoint(1, 0);
  const QRgb original = before.pixel(inside);
  EXPECT_EQ(view.Picture().pixel(inside), qRgb(255 - qRed(original), 255 - qGreen(original),
                                               255 - qBlue(original)));
  EXPECT_EQ(view.Picture().pixel(Pixel(15, 7.5)), before.pixel(Pixel(15, 7.5)));  // no fill
  const QPoint corner = Pixel(10, 5) + QPoint(1, 1);  // shared by two sides, inverted once
  EXPECT_EQ(view.Picture().pixel(corner), before.pixel(corner) ^ 0x00FFFFFFu);
  view.HighlightCell(2, 1);
  EXPECT_EQ(view.Picture().pixel(inside), original);
  view.HighlightCell(-1, -1);
  EXPECT_EQ(view.Picture(), before);
  EXPECT_EQ(view.HighlightedCell(), QPoint(-1, -1));
}

// Cells showing the half-space colour let the background picture through; a
// resize rebuilds the picture at the plot rectangle's new size.
TEST_F(ModelSectionViewTest, TransparentHalfSpaceShowsTheBackground) {
  section.Display.HalfSpaceTransparent = true;
  section.SetCellValue(1, 1, 1000);
  QImage background(10, 10, QImage::Format_RGB32);
  background.fill(qRgb(255, 0, 255));
  view.SetBackgroundPicture(background, QRectF(QPointF(0, 0), QPointF(50, 20)));
  view.show();
  view.resize(640, 420);
  QApplication::processEvents();
  EXPECT_EQ(view.Picture().size(), view.PlotRect().size());
  const QImage chart = view.toPixmap().toImage();
  auto chartAt = [&](double x, double y) {
    return chart.pixel(view.PlotRect().topLeft() + Pixel(x, y)) & 0xFFFFFF;
  };
  EXPECT_EQ(chartAt(25, 12.5), 0xFF00FFu);  // half-space cell
  EXPECT_EQ(chartAt(15, 7.5), Colour(section.Scale.MaxColour) & 0xFFFFFF);
  view.SetBackgroundPicture(QImage(), QRectF());
  EXPECT_TRUE(view.BackgroundPicture().isNull());
}

// RedrawCell changes pixels of that cell only.
TEST_F(ModelSectionViewTest, RedrawCellTouchesOnlyThatCell) {
  const QImage before = view.Picture().copy();
  section.SetCellValue(2, 2, 1000);
  view.RedrawCell(2, 2);
  const QPoint lo = Pixel(20, 10);
  const QPoint hi = Pixel(30, 15);
  int changed = 0;
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x)
      if (view.Picture().pixel(x, y) != before.pixel(x, y)) {
        ++changed;
        ASSERT_TRUE(x >= lo.x() && x <= hi.x() && y >= lo.y() && y <= hi.y()) << x << "," << y;
      }
  EXPECT_GT(changed, (hi.x() - lo.x() - 2) * (hi.y() - lo.y() - 2));
}

// While frozen the view draws the given copy, not the section.
TEST_F(ModelSectionViewTest, FreezeDrawsTheCopy) {
  ararofdoubleM copy = section.Layers[0].DeepCopy();
  for (auto& column : copy)
    for (double& v : column) v = 1000;
  view.FreezeValues(copy);
  EXPECT_TRUE(view.Frozen());
  section.SetCellValue(1, 1, 10);  // the section changes behind the view
  view.RedrawAll();
  EXPECT_EQ(CellCentre(1, 1), Colour(section.Scale.MaxColour));
  copy = copy.DeepCopy();
  copy[1][1] = 100;
  view.FreezeValues(copy);  // next iteration
  EXPECT_EQ(CellCentre(1, 1), Colour(section.Scale.Palette[125]));
  view.Unfreeze();
  EXPECT_FALSE(view.Frozen());
  EXPECT_EQ(CellCentre(1, 1), Colour(section.Scale.MinColour));
}

// Hooks fired from another thread never draw there: dropped while frozen,
// queued to the view's thread otherwise.
TEST_F(ModelSectionViewTest, HooksFromAnotherThread) {
  for (bool frozen : {true, false}) {
    view.SetSection(&section);
    if (frozen) view.FreezeValues(section.Layers[0].DeepCopy());
    section.SetCellValue(3, 3, 1000);
    const QImage before = view.Picture().copy();
    std::thread worker([this] {
      section.OnCellChanged(3, 3);
      section.OnRedraw();
    });
    worker.join();
    EXPECT_EQ(view.Picture(), before) << frozen;  // nothing drawn on the worker
    QApplication::processEvents();
    if (frozen)
      EXPECT_EQ(view.Picture(), before);
    else
      EXPECT_EQ(CellCentre(3, 3), Colour(section.Scale.MaxColour));
    view.Unfreeze();
    section.SetCellValue(3, 3, 100);
  }
}

// The exported chart contains the colour bar (MaxColour on top, MinColour at
// the bottom) and nothing reaches the widget's right or top edge, even with
// long labels.
TEST_F(ModelSectionViewTest, ExportedChartHoldsTheColourBar) {
  struct Case {
    std::uint8_t mode;
    double lo, hi;
  };
  const Case cases[] = {{ColourScale::Logarithmic, 10, 1000},
                        {ColourScale::Linear, 0.000123, 123456789}};
  for (const Case& c : cases) {
    section.Scale.ScaleMode = c.mode;
    section.Scale.ColourMin = c.lo;
    section.Scale.ColourMax = c.hi;
    view.RedrawAll();
    const QImage chart = view.toPixmap().toImage();
    const QRect bar = view.ColourBarRect();
    const int x = bar.center().x();
    EXPECT_EQ(chart.pixel(x, bar.top()) & 0xFFFFFF, Colour(section.Scale.MaxColour) & 0xFFFFFF);
    EXPECT_EQ(chart.pixel(x, bar.bottom()) & 0xFFFFFF, Colour(section.Scale.MinColour) & 0xFFFFFF);
    // Model picture inside the exported chart.
    const QPoint centre = view.PlotRect().topLeft() + Pixel(5, 2.5);
    EXPECT_EQ(chart.pixel(centre) & 0xFFFFFF, CellCentre(0, 0) & 0xFFFFFF);
    int ink = 0;
    for (int y = 0; y < chart.height(); ++y) {
      ink += qGray(chart.pixel(chart.width() - 1, y)) < 200;
      ink += qGray(chart.pixel(chart.width() - 2, y)) < 200;
    }
    for (int xx = 0; xx < chart.width(); ++xx) ink += qGray(chart.pixel(xx, 0)) < 200;
    EXPECT_EQ(ink, 0) << "mode " << int(c.mode);
    // Some label text stands right of the bar.
    int labels = 0;
    for (int y = bar.top(); y <= bar.bottom(); ++y)
      for (int xx = bar.right() + 4; xx < chart.width(); ++xx) labels += qGray(chart.pixel(xx, y)) < 128;
    EXPECT_GT(labels, 20);
  }
}

// "Set minimum" asks again after text that is no number or breaks the
// condition; the default text left as it is changes nothing.
TEST_F(ModelSectionViewTest, SetMinimumPromptRepeats) {
  struct Case {
    QStringList answers;
    double expectedMin;
    int prompts;
    int notifications;
  };
  const Case cases[] = {{{"abc", "2000", "5"}, 5, 3, 1},
                        {{"x", "10.0"}, 10, 2, 0},  // "10.0" is the default text
                        {{}, 10, 1, 0}};            // cancelled
  for (const Case& c : cases) {
    section.Scale.ColourMin = 10;
    section.Scale.ColourMax = 1000;
    int asked = 0;
    QString caption, text, defaultText;
    view.Prompt = [&](const QString& cap, const QString& t,
                      const QString& def) -> std::optional<QString> {
      caption = cap;
      text = t;
      defaultText = def;
      if (asked >= c.answers.size()) {
        ++asked;
        return std::nullopt;
      }
      return c.answers[asked++];
    };
    QSignalSpy changed(&view, &ModelSectionView::colourScaleChanged);
    QMenu* menu = view.ColourBarMenu();
    QAction* entry = nullptr;
    for (QAction* a : menu->actions())
      if (a->text() == "Set minimum") entry = a;
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    EXPECT_EQ(caption, "Set minimal value");
    EXPECT_EQ(text, "Enter value <1000.0");
    EXPECT_EQ(defaultText, "10.0");
    EXPECT_EQ(asked, c.prompts);
    EXPECT_EQ(section.Scale.ColourMin, c.expectedMin);
    EXPECT_EQ(changed.count(), c.notifications);
  }
}

// Menus: a double-click on the colour bar opens the colour-bar menu, elsewhere
// outside the plot the display menu, whose toggles change the settings.
TEST_F(ModelSectionViewTest, DoubleClicksOpenTheMenus) {
  view.show();
  const QRect bar = view.ColourBarRect();
  auto doubleClick = [&](QPoint p) {
    QMouseEvent e(QEvent::MouseButtonDblClick, p, view.mapToGlobal(p), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &e);
  };
  doubleClick(bar.center());
  EXPECT_TRUE(view.ColourBarMenu()->isVisible());
  view.ColourBarMenu()->hide();
  doubleClick(QPoint(view.width() - 3, view.height() - 3));
  EXPECT_TRUE(view.DisplayMenu()->isVisible());
  view.DisplayMenu()->hide();

  QSignalSpy changed(&view, &ModelSectionView::displaySettingsChanged);
  for (QAction* a : view.DisplayMenu()->actions()) {
    if (a->text() == "Display model mesh") {
      EXPECT_TRUE(a->isChecked());
      a->trigger();
    }
  }
  EXPECT_FALSE(section.Display.ShowMesh);
  EXPECT_EQ(changed.count(), 1);
  for (QAction* a : view.DisplayMenu()->actions())
    if (a->text() == "Zoom&&Scroll") {
      EXPECT_FALSE(a->isChecked());
      a->trigger();
    }
  EXPECT_TRUE(view.ZoomEnabled());
}

// Moving the pointer reports the world position and cell and moves the highlight.
TEST_F(ModelSectionViewTest, PointerMoveReportsCellAndHighlights) {
  QSignalSpy moved(&view, &ModelSectionView::pointerMoved);
  const QPoint p = view.PlotRect().topLeft() + Pixel(33, 12);
  QMouseEvent e(QEvent::MouseMove, p, view.mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                Qt::NoModifier);
  QApplication::sendEvent(&view, &e);
  ASSERT_EQ(moved.count(), 1);
  const QList<QVariant> args = moved.takeFirst();
  EXPECT_NEAR(args[0].toDouble(), 33, 0.2);
  EXPECT_NEAR(args[1].toDouble(), 12, 0.2);
  EXPECT_EQ(args[2].toInt(), 3);
  EXPECT_EQ(args[3].toInt(), 2);
  EXPECT_EQ(view.HighlightedCell(), QPoint(3, 2));
  EXPECT_EQ(section.CurrentCell, (IntPoint{3, 2}));

  const QPoint outside(2, 2);
  QMouseEvent out(QEvent::MouseMove, outside, view.mapToGlobal(outside), Qt::NoButton,
                  Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &out);
  ASSERT_EQ(moved.count(), 1);
  EXPECT_EQ(moved.first()[2].toInt(), -1);
  EXPECT_EQ(view.HighlightedCell(), QPoint(3, 2));  // stays on the last cell
}

}  // namespace
}  // namespace xbr
