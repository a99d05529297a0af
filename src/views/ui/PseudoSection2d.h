// TPseudoSection2d: the contour-image chart of the data panes, of the model
// contour pane and of the electrode editor. It shows values given on a grid of
// columns and rows as filled colour bands with smoothed isolines, a colour bar
// right of the plot, optional grid-point labels and marker series, and a popup
// menu for the scale, the setup dialog, printing and export.
//
// The computations live in PseudoSectionCore (views/PseudoSection2d.h), whose
// members (GridX, Levels, LevelCount, LogScale, FillColours, ...) this chart
// inherits; the chart adds the drawing on QCustomPlot.
//
// Host usage:
//   pane->SetPseudoImage(dataset.CrossholeWeights, values);   // data mode, or
//   pane->SetModelGrid(nodeValues, XNodes, ZNodes, Relief, XAnchored, TopoCoefficient);
//   pane->SetTitle("..."); pane->ColourBarTitle = "<font name=symbol>r...";
//   pane->Refresh();               // Rebuild(true), ComputeLevels(), Redraw()
// After a settings change that keeps the grid (setup dialog): Rebuild(false),
// ComputeLevels(), Redraw().
//
// Drawing: Redraw() computes the picture (bands and isolines at five times
// screen resolution) once; every repaint, zoom, pan, pixmap, print or PDF only
// stretches it over the rectangle between the two AnchorSeries points, so
// those never recompute bands or isolines. The colour bar is drawn on every
// repaint. A pointer move only converts the position and emits OnCoordinate.
#pragma once

#include <QFont>
#include <QPointer>
#include <QString>
#include <functional>
#include <qcustomplot.h>

#include "views/ui/FormParts.h"
#include "views/PseudoSectionCore.h"

class QMenu;
class QAction;

namespace xbr {

class IniFile;
class SettingsStore;
class TPseudoSection2d;

// A point series drawn by the chart itself: one colour and one label per
// point, in the order the points were added (no sorting by x).
class LabelledPointSeries : public QCPAbstractPlottable {
  Q_OBJECT
 public:
  enum class Shape { Circle, DownTriangle };
  struct Point {
    double x = 0, y = 0;
    QColor colour;
    QString label;
  };

  LabelledPointSeries(QCPAxis* keyAxis, QCPAxis* valueAxis, Shape shape, int size);

  void Clear() { points_.clear(); }
  void Add(double x, double y, const QColor& colour = Qt::black, const QString& label = {});
  int Count() const { return static_cast<int>(points_.size()); }
  const Point& At(int i) const { return points_[i]; }
  void SetLabel(int i, const QString& label) { points_[i].label = label; }

  Shape shape;
  int size;             // pixels
  QColor border = Qt::black;
  bool showLabels = true;
  QFont labelFont;

  double selectTest(const QPointF&, bool, QVariant*) const override { return -1; }
  QCPRange getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
  QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                         const QCPRange& inKeyRange = QCPRange()) const override;

 protected:
  void draw(QCPPainter* painter) override;
  void drawLegendIcon(QCPPainter*, const QRectF&) const override {}

 private:
  std::vector<Point> points_;
};

// The picture of bands and isolines, stretched between the anchor points.
class PseudoSectionPictureLayer : public QCPAbstractPlottable {
  Q_OBJECT
 public:
  PseudoSectionPictureLayer(TPseudoSection2d* owner);

  void SetPicture(PseudoSectionPicture picture);
  const PseudoSectionPicture& Picture() const { return picture_; }
  // The picture's rectangle in widget pixels; empty when nothing is placed.
  QRectF PixelRect() const;

  double selectTest(const QPointF&, bool, QVariant*) const override { return -1; }
  QCPRange getKeyRange(bool& foundRange, QCP::SignDomain = QCP::sdBoth) const override {
    foundRange = false;
    return {};
  }
  QCPRange getValueRange(bool& foundRange, QCP::SignDomain = QCP::sdBoth,
                         const QCPRange& = QCPRange()) const override {
    foundRange = false;
    return {};
  }

 protected:
  void draw(QCPPainter* painter) override;
  void drawLegendIcon(QCPPainter*, const QRectF&) const override {}

 private:
  TPseudoSection2d* owner_;
  PseudoSectionPicture picture_;
  std::vector<std::vector<int>> polygonsByBand_;
};

// The colour bar beside the plot, drawn on every repaint.
class ColourBarLayerable : public QCPLayerable {
  Q_OBJECT
 public:
  ColourBarLayerable(TPseudoSection2d* owner, const QString& layer);

 protected:
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
  void draw(QCPPainter* painter) override;

 private:
  TPseudoSection2d* owner_;
};

class TPseudoSection2d : public QCustomPlot, public PseudoSectionCore {
  Q_OBJECT
 public:
  // The popup commands, in menu order.
  enum PopupCommand {
    CmdLogDataScale,
    CmdDisplayGridPoint,
    CmdDisplayColorBar,
    CmdSetup,
    CmdPrintPreview,
    CmdSavePicture,
    CmdSaveXyzFile,
    CmdDefault
  };

  explicit TPseudoSection2d(QWidget* parent = nullptr);
  ~TPseudoSection2d() override;

