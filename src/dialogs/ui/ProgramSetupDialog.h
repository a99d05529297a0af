// The "Program setup" dialog (TSetupForm): the inversion and model options the
// engine uses at the next calculation — inversion style and smoothing factor,
// focusing parameters, stop criteria, robust weighting, reference model, the
// cells grouping of large models, model value bounds, smoothness ratio,
// calculation scheme, electrode switching, surface layers and the topography
// coefficient.
//
// The dialog edits objects it is given (Attach): the InversionSettings record
// and the model section (TopoCoefficient, number of rows for the grouping
// editor). It holds one value of its own, the number of surface layers, which
// lives only in its spin box. Some changes take effect at once (style, cells
// grouping, typed topography coefficient, "Default"); the rest on "Apply".
// "Cancel" keeps those immediate changes.
//
// Host usage (the main window keeps one dialog for the life of the program):
//   form.ParameterPreview = [this] { return ParameterPreview(); };
//   connect(&form, &TSetupForm::MeshRebuildRequired, ...);   // set RebuildMesh
//   connect(&form, &TSetupForm::PreviewStatus, ...);         // status panel 7
//   form.SetParameterMode(mode);     // whenever the mode changes (relabels)
//   form.Open(settings, section, mode, hasObserved, dataRows);
//   ... engine.SurfaceLayers = form.SurfaceLayers();
//
// Controls carry object names for scripted access: "Pages" (QTabWidget);
// "Style", "SmoothingFactor", "FocusFilter", "RmsError", "MinValue",
// "MaxValue", "SmoothnessRatio", "Scheme" (QComboBox); "FocusThreshold",
// "FocusSharpness", "Reduction", "TopoCoefficient" (QLineEdit);
// "IterationsCount", "SurfaceLayers" (QSpinBox); "UseIterations", "UseRms",
// "UseReduction", "Robust", "Reference", "Grouping", "SwitchElectrodes"
// (QCheckBox); "FocusingParameters" (QGroupBox); "MinLabel", "MaxLabel"
// (QLabel); "GroupingGrid" (QTableWidget); "Apply", "Default", "Cancel".
#pragma once

#include <QDialog>
#include <QHash>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

#include "engine/InversionSettings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QTableWidget;

namespace xbr {

class TTModelSection2d;

class TSetupForm : public QDialog {
  Q_OBJECT
 public:
  explicit TSetupForm(QWidget* parent = nullptr);

  // ---- the edited objects
  // Binds the objects the dialog edits until the next Attach, sets the
  // parameter mode (0 resistivity, 1 polarizability: relabels the bounds and
  // picks MinValue/MaxValue of that mode), whether observed data exist (the
  // grouping editor and the large-model option work only then) and the number
  // of measurements shown by the parameter preview. Does not load the controls.
  void Attach(InversionSettings& settings, TTModelSection2d& section, int parameterMode,
              bool hasObserved, int dataRows);
  // The opening: Attach, LoadControls, switch the model section's mesh and
  // border lines off so the preview's block outlines stand alone, run
  // modally, then restore both and redraw the model section.
  int Open(InversionSettings& settings, TTModelSection2d& section, int parameterMode,
           bool hasObserved, int dataRows);

  // Relabels the bound labels ("Min polarizability"/"Max polarizability" in
  // polarizability mode, "Min resistivity"/"Max resistivity" otherwise) and
  // makes the next LoadControls/StoreControls use that mode's bounds. The
  // exchange of the focusing thresholds is the settings record's business
  // (InversionSettings::ExchangeFocusThresholds).
  void SetParameterMode(int mode);
  int ParameterMode() const { return mode_; }

  // The number of surface layers (0 .. 3), held only by the spin box.
  int SurfaceLayers() const;
  void SetSurfaceLayers(int layers);

  // ---- loading and storing (no effect before Attach)
  void LoadControls();
  // Writes every control back. A number that does not parse or lies outside
  // its range leaves its member unchanged, and so does a number box whose
  // text is still the one LoadControls wrote (no rounding through the text). A changed calculation scheme or
  // topography coefficient emits MeshRebuildRequired.
  void StoreControls();

  // ---- buttons
  // "Apply": StoreControls, LoadControls, close (accepted).
  void Apply();
  // "Default": InversionSettings::RestoreSetupDefaults, RefreshGrouping,
  // LoadControls; the dialog stays open.
  void RestoreDefaults();

