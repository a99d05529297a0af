/*
 * A QCustomPlot with a title row and two graphs. Graph 0 holds observed values as circles: black
 * in an observed pane, grey in a calculated pane. Graph 1 holds calculated values as a red line,
 * visible only in a calculated pane. ShowData rebuilds both from the dataset's sources, numbering
 * measurements across all sources. It switches the value axis between logarithmic with absolute
 * values (resistivity) and linear with signed values (ParameterMode 1).
 */
#include "app/ui/DataPane.h"

#include <cmath>

#include "engine/Supermath2d.h"

namespace xbr {

DataPane::DataPane(const QString& title, bool calculated, QWidget* parent)
    : QCustomPlot(parent), calculated_(calculated) {
  // Row 0 is inserted above the axis rect so the title sits over the plot.
  plotLayout()->insertRow(0);
  title_ = new QCPTextElement(this, title, QFont(font().family(), 9, QFont::Bold));
  plotLayout()->addElement(0, 0, title_);
  xAxis->setLabel("Measurement");
  yAxis->setScaleType(QCPAxis::stLogarithmic);
  yAxis->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
  yAxis->setNumberFormat("gb");
  xAxis->grid()->setVisible(false);
  QCPGraph* observed = addGraph();
  observed->setLineStyle(QCPGraph::lsNone);
  // The calculated pane shows the observed values in grey beneath its curve.
  observed->setScatterStyle(
      QCPScatterStyle(QCPScatterStyle::ssCircle, calculated_ ? QColor(150, 150, 150) : QColor(Qt::black), 3));
  QCPGraph* calc = addGraph();
  calc->setPen(QPen(QColor(200, 0, 0), 1));
  calc->setVisible(calculated_);
}

void DataPane::Clear() {
  graph(0)->data()->clear();
  graph(1)->data()->clear();
  replot();
}

int DataPane::PointCount() const {
  return graph(0)->data()->size() + graph(1)->data()->size();
}

void DataPane::ShowData(const SurveyDataset& ds) {
  QVector<double> n, obs, nc, calc;
  const bool pol = ds.ParameterMode == 1;
  int k = 0;
  for (const source& s : ds.Sources) {
    // k counts every receiver of every source, including those the profile filter skips. A
    // measurement therefore keeps its number when the profile changes; for example, receivers 0..4
    // of the first source are always 1..5.
    for (int r = 0; r < s.ReceiverCount(); ++r, ++k) {
      // CurrentProfile 0 or below shows every measurement, and a receiver without a profile entry
      // is always kept.
      if (ds.CurrentProfile > 0 && s.profile.Length() > r && s.profile[r] != ds.CurrentProfile) continue;
      const double o = s.roa[r];
      const double c = s.roaCalc.Length() > r ? s.roaCalc[r] : MissingValue;
      if (ds.HasObserved && o != MissingValue && std::isfinite(o)) {
        n.push_back(k + 1);
        obs.push_back(pol ? o : std::abs(o));
      }
      if (ds.HasCalculated && c != MissingValue && std::isfinite(c)) {
        nc.push_back(k + 1);
        calc.push_back(pol ? c : std::abs(c));
      }
    }
  }
  const bool logScale = !pol;
  yAxis->setScaleType(logScale ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
  if (logScale)
    yAxis->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
  else
    yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
  yAxis->setLabel(pol ? "Apparent polarizability, %" : QString::fromUtf8("Apparent resistivity, Ω·m"));
  graph(0)->setData(n, obs, true);
  graph(1)->setData(nc, calc, true);
  rescaleAxes();
  // A logarithmic axis cannot start at zero or below, so a bad lower bound from rescaleAxes is
  // lifted to 1e-3.
  if (logScale && yAxis->range().lower <= 0) yAxis->setRangeLower(1e-3);
  // The range is widened by 10% about its centre so the end points do not sit on the frame.
  yAxis->scaleRange(1.1, yAxis->range().center());
  replot();
}

}  // namespace xbr
