// Pictures of charts as Windows bitmap files: the model picture at a chosen
// drawing scale and resolution (settings of the "Picture settings" dialog) and
// the worksheet picture of several panes. Files are written to a temporary file
// in the same folder and renamed over the target, so a failed write keeps the
// previous file.
#pragma once

#include <QList>
#include <QString>

#include <functional>

class QByteArray;
class QCustomPlot;
class QWidget;

namespace xbr {

class Tprntset;

// Pictures larger than this many pixels a side, or in total, are refused: they
// come from mistyped scales or resolutions and would exhaust memory.
inline constexpr int kMaxPictureSide = 20000;
inline constexpr long long kMaxPicturePixels = 100'000'000;

// The path with its extension replaced by ".bmp" (appended when it has none).
QString PicturePath(const QString& path);

// Writes the chart as a Windows bitmap (".bmp" replaces the extension) with the
// dialog's settings: with "Automatic" at the chart's on-screen size; otherwise
// with the plot area scaled to the drawing scales and the resolution, every
// font raised by the font increase while it is drawn, and the resolution
// stamped into the header. `raiseExtraFonts(delta)` raises the chart's own
// extra font (the model section's colour-bar font, a pseudo-section's scale
// font) and is called with -delta afterwards. False with the reason, and
// nothing written, when the settings give no usable picture size or the file
// cannot be written.
bool WritePicture(const QString& path, QCustomPlot& chart, const Tprntset& settings,
                  const std::function<void(int)>& raiseExtraFonts = {}, QString* reason = nullptr);

// Writes round(resolution * 39.37007874) into both pixels-per-metre fields of a
// bitmap file with a 40-byte information header; other files are left
// unchanged. True when the fields were written.
bool StampResolution(const QString& path, double resolution);
// The same on a bitmap file held in memory.
bool StampResolution(QByteArray& bitmap, double resolution);

// The worksheet picture: the given widgets rendered one below the other at their
// on-screen size on one white bitmap (".bmp"), written the same safe way.
bool WriteWorksheetPicture(const QString& path, const QList<QWidget*>& panes,
                           QString* reason = nullptr);

}  // namespace xbr
