// DataViews: the data panes of the main window and the model contour pane.
//
// The observed pane (PseudoSection2d1) and the calculated pane
// (PseudoSection2d2) show the survey either as pseudo-sections (the
// measurements spread over the cross-hole image nodes) or as graphics-plots
// (one curve per group of measurements, from ObservedGraphs and
// CalculatedGraphs). The model contour pane (PseudoSection2d3) shows the model
// as a contour section instead of the model section. This class holds what
// the panes show, the presets of axes and colour scales per display, quantity
// and parameter mode, the Data menu and the mouse handling on the panes
// (picking, isolating curves, weight toggles, value dragging, wheel
// scrolling), and the marks and status texts that follow from them.
//
// Threading: while the host reports Busy() the dataset's measurements and
// the section's values belong to a running calculation; every refresh and
// every handler that would read them does nothing then.
#pragma once

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/DataViewLogic.h"
#include "app/core/ViewPresets.h"
#include "data/SettingsFile.h"
#include "views/ConventionalPseudoSection.h"
#include "views/GraphCurves.h"
#include "views/ui/Multigraphics.h"
#include "views/ui/PseudoSection2d.h"

class QAction;
class QCPAxis;
class QCPGraph;
class QCustomPlot;
class QMenu;
class QMouseEvent;
class QWheelEvent;

namespace xbr {

class ModelSectionView;
class ResForwardInvers;
struct MisfitSummary;
class TPseudosetupForm;
class TTModelSection2d;

// What the views need from the main window.
struct DataViewHost {
  SurveyDataset* dataset = nullptr;
  TTModelSection2d* section = nullptr;
  const MisfitSummary* misfit = nullptr;  // of the last calculation (the window's copy)
  ModelSectionView* modelView = nullptr;
  MainWindowSettings* settings = nullptr;  // DataQuantity, CalcView, DataDisplay, GraphGrouping, ModelDisplay, ModelQuantity
  std::function<bool()> busy;                             // a calculation owns the data
  std::function<void(int panel, const QString&)> status;  // status bar panel 1..7
  std::function<void(int)> gauge;                         // progress gauge 0..100
  std::function<void()> layoutPanes;                      // after the shown model pane changed
  std::function<bool()> electrodeRms;                     // "Electrode RMS" is checked
  std::function<void()> dataEdited;                       // weights or observed values changed by the mouse
};

class DataViews : public QObject {
  Q_OBJECT
 public:
  // The panes are created as children of paneParent; the host places them.
  DataViews(const DataViewHost& host, QWidget* paneParent, QObject* parent = nullptr);
  ~DataViews() override;

  // ---- the panes and curve sets
  TPseudoSection2d* PseudoSection2d1 = nullptr;  // observed data
  TPseudoSection2d* PseudoSection2d2 = nullptr;  // calculated data
  TPseudoSection2d* PseudoSection2d3 = nullptr;  // model contour pane
  multigraph ObservedGraphs;
  multigraph CalculatedGraphs;
  // Black line on the observed pane: the calculated curve of an isolated observed curve.
  QCPGraph* OverlaySeries = nullptr;
  ViewPresets Presets;

  // ---- view state (the persisted part lives in the host's settings)
  DataViewState State() const;
  int PoleGroupKind = -1;
  std::vector<PoleGroup> PoleGroups;
  std::array<bool, kPoleGroupKindCount> PoleKindEnabled{};
  MeasurementRef Selected;  // SelectedSource, SelectedReceiver
  bool CurveIsolated = false;
  bool DragEditing = false;

  // ---- settings (start-up and close)
  // Colour scales, graphs, presets, series appearances and axes from the
  // settings file, then the presets of the current state are applied.
  void LoadSettings(SettingsStore& store);
  void SaveSettings(SettingsStore& store);

  // ---- filling
  // Fills the observed (true) or calculated pane for the current view state.
  void ShowData(bool observed);
  void ShowBoth();
  // After a survey was loaded: Iso-Pole groups rated, both panes shown.
  void AfterDataLoaded();
  // Empties both data panes (a new survey is being opened).
  void ClearDataPanes();
  void AlignCalculatedPane();
  void SyncPanes(TPseudoSection2d* from, TPseudoSection2d* to);

  // ---- presets
  void CreatePresets();
  void SavePresets();
  void ApplyPresets();
  void prepaxises();

  // ---- Iso-Pole groups
  void BuildPoleGroups(int kind);
  void RatePoleGroupings();

  // ---- commands of the Data and Options menus; false when the
  // precondition fails (nothing changed)
  bool SetDataQuantity(int quantity);
  bool SetDataDisplay(int display);
  bool SetCalcView(int view);
  bool SetGraphGrouping(int grouping);
  bool SetPoleGroupKind(int kind);
  bool ObservedGraphicsClick();
  bool CalculatedGraphicsClick();
  // Builds the Data submenu's items into `data`; the Options menu refreshes
  // "Observed graphics" and "Calculated graphics" through PrepareOptionsMenu.
  void CreateDataMenu(QMenu* data);
  void PrepareDataMenu();
  void PrepareOptionsMenu(QAction* observedGraphics, QAction* calculatedGraphics) const;
  QAction* PseudoSectionAction() const { return actPseudo_; }
  QAction* ApparentAction() const { return actApparent_; }
  QMenu* DisplayMenu() const { return displayMenu_; }

