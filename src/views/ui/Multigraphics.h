// multigraph: the curve set of a data pane in graphics-plot display. It owns
// the curves (one line series per curve index, placed on a host chart), the
// rule that colours them and the look they all share (MultigraphCore), and
// keeps these settings in the settings file.
//
// Host usage (for each refresh of a pane):
//   graphs.HostChart = pane;                       // once
//   graphs.CurveCount = GraphCurveCount(ds, opts); // views/GraphCurves.h
//   graphs.UpdateCurves();                         // computes the colours too
//   graphs.SetCurvePoints(BuildGraphCurves(ds, opts));
//   pane->replot();
// A curve shows its value along the host's bottom axis and its position
// along the host's left axis, and keeps its points ordered by position. Every
// point remembers the measurement (source, receiver) it shows, so a click
// (QCPGraph::selectTest gives the point index) leads straight to it.
#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>
#include <qcustomplot.h>

#include "views/CurveAppearance.h"
#include "views/GraphCurves.h"
#include "views/MultigraphCore.h"

namespace xbr {

// One curve: a line series whose key is the position (vertical axis) and
// whose value is the measurement value (horizontal axis), with one label per
// point drawn beside the marker.
class MultigraphCurve : public QCPGraph {
  Q_OBJECT
 public:
  // verticalAxis carries the positions, valueAxis the values.
  MultigraphCurve(QCPAxis* verticalAxis, QCPAxis* valueAxis);

  // The curve's look; ApplyLook pushes it to the pen, markers and labels.
  CurveAppearance Look;
  void ApplyLook();

  int PointCount() const { return static_cast<int>(points_.size()); }
  const GraphPoint& Point(int i) const { return points_[static_cast<std::size_t>(i)]; }
  const GraphCurvePoints& Points() const { return points_; }

  // Replaces the points, ordering them by position (points at the same
  // position keep their order).
  void SetPoints(GraphCurvePoints points);
  // Inserts a point after the points at positions up to its own.
  void AddPoint(const GraphPoint& point);
  void ClearPoints();
  // Moves a point along the value axis (value dragging); index out of range
  // does nothing.
  void SetPointX(int index, double x);
  void SetPointLabel(int index, const std::string& label);

  // Index of the point whose marker centre lies nearest to a widget position
  // and within maxDistance pixels; -1 when none.
  int PointAtPixel(const QPointF& pixel, double maxDistance) const;
  // Widget position of a point's marker centre.
  QPointF PointPixel(int index) const;

  QFont MarksFont() const;
  QColor MarksColour() const;

 protected:
  void draw(QCPPainter* painter) override;

 private:
  void SyncData();

  GraphCurvePoints points_;
};

class multigraph : public MultigraphCore {
 public:
  explicit multigraph(std::optional<std::uint32_t> seed = std::nullopt);
  ~multigraph();
  multigraph(const multigraph&) = delete;
  multigraph& operator=(const multigraph&) = delete;

  // The chart the curves are placed on. Changing it moves the curves at the
  // next UpdateCurves (they are created anew on the new chart).
  QPointer<QCustomPlot> HostChart;

  // Makes the legend entry of a curve when it is listed; unset, the chart's
  // standard entry is used. The entry must belong to the given legend.
  std::function<QCPAbstractLegendItem*(QCPLegend*, MultigraphCurve*)> MakeLegendItem;

  // Brings the curves to CurveCount: when their number differs (or the host
  // changed) every existing curve is destroyed first; computes the colours,
  // creates the missing curves and gives every curve the shared look
  // (SeriesOptions), the title "1", "2", … and its colours: line LineColour
  // when FixedLine else its curve colour, marker border BorderColour when
  // FixedBorder else its curve colour, marker fill PointerColour when
  // FixedPointer else its curve colour. Points of kept curves stay.
  void UpdateCurves();
  // Removes all points of every curve (and their legend entries).
  void ClearCurves();

  // The curves, one per curve index (entries turn null if the host chart is
  // destroyed).
  const std::vector<QPointer<MultigraphCurve>>& Curves() const { return curves_; }
  int ExistingCurveCount() const { return static_cast<int>(curves_.size()); }
  MultigraphCurve* Curve(int index) const;
  // Curve index of a plottable of the host; -1 when it is not one of ours.
  int IndexOf(const QCPAbstractPlottable* plottable) const;

  // Fills curve i with points[i] (curves beyond the list are emptied, lists
  // beyond the curves ignored) and lists the curves that have points in the
  // legend.
  void SetCurvePoints(const std::vector<GraphCurvePoints>& points);
  // Lists exactly the curves that have points in the host's legend, in curve
  // order after any other entries.
  void UpdateLegend();
  // Curve indices listed in the legend by the last UpdateLegend, in order.
  std::vector<int> ListedCurves() const;

  // Shown state of the curves (isolating a curve, wheel scrolling).
  bool CurveShown(int index) const;
  void SetCurveShown(int index, bool shown);
  void ShowAllCurves(bool shown = true);
  // Hides every curve but `index`.
  void IsolateCurve(int index);
  std::vector<bool> ShownStates() const;
  // States for curves 0 … n-1; curves beyond the list keep theirs.
  void SetShownStates(const std::vector<bool>& shown);

  // The shared look parsed from SeriesOptions (the template look when the
  // text is unreadable).
  CurveAppearance SharedLook() const;

 private:
  void DestroyCurves();
  void RemoveLegendItems();
  void QueueReplot();

  std::vector<QPointer<MultigraphCurve>> curves_;
  // The legend entry of each listed curve (null when not listed).
  std::vector<QPointer<QCPAbstractLegendItem>> legendItems_;
};

// 0x00BBGGRR colour as QColor and back.
QColor CurveQColor(std::int32_t colour);
std::int32_t CurveColourInt(const QColor& colour);

}  // namespace xbr
