// ModelSectionView: the chart that shows the model section.
//
// A QCustomPlot whose plot rectangle shows the model picture (a cached image
// the size of the plot rectangle, drawn by SectionRaster) over an optional
// background picture, with the colour bar, its labels, the unit label and the
// cursor marker to the right of the plot rectangle, and two point series for
// the electrodes. Everything is drawn inside QCustomPlot's own paint, so
// toPixmap, savePng and printing render the whole section.
//
// The view binds the section's OnCellChanged / OnRedraw hooks. Those may be
// called from a calculation thread: the view then never reads the section
// there; it drops the call while frozen (drawing from a copy of the values)
// and otherwise queues the redraw to its own thread.
#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>
#include <qcustomplot.h>

#include <array>
#include <limits>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "base/DynArray.h"
#include "model/SectionRaster.h"

class QAction;
class QMenu;
class QKeyEvent;
class QPrinter;

namespace xbr {

class TTModelSection2d;
class ModelPictureLayerable;
class SectionColourBarLayerable;
class ModelEditor;

class ModelSectionView : public QCustomPlot {
  Q_OBJECT
 public:
  // Where a widget position lies, as the pointer tools and menus see it.
  enum class PointerArea { None, Model, DepthAxis, XAxis, ColourBar };

  explicit ModelSectionView(QWidget* parent = nullptr);
  ~ModelSectionView() override;  // unbinds the section's hooks

  // Binds the section (not owned) and its OnCellChanged / OnRedraw hooks; nullptr unbinds.
  void SetSection(TTModelSection2d* section);
  // Title above the plot (empty: no title row).
  void SetTitle(const QString& text);
  QString Title() const;
  TTModelSection2d* Section() const;

  void RedrawAll();  // axis range from the section's extents, whole picture, colour bar
  void RedrawCell(int i, int j);
  void RedrawColumns(int k);  // columns k-1 and k
  void RedrawRows(int k);     // rows k-1 and k
  void HighlightCell(int i, int j, bool followed = false);  // current-cell highlight (inverting outline); (-1,-1) removes it
  // followed: the cell under the pointer of another section (an imported-model
  // window following the main one), outlined even on a read-only section.
  QPoint HighlightedCell() const;
  // Redraws the colour bar, its labels and the cursor marker (after CursorValue changed).
  void RedrawColourBar();

  // While a calculation runs on another thread the section must not be read.
  // The view then draws from a copy of layer 0 ([column][row]) given here;
  // calling it again replaces the copy and redraws (each inversion iteration).
  // The first call also copies the grid, flags and colour scale; a copy whose
  // shape differs from the grid is ignored.
  void FreezeValues(const ararofdoubleM& layer0Copy);
  void Unfreeze();  // back to drawing from the section; redraws
  bool Frozen() const;

  // Electrode markers (x, depth below the surface; plotted through the
  // section's PlotDepth). Labels optional (per-electrode misfit marks later).
  // When some of them are remote electrodes of pole arrays, the view shows
  // the other electrodes' x range (with a tenth of their extent beside it)
  // instead of the whole grid, which reaches out to the remote ones.
  void SetElectrodes(const QVector<QPointF>& xz, const QStringList& labels = {});
  // Which of those electrodes belong to the current profile: they are drawn
  // green, the others black. Kept until set again.
  void SetProfileElectrodes(const QVector<bool>& inProfile);
  // Electrode markers drawn green and black (for the tests).
  int ProfileMarkerCount() const;
  int OtherMarkerCount() const;
  // The electrodes of the selected measurement, labelled "c1","c2","p1","p2"
  // (c red, p blue); a point with NaN coordinates is left out.
  void SetMeasurementElectrodes(const std::array<QPointF, 4>& c1c2p1p2);

  // The model picture (the size of the plot rectangle); other tools draw on it
  // and then call RefreshPicture.
  QImage& Picture();
  void RefreshPicture();
  // Background picture placed at a world rectangle (x left/right, depth top/bottom); null image removes it.
  void SetBackgroundPicture(const QImage& image, const QRectF& world);
  const QImage& BackgroundPicture() const;
  QRectF BackgroundRect() const;

  QFont ColourBarFont() const;
  void SetColourBarFont(const QFont& font);  // the picture writer raises it temporarily

  // Prompt used by the colour-bar menu (caption, prompt text, default text) →
  // entered text or nullopt on cancel. Defaults to QInputDialog; tests replace it.
  std::function<std::optional<QString>(const QString&, const QString&, const QString&)> Prompt;

  // The pointer and keyboard tools, the edit menu, the axis menus and the
  // setup dialogs of this view (owned by the view).
  ModelEditor* Editor() const { return editor_; }
  // The key commands of the tools (the main window forwards its keys here).
  bool HandleKey(QKeyEvent* event);
  // World position (x, plotted depth) to model-picture pixel and back.
  PixelMapping PictureMapping() const;

  // Geometry in widget pixels: the plot rectangle and the colour bar.
  QRect PlotRect() const;
  QRect ColourBarRect() const;
  PointerArea AreaAt(const QPointF& pos) const;

