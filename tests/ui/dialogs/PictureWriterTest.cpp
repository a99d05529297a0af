// The picture writer: on-screen and scaled pictures, the resolution stamp,
// fonts put back after drawing, refused settings and failed writes.
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "dialogs/ui/PictureSettingsDialog.h"
#include "views/ui/PictureWriter.h"
#include "base/Supermath2d.h"

namespace xbr {
namespace {

// A chart with every kind of text the writer raises: axis labels and tick
// labels, a title, a legend and a text item.
struct Chart {
  // The plot is a member, so every graph, element and item added to it below lives and dies with
  // the Chart value.
  QCustomPlot plot;
  Chart(int width = 400, int height = 300) {
    plot.resize(width, height);
    plot.xAxis->setRange(0, 100);
    plot.yAxis->setRange(0, 40);
    plot.xAxis->setLabel("X, m");
    plot.yAxis->setLabel("Z, m");
    // Inserting row 0 moves the axis rectangle down to row 1, so the title element added next sits
    // above the plot area.
    plot.plotLayout()->insertRow(0);
    plot.plotLayout()->addElement(0, 0, new QCPTextElement(&plot, "Model"));
    plot.addGraph()->setData({0, 50, 100}, {10, 30, 20});
    plot.graph(0)->setName("curve");
    plot.legend->setVisible(true);
    auto* label = new QCPItemText(&plot);
    label->position->setCoords(50, 20);
    label->setText("mark");
    // Showing and replotting lays the chart out, so axis-rect sizes and fonts read later are the
    // on-screen ones.
    plot.show();
    plot.replot();
  }
};

// A missing or unreadable file yields an empty array, so comparisons with expected contents fail
// instead of stopping the test.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Assembles a little-endian 32-bit value from the four bytes at offset at, lowest byte first:
// bytes 40, 0, 0, 0 give 40 and bytes 0, 1, 0, 0 give 256. It does no bounds check, so callers
// first assert the file holds at least 54 bytes, the end of a 40-byte bitmap info header.
std::uint32_t Le32(const QByteArray& b, int at) {
  const auto* u = reinterpret_cast<const unsigned char*>(b.constData() + at);
  return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 |
         std::uint32_t(u[3]) << 24;
}

// ASSERT_TRUE inside a void helper returns only from the helper; the failure is recorded and the
// calling test goes on.
void WriteText(const QString& path, const QByteArray& text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

// Fonts are gathered in a fixed order: tick and label fonts of each axis, title elements, the
// legend, each legend item, then each text item. Two calls on the same chart can therefore be
// compared position by position.
std::vector<QFont> AllFonts(QCustomPlot& plot) {
  std::vector<QFont> fonts;
  for (QCPAxis* axis : plot.axisRect()->axes()) {
    fonts.push_back(axis->tickLabelFont());
    fonts.push_back(axis->labelFont());
  }
  for (QCPLayoutElement* e : plot.plotLayout()->elements(true))
    if (auto* title = qobject_cast<QCPTextElement*>(e)) fonts.push_back(title->font());
  fonts.push_back(plot.legend->font());
  for (int i = 0; i < plot.legend->itemCount(); ++i) fonts.push_back(plot.legend->item(i)->font());
  for (int i = 0; i < plot.itemCount(); ++i)
    if (auto* text = qobject_cast<QCPItemText*>(plot.item(i))) fonts.push_back(text->font());
  return fonts;
}

TEST(PictureWriter, AutomaticWritesTheOnScreenSizeWithAStandardHeader) {
  QTemporaryDir dir;
  Chart chart;
  Tprntset settings;
  ASSERT_TRUE(settings.Automatic());  // the design value
  QString reason;
  // An extension that names no picture format becomes ".bmp".
  ASSERT_TRUE(WritePicture(dir.filePath("model.pic"), chart.plot, settings.Values(), {}, &reason)) << reason.toStdString();
  const QString written = dir.filePath("model.bmp");
  EXPECT_FALSE(QFile::exists(dir.filePath("model.pic")));
  const QImage image(written);
  EXPECT_EQ(image.size(), QSize(400, 300));
  const QByteArray bytes = ReadAll(written);
  ASSERT_GE(bytes.size(), 54);
  EXPECT_EQ(bytes.left(2), "BM");
  // Offset 14 holds the info-header size; 40 marks the standard header, whose pixels-per-metre
  // fields sit at offsets 38 and 42.
  EXPECT_EQ(Le32(bytes, 14), 40u);
  // Not stamped: the resolution is the one the bitmap writer gives every image.
  EXPECT_EQ(Le32(bytes, 38), static_cast<std::uint32_t>(QImage(1, 1, QImage::Format_RGB32).dotsPerMeterX()));
}

TEST(PictureWriter, EachFormatWritesAFileOfItsKindAtTheChosenSize) {
  QTemporaryDir dir;
  Chart chart;
  Tprntset dialog;
  dialog.SetPictureSize(640, 360);
  // The resolution is checked only through the PDF page size below; for PNG and BMP only the pixel
  // size is compared.
  dialog.SetResolution("144");
  const PictureSettings settings = dialog.Values();
  ASSERT_EQ(settings.width, 640);
  // Each name's extension picks the format through PictureFormatOf, so the switch checks every
  // file against its own kind.
  for (const char* name : {"pane.png", "pane.svg", "pane.pdf", "pane.bmp"}) {
    SCOPED_TRACE(name);
    const QString path = dir.filePath(name);
    QString reason;
    ASSERT_TRUE(WritePicture(path, chart.plot, settings, {}, &reason)) << reason.toStdString();
    const QByteArray bytes = ReadAll(path);
    ASSERT_GT(bytes.size(), 100);
    switch (PictureFormatOf(path)) {
      case PictureFormat::Png:
        EXPECT_EQ(bytes.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(QImage(path).size(), QSize(640, 360));
        break;
      case PictureFormat::Bmp:
        EXPECT_EQ(bytes.left(2), "BM");
        EXPECT_EQ(QImage(path).size(), QSize(640, 360));
        break;
      case PictureFormat::Svg: {
        // The root element carries the size; the drawing holds the chart's texts.
        const int root = bytes.indexOf("<svg");
        ASSERT_GE(root, 0);
        // head runs from "<svg" to just before the first '>', so viewBox is looked for only among
        // the root element's attributes.
        const QByteArray head = bytes.mid(root, bytes.indexOf('>', root) - root);
        EXPECT_TRUE(head.contains("viewBox=\"0 0 640 360\"")) << head.toStdString();
        EXPECT_TRUE(bytes.contains("Model"));
        break;
      }
      case PictureFormat::Pdf: {
        EXPECT_TRUE(bytes.startsWith("%PDF-"));
        // 640 × 360 pixels at 144 dpi: a page of 320 × 180 points.
        const QRegularExpression box(R"(/MediaBox \[0 0 320(\.0+)? 180(\.0+)?\])");
        EXPECT_TRUE(box.match(QString::fromLatin1(bytes)).hasMatch());
        break;
      }
    }
  }
  // The chart on screen is left as it was.
  EXPECT_EQ(chart.plot.width(), 400);
}

TEST(PictureWriter, ScaledPlotAreaFollowsScaleAndResolution) {
  // Each case holds the scale texts and resolution, the plot-area size expected in the picture,
  // and the pixels per metre expected in the header.
  struct Case {
    const char *horizontal, *vertical, *resolution;
    double plotWidth, plotHeight;  // pixels of the plot area in the picture
    std::uint32_t pixelsPerMetre;
  };
  const Case cases[] = {
      // 100 / 50 * 100 / 2.54 and 40 / 20 * 100 / 2.54
      {"50", "20", "100", 78.74, 78.74, 3937},
      // commas as decimal points; 254 dpi is 100 pixels per centimetre
      {"12,5", "10", "254", 800, 400, 10000},
  };
  // The second case traced: 100 / 12.5 = 8 and 40 / 10 = 4; at 254 dpi, which is 100 pixels per
  // centimetre, that gives 800 by 400. In the first case, 100 dpi is 100 / 0.0254 = 3937.0 pixels
  // per metre, stored as 3937.
  for (const Case& c : cases) {
    QTemporaryDir dir;
    Chart chart;
    Tprntset settings;
    // With Automatic off, the writer sizes the picture from the scales and resolution instead of
    // the on-screen size.
    settings.SetAutomatic(false);
    settings.SetHorizontalScale(c.horizontal);
    settings.SetVerticalScale(c.vertical);
    settings.SetResolution(c.resolution);
    QString reason;
    const QString path = dir.filePath("m.bmp");
    ASSERT_TRUE(WritePicture(path, chart.plot, settings.Values(), {}, &reason)) << reason.toStdString();
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    // Draw the chart at the picture's size and measure its plot area there:
    // everything around the plot area keeps its on-screen size.
    QImage probe(image.size(), QImage::Format_RGB32);
    {
      // The painter is scoped so it ends before the probe image is read or destroyed.
      QCPPainter painter(&probe);
      chart.plot.toPainter(&painter, image.width(), image.height());
    }
    // toPainter leaves the chart laid out at the picture size until the next replot, which is why
    // the axis rect is read before the replot below.
    EXPECT_NEAR(chart.plot.axisRect()->width(), c.plotWidth, 1.0) << c.horizontal;
    EXPECT_NEAR(chart.plot.axisRect()->height(), c.plotHeight, 1.0) << c.vertical;
    // Replotting lays the chart out again at its own 400-pixel width, which the next check relies
    // on.
    chart.plot.replot();
    EXPECT_EQ(chart.plot.axisRect()->outerRect().width(), 400);  // the chart itself is unchanged

    const QByteArray bytes = ReadAll(path);
    ASSERT_GE(bytes.size(), 54);
    EXPECT_EQ(Le32(bytes, 14), 40u);
    // Horizontal and vertical fields both get the stamped value.
    EXPECT_EQ(Le32(bytes, 38), c.pixelsPerMetre);
    EXPECT_EQ(Le32(bytes, 42), c.pixelsPerMetre);
  }
}

TEST(PictureWriter, FontIncreaseRaisesEveryFontWhileDrawingAndRestoresIt) {
  QTemporaryDir dir;
  Chart chart;
  // A legend item with a font of its own must get that font back, not the legend's.
  QFont own = chart.plot.legend->item(0)->font();
  // The legend item is made three points larger and italic, so it differs from the legend font in
  // size and style, and a restore from the legend font would be caught.
  own.setPointSizeF(own.pointSizeF() + 3);
  own.setItalic(true);
  chart.plot.legend->item(0)->setFont(own);
  const std::vector<QFont> before = AllFonts(chart.plot);

  Tprntset settings;
  settings.SetAutomatic(false);
  settings.SetFontIncrease(2);
  std::vector<int> extraCalls;
  std::vector<QFont> whileRaised;
  // The hook gets the increase before drawing and its negative afterwards; fonts are captured only
  // on the positive call, while they are raised.
  const auto extra = [&](int delta) {
    extraCalls.push_back(delta);
    if (delta > 0) whileRaised = AllFonts(chart.plot);
  };
  QString reason;
  ASSERT_TRUE(WritePicture(dir.filePath("m.bmp"), chart.plot, settings.Values(), extra, &reason)) << reason.toStdString();

  // The order 2 then -2 shows the hook raises first and lowers last.
  EXPECT_EQ(extraCalls, (std::vector<int>{2, -2}));
  ASSERT_EQ(whileRaised.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_DOUBLE_EQ(whileRaised[i].pointSizeF(), before[i].pointSizeF() + 2) << "font " << i;
  // QFont equality covers size and style, so the legend item must have its own italic font back.
  EXPECT_EQ(AllFonts(chart.plot), before);
}

TEST(PictureWriter, RefusedSettingsWriteNothingAndSayWhy) {
  struct Case {
    const char *horizontal, *vertical, *resolution;
  };
  const Case cases[] = {
      {"0", "20", "100"},    // zero scale
      {"abc", "20", "100"},  // not a number
      {"50", "-1", "100"},   // negative scale
      {"50", "20", "0"},     // zero resolution
      {"50", "20", "1e7"},   // millions of pixels a side
      {"1e-300", "20", "100"},
  };
  QTemporaryDir dir;
  const QString path = dir.filePath("m.bmp");
  // A file with known content shows whether a refused write touched it.
  WriteText(path, "previous");
  Chart chart;
  const std::vector<QFont> fonts = AllFonts(chart.plot);
  for (const Case& c : cases) {
    Tprntset settings;
    settings.SetAutomatic(false);
    // A nonzero font increase gives the font comparison below something to catch: fonts must be as
    // they were after each refusal.
    settings.SetFontIncrease(3);
    settings.SetHorizontalScale(c.horizontal);
    settings.SetVerticalScale(c.vertical);
    settings.SetResolution(c.resolution);
    QString reason;
    EXPECT_FALSE(WritePicture(path, chart.plot, settings.Values(), {}, &reason)) << c.horizontal << c.resolution;
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(ReadAll(path), "previous");
    EXPECT_EQ(AllFonts(chart.plot), fonts);
  }
  // The folder holds only the original file, so no case left a picture or temporary file behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"m.bmp"});
}

TEST(PictureWriter, UnwritableFolderFailsWithReasonAndKeepsTheFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("m.bmp");
  WriteText(path, "previous");
  // Read and execute only: the folder can be listed and the file read, but nothing can be created
  // or renamed in it.
  ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
  // A probe file checks whether the permissions actually stop this user; a user who bypasses them
  // gets the file.
  const bool permissionsBind = !QFile(dir.filePath("probe")).open(QIODevice::WriteOnly);
  if (!permissionsBind) {
    QFile::remove(dir.filePath("probe"));
    // Write permission is put back before skipping so the temporary folder can be removed.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    GTEST_SKIP() << "folder permissions do not bind this user (root)";
  }
  Chart chart;
  Tprntset settings;
  QString reason;
  EXPECT_FALSE(WritePicture(path, chart.plot, settings.Values(), {}, &reason));
  EXPECT_FALSE(reason.isEmpty());
  EXPECT_EQ(ReadAll(path), "previous");
  // Restored so QTemporaryDir can delete the folder when the test ends.
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A write that fails half-way (here: a file-size limit, which binds root too)
// leaves the previous file and no temporary file behind.
TEST(PictureWriter, WriteFailingMidwayKeepsTheFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("m.bmp");
  WriteText(path, "previous");
  Chart chart;
  Tprntset settings;

  rlimit saved{};
  // The current limits are saved so they can be put back right after the write.
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Past the file-size limit the system sends SIGXFSZ, which by default ends the process; with it
  // ignored, the write fails with an error instead.
  auto* const oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;  // far below the 400 x 300 picture
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  QString reason;
  const bool ok = WritePicture(path, chart.plot, settings.Values(), {}, &reason);
  // Limit and handler are restored before any check, so a failing expectation cannot leave the
  // process limited.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(ok);
  EXPECT_FALSE(reason.isEmpty());
  EXPECT_EQ(ReadAll(path), "previous");
  // Only the original file remains, so the partly written temporary file was removed.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"m.bmp"});
}

TEST(PictureWriter, StampResolutionOnlyTouchesStandardHeaders) {
  QTemporaryDir dir;
  // A standard bitmap from the image writer.
  const QString standard = dir.filePath("a.bmp");
  // Qt's BMP writer gives this file the standard 40-byte info header.
  ASSERT_TRUE(QImage(3, 2, QImage::Format_RGB32).save(standard, "BMP"));
  const QByteArray original = ReadAll(standard);
  // 100 dpi is 100 / 0.0254 = 3937.0 pixels per metre, written into both resolution fields.
  ASSERT_TRUE(StampResolution(standard, 100));
  const QByteArray stamped = ReadAll(standard);
  EXPECT_EQ(Le32(stamped, 38), 3937u);
  EXPECT_EQ(Le32(stamped, 42), 3937u);
  // Bytes before offset 38 and from offset 46 on are unchanged, so only the eight bytes of the two
  // resolution fields were rewritten.
  EXPECT_EQ(stamped.left(38), original.left(38));
  EXPECT_EQ(stamped.mid(46), original.mid(46));

  // An old-style 12-byte core header and a short file stay as they are.
  QByteArray core = original;
  // Setting the header-size field to 12 marks the older core header, which has no resolution
  // fields at those offsets.
  core[14] = 12;
  const QString old = dir.filePath("b.bmp");
  WriteText(old, core);
  EXPECT_FALSE(StampResolution(old, 100));
  EXPECT_EQ(ReadAll(old), core);
  const QString tiny = dir.filePath("c.bmp");
  WriteText(tiny, "BM");
  EXPECT_FALSE(StampResolution(tiny, 100));
  EXPECT_EQ(ReadAll(tiny), "BM");
  // A missing file is reported as a failure and is not created.
  EXPECT_FALSE(StampResolution(dir.filePath("missing.bmp"), 100));
  EXPECT_FALSE(QFile::exists(dir.filePath("missing.bmp")));
}

TEST(PictureWriter, WorksheetStacksPanesOnWhite) {
  QTemporaryDir dir;
  // Panes of different widths and heights exercise both the stacking and the white fill.
  Chart observed(300, 200), calculated(250, 100);
  QLabel model("model");
  model.setStyleSheet("background: black");
  model.setAutoFillBackground(true);
  model.resize(120, 50);
  QString reason;
  ASSERT_TRUE(WriteWorksheetPicture(dir.filePath("sheet.xbr"),
                                    {&observed.plot, &calculated.plot, &model}, &reason))
      << reason.toStdString();
  const QImage image(dir.filePath("sheet.bmp"));
  // The width is that of the widest pane, 300, and the height is the sum 200 + 100 + 50 = 350.
  ASSERT_EQ(image.size(), QSize(300, 350));
  // y 250 lies in the second pane, rows 200 to 299, which is only 250 wide, so x 290 is fill.
  EXPECT_EQ(image.pixelColor(290, 250), QColor(Qt::white));  // right of the narrower pane
  // y 325 lies in the third pane, rows 300 to 349, and x 60 is inside the label's 120-pixel black
  // background.
  EXPECT_EQ(image.pixelColor(60, 325), QColor(Qt::black));   // the third pane, below the others
  // x 200 is past the label's 120 pixels, so it is white fill.
  EXPECT_EQ(image.pixelColor(200, 325), QColor(Qt::white));

  // An empty pane list fails and creates no file.
  EXPECT_FALSE(WriteWorksheetPicture(dir.filePath("empty.bmp"), {}, &reason));
  EXPECT_FALSE(QFile::exists(dir.filePath("empty.bmp")));
}

}  // namespace
}  // namespace xbr