  // ---- series owned by the chart (none in the legend)
  QCPGraph* AnchorSeries = nullptr;               // the picture's two anchor points
  LabelledPointSeries* GridPointSeries = nullptr; // one labelled point per vertex
  LabelledPointSeries* StationSeries = nullptr;   // host markers (down-triangles)
  LabelledPointSeries* ElectrodeSeries = nullptr; // host markers (electrodes)
  LabelledPointSeries* MarkerSeries = nullptr;    // host markers
  PseudoSectionPictureLayer* PictureLayer = nullptr;

  QFont ScaleFont;  // colour-bar labels; the bar title is two points larger
  // The chart on which the popup was last opened (print preview shows it).
  QPointer<TPseudoSection2d> PopupTarget;

  // Axes that fit the picture on every Redraw (the host fixes a range by
  // switching the flag off and setting the range).
  bool BottomAxisAutomatic = true;
  bool LeftAxisAutomatic = true;

  // ---- hooks (tests and hosts may replace them)
  // Save dialog: (caption, proposed name, filter) -> chosen name or empty.
  std::function<QString(const QString&, const QString&, const QString&)> ChooseSaveFile;
  // Shows a message ("Very large nodes number!").
  std::function<void(const QString&)> ShowMessage;

  // ---- data
  // Model mode also marks the anchored column boundaries (electrode x
  // positions) with StationSeries points on the surface.
  void SetModelGrid(const ararofdoubleM& nodeValues, const arofdoubleM& xNodes,
                    const arofdoubleM& zNodes, const arofdoubleM& relief,
                    const arofboolM& xAnchored, double topoCoefficient);
  using PseudoSectionCore::SetGrid;
  using PseudoSectionCore::SetPseudoImage;

  void SetTitle(const QString& title);
  QString Title() const;

  // ---- the three steps and their shorthand
  // Builds the mesh (showing "Very large nodes number!" when rows had to go)
  // and refreshes the grid-point labels.
  void Rebuild(bool reset);
  using PseudoSectionCore::ComputeLevels;
  // Places the anchors, fits the automatic axes, recomputes the picture and
  // repaints. Does nothing with fewer than two vertices or while the picture
  // layer is off.
  void Redraw(QObject* sender = nullptr);
  // Rebuild(reset), ComputeLevels(), Redraw().
  void Refresh(bool reset = true);

  // Picture layer on or off (off in the graphics-plot view).
  void SetPictureVisible(bool on);
  bool PictureVisible() const;

  // ---- settings
  // Also applies margins and the grid-point switch to the chart; recomputes
  // the levels but does not redraw.
  bool ApplyParams(std::string_view text);
  void SetDefaults();
  void SaveParams(SettingsStore& store, std::string_view prefix) const;
  bool LoadParams(const SettingsStore& store, std::string_view prefix);
  // Axes under name + "_axes" (with the automatic flags of the left and
  // bottom axes) and the appearance of the grid-point and station series
  // under "res2d_ps_grid" and "res2d_ps_st" (see ChartPersistence.h).
  void SaveAxes(IniFile& ini, std::string_view name) const;
  void LoadAxes(const IniFile& ini, std::string_view name);
  void SaveSeriesAppearances(IniFile& ini) const;
  void LoadSeriesAppearances(const IniFile& ini);
  // Grid-point labels shown or hidden (the "Display grid point" switch).
  void SetGridPointsShown(bool on);
  // Margins and series switches from the settings members.
  void ApplyAppearance();

  // ---- popup
  QMenu* PopupMenu() const { return popup_; }
  // The chart whose popup a double-click here opens (itself by default).
  void SetPopupOwner(TPseudoSection2d* owner) { popupOwner_ = owner; }
  // Opens this chart's popup at a screen position for `target`.
  void OpenPopup(const QPoint& globalPos, TPseudoSection2d* target);
  // Runs a popup command as if chosen from the menu, then emits OnSettingsChanged.
  void RunPopupCommand(PopupCommand command);

  // ---- export
  // The whole chart as a vector PDF; false when it could not be written.
  bool SavePictureFile(const QString& path);
  bool SaveXyz(const QString& path);

  // ---- geometry
  QRectF PlotRect() const;   // the plot area in widget pixels
  QRectF ImageRect() const;  // the placed picture in widget pixels (empty when none)
  // Updates MouseZone for a widget position and returns it.
  int UpdateMouseZone(const QPointF& pos);

 signals:
  // After each pointer move over the chart while the mesh has two vertices;
  // read CursorX, CursorY, CoordinateText.
  void OnCoordinate(TPseudoSection2d* component);
  // After every popup command.
  void OnSettingsChanged(TPseudoSection2d* component);
  // "Setup" was chosen: the host opens the setup dialog for the component.
  void SetupRequested(TPseudoSection2d* component);
  // A mouse press at (CursorX, CursorY) (the boundary tool listens).
  void PointerPressed(TPseudoSection2d* component, Qt::MouseButton button);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void RefreshGridPoints(bool rebuild);
  void ShowPrintPreview();
  void UpdateCursor(const QPointF& pos);

  QCPTextElement* title_ = nullptr;
  ColourBarLayerable* colourBar_ = nullptr;
  QMenu* popup_ = nullptr;
  QAction* actions_[8] = {};
  QPointer<TPseudoSection2d> popupOwner_;
};

// 0x00BBGGRR colour as QColor.

}  // namespace xbr
