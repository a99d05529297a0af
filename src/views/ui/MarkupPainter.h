// Draws chart texts written in the inline font markup (see ChartMarkup.h):
// symbol-font runs as Greek letters, smaller-font runs as subscripts.
#pragma once

#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace xbr {

// Size the text takes when drawn with base font `font`.
QSizeF MarkupTextSize(const QString& markup, const QFont& font);

// Draws the text with its top-left corner at `topLeft`; returns its size.
QSizeF DrawMarkupText(QPainter& painter, const QPointF& topLeft, const QString& markup,
                      const QFont& font);

// The text with the Greek letters mapped and no size information ("ρm").
QString MarkupToPlainText(const QString& markup);

}  // namespace xbr
