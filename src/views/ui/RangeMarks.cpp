/*
 * Draws a colour bar's over- and under-range triangles with QPainter, wrapping the drawing in save
 * and restore so the caller's pen, brush and antialiasing come back unchanged.
 */
#include "views/ui/RangeMarks.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>

namespace xbr {

void DrawRangeMarks(QPainter& painter, const QRect& bar, bool above, bool below) {
  if (!above && !below) return;
  const double w = bar.width();
  // The triangle is 0.7 of the bar width tall but at most a third of the bar height, so the top
  // and bottom marks cannot overlap: a 20 by 30 bar gives min(14, 10) = 10.
  const double h = std::min(w * 0.7, bar.height() / 3.0);
  const double l = bar.left() + 2, r = bar.left() + w - 2, mid = bar.left() + w / 2.0;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::white);
  if (above) {
    const double t = bar.top() + 2;
    painter.drawPolygon(QPolygonF({QPointF(mid, t), QPointF(r, t + h), QPointF(l, t + h)}));
  }
  if (below) {
    const double b = bar.top() + bar.height() - 2;
    painter.drawPolygon(QPolygonF({QPointF(mid, b), QPointF(r, b - h), QPointF(l, b - h)}));
  }
  painter.restore();
}

}  // namespace xbr
