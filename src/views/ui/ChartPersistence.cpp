/*
 * Turns QCustomPlot axes and labelled point series into short lines of numbers and back, and keeps
 * those lines in an IniFile. Each Save function writes through a *SettingsText function. Each Load
 * function reads through the matching Apply function, which checks the count and finiteness of the
 * numbers before it touches anything. A missing or damaged line therefore leaves the axis or
 * series as it was.
 */
#include "views/ui/ChartPersistence.h"

#include <qcustomplot.h>

#include <cmath>

#include "data/IniFile.h"
#include "views/ui/PseudoSection2d.h"

namespace xbr {

namespace {

// Seventeen significant digits let a double read back as the same value.
QString Number(double v) { return QString::number(v, 'g', 17); }

bool Numbers(const QString& text, int count, std::vector<double>& out) {
  out.clear();
  // Splits on runs of blanks and tabs. A single word that is not a finite number rejects the whole
  // line.
  for (const QString& word : text.split(QRegularExpression(QStringLiteral("[ \\t]+")), Qt::SkipEmptyParts)) {
    bool ok = false;
    const double v = word.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return false;
    out.push_back(v);
  }
  // An empty line, as for an absent key, gives no numbers and fails for any positive count.
  return static_cast<int>(out.size()) == count;
}

std::string AxesSection(std::string_view name) { return std::string(name) + "_axes"; }
std::string SeriesSection(std::string_view name) { return std::string(name) + "_serie"; }
std::string SeriesKey() { return std::string("ser_") + kPointSeriesKind; }

}  // namespace

QString AxisSettingsText(const QCPAxis& axis, bool automatic) {
  // A font sized in pixels reports a non-positive point size, so 8 is written instead.
  const double points = axis.tickLabelFont().pointSizeF();
  return QStringList{QString::number(axis.visible() ? 1 : 0),
                     QString::number(axis.scaleType() == QCPAxis::stLogarithmic ? 1 : 0),
                     QString::number(axis.rangeReversed() ? 1 : 0),
                     QString::number(automatic ? 1 : 0),
                     Number(axis.range().lower),
                     Number(axis.range().upper),
                     QString::number(axis.tickLabels() ? 1 : 0),
                     Number(points > 0 ? points : 8)}
      .join(' ');
}

bool ApplyAxisSettingsText(QCPAxis& axis, const QString& text, bool* automatic) {
  std::vector<double> v;
  if (!Numbers(text, 8, v)) return false;
  const bool logarithmic = v[1] != 0;
  // The range must increase, and a logarithmic axis needs a positive lower bound. Example: "1 1 0
  // 0 0 20 1 8" is rejected and the axis is untouched.
  if (!(v[4] < v[5]) || (logarithmic && !(v[4] > 0))) return false;
  axis.setVisible(v[0] != 0);
  axis.setScaleType(logarithmic ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
  axis.setRangeReversed(v[2] != 0);
  if (automatic) *automatic = v[3] != 0;
  axis.setRange(v[4], v[5]);
  axis.setTickLabels(v[6] != 0);
  // A font size outside 1..200 is ignored, while the rest of the line still applies.
  if (v[7] >= 1 && v[7] <= 200) {
    QFont f = axis.tickLabelFont();
    f.setPointSizeF(v[7]);
    axis.setTickLabelFont(f);
  }
  return true;
}

void SaveChartAxes(IniFile& ini, std::string_view name, const QCustomPlot& chart, bool leftAutomatic,
                   bool bottomAutomatic) {
  const std::string section = AxesSection(name);
  // yAxis is saved as left, yAxis2 as right, xAxis2 as top and xAxis as bottom. Only left and
  // bottom carry a real automatic flag.
  ini.Set(section, "left", AxisSettingsText(*chart.yAxis, leftAutomatic).toStdString());
  ini.Set(section, "right", AxisSettingsText(*chart.yAxis2, false).toStdString());
  ini.Set(section, "top", AxisSettingsText(*chart.xAxis2, false).toStdString());
  ini.Set(section, "bottom", AxisSettingsText(*chart.xAxis, bottomAutomatic).toStdString());
}

void LoadChartAxes(const IniFile& ini, std::string_view name, QCustomPlot& chart, bool* leftAutomatic,
                   bool* bottomAutomatic) {
  const std::string section = AxesSection(name);
  auto read = [&](const char* key) { return QString::fromStdString(ini.ReadString(section, key)); };
  // Each axis loads on its own, so a bad line for one axis leaves the others free to apply.
  ApplyAxisSettingsText(*chart.yAxis, read("left"), leftAutomatic);
  ApplyAxisSettingsText(*chart.yAxis2, read("right"));
  ApplyAxisSettingsText(*chart.xAxis2, read("top"));
  ApplyAxisSettingsText(*chart.xAxis, read("bottom"), bottomAutomatic);
}

QString SeriesSettingsText(const LabelledPointSeries& series) {
  const QColor b = series.border;
  // Red goes in the low byte, the same layout as IntFromColour.
  const int border = b.red() | (b.green() << 8) | (b.blue() << 16);
  const double points = series.labelFont.pointSizeF();
  return QStringList{QString::number(series.visible() ? 1 : 0), QString::number(series.size),
                     QString::number(border), QString::number(series.showLabels ? 1 : 0),
                     Number(points > 0 ? points : 7)}
      .join(' ');
}

bool ApplySeriesSettingsText(LabelledPointSeries& series, const QString& text) {
  std::vector<double> v;
  if (!Numbers(text, 5, v)) return false;
  series.setVisible(v[0] != 0);
  // The point size is rounded and held to 1..50. The border is clamped to 24 bits before
  // conversion, so a negative number gives black.
  series.size = static_cast<int>(std::clamp(std::lround(v[1]), 1L, 50L));
  series.border = ColourFromInt(static_cast<std::int32_t>(std::clamp(v[2], 0.0, 16777215.0)));
  series.showLabels = v[3] != 0;
  if (v[4] >= 1 && v[4] <= 200) series.labelFont.setPointSizeF(v[4]);
  return true;
}

void SaveSeriesAppearance(IniFile& ini, std::string_view name, const LabelledPointSeries& series) {
  ini.Set(SeriesSection(name), SeriesKey(), SeriesSettingsText(series).toStdString());
}

bool LoadSeriesAppearance(const IniFile& ini, std::string_view name, LabelledPointSeries& series) {
  return ApplySeriesSettingsText(series, QString::fromStdString(ini.ReadString(SeriesSection(name), SeriesKey())));
}

}  // namespace xbr
