// The main window: owns the survey, the model section, the inversion settings
// and the engine; runs the open, save and close flows; drives forward
// calculations and inversions on a worker thread while the window stays
// responsive; keeps the settings file.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/InversionStart.h"
#include "app/core/ParameterSwitch.h"
#include "data/Configuration.h"
#include "data/SettingsFile.h"
#include "data/SurveyDataset.h"
#include "engine/InversionSettings.h"
#include "engine/RES2dFEM.h"
#include "engine/Responses.h"
#include "model/ModelConstruct.h"
#include "model/Section2D.h"

class QAction;
class QComboBox;
class QCPCurve;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QThread;
class QTextBrowser;
class QToolBar;

namespace xbr {

class DataViews;
class OverlayCommands;
class LabelledPointSeries;
class TEditForm;
class TImpform;
class TPseudoSection2d;
class TSetupForm;
class Tredeskrform;
class ModelSectionView;
class TFileMenuOpens;
class TModConstr;
class Tprfrm;
class Tprntset;

struct MainFormOptions {
  // Settings file; empty: the program's own (beside it, or the user's config folder).
  QString settingsPath;
};

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(const MainFormOptions& options = {}, QWidget* parent = nullptr);
  ~TMainForm() override;

  // ---- interaction, replaced by tests and the screenshot mode
  // A question with the given buttons; returns the button chosen.
  std::function<QMessageBox::StandardButton(const QString& text, QMessageBox::StandardButtons buttons)> Ask;
  // A message the user acknowledges.
  std::function<void(const QString& text)> Inform;
  // The open dialog: the chosen path, or empty on cancel.
  std::function<QString()> ChooseOpenFile;
  // The save dialog, preset to filter index `filterIndex` (1..9) and file
  // `presetName`: the chosen path (empty on cancel) and the chosen filter index.
  std::function<QString(int& filterIndex, const QString& presetName)> ChooseSaveFile;
  // Runs the mesh constructor; returns whether its result is applied.
  std::function<bool(TModConstr& dialog)> RunMeshConstructor;
  // An input box (caption, prompt, current text): the entered text or nullopt.
  std::function<std::optional<QString>(const QString&, const QString&, const QString&)> InputBox;
  // Open and save dialogs of the smaller commands: caption and a filter in the
  // form "Name|*.a;*.b" in, the chosen path (empty on cancel) out.
  std::function<QString(const QString& caption, const QString& filter)> ChooseFileToOpen;
  std::function<QString(const QString& caption, const QString& filter)> ChooseFileToSave;
  // A message box with its own caption and only an OK button.
  std::function<void(const QString& caption, const QString& text)> InformTitled;
  // Runs the program setup dialog (modal by default); returns its result.
  std::function<int(TSetupForm& dialog)> RunProgramSetup;
  // Shows the About text (replaced by tests; a message box by default).
  std::function<void(const QString& text)> ShowAbout;
  // Runs the cells summarization window; returns whether its preview was applied.
  std::function<bool(Tredeskrform& dialog)> RunSummarization;

