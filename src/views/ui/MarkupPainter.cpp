/*
 * Lays out chart markup as runs, each with its own font and baseline shift, then measures or
 * paints those runs left to right. Layout turns the parsed runs into Qt fonts. MarkupTextSize and
 * DrawMarkupText both walk the same layout, so the size returned matches what is drawn.
 */
#include "views/ui/MarkupPainter.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

#include "views/ChartMarkup.h"

namespace xbr {

namespace {

struct LaidRun {
  QString text;
  QFont font;
  double baselineShift = 0.0;  // downward, for subscripts
};

std::vector<LaidRun> Layout(const QString& markup, const QFont& base) {
  std::vector<LaidRun> out;
  const QFontMetricsF baseMetrics(base);
  for (const auto& run : ParseChartMarkup(markup.toStdString())) {
    LaidRun laid;
    laid.text = QString::fromUcs4(run.text.data(), static_cast<qsizetype>(run.text.size()));
    laid.font = base;
    if (run.sizeDelta != 0) {
      // A font sized in pixels has no point size, so pixels are converted at 0.75 points each
      // before the size change; example: 16 px with delta -3 gives 9 points.
      const double points = base.pointSizeF() > 0 ? base.pointSizeF() : base.pixelSize() * 0.75;
      laid.font.setPointSizeF(std::max(1.0, points + run.sizeDelta));
      // Only smaller runs are lowered, by the base font's descent, which makes them subscripts.
      if (run.sizeDelta < 0) laid.baselineShift = baseMetrics.descent();
    }
    out.push_back(laid);
  }
  return out;
}

}  // namespace

QSizeF MarkupTextSize(const QString& markup, const QFont& font) {
  const QFontMetricsF base(font);
  double width = 0.0;
  double height = base.height();
  for (const auto& run : Layout(markup, font)) {
    const QFontMetricsF m(run.font);
    width += m.horizontalAdvance(run.text);
    // The height grows when a lowered run's descent reaches below the base line height.
    height = std::max(height, base.ascent() + run.baselineShift + m.descent());
  }
  return {width, height};
}

QSizeF DrawMarkupText(QPainter& painter, const QPointF& topLeft, const QString& markup,
                      const QFont& font) {
  // The painter's font is put back after drawing, so the caller's painter state is unchanged.
  const QFont saved = painter.font();
  const QFontMetricsF base(font);
  const double baseline = topLeft.y() + base.ascent();
  double x = topLeft.x();
  for (const auto& run : Layout(markup, font)) {
    painter.setFont(run.font);
    painter.drawText(QPointF(x, baseline + run.baselineShift), run.text);
    x += QFontMetricsF(run.font).horizontalAdvance(run.text);
  }
  painter.setFont(saved);
  // The returned size is measured again from a fresh layout, not from the advances summed while
  // drawing.
  return MarkupTextSize(markup, font);
}

QString MarkupToPlainText(const QString& markup) {
  return QString::fromStdString(MarkupPlainText(markup.toStdString()));
}

}  // namespace xbr
