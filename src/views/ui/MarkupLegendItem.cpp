/*
 * Provides a QCustomPlot legend entry that draws a check box, a colour bar in its plottable's pen
 * colour and a markup text, plus a click hook that toggles the entry's plottable.
 * minimumOuterSizeHint and draw measure the same parts in the same order (box, padding, symbol,
 * padding, text), so layout and painting agree. Clicks toggle anything only after
 * EnableLegendCheckBoxes has been called for the chart.
 */
#include "views/ui/MarkupLegendItem.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

#include "views/ui/MarkupPainter.h"

namespace xbr {

namespace {
constexpr int kPadding = 3;
}

MarkupLegendItem::MarkupLegendItem(QCPLegend* legend, QCPAbstractPlottable* plottable,
                                   const QString& markup)
    : QCPAbstractLegendItem(legend), plottable_(plottable), markup_(markup) {}

QString MarkupLegendItem::plainText() const { return MarkupToPlainText(markup_); }

int MarkupLegendItem::BoxSize() const {
  // The box side is 90% of the font ascent but never less than 7 pixels; example: an ascent of 10
  // gives 9.
  return std::max(7, static_cast<int>(std::lround(QFontMetricsF(mFont).ascent() * 0.9)));
}

QSize MarkupLegendItem::minimumOuterSizeHint() const {
  const QSizeF text = MarkupTextSize(markup_, mFont);
  const int box = BoxSize();
  const int width = box + kPadding + kSymbolWidth + kPadding + static_cast<int>(std::ceil(text.width()));
  // The height is the taller of the box and the text; the width adds up the parts in drawing
  // order.
  const int height = std::max(box, static_cast<int>(std::ceil(text.height())));
  return {width + mMargins.left() + mMargins.right(), height + mMargins.top() + mMargins.bottom()};
}

void MarkupLegendItem::draw(QCPPainter* painter) {
  // An entry without a plottable draws nothing.
  if (!plottable_) return;
  const QRect r = mRect;
  const int box = BoxSize();
  const QSizeF text = MarkupTextSize(markup_, mFont);
  // This is the vertical middle of the entry, taken from the taller of box and text, so box,
  // symbol and text share one centre line.
  const double middle = r.top() + std::max<double>(box, text.height()) / 2.0;

  // Check box.
  const QRectF boxRect(r.left(), middle - box / 2.0, box, box);
  painter->setBrush(Qt::white);
  painter->setPen(QPen(mTextColor, 1));
  painter->drawRect(boxRect);
  if (plottable_->visible()) {
    // The three points of the tick are fractions of the box side, so the tick scales with the
    // font.
    const QPointF a(boxRect.left() + box * 0.2, boxRect.top() + box * 0.5);
    const QPointF b(boxRect.left() + box * 0.42, boxRect.bottom() - box * 0.22);
    const QPointF c(boxRect.right() - box * 0.18, boxRect.top() + box * 0.2);
    painter->drawLine(a, b);
    painter->drawLine(b, c);
  }

  // Colour symbol in the series' own colour.
  const double symbolLeft = boxRect.right() + kPadding;
  const double symbolHeight = std::max(3.0, box * 0.6);
  painter->setPen(Qt::NoPen);
  painter->setBrush(plottable_->pen().color());
  painter->drawRect(QRectF(symbolLeft, middle - symbolHeight / 2.0, kSymbolWidth, symbolHeight));

  painter->setPen(mTextColor);
  DrawMarkupText(*painter, QPointF(symbolLeft + kSymbolWidth + kPadding, middle - text.height() / 2.0),
                 markup_, mFont);
}

void EnableLegendCheckBoxes(QCustomPlot* chart) {
  QObject::connect(chart, &QCustomPlot::legendClick, chart,
                   [chart](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
                     auto* entry = qobject_cast<MarkupLegendItem*>(item);
                     // Clicks on other legend items, or on entries without a plottable, are
                     // ignored.
                     if (!entry || !entry->plottable()) return;
                     entry->plottable()->setVisible(!entry->plottable()->visible());
                     // A queued replot is merged with other replots already pending.
                     chart->replot(QCustomPlot::rpQueuedReplot);
                   });
}

}  // namespace xbr