  // ---- parameter mode: around SwitchParameterMode of the host (the host
  // then shows the panes again)
  void BeforeModeSwitch() { SavePresets(); }
  void AfterModeSwitch();

  // ---- marks, profile, misfit
  void MarkMeasurement(int source, int receiver);
  void MarkElectrodes(int source, int receiver);
  // The profile selector chose `profile` (also at the end of an open).
  void SelectProfile(int profile);
  // Electrode markers of the model section and the model contour pane
  // (current profile green, others black).
  void RefreshElectrodeMarkers();
  // afterCalculation: after a forward calculation or an inversion (the
  // calculated pane and the model view are shown again); otherwise after a
  // profile change.
  void ShowMisfitStatus(bool afterCalculation);
  // The misfit of every electrode as the label of its markers while
  // "Electrode RMS" is checked and observed data exist; hidden otherwise.
  void RefreshElectrodeLabels();
  // Alt-click on an electrode marker of the model section: weight 1 (left
  // button) or 0 (right) for every measurement using the electrode at (x, z).
  void ElectrodeMarkerAltClick(double x, double z, Qt::MouseButton button);

  // ---- model contour pane
  int ModelDisplay() const;
  // 1 model section, 0 contour pane; copies axis ranges, font and colour
  // range between the two views.
  void SetModelDisplay(int display);
  // The model view shown (model section or contour pane).
  QWidget* ShownModelView() const;
  // Refills the contour pane from the section's values, or from a copy of
  // them while a calculation owns the section.
  void RefreshContour(const ararofdoubleM* frozenValues = nullptr);

  // ---- hooks, replaced by tests
  std::function<void(TPseudoSection2d*)> RunPseudoSetup;  // "Setup" of a pane popup
  std::function<void(multigraph&)> RunGraphSetup;        // "Graphics setup"
  // The electrode editor's row of a picked measurement (row number from 1);
  // unset while the editor is not open.
  std::function<void(int row)> SelectEditorRow;

  // ---- measurement and test support
  // Number of pseudo-section fills (node values computed and drawn) so far.
  int FillCount() const { return fillCount_; }
  // The pane shows the conventional pseudo-section (midpoint against
  // pseudo-depth) because the survey has no cross-hole image.
  bool ConventionalShown(bool observed) const { return conventional_[observed ? 0 : 1]; }
  // Legend scroll position of a data pane (first listed curve shown).
  int LegendScroll(const TPseudoSection2d* pane) const;
  // Curves listed in a curve set's legend (those with points), in order.
  static std::vector<int> ListedCurves(const multigraph& graphs);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Busy() const { return host_.busy && host_.busy(); }
  SurveyDataset& Ds() const { return *host_.dataset; }
  TPseudoSection2d* Pane(bool observed) const { return observed ? PseudoSection2d1 : PseudoSection2d2; }
  multigraph& Graphs(bool observed) { return observed ? ObservedGraphs : CalculatedGraphs; }
  int Case() const;
  void ShowPseudoSection(bool observed);
  void ShowGraphics(bool observed);
  void FitGraphAxes(TPseudoSection2d* pane);
  void UpdateLegend(TPseudoSection2d* pane);
  void PlaceLegend(TPseudoSection2d* pane);
  QString AutomaticAxisText(const QString& text);
  void ApplyAxisPreset(QCPAxis* axis, const std::string& text, bool* automatic);
  void ApplySectionPreset(const std::string& text, const std::string& defaults);

  // graph mouse handling
  bool GraphPress(TPseudoSection2d* pane, QMouseEvent* event);
  void GraphMove(TPseudoSection2d* pane, QMouseEvent* event);
  void GraphRelease(TPseudoSection2d* pane);
  bool Wheel(TPseudoSection2d* pane, QWheelEvent* event);

  DataViewHost host_;
  int fillCount_ = 0;
  std::array<bool, 2> conventional_{false, false};  // observed, calculated
  std::array<ConventionalGrid, 2> conventionalGrid_;
  std::array<int, 2> legendScroll_{0, 0};  // observed, calculated
  std::array<int, 2> legendRows_{0, 0};    // lines the legends had room for
  int pickedCurve_ = -1;
  int pickedPoint_ = -1;
  bool pickedObserved_ = true;
  std::unique_ptr<QCustomPlot> scratch_;  // axis presets pass through its bottom axis
  TPseudosetupForm* setupForm_ = nullptr;

  QAction* actApparent_ = nullptr;
  QAction* actResistance_ = nullptr;
  QAction* actPseudo_ = nullptr;
  QAction* actGraphics_ = nullptr;
  QAction* actCalculated_ = nullptr;
  QAction* actMisfit_ = nullptr;
  QAction* actIsoPole_ = nullptr;
  QAction* actIsoPsZ_ = nullptr;
  QMenu* displayMenu_ = nullptr;
  std::array<QAction*, kPoleGroupKindCount> actKinds_{};
};

}  // namespace xbr
