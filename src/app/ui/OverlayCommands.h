// OverlayCommands: the main window's commands around the model views — the
// boundary tool window (show/hide, draw, delete all, save, load), borehole
// logs ("Carotage data"), one-dimensional logs ("Extract 1D log", "Load 1D
// log"), "Display both", "Real topo coordinates", "Extend bottom", the
// distribution views ("Potential distribution", "Sensitivity isoline",
// "Sensitivity contour") and the Model menu's "Resistivity" / "Sensitivity"
// (the relative sensitivity contour-section).
//
// The window owns one instance, built from an OverlayHost of pointers and
// functions, and places the actions and menus this class hands back. Every
// command needs an open survey and does nothing while a calculation runs.
// Every dialog, question and message goes through a replaceable hook, so
// tests never block.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "data/SettingsFile.h"
#include "data/SurveyDataset.h"
#include "engine/InversionSettings.h"
#include "engine/Regularisation.h"
#include "model/Section2D.h"
#include "model/ui/ModelOverlays.h"

class QAction;
class QMenu;
class QWidget;

namespace xbr {

class ModelSectionView;
class ResForwardInvers;
class TEditForm;
class TPseudoSection2d;

// What the commands need from the main window.
struct OverlayHost {
  SurveyDataset* dataset = nullptr;
  TTModelSection2d* section = nullptr;
  ResForwardInvers* engine = nullptr;
  InversionSettings* settings = nullptr;   // the grouping of the sensitivity view
  MainWindowSettings* view = nullptr;      // ModelDisplay, ModelQuantity
  ModelSectionView* modelView = nullptr;
  TPseudoSection2d* contourPane = nullptr; // the model contour pane
  // The window's electrode editor; when null the commands make their own.
  TEditForm* editor = nullptr;
  std::function<bool()> busy;        // a calculation owns the data
  std::function<bool()> surveyOpen;  // unset: a survey counts as open once the section is initialised
  // Runs `work` where the window runs its calculations and `done` on the
  // window's thread afterwards; unset: both at once on the calling thread.
  std::function<void(std::function<void()> work, std::function<void()> done)> runCalculation;
  // Shows the model section (1) or the contour pane (0); unset: only the setting changes.
  std::function<void(int display)> setModelDisplay;
  std::function<void()> savePresets;          // the view presets (before the sensitivity view)
  std::function<void()> refreshModelContour;  // the contour pane rebuilt from the model values
  std::function<void()> layoutPanes;
  std::function<void()> modelChanged;         // "Load 1D log" changed the model
  std::function<void(int panel, const QString&)> status;
};

class OverlayCommands : public QObject {
  Q_OBJECT
 public:
  enum class Distribution { Potential, SensitivityIsoline, SensitivityContour };

  OverlayCommands(const OverlayHost& host, QObject* parent = nullptr);
  ~OverlayCommands() override;

  // ---- the actions and menus for the window to place
  // Show/hide (checkable), draw (checkable), delete all, save, load.
  QList<QAction*> BoundaryToolActions() const;
  // A floating tool window with the five boundary buttons.
  QWidget* CreateBoundaryToolWindow(QWidget* parent);
  QAction* CarotageAction() const { return actCarotage_; }
  QAction* ExtractLogAction() const { return actExtractLog_; }
  QAction* LoadLogAction() const { return actLoadLog_; }
  QAction* DisplayBothAction() const { return actDisplayBoth_; }
  QAction* RealTopoAction() const { return actRealTopo_; }
  QAction* ExtendBottomAction() const { return actExtendBottom_; }
  // "Distribution" with its three views.
  QMenu* DistributionMenu() const { return distributionMenu_; }
  QAction* ModelResistivityAction() const { return actResistivity_; }
  QAction* ModelSensitivityAction() const { return actSensitivity_; }
  // Every action to disable while a calculation runs.
  QList<QAction*> CommandActions() const;
  // Check marks and enabled states brought up to date (before a menu shows).
  void PrepareMenus();

  // ---- what the rest of the window reads
  // The boundary lines for the inversion; empty while they are hidden.
  BoundaryPolylines Boundaries() const;
  ModelOverlays& Overlays() { return *overlays_; }
  ModelOverlays& SecondParameterOverlay() { return *secondOverlay_; }
  // The renderer of the second parameter's isolines ("Display both"); its
  // levels and colours are the user's once set through its isoline setup.
  TPseudoSection2d& SecondParameterRenderer();
  // Runs the isoline setup on that renderer and redraws the overlay.
  void SecondParameterIsolineSetup(const std::function<void(TPseudoSection2d*)>& runSetup);

