// ModelOverlays: what the main window lays over the model views — the user's
// boundary lines (with the rubber segment while one is drawn), borehole logs
// in strips, and a picture placed at a world rectangle (the potential or
// sensitivity distribution, the isolines of the second parameter).
//
// One overlay object may be attached to several charts at once (the model
// section and the contour pane); each chart gets a layerable on a buffered
// layer of its own just above its model picture, so the overlays are part of
// the chart's paint: pictures, PDF output and printing include them, and a
// rubber-segment move repaints only that layer. Positions are world
// coordinates (x, plotted depth) read through each chart's xAxis / yAxis.
#pragma once

#include <QImage>
#include <QLineF>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <qcustomplot.h>

#include <functional>
#include <optional>
#include <vector>

#include "model/Overlays.h"
#include "views/PseudoSectionCore.h"

namespace xbr {

// ---------------------------------------------------------------- elevation labels

// Tick labels of a depth axis read as elevations: the ticks stay at plotted
// depths, a tick at depth d is labelled reference − d.
class ElevationAxisTicker : public QCPAxisTicker {
 public:
  explicit ElevationAxisTicker(double reference) : Reference(reference) {}
  double Reference;

 protected:
  QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override;
};

// Elevation labels on (reference given) or off (plain depths) for a depth axis.
void SetElevationLabels(QCPAxis* axis, std::optional<double> reference);
// The reference of an axis' elevation labels, nothing when it shows depths.
std::optional<double> ElevationReference(const QCPAxis* axis);

// ---------------------------------------------------------------- log strips

// Drawing strip of a log: the x range and the value range mapped onto it.
struct LogStrip {
  double left = 0.0, right = 0.0;
  double lowest = 0.0, highest = 0.0;
  // x at which value v is drawn.
  double XOf(double v) const {
    const double span = highest - lowest;
    return span > 0.0 ? left + (right - left) * (v - lowest) / span : 0.5 * (left + right);
  }
};

// Strips of the logs: centred on each log's x with half-width width/100 ×
// (electrodeRight − electrodeLeft); the value range is the log's own for
// levelling 0 and 1, otherwise that of all logs of its group lying within the
// electrodes' x extent (the log's own when none does).
std::vector<LogStrip> LayOutLogs(const std::vector<carotagedata>& logs, double electrodeLeft,
                                 double electrodeRight);

// ---------------------------------------------------------------- pictures

// A contour picture (bands and isolines in picture pixels) drawn into an
// image of the given size, transparent where nothing is drawn.
QImage ContourPictureImage(const PseudoSectionPicture& picture, const QSize& size);

// ---------------------------------------------------------------- the overlays

class ModelOverlays : public QObject {
  Q_OBJECT
 public:
  explicit ModelOverlays(QObject* parent = nullptr);
  ~ModelOverlays() override;

  // Draws on this chart as well (a chart attached twice is attached once).
  void Attach(QCustomPlot* plot);
  void Detach(QCustomPlot* plot);
  bool AttachedTo(const QCustomPlot* plot) const;

  // Plotted depth of a point given by its depth below the surface at x (the
  // section's PlotDepth); the depth itself when unset.
  std::function<double(double z, double x)> PlotDepth;

  // ---- boundary lines
  const std::vector<BoundaryLine>& Boundaries() const { return lines_; }
  // Replaces every polyline; drawing ends.
  void SetBoundaries(std::vector<BoundaryLine> lines);
  void ClearBoundaries();
  bool BoundariesShown() const { return shown_; }
  // Hiding also ends drawing; every polyline and the rubber segment follow the flag.
  void SetBoundariesShown(bool on);
  bool Drawing() const { return drawing_; }
  // Switching on (only while shown) appends an empty polyline drawn with
  // NewLinePen; false when refused.
  bool SetDrawing(bool on);
  // A press while drawing: adds (x, plotted depth) to the new polyline; the
  // right button also ends drawing.
  void AddDrawingPoint(double x, double y, bool endDrawing);
  // A pointer move while drawing: the rubber segment from the new polyline's
  // last point to (x, y).
  void MoveRubber(double x, double y);
  // The rubber segment in world coordinates, when one is shown.
  std::optional<QLineF> RubberSegment() const;
  BoundaryPen NewLinePen;

  // ---- borehole logs
  // Replaces the logs; their strips are laid out over the electrodes' x extent.
  void SetLogs(std::vector<carotagedata> logs, double electrodeLeft, double electrodeRight);
  void ClearLogs();
  // The logs with stripLeft and stripRight filled in, and their strips.
  const std::vector<carotagedata>& Logs() const { return logs_; }
  const std::vector<LogStrip>& Strips() const { return strips_; }

  // ---- picture over the model
  // The image is stretched over the world rectangle (x left/right, plotted
  // depth top/bottom); transparent pixels let the model through.
  void SetOverlayPicture(const QImage& image, const QRectF& world);
  void ClearOverlayPicture();
  const QImage& OverlayPicture() const { return picture_; }
  QRectF OverlayRect() const { return pictureRect_; }

  // Repaints the overlay layer of every attached chart.
  void Replot();

  // Painting, for the layerables.
  void Paint(QCPPainter* painter, QCPAxis* xAxis, QCPAxis* yAxis) const;

 signals:
  void changed();

 private:
  struct Attachment {
    QPointer<QCustomPlot> plot;
    QPointer<QCPLayerable> layerable;
  };
  void Changed();
  double Plotted(double z, double x) const { return PlotDepth ? PlotDepth(z, x) : z; }

  std::vector<Attachment> attached_;
  std::vector<BoundaryLine> lines_;
  bool shown_ = true;
  bool drawing_ = false;
  std::optional<QPointF> rubberEnd_;
  std::vector<carotagedata> logs_;
  std::vector<LogStrip> strips_;
  QImage picture_;
  QRectF pictureRect_;
};

}  // namespace xbr
