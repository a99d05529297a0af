// Saving and restoring the appearance of chart axes and point series as one
// text line each, in the settings file: the four axes of a chart under
// name + "_axes" (keys "left", "right", "top", "bottom"), a series under
// name + "_serie" (key "ser_" + the series kind). Only these functions read
// the lines back.
#pragma once

#include <QString>
#include <string>
#include <string_view>

class QCPAxis;
class QCustomPlot;

namespace xbr {

class IniFile;
class LabelledPointSeries;

// Axis line: visible, logarithmic, reversed, automatic, range lower, range
// upper, tick labels shown, tick label point size.
QString AxisSettingsText(const QCPAxis& axis, bool automatic);
// False (axis unchanged) when the line does not hold eight numbers or its
// range is unusable. *automatic receives the automatic flag when given.
bool ApplyAxisSettingsText(QCPAxis& axis, const QString& text, bool* automatic = nullptr);

// The four axes of a chart; automatic flags of the left and bottom axes in and out.
void SaveChartAxes(IniFile& ini, std::string_view name, const QCustomPlot& chart,
                   bool leftAutomatic, bool bottomAutomatic);
void LoadChartAxes(const IniFile& ini, std::string_view name, QCustomPlot& chart,
                   bool* leftAutomatic = nullptr, bool* bottomAutomatic = nullptr);

// Series kind name used in the "ser_" key.
inline constexpr const char* kPointSeriesKind = "points";

// Series line: visible, point size, border colour (0x00BBGGRR), labels shown,
// label point size.
QString SeriesSettingsText(const LabelledPointSeries& series);
bool ApplySeriesSettingsText(LabelledPointSeries& series, const QString& text);
void SaveSeriesAppearance(IniFile& ini, std::string_view name, const LabelledPointSeries& series);
bool LoadSeriesAppearance(const IniFile& ini, std::string_view name, LabelledPointSeries& series);

}  // namespace xbr
