// A legend entry with a check box, a colour symbol and a text written in the
// chart markup ("<font name=symbol>e<font name=arial size=-3>d" shows as a
// Greek epsilon with a subscript d). Clicking the entry hides or shows its
// series; the check box shows whether the series is visible.
#pragma once

#include <QString>
#include <qcustomplot.h>

namespace xbr {

class MarkupLegendItem : public QCPAbstractLegendItem {
  Q_OBJECT
 public:
  MarkupLegendItem(QCPLegend* legend, QCPAbstractPlottable* plottable, const QString& markup);

  QCPAbstractPlottable* plottable() const { return plottable_; }
  const QString& markup() const { return markup_; }
  // The text without markup, as a screen reader or a test would read it.
  QString plainText() const;

  // Width of the colour symbol in pixels.
  static constexpr int kSymbolWidth = 5;

 protected:
  void draw(QCPPainter* painter) override;
  QSize minimumOuterSizeHint() const override;

 private:
  int BoxSize() const;

  QCPAbstractPlottable* plottable_;
  QString markup_;
};

// Makes clicks on the chart's MarkupLegendItem entries toggle their series.
void EnableLegendCheckBoxes(QCustomPlot* chart);

}  // namespace xbr
