// Pictures of charts: a pane or the model as a bitmap (BMP, PNG) or a vector
// drawing (SVG, PDF) at its on-screen size, a chosen size or a drawing scale
// and resolution (the values of the "Picture settings" dialog), and the
// worksheet picture of several panes as a bitmap. Files are written to a temporary file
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

// The format follows the file's extension: ".png", ".svg", ".pdf"; anything
// else is a Windows bitmap (".bmp").
enum class PictureFormat { Bmp, Png, Svg, Pdf };
PictureFormat PictureFormatOf(const QString& path);

// How a picture is drawn.
struct PictureSettings {
  // At the chart's on-screen size; the scales and the resolution are then ignored.
  bool automatic = true;
  // Data units per centimetre of picture, both axes, and dots per inch.
  double verticalScale = 20.0;
  double horizontalScale = 50.0;
  double resolution = 100.0;
  // Points added to every font of the chart while the picture is drawn.
  int fontIncrease = 0;
  // A chosen size in pixels; both positive override the automatic and scaled sizes.
  int width = 0;
  int height = 0;
};

// Pictures larger than this many pixels a side, or in total, are refused: they
// come from mistyped scales or resolutions and would exhaust memory.
inline constexpr int kMaxPictureSide = 20000;
inline constexpr long long kMaxPicturePixels = 100'000'000;

// The path kept when its extension names a picture format, else with the
// extension replaced by ".bmp" (appended when it has none).
QString PicturePath(const QString& path);

// Writes the chart in the format of the path's extension (PicturePath): at a
// chosen size when one is set; else with "automatic" at the chart's on-screen
// size; otherwise with the plot area scaled to the drawing scales and the
// resolution, every font raised by the font increase while it is drawn, and
// the resolution stamped into a bitmap's header. Vector pictures (SVG, PDF)
// have the same size in pixels (a PDF page of that many points at 72 / dpi). `raiseExtraFonts(delta)` raises the chart's own
// extra font (the model section's colour-bar font, a pseudo-section's scale
// font) and is called with -delta afterwards. False with the reason, and
// nothing written, when the settings give no usable picture size or the file
// cannot be written.
bool WritePicture(const QString& path, QCustomPlot& chart, const PictureSettings& settings,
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