  // ---- commands (the actions call these; tests call them directly)
  void ShowBoundariesClick();
  void DrawBoundaryClick();
  void DeleteBoundariesClick();
  bool SaveBoundariesClick();
  bool LoadBoundariesClick();
  bool CarotageDataClick();
  bool ExtractLogClick();
  bool LoadLogClick();
  void DisplayBothClick(bool on);
  void RealTopoClick(bool on);
  void ExtendBottomClick(bool on);
  // Runs a distribution view until the electrode editor closes.
  void DistributionClick(Distribution kind);
  bool DistributionRunning() const { return distributionRunning_; }
  void ModelResistivityClick();
  void ModelSensitivityClick();

  // ---- refreshes the window calls
  // The contour pane rebuilt from the cell sensitivities (while ModelQuantity is 1).
  void RefreshSensitivity();
  // After a new survey, model or model view: elevation labels, the second
  // parameter's isolines and the logs' plotted depths follow.
  void AfterModelChanged();

  // ---- hooks (dialogs), replaced by tests
  std::function<QString(const QString& caption, const QString& filter)> ChooseOpenFile;
  std::function<QStringList(const QString& caption, const QString& filter)> ChooseOpenFiles;
  std::function<QString(const QString& caption, const QString& filter)> ChooseSaveFile;
  std::function<QMessageBox::StandardButton(const QString& text, QMessageBox::StandardButtons buttons)> Ask;
  std::function<std::optional<QString>(const QString& caption, const QString& prompt, const QString& text)> InputBox;
  std::function<void(const QString& text)> Inform;
  // Shows the electrode editor modally until it closes.
  std::function<void(TEditForm& editor)> RunDistributionEditor;
  // The isoline setup of the distribution renderer (the editor's setup button).
  std::function<void(TPseudoSection2d* renderer)> RunIsolineSetup;

  // The distribution renderer (hidden), for the setup dialog and tests.
  TPseudoSection2d* DistributionRenderer();
  // The sensitivity values of the last relative sensitivity contour-section [column][row].
  const ararofdoubleM& CellSensitivity() const { return cellSensitivity_; }

 private:
  // The model view may be destroyed before this object (both belong to the
  // window); the destructor only unhooks a view that still exists.
  QPointer<ModelSectionView> viewGuard_;
  bool Usable() const;
  bool Busy() const { return host_.busy && host_.busy(); }
  int ModelDisplay() const { return host_.view ? host_.view->ModelDisplay : 1; }
  void SetModelDisplay(int display);
  void RunCalculation(std::function<void()> work, std::function<void()> done);
  void BindDrawing();
  void RefreshBoundaryChecks();
  void RenderDistribution(const ararofdoubleM& nodes, bool fill);
  void RunDistributionView(Distribution kind);
  void RefreshDisplayBoth();
  void ApplyElevationLabels();
  void ShowSensitivity(const ararofdoubleM& cells);
  QSize PictureSize(const QRectF& world) const;
  std::optional<double> AskNumber(const QString& caption, const QString& prompt, const QString& text);
  TEditForm& Editor();

  OverlayHost host_;
  std::unique_ptr<ModelOverlays> overlays_;
  std::unique_ptr<ModelOverlays> secondOverlay_;
  std::unique_ptr<TPseudoSection2d> renderer_;        // distributions
  std::unique_ptr<TPseudoSection2d> secondRenderer_;  // isolines of the second parameter
  bool secondLevelsSet_ = false;  // the user's isoline setup applies to it
  std::unique_ptr<TEditForm> ownEditor_;
  bool distributionRunning_ = false;
  ararofdoubleM lastNodes_;  // the distribution drawn last, for a redraw after the isoline setup
  bool lastFill_ = false;
  ararofdoubleM cellSensitivity_;
  std::string savedContourParams_;

  QAction* actShow_ = nullptr;
  QAction* actDraw_ = nullptr;
  QAction* actDeleteAll_ = nullptr;
  QAction* actSave_ = nullptr;
  QAction* actLoad_ = nullptr;
  QAction* actCarotage_ = nullptr;
  QAction* actExtractLog_ = nullptr;
  QAction* actLoadLog_ = nullptr;
  QAction* actDisplayBoth_ = nullptr;
  QAction* actRealTopo_ = nullptr;
  QAction* actExtendBottom_ = nullptr;
  QMenu* distributionMenu_ = nullptr;
  QAction* actPotential_ = nullptr;
  QAction* actSensitivityIsoline_ = nullptr;
  QAction* actSensitivityContour_ = nullptr;
  QAction* actResistivity_ = nullptr;
  QAction* actSensitivity_ = nullptr;
};

}  // namespace xbr