  // ---- cells grouping editor. Rows are model rows (0 = top).
  // With observed data and the grouping box checked: grid enabled and, when
  // the pair count differs from the model rows, one block per cell (1, r).
  // Otherwise RowGroups emptied and the grid disabled.
  void InitGrouping();
  // Every row of `row`'s group takes `factor`; refused unless 1 <= factor <= 19.
  bool SetGroupFactor(int row, int factor);
  // Moves `row` into band `group`. Refused for the first row, a negative
  // group, a group past the last row's index, or a group above the next
  // row's. The bands are then renumbered 0, 1, ... in order of appearance
  // (consecutive rows of one number form a band), and the row's whole band
  // takes the row's factor.
  bool SetGroupNumber(int row, int group);
  // "Set widths": SetGroupFactor(row, factor), then `row` and every row below
  // take `factor` directly (1 .. 99). Refused for other values.
  bool SetWidthsFrom(int row, int factor);
  // "Set heights": rows from `row` down form bands of `rowsPerBand` rows,
  // starting with `row`'s band (1 .. 99). Refused for other values.
  bool SetHeightsFrom(int row, int rowsPerBand);
  // With observed data: fills the grid from RowGroups, runs the parameter
  // preview and emits PreviewStatus.
  void RefreshGrouping();

  // The ellipse beside the smoothness ratio box (its size shows the ratio).
  QSize RatioEllipseSize() const;

  // ---- hooks
  // Shows the parameter blocks on the model section and returns the number of
  // inversion parameters (negative: not available; no status then).
  std::function<int()> ParameterPreview;
  // Input box for the grid's right-click commands ("Set widths" on a "Width"
  // cell, "Set heights" on an "ID" cell): caption and default text in, the
  // entered text out, or nothing when cancelled. The box is asked again until
  // it gives a whole number 1 .. 99; cancelling changes nothing. Defaults to
  // the platform input dialog with an empty prompt.
  std::function<std::optional<QString>(const QString& caption, const QString& text)> AskText;

 signals:
  // The calculation scheme or the topography coefficient changed: the engine
  // must rebuild its mesh before the next calculation. Never cleared here.
  void MeshRebuildRequired();
  // "<measurements> points,  <parameters> blocks" after a parameter preview.
  void PreviewStatus(const QString& text);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  friend class GroupingDelegate;

  int ModelRows() const;
  void StyleChanged(int index);
  void RatioChanged(const QString& text);
  void TopoEdited(const QString& text);
  void GroupingClicked(bool checked);
  void GridContextMenu(const QPoint& pos);
  // A grid cell took `value` (spin step or typed entry); returns the value the
  // cell shows afterwards (the row's factor, or group + 1).
  int GridCellEntered(int row, int column, int value);
  // Asks with AskText until a whole number 1 .. 99 comes back; nothing when
  // cancelled.
  std::optional<int> AskWholeNumber(const QString& caption, int defaultValue);
  void UpdateGridEnabled();
  void RunPreview();
  void RedrawSection();

  InversionSettings* settings_ = nullptr;
  TTModelSection2d* section_ = nullptr;
  int mode_ = 0;
  bool hasObserved_ = false;
  int dataRows_ = 0;
  bool loading_ = false;
  QHash<const QWidget*, QString> loaded_;  // number box texts as LoadControls wrote them
  QSize ellipse_{20, 20};

  QTabWidget* pages_ = nullptr;
  QComboBox* style_ = nullptr;
  QComboBox* damping_ = nullptr;
  QGroupBox* focusBox_ = nullptr;
  QLineEdit* threshold_ = nullptr;
  QLineEdit* sharpness_ = nullptr;
  QComboBox* filter_ = nullptr;
  QCheckBox* useIterations_ = nullptr;
  QSpinBox* iterations_ = nullptr;
  QCheckBox* useRms_ = nullptr;
  QComboBox* rms_ = nullptr;
  QCheckBox* useReduction_ = nullptr;
  QLineEdit* reduction_ = nullptr;
  QCheckBox* robust_ = nullptr;
  QCheckBox* reference_ = nullptr;

  QCheckBox* grouping_ = nullptr;
  QTableWidget* grid_ = nullptr;
  QLabel* minLabel_ = nullptr;
  QLabel* maxLabel_ = nullptr;
  QComboBox* min_ = nullptr;
  QComboBox* max_ = nullptr;
  QComboBox* ratio_ = nullptr;
  QWidget* ellipseView_ = nullptr;
  QComboBox* scheme_ = nullptr;
  QCheckBox* switchElectrodes_ = nullptr;
  QSpinBox* surfaceLayers_ = nullptr;
  QLineEdit* topo_ = nullptr;
};

}  // namespace xbr