  // ---- the workflow
  // The open flow for a path. False when the file was refused (the previous
  // project stays) or when a calculation is running.
  bool OpenData(const QString& path);
  // "Open file": dialog, save prompt, OpenData, modelling mode, recent list.
  void Openfile1Click();
  // Opens a ".xbr" path given on the command line; other paths are ignored.
  void CommandLineOpen(const QStringList& arguments);
  // "Save changes to project?" when the project changed since it was opened
  // or saved; returns whether the caller may proceed (Cancel, a cancelled
  // save dialog and a failed save all answer no).
  bool SavePrompt();
  // Save prompt, OpenData, modelling mode and recent list for a chosen path
  // (the open dialog and the recent list). False when nothing was opened.
  bool OpenChosenFile(const QString& path);
  // "Save file": the save dialog and the chosen writer.
  void Savefile1Click();
  // The writer of one save-dialog variant (1..9) to `path`. False when it
  // failed (the reason was shown); variants without their data write nothing.
  bool SaveVariant(int filterIndex, const QString& path);
  // File > Export picture: the observed (0) or calculated (1) data pane or
  // the model (2) as PNG, SVG, PDF or BMP, by the chosen name's extension,
  // with the picture settings. False when nothing was written (the reason was shown).
  bool WritePanePicture(int pane, const QString& path);
  void ExportPictureClick(int pane);
  // "Forward problem" (also the Space key): starts a forward calculation.
  void ForwardProblem();
  // The start/stop inversion button.
  void SpeedButton6Click();
  // "UnDo" (Ctrl+Z).
  void UndoClick();
  // "ReDo" (Ctrl+Shift+Z): brings back what the last UnDo took away.
  void RedoClick();
  // Model > Display: 0 block, 1 smooth, 2 contour section.
  void SetModelDisplayKind(int kind);
  int ModelDisplayKind() const;
  // How the project is shown (vertical exaggeration, pane layout); kept in
  // its configuration file. Setting it redraws and marks the project changed.
  const ProjectView& View() const { return projectView_; }
  void SetProjectView(const ProjectView& view);
  // Model > "Vertical exaggeration...": asks for the value.
  void VerticalExaggerationClick();
  QSplitter* PaneSplitter() const { return splitter_; }
  // Switches between resistivity (0) and polarizability (1) mode.
  bool SwitchMode(int mode);
  // Parameter preview: groups the cells into inversion parameters, draws the
  // parameter borders over the model picture and returns the parameter count
  // (-1 when the grouping is refused).
  int ParameterPreview();
  // "Mesh constructor" from the Options menu.
  void MeshConstructor1Click();
  // "Program setup": the setup dialog on the window's settings and model.
  void ProgramSetupClick();
  // "Electrode editor": fills and shows the editor (non-modal) when data exist.
  void ElectrodeEditorClick();
  // "Cells summarzation".
  void CellsSummarizationClick();

  // ---- help
  // About: the program's version.
  void AboutClick();
  // Help > User guide (F1): the guide shipped with the program, in its own window.
  void ContextClick();
  QTextBrowser* UserGuideWindow() const { return helpWindow_; }
  static QString ProgramVersion();
  static QString UserGuideText();

  // ---- imports
  // "Import model/data": the import dialog, then ImportFile.
  void ImportModelDataClick();
  // A ".dat" path is read as a curve, anything else as a model file.
  bool ImportFile(const QString& path);
  // The "Import" curve on the calculated pane; false (nothing changed) with
  // fewer than two points.
  bool ImportCurve(const QString& path);
  // Opens the imported-model windows, or says "No model data in the file".
  bool ImportModel(const QString& path);
  // "Remove data": removes the imported curve, keeping its appearance.
  void RemoveDataClick();

  // ---- data operations
  // Read options, applied at the next open.
  void ReverseClick();
  void ShiftClick();
  void ReplaceClick();
  void ExtendedNodesClick();
  // Captions of "Replace" and "Shift" while they are checked (the Advanced menu opens).
  void PrepareAdvancedMenu();
  void MisfitToWeightClick();
  void SetWeightClick();
  void SaveSelectionClick();
  void LoadSelectionClick();
  // "Section file": the dialog, then LoadSectionFile.
  void SectionFileClick();
  // The background picture of a section file; false (silently) when the
  // picture or the extent cannot be found.
  bool LoadSectionFile(const QString& path);
  void ProjectInformationClick();

