/*
 * Drives a TPseudoSection2d widget end to end: each test loads a grid with SetGrid or
 * SetModelGrid, builds it with Refresh or Rebuild, and then checks rendered pixels, public fields,
 * written files or emitted signals. SetRisingField gives a known field and Render fixes the widget
 * size before grabbing a picture, so pixel probes can be placed from ImageRect and PlotRect. Popup
 * commands are run through RunPopupCommand, and the file dialog and message box are swapped for
 * the ChooseSaveFile and ShowMessage lambdas. Settings are checked both as GetParams/ApplyParams
 * text and through a SettingsStore or an IniFile.
 */
#include "views/ui/PseudoSection2d.h"

#include <QFile>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "data/IniFile.h"
#include "data/SettingsFile.h"
#include "views/ui/ChartPersistence.h"

namespace xbr {
namespace {

// A field rising from 1 on the left to 100 on the right, constant with depth.
void SetRisingField(TPseudoSection2d& pane, int columns = 11, int rows = 6) {
  arofdoubleM x, y;
  ararofdoubleM v(columns);
  for (int i = 0; i < columns; ++i) x.push_back(10.0 * i);
  for (int j = 0; j < rows; ++j) y.push_back(2.0 * j);
  for (int i = 0; i < columns; ++i)
    for (int j = 0; j < rows; ++j) v[i].push_back(1.0 + 99.0 * i / (columns - 1));
  pane.SetGrid(x, y, v);
}

QImage Render(TPseudoSection2d& pane) {
  // The same 500 x 360 size is used for the resize and for the pixmap, so the pixel positions
  // taken from ImageRect and PlotRect index straight into the returned image.
  pane.resize(500, 360);
  pane.replot(QCustomPlot::rpImmediateRefresh);
  return pane.toPixmap(500, 360).toImage();
}

// Tests mask both sides with 0xFFFFFF, so only red, green and blue are compared and alpha is
// ignored.
QRgb Rgb(std::int32_t colour) { return ColourFromInt(colour).rgb(); }

TEST(PseudoSection2dWidget, BandsAndColourBarShowTheRightColours) {
  TPseudoSection2d pane;
  SetRisingField(pane);
  pane.LevelCount = 4;
  pane.ColourBarTitle = "<font name=symbol>r<font name=arial size=-3>a";
  pane.Refresh();
  // Four levels cut the range into five bands: one below the first level, three between levels and
  // one above the last.
  ASSERT_EQ(pane.FillColours.Length(), 5);
  const QImage image = Render(pane);

  const QRectF picture = pane.ImageRect();
  ASSERT_GT(picture.width(), 100);
  ASSERT_GT(picture.height(), 100);
  // The field does not change with depth, so any row gives the same colours; the centre row keeps
  // clear of the edges.
  const int midY = static_cast<int>(picture.center().y());
  // Low values on the left in the first band colour, high values on the right in the last.
  EXPECT_EQ(image.pixel(static_cast<int>(picture.left() + 4), midY) & 0xFFFFFF,
            Rgb(pane.FillColours[0]) & 0xFFFFFF);
  EXPECT_EQ(image.pixel(static_cast<int>(picture.right() - 4), midY) & 0xFFFFFF,
            Rgb(pane.FillColours[4]) & 0xFFFFFF);
  // The middle of the field (about 50) lies in band 2.
  ASSERT_LE(pane.Levels[1], 50);
  ASSERT_GE(pane.Levels[2], 51);
  // Value 50.5 sits at fraction (50.5 - 1) / 99 = 0.5 across the picture, which is its centre. The
  // two asserts above place it between level 1 and level 2, which is band 2.
  const double x50 = picture.left() + picture.width() * (50.5 - 1) / 99;
  EXPECT_EQ(image.pixel(static_cast<int>(x50), midY) & 0xFFFFFF, Rgb(pane.FillColours[2]) & 0xFFFFFF);

  // Colour bar right of the plot: highest band at the top, lowest at the bottom.
  const QRectF plot = pane.PlotRect();
  // The bar starts 10 px past the plot's right edge, and +7 picks a column inside it. The layout
  // test expects the same: left edge 310 for edge 300.
  const int barX = static_cast<int>(plot.right()) + 10 + 7;
  // Probes 5 px inside the top and bottom of the plot. The colour bar stacks the bands with the
  // highest at the top.
  EXPECT_EQ(image.pixel(barX, static_cast<int>(plot.top()) + 5) & 0xFFFFFF, Rgb(pane.FillColours[4]) & 0xFFFFFF);
  EXPECT_EQ(image.pixel(barX, static_cast<int>(plot.bottom()) - 5) & 0xFFFFFF,
            Rgb(pane.FillColours[0]) & 0xFFFFFF);

  // Without the colour bar that strip is background.
  pane.RunPopupCommand(TPseudoSection2d::CmdDisplayColorBar);
  EXPECT_FALSE(pane.ShowColourBar);
  const QImage bare = Render(pane);
  // Pure white: with the bar hidden, nothing is painted in that column.
  EXPECT_EQ(bare.pixel(barX, static_cast<int>(plot.top()) + 5) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(PseudoSection2dWidget, ParamsRoundTripReachTheChart) {
  TPseudoSection2d a;
  SetRisingField(a);
  a.Refresh();
  a.LevelCount = 7;
  a.MarginRight = 90;
  a.ShowIsolines = false;
  a.ShowGridPoints = true;
  a.MinContourColour = 123456;
  const std::string text = a.GetParams();

  TPseudoSection2d b;
  SetRisingField(b);
  // Rebuild gives b its vertices, so ApplyParams can recompute levels and fill the grid-point
  // series from them.
  b.Rebuild(true);
  ASSERT_TRUE(b.ApplyParams(text));
  EXPECT_EQ(b.GetParams(), text);
  EXPECT_EQ(b.Levels.Length(), 7);  // ApplyParams recomputes the levels
  EXPECT_EQ(b.FillColours[0], 123456);
  EXPECT_EQ(b.axisRect()->minimumMargins().right(), 90);
  EXPECT_TRUE(b.GridPointSeries->visible());
  // The grid-point series holds one entry per vertex. Vertices are numbered from 1, so entry 0
  // carries the label of Vertices[1].
  EXPECT_EQ(b.GridPointSeries->Count(), b.VertexCount);
  EXPECT_EQ(b.GridPointSeries->At(0).label, QString::fromStdString(b.Vertices[1].label));

  // Through the settings file under the prefix section.
  QTemporaryDir dir;
  SettingsStore store((dir.path() + "/x.in").toStdString());
  b.SaveParams(store, "KvarXBR2d_ps");
  ASSERT_TRUE(store.Save());
  // A second store, loaded from disk, makes the check go through the written file rather than the
  // in-memory values.
  SettingsStore reread(store.Path());
  ASSERT_TRUE(reread.Load());
  TPseudoSection2d c;
  // c has no grid; loading the section alone must still restore the exact params text.
  ASSERT_TRUE(c.LoadParams(reread, "KvarXBR2d_ps"));
  EXPECT_EQ(c.GetParams(), text);

  // "Default" applies DefaultParams.
  c.DefaultParams = TPseudoSection2d().GetParams();
  QSignalSpy changed(&c, &TPseudoSection2d::OnSettingsChanged);
  c.RunPopupCommand(TPseudoSection2d::CmdDefault);
  EXPECT_EQ(c.LevelCount, 15);
  EXPECT_EQ(c.MarginRight, 70);
  EXPECT_TRUE(c.ShowIsolines);
  EXPECT_FALSE(c.GridPointSeries->visible());
  // Applying the defaults must emit OnSettingsChanged exactly once.
  EXPECT_EQ(changed.count(), 1);
}

TEST(PseudoSection2dWidget, XyzAndPictureExportThroughThePopup) {
  TPseudoSection2d pane;
  // Two columns at x 0 and 5, each with depths 1 and 3. Column 0 holds 10 and 20, column 1 holds
  // 30 and 40.
  pane.SetGrid({0.0, 5.0}, {1.0, 3.0}, {{10.0, 20.0}, {30.0, 40.0}});
  pane.Refresh();
  QTemporaryDir dir;
  pane.DefaultFileName = (dir.path() + "/survey.xbr").toStdString();
  QString offered;
  // Stands in for the save dialog: it records the suggested file name and always answers out.txt.
  pane.ChooseSaveFile = [&](const QString&, const QString& name, const QString&) {
    offered = name;
    return dir.path() + "/out.txt";
  };
  pane.RunPopupCommand(TPseudoSection2d::CmdSaveXyzFile);
  // The suggestion is DefaultFileName with its extension changed to .dat.
  EXPECT_EQ(offered, dir.path() + "/survey.dat");
  // The dialog answered out.txt, yet the data lands in out.dat, so the chosen extension is
  // replaced.
  QFile xyz(dir.path() + "/out.dat");
  ASSERT_TRUE(xyz.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = xyz.readAll().split('\n');
  ASSERT_EQ(lines.size(), 6);  // header, four vertices, empty rest after the last CR LF
  EXPECT_EQ(lines[0], "X -Y  Z\r");
  // Vertices are written column by column, so the second line is x 0 at depth 3, with the value
  // 20. Y is written negated and every number in 15-digit scientific form with a four-digit
  // exponent.
  EXPECT_EQ(lines[2], " 0.00000000000000E+0000 -3.00000000000000E+0000  2.00000000000000E+0001\r");

  pane.RunPopupCommand(TPseudoSection2d::CmdSavePicture);
  // The same dialog answer gives out.pdf for the picture.
  QFile pdf(dir.path() + "/out.pdf");
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pdf.read(5) == "%PDF-");
}

TEST(PseudoSection2dWidget, PopupMenuZonesAndScaleSwitch) {
  TPseudoSection2d pane;
  QStringList texts;
  for (QAction* a : pane.PopupMenu()->actions()) texts << a->text();
  // The order of the actions is checked as well as their texts.
  EXPECT_EQ(texts, QStringList({"Log data scale", "Display grid point", "Display ColorBar", "Setup",
                                "Print preview", "Save picture", "Save XYZ file", "Default"}));

  SetRisingField(pane);
  pane.Refresh();
  Render(pane);
  const QRectF image = pane.ImageRect();
  const QRectF plot = pane.PlotRect();
  // Zone 0 is the picture, 2 the strip right of the plot where the colour bar sits, and 1 the
  // margin left of the plot.
  EXPECT_EQ(pane.UpdateMouseZone(image.center()), 0);
  EXPECT_EQ(pane.UpdateMouseZone(QPointF(plot.right() + 20, plot.center().y())), 2);
  EXPECT_EQ(pane.UpdateMouseZone(QPointF(plot.left() - 5, plot.center().y())), 1);

  // Positive data: the log scale switches on; levels follow.
  pane.RunPopupCommand(TPseudoSection2d::CmdLogDataScale);
  EXPECT_TRUE(pane.LogScale);
  // Under a log scale, neighbouring levels keep a near-constant ratio instead of a constant
  // difference.
  EXPECT_NEAR(pane.Levels[7] / pane.Levels[6], pane.Levels[8] / pane.Levels[7], 0.2);
  pane.RunPopupCommand(TPseudoSection2d::CmdLogDataScale);
  EXPECT_FALSE(pane.LogScale);

  // A scale reaching 0 keeps it linear.
  TPseudoSection2d zero;
  zero.SetGrid({0.0, 1.0}, {0.0, 1.0}, {{0.0, 1.0}, {2.0, 3.0}});
  zero.Refresh();
  // The data minimum is 0, which has no logarithm, so the command leaves the scale linear.
  zero.RunPopupCommand(TPseudoSection2d::CmdLogDataScale);
  EXPECT_FALSE(zero.LogScale);

  QSignalSpy setup(&pane, &TPseudoSection2d::SetupRequested);
  // Setup only emits SetupRequested; the dialog itself is not part of the widget.
  pane.RunPopupCommand(TPseudoSection2d::CmdSetup);
  EXPECT_EQ(setup.count(), 1);
}

TEST(PseudoSection2dWidget, PointerMoveGivesReadoutWithoutNewPicture) {
  TPseudoSection2d pane;
  SetRisingField(pane);
  pane.Refresh();
  // The widget must be shown for QTest mouse events to reach it.
  pane.show();
  Render(pane);
  const int polygons = pane.PictureLayer->Picture().bands.Count();
  // The band count and the address of the band point buffer, taken before the move. Both are
  // unchanged afterwards, which is taken as proof that no new picture was built.
  const PlanePoint* before = pane.PictureLayer->Picture().bands.points.data();
  QSignalSpy coordinate(&pane, &TPseudoSection2d::OnCoordinate);
  const QPointF at = pane.ImageRect().center();
  QTest::mouseMove(&pane, at.toPoint());
  ASSERT_GE(coordinate.count(), 1);
  EXPECT_NEAR(pane.CursorX, pane.xAxis->pixelToCoord(at.toPoint().x()), 1e-9);
  // The centre of the picture lies near x 50 on the 0 .. 100 axis.
  EXPECT_NEAR(pane.CursorX, 50.0, 2.0);
  EXPECT_EQ(pane.CoordinateText, FormatReal(0, true, pane.CursorX) + " " + FormatReal(0, true, pane.CursorY));
  EXPECT_EQ(pane.PictureLayer->Picture().bands.Count(), polygons);
  EXPECT_EQ(pane.PictureLayer->Picture().bands.points.data(), before);
}

TEST(PseudoSection2dWidget, LargeGridWarnsOnceAndModelModeMarksAnchors) {
  TPseudoSection2d pane;
  QStringList messages;
  pane.ShowMessage = [&](const QString& m) { messages << m; };
  // 150 columns by 200 rows, 30000 nodes.
  SetRisingField(pane, 150, 200);
  pane.Rebuild(true);
  // Exactly one message, so a single rebuild warns only once.
  EXPECT_EQ(messages, QStringList{"Very large nodes number!"});
  // The built mesh holds 150 x 133 vertices, fewer than the grid's nodes.
  EXPECT_EQ(pane.VertexCount, 150 * 133);

  const ararofdoubleM nodes = {{10.0, 10.0}, {100.0, 100.0}, {10.0, 10.0}};
  pane.SetModelGrid(nodes, {0.0, 1.0, 2.0}, {0.0, 4.0}, {0.0, 0.5, 1.0}, arofboolM{true, false, true}, 1.0);
  pane.Refresh();
  EXPECT_EQ(pane.Mode, PseudoSectionMode::Model);
  // Two of the three station flags are true, so two stations result; the one from the third
  // position sits at (2, 1).
  ASSERT_EQ(pane.StationSeries->Count(), 2);
  EXPECT_EQ(pane.StationSeries->At(1).x, 2.0);
  EXPECT_EQ(pane.StationSeries->At(1).y, 1.0);
  // The relief fades out: the bottom row is flat at the deepest offset.
  EXPECT_EQ(pane.Vertices[2].y0, 5.0);
  EXPECT_EQ(pane.Vertices[4].y0, 5.0);
  EXPECT_EQ(pane.Vertices[3].y0, 0.5);
}

}  // namespace
}  // namespace xbr

namespace xbr {
namespace {

TEST(PseudoSection2dWidget, AxesAndSeriesAppearanceSurviveTheSettingsFile) {
  TPseudoSection2d a;
  a.xAxis->setScaleType(QCPAxis::stLogarithmic);
  a.xAxis->setRange(1, 1000);
  a.BottomAxisAutomatic = false;
  a.yAxis->setTickLabels(false);
  a.StationSeries->size = 9;
  a.StationSeries->border = QColor(0, 0, 255);
  a.SetGridPointsShown(true);
  IniFile ini;
  a.SaveAxes(ini, "ps_axi");
  a.SaveSeriesAppearances(ini);
  // The axes section name is the given prefix plus _axes; the series section has a fixed name.
  EXPECT_TRUE(ini.HasKey("ps_axi_axes", "bottom"));
  EXPECT_TRUE(ini.HasKey("res2d_ps_st_serie", "ser_points"));

  TPseudoSection2d b;
  // Serialising and re-parsing makes b read text, not the same IniFile object.
  const IniFile reread = IniFile::Parse(ini.Serialize());
  b.LoadAxes(reread, "ps_axi");
  b.LoadSeriesAppearances(reread);
  EXPECT_EQ(b.xAxis->scaleType(), QCPAxis::stLogarithmic);
  EXPECT_DOUBLE_EQ(b.xAxis->range().upper, 1000);
  EXPECT_FALSE(b.BottomAxisAutomatic);
  // Only the bottom axis was switched to manual, so the left axis stays automatic.
  EXPECT_TRUE(b.LeftAxisAutomatic);
  EXPECT_TRUE(b.yAxis->rangeReversed());
  EXPECT_FALSE(b.yAxis->tickLabels());
  EXPECT_EQ(b.StationSeries->size, 9);
  EXPECT_EQ(b.StationSeries->border, QColor(0, 0, 255));
  EXPECT_TRUE(b.ShowGridPoints);

  // A damaged line leaves the axis as it was.
  EXPECT_FALSE(ApplyAxisSettingsText(*b.yAxis, "1 0 1 x 0 10 1 8"));
  EXPECT_FALSE(ApplyAxisSettingsText(*b.yAxis, "1 1 1 1 0 10 1 8"));  // log range through 0
  // After both rejected lines the axis keeps its reversed range.
  EXPECT_TRUE(b.yAxis->rangeReversed());
}

}  // namespace
}  // namespace xbr
