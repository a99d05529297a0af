#include "views/ui/MarkupPainter.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace xbr {
namespace {

// The unit label is drawn as the Greek letter followed by the smaller unit
// text: its width is that of "ρ" in the base font plus "m" in the smaller one.
TEST(MarkupPainter, SubscriptRunIsSmallerAndInk) {
  QFont base("DejaVu Sans");
  base.setPointSizeF(10);
  const QString label = "<font name=symbol>r<font name=arial size=-3>m";
  EXPECT_EQ(MarkupToPlainText(label), QString::fromUtf8("ρm"));
  const QSizeF size = MarkupTextSize(label, base);
  QFont small = base;
  small.setPointSizeF(7);
  const double expected = QFontMetricsF(base).horizontalAdvance(QString::fromUtf8("ρ")) +
                          QFontMetricsF(small).horizontalAdvance("m");
  EXPECT_NEAR(size.width(), expected, 0.01);

  QImage image(64, 32, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(Qt::black);
  DrawMarkupText(painter, QPointF(2, 2), label, base);
  painter.end();
  int ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ink += qGray(image.pixel(x, y)) < 128;
  EXPECT_GT(ink, 10);
}

}  // namespace
}  // namespace xbr