  // ---- state, for the views and the tests
  bool Busy() const { return busy_; }
  bool Inverting() const { return inverting_; }
  bool FileOpened() const { return fileOpened_; }
  SurveyDataset& Dataset() { return ds_; }
  TTModelSection2d& Section() { return section_; }
  InversionSettings& Settings() { return settings_; }
  MainWindowSettings& ViewSettings() { return view_; }
  ResForwardInvers& Engine() { return *engine_; }
  ModelSectionView* ModelView() const { return modelView_; }
  DataViews* Views() const { return views_; }
  TPseudoSection2d* ObservedPane() const;
  TPseudoSection2d* CalculatedPane() const;
  TPseudoSection2d* ModelContourPane() const;
  Tprfrm* ProgressWindow() const { return progress_; }
  Tprntset* PictureSettings() const { return pictureSettings_; }
  TFileMenuOpens* RecentFilesMenu() const { return recent_; }
  QAction* InvertAction() const { return actInvert_; }
  QAction* ForwardAction() const { return actForward_; }
  QAction* ModelingModeAction() const { return actModelingMode_; }
  QAction* UndoAction() const { return actUndo_; }
  QAction* RedoAction() const { return actRedo_; }
  QAction* StopAction() const { return actStop_; }
  QString StatusText(int panel) const;  // panels 1..7
  int GaugeValue() const;
  QString SettingsPath() const;
  const InversionRun& LastInversion() const { return lastRun_; }
  // The misfit of the last calculation, as the data views show it.
  MisfitSummary& Misfit() { return misfit_; }
  TSetupForm* SetupForm() const { return setupForm_; }
  TEditForm* ElectrodeEditor() const { return editForm_; }
  const ReadOptions& DataReadOptions() const { return readOptions_; }
  QMenu* AdvancedMenu() const { return advancedMenu_; }
  // The model changed since the last calculation; the engine's mesh must be rebuilt.
  bool ModelChanged() const { return modelChanged_; }
  // Something the user made (model edits, inversion results, data
  // operations) changed since the last open or project save.
  bool ProjectChanged() const { return projectChanged_; }
  void MarkProjectChanged() { projectChanged_ = true; }
  bool RebuildMeshPending() const { return rebuildMesh_; }
  // The imported curve on the calculated pane (null when there is none) and its line.
  LabelledPointSeries* ImportSeries() const { return importSeries_; }
  QCPCurve* ImportLine() const { return importLine_; }
  // Imported-model windows still open.
  std::vector<TImpform*> ImportedWindows() const;
  double LeftPanePercent = 33;
  double RightPanePercent = 33;

 signals:
  // A forward calculation or an inversion ended (emitted on the window's thread).
  void calculationFinished(bool ok);
  void inversionFinished(bool ok);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Starts the inversion on the worker thread; iterations are numbered from
  // offset + 1 (a continuation on a finer grid goes on counting).
  void LaunchInversion(int offset);
  void CreateActions();
  void CreateMenus();  // one function per menu, in menu-bar order
  void CreateFileMenu();
  void CreateDataMenu();
  void CreateModelMenu();
  void CreateInversionMenu();
  void CreateOptionsMenu();
  void CreateInverseProcedureMenu(QMenu* advanced);
  void CreateAdvancedCommands(QMenu* advanced);
  void CreateImportExportMenu();
  void CreateHelpMenu();
  // A command entry: named (for the tests), disabled while a calculation runs.
  QAction* AddCommand(QMenu* menu, const QString& text, const char* name, std::function<void()> slot);
  void CreateToolBar();
  void CreateStatusBar();
  void CreatePanes();
  void ConnectEngine();
  void LoadSettings();
  void SaveSettings();
  void SetStatus(int panel, const QString& text);
  void SetCommandsEnabled(bool enabled);
  void RunInBackground(std::function<void()> work, std::function<void()> done);
  void AfterCalcStep();
  void AfterCalculation(bool ok, const QString& error);
  void RefreshViews();
  void RefreshModelView();
  void ShowPointsAndBlocks();
  // The model's title: parameter, iteration (-1: none) and misfit.
  void UpdateModelTitle(int iteration, double misfit);
  void ModelPointerMoved(double x, double depth, int column, int row);
  void LayoutPanes();
  void SplitterMoved(int handle);
  void ApplyProjectView();
  void FillProfileList();
  void UpdateModeButtons();
  bool ApplyNewMesh(TModConstr& dialog, bool newSurvey);
  bool WriteModelPicture(const QString& path);
  void EditFileClick();
  void OnSectionChanged(bool grid);
  void PrepareInverseProcedureMenu();
  void PrepareOptimizationMenu();
  void CreateCompanionCommands();
  void ConnectModelEditor();
  void ConnectElectrodeEditor();
  void SyncSurfaceLayers();
  void ModelStatusTexts(const QStringList& texts);
  void UpdateImportSeries();
  void StoreImportSeries();
  void DeleteImportSeries();
  // Asks for a value with the read options' input box; the box's default
  // text is the current value written with FormatReal(0, on).
  double AskReadOptionValue(const QString& caption, double current);