  // The two menus, their check marks brought up to date (a double-click shows them).
  QMenu* ColourBarMenu();
  QMenu* DisplayMenu();
  // Vertical exaggeration of the picture: a negative setting fills the plot
  // area (the view's own default), 0 lets FitPicture choose (true scale where
  // it fits), a positive value is kept. The picture keeps those proportions by
  // widening the margins; the x axis title names an exaggeration other than 1.
  void SetVerticalExaggeration(double setting);
  double VerticalExaggerationSetting() const { return exaggerationSetting_; }
  // The exaggeration drawn (0 while the picture fills the plot area).
  double DrawnExaggeration() const { return drawnExaggeration_; }
  // A picture of the view drawn at another size than the pane's keeps the
  // exaggeration: with a valid size the margins are fitted to a viewport of
  // that size (until called again with an invalid size, which fits them back
  // to the pane).
  void SetPictureSize(const QSize& size);
  bool ZoomEnabled() const;
  void SetZoomEnabled(bool on);
  // Renders the chart onto a printer page, scaled to the page width.
  void RenderTo(QPrinter* printer);

 signals:
  void pointerMoved(double x, double depth, int column, int row);  // column/row -1 outside the grid
  void colourScaleChanged();      // a colour-bar menu entry changed the scale (after the redraw)
  void halfSpaceChanged();        // "Set half-space value" changed the model
  void displaySettingsChanged();  // a display-menu toggle changed a setting
  void setupRequested();          // "Setup" in the display menu, before the view opens the setup dialog
  // A double-click left of / below the plot, before the view opens that axis's menu.
  void depthAxisMenuRequested(const QPoint& globalPos);
  void xAxisMenuRequested(const QPoint& globalPos);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class ModelPictureLayerable;
  friend class SectionColourBarLayerable;
  friend class ModelEditor;

  // The section drawn from: the frozen copy while frozen, else the bound section.
  const TTModelSection2d* Source() const;
  bool SourceReady() const;
  PixelMapping MappingFor(const QRect& plot) const;
  void RenderPicture();
  void RenderInto(QImage& image, const QRect& plot) const;
  void ReapplyHighlightIn(int c0, int c1, int r0, int r1);
  void QueueModelLayerReplot();
  void FlushModelLayer();
  void ApplyAxisRange();
  void UpdateMargins();
  void FitPictureProportions(const QMargins& minimum);
  void UpdateElectrodeGraphs();
  void PaintModel(QPainter& painter);
  void PaintColourBar(QPainter& painter);
  QString BarLabelText(double value, double step) const;
  void BindHooks();
  void UnbindHooks();

  // Menu entries.
  void BuildMenus();
  void RefreshMenuChecks();
  std::optional<double> AskNumber(const QString& caption, const QString& text,
                                  const QString& defaultText,
                                  const std::function<bool(double)>& accept);
  void SetMinimumFromMenu();
  void SetMaximumFromMenu();
  void SetFactorFromMenu();
  void AutomaticFromMenu();
  void ToggleLogFromMenu();
  void SetHalfSpaceFromMenu();
  void SetCursorFromMenu();
  void ToggleMeshFromMenu();
  void ToggleBordersFromMenu();
  void SetupFromMenu();
  void ToggleColourBarFromMenu();
  void ToggleZoomFromMenu();
  void PrintPreviewFromMenu();

  TTModelSection2d* section_ = nullptr;
  std::unique_ptr<TTModelSection2d> frozenCopy_;
  QCPTextElement* title_ = nullptr;
  std::atomic<bool> frozen_{false};

  QImage picture_;
  bool pictureStale_ = true;
  bool modelReplotQueued_ = false;
  QPoint highlight_{-1, -1};
  QImage background_;
  QRectF backgroundRect_;
  QFont colourBarFont_;
  // Extents last applied to the axes; a zoomed view keeps its range until they change.
  QRectF appliedExtents_;
  // x range the view keeps to when the survey has remote electrodes (NaN: the grid's).
  double focusLeft_ = std::numeric_limits<double>::quiet_NaN();
  double focusRight_ = std::numeric_limits<double>::quiet_NaN();
  double exaggerationSetting_ = -1.0;
  double drawnExaggeration_ = 0.0;
  QSize pictureSize_;  // valid while a picture of another size is drawn

  QVector<QPointF> electrodes_;
  QStringList electrodeLabels_;
  std::array<QPointF, 4> measurement_{};
  bool hasMeasurement_ = false;
  QVector<bool> inProfile_;
  QCPGraph* electrodeGraph_ = nullptr;
  QCPGraph* profileGraph_ = nullptr;    // electrodes of the current profile
  QCPGraph* currentGraph_ = nullptr;    // c1, c2
  QCPGraph* potentialGraph_ = nullptr;  // p1, p2
  QList<QCPItemText*> electrodeTexts_;
  std::array<QCPItemText*, 4> measurementTexts_{};

  ModelEditor* editor_ = nullptr;
  ModelPictureLayerable* modelLayerable_ = nullptr;
  SectionColourBarLayerable* barLayerable_ = nullptr;

  QMenu* colourBarMenu_ = nullptr;
  QMenu* displayMenu_ = nullptr;
  QAction* logScaleAction_ = nullptr;
  QAction* meshAction_ = nullptr;
  QAction* bordersAction_ = nullptr;
  QAction* colourBarAction_ = nullptr;
  QAction* zoomAction_ = nullptr;
};

}  // namespace xbr
