// Over- and under-range marks of a colour bar: a white triangle with a black
// outline inside the bar's top end (values above the colour range exist) or
// bottom end (values below it), pointing outward.
#pragma once

#include <QRect>

class QPainter;

namespace xbr {

void DrawRangeMarks(QPainter& painter, const QRect& bar, bool above, bool below);

}  // namespace xbr