  MainFormOptions options_;
  SurveyDataset ds_;
  TTModelSection2d section_;
  InversionSettings settings_;
  MainWindowSettings view_;
  std::unique_ptr<ResForwardInvers> engine_;
  std::unique_ptr<SettingsStore> store_;
  ParameterViews parameterViews_;
  MeshSettings meshSettings_;
  ProjectView projectView_;
  InversionRun lastRun_;
  // Misfit of the last calculation, from the dataset's calculated values.
  MisfitSummary misfit_;
  ReadOptions readOptions_;  // "Reverse", "Shift", "Replace", "Extended nodes"

  // workflow state
  bool fileOpened_ = false;
  bool rebuildMesh_ = true;
  bool keepSettingsOnOpen_ = false;
  bool modelChanged_ = false;
  bool projectChanged_ = false;
  bool waveChoice_ = true;
  bool modelPresent_ = false;
  bool resizing_ = false;
  bool busy_ = false;
  bool inverting_ = false;
  bool closeAfterRun_ = false;
  QString dataFileName_;
  double progressAccumulator_ = 0.0;
  std::function<void()> afterCalculation_;
  QThread* worker_ = nullptr;

  // widgets
  QWidget* clientPanel_ = nullptr;
  QWidget* boundaryTools_ = nullptr;
  OverlayCommands* overlays_ = nullptr;
  QSplitter* splitter_ = nullptr;
  DataViews* views_ = nullptr;
  ModelSectionView* modelView_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  QComboBox* profileList_ = nullptr;
  QLabel* panels_[7] = {};
  QProgressBar* gauge_ = nullptr;
  Tprfrm* progress_ = nullptr;
  Tprntset* pictureSettings_ = nullptr;
  TModConstr* meshConstructor_ = nullptr;
  TFileMenuOpens* recent_ = nullptr;
  TEditForm* editForm_ = nullptr;
  TSetupForm* setupForm_ = nullptr;
  Tredeskrform* summarization_ = nullptr;
  LabelledPointSeries* importSeries_ = nullptr;
  QCPCurve* importLine_ = nullptr;
  std::vector<QPointer<TImpform>> importedWindows_;
  QMenu* advancedMenu_ = nullptr;
  QAction* actProgramSetup_ = nullptr;
  QAction* actElectrodeEditor_ = nullptr;
  QAction* actReverse_ = nullptr;
  QAction* actShift_ = nullptr;
  QAction* actReplace_ = nullptr;
  QAction* actExtendedNodes_ = nullptr;
  QMenu* fileMenu_ = nullptr;
  QMenu* dataMenu_ = nullptr;
  QMenu* modelMenu_ = nullptr;
  QMenu* inversionMenu_ = nullptr;
  QAction* actStop_ = nullptr;
  QTextBrowser* helpWindow_ = nullptr;
  QAction* actModelDisplay_[3] = {};
  QAction* actPaneLayout_[3] = {};
  QMenu* optionsMenu_ = nullptr;
  QMenu* recentMenu_ = nullptr;

  QAction* actOpen_ = nullptr;
  QAction* actSave_ = nullptr;
  QAction* actForward_ = nullptr;
  QAction* actInvert_ = nullptr;
  QAction* actUndo_ = nullptr;
  QAction* actRedo_ = nullptr;
  QAction* actResMode_ = nullptr;
  QAction* actPolMode_ = nullptr;
  QAction* actModelingMode_ = nullptr;
  QAction* actObservedGraphics_ = nullptr;
  QAction* actCalculatedGraphics_ = nullptr;
  QAction* actModelResistivity_ = nullptr;
  QAction* actElectrodeRms_ = nullptr;
  QAction* actDisplayProcess_ = nullptr;
  QAction* actLineSearch_ = nullptr;
  QAction* actFull_ = nullptr;
  QAction* actFactor_ = nullptr;
  QAction* actLengthStep_ = nullptr;
  QAction* actCG_ = nullptr;
  QAction* actSeidel_ = nullptr;
  QAction* actAverageWindow_ = nullptr;
  QAction* actLogBarrier_ = nullptr;
  QList<QAction*> commandActions_;  // disabled while a calculation runs
};

}  // namespace xbr
