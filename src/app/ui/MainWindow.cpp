/*
 * Main window of the program: it owns the survey dataset, the model section and the calculation
 * engine, and arranges the observed, calculated, model-section and contour panes in one splitter.
 * Forward runs, inversions and overlay calculations go through RunInBackground. Their inputs are
 * copied on the window's thread, a worker thread runs the engine, and a finishing step on the
 * window's thread takes the results back. Engine notifications come back through queued calls. The
 * flags busy_, inverting_, rebuildMesh_, modelChanged_ and projectChanged_ tie opening, editing,
 * calculating and saving together, and every action in commandActions_ is disabled while a run is
 * active. Dialogs are reached through replaceable function members such as Ask, Inform and
 * ChooseSaveFile.
 */
#include "app/ui/MainWindow.h"

#include <new>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QTextBrowser>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QSplashScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

#include "app/core/ForwardSetup.h"
#include "app/core/GridContinuation.h"
#include "app/core/ModelFromSurvey.h"
#include "app/core/OpenFlow.h"
#include "app/ui/OpenInBackground.h"
#include "app/core/ProjectSave.h"
#include "app/ui/DataViews.h"
#include "app/ui/ElectrodeEditorWindow.h"
#include "app/ui/OverlayCommands.h"
#include "app/ui/RecentFilesMenu.h"
#include "data/Configuration.h"
#include "data/SectionFile.h"
#include "dialogs/ui/MeshConstructorDialog.h"
#include "dialogs/ui/PictureSettingsDialog.h"
#include "views/ui/PictureWriter.h"
#include "dialogs/ui/ProgramSetupDialog.h"
#include "dialogs/ui/ProgressPlotWindow.h"
#include "engine/Regularisation.h"
#include "base/Supermath2d.h"
#include "model/GridFile.h"
#include "model/PictureFit.h"
#include "model/ui/ModelEditor.h"
#include "model/ui/ModelSectionView.h"
#include "model/ui/ImportedModelWindow.h"
#include "model/ui/CellsSummarizationWindow.h"
#include "views/ui/ChartPersistence.h"
#include "views/ui/PseudoSection2d.h"

// The guide is a resource of this static library, which needs its resources
// registered by hand (outside any namespace).
static void RegisterUserGuide() { Q_INIT_RESOURCE(user_guide); }

namespace xbr {

namespace {

// Section name in the settings store under which the model section's "params" text is kept.
constexpr const char* kModelSectionSettings = "\\Software\\KvarXBR2d\\ModelSection";
constexpr const char* kOpenFilter =
    "Kvar data file [*.xbr] (*.xbr *.dat);;Program configuration [*.cfg] (*.cfg)";
// SaveVariant and ChooseSaveFile use the position in this list plus one as the save kind, so
// entries must not be reordered: 1 to 4 are data files, 5 worksheet, 6 model picture, 7
// configuration, 8 grid, 9 section file.
const QStringList kSaveFilters = {
    "Kvar project data [*.xbr] (*.xbr)",   "Kvar calculated data [*.xbr] (*.xbr)",
    "Kvar observed data [*.xbr] (*.xbr)",  "Kvar model with calculated [*.xbr] (*.xbr)",
    "Worksheet [*.bmp] (*.bmp)",           "Model picture [*.png *.svg *.pdf *.bmp] (*.png *.svg *.pdf *.bmp)",
    "Program configuration [*.cfg] (*.cfg)", "Grid file [*.dat] (*.dat)",
    "Section file [*.sec] (*.sec)"};

// Replaces the extension or adds one when there is none: "out/a.png" with ".bmp" becomes
// "out/a.bmp", and "out/a" becomes "out/a.bmp".
QString WithExtension(const QString& path, const QString& ext) {
  std::filesystem::path p(path.toStdString());
  p.replace_extension(ext.toStdString());
  return QString::fromStdString(p.string());
}

QString DefaultSettingsPath() {
  return QString::fromStdString(
      SettingsFileLocation(CurrentExecutablePath(), ProcessEnvironment).string());
}

}  // namespace

// ============================================================ construction

TMainForm::TMainForm(const MainFormOptions& options, QWidget* parent)
    : QMainWindow(parent), options_(options) {
  setObjectName("MainForm");
  setWindowTitle("KvarXBR2d");
  qRegisterMetaType<xbr::ProgressPlotUpdate>("xbr::ProgressPlotUpdate");

  Ask = [this](const QString& text, QMessageBox::StandardButtons buttons) {
    return QMessageBox::question(this, QApplication::applicationName(), text, buttons);
  };
  Inform = [this](const QString& text) {
    QMessageBox::information(this, QApplication::applicationName(), text);
  };
  ChooseOpenFile = [this]() {
    const QString last = QString::fromStdString(view_.LastPath);
    return QFileDialog::getOpenFileName(this, "Open", last, kOpenFilter);
  };
  // filterIndex is 1-based on the way in and on the way out. An index outside the list starts the
  // dialog on the first filter. The index is updated only when the chosen filter text is found in
  // the list.
  ChooseSaveFile = [this](int& filterIndex, const QString& presetName) {
    QString selected = kSaveFilters.value(filterIndex - 1, kSaveFilters.front());
    const QString path =
        QFileDialog::getSaveFileName(this, "Save", presetName, kSaveFilters.join(";;"), &selected);
    const int chosen = static_cast<int>(kSaveFilters.indexOf(selected));
    if (chosen >= 0) filterIndex = chosen + 1;
    return path;
  };
  RunMeshConstructor = [](TModConstr& dialog) { return dialog.Run(); };
  // std::nullopt means the dialog was cancelled; an accepted empty field comes back as an empty
  // string.
  InputBox = [this](const QString& caption, const QString& prompt,
                    const QString& text) -> std::optional<QString> {
    bool ok = false;
    const QString entered = QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, text, &ok);
    if (!ok) return std::nullopt;
    return entered;
  };

  // Turns "Caption|*.a;*.b" into the Qt form "Caption (*.a *.b)": everything after the first bar
  // becomes the pattern list, with semicolons replaced by spaces.
  const auto dialogFilter = [](const QString& filter) {
    QString patterns = filter.section('|', 1);
    return filter.section('|', 0, 0) + " (" + patterns.replace(';', ' ') + ")";
  };
  ChooseFileToOpen = [this, dialogFilter](const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileName(this, caption, QString(), dialogFilter(filter));
  };
  ChooseFileToSave = [this, dialogFilter](const QString& caption, const QString& filter) {
    return QFileDialog::getSaveFileName(this, caption, QString(), dialogFilter(filter));
  };
  InformTitled = [this](const QString& caption, const QString& text) {
    QMessageBox::information(this, caption, text, QMessageBox::Ok);
  };

  // 1. Defaults of the workflow state.
  ds_.ParameterMode = 0;
  ds_.HasEta = false;
  // 3. The engine and its notifications.
  engine_ = std::make_unique<ResForwardInvers>();
  // The engine must exist before the notification callbacks are attached to it.
  ConnectEngine();

  // The electrode editor is the first companion window; the overlay commands
  // of the panes draw their distributions through it.
  editForm_ = new TEditForm(this);
  // The panes come first because the menus built next use views_, overlays_ and modelView_, and
  // the toolbar needs the mode actions made by CreateActions.
  CreatePanes();
  CreateActions();
  CreateMenus();
  CreateToolBar();
  CreateStatusBar();

  // The floating tool window of the boundary lines.
  boundaryTools_ = overlays_->CreateBoundaryToolWindow(this);

  // Companion windows, created once, in this order: the electrode editor, the
  // program setup dialog, the progress plot and the picture settings.
  ConnectElectrodeEditor();
  setupForm_ = new TSetupForm(this);
  setupForm_->ParameterPreview = [this] { return ParameterPreview(); };
  connect(setupForm_, &TSetupForm::PreviewStatus, this, [this](const QString& text) { SetStatus(7, text); });
  connect(setupForm_, &TSetupForm::MeshRebuildRequired, this, [this] { rebuildMesh_ = true; });
  // The dialog works on the window's live settings, section and dataset state.
  RunProgramSetup = [this](TSetupForm& dialog) {
    return dialog.Open(settings_, section_, ds_.ParameterMode, ds_.HasObserved, ds_.DataRows.Length());
  };
  RunSummarization = [this](Tredeskrform& dialog) { return dialog.OpenSummarization(section_, modelView_); };
  ConnectModelEditor();
  progress_ = new Tprfrm(this);
  pictureSettings_ = new Tprntset(this);
  // The progress window's switch updates the settings, the engine's own copy and the menu check
  // together.
  connect(progress_, &Tprfrm::lengthStepToggled, this, [this](bool on) {
    settings_.LengthStepOn = on;
    engine_->Settings.LengthStepOn = on;
    actLengthStep_->setChecked(on);
  });
  // Sets only StopFactorSearch; the run itself keeps going.
  connect(progress_, &Tprfrm::interruptRequested, this, [this] { engine_->StopFactorSearch = true; });

  // The model section tells the window when the model or its grid changes.
  section_.OnChangingGrid = [this](TTModelSection2d&) { OnSectionChanged(true); };
  section_.OnAfterChangingParameter = [this](TTModelSection2d&) { OnSectionChanged(false); };

  // 6. Settings.
  store_ = std::make_unique<SettingsStore>(
      (options_.settingsPath.isEmpty() ? DefaultSettingsPath() : options_.settingsPath).toStdString());
  // Needs store_, the recent-file list made by CreateFileMenu, modelView_ and views_, so it must
  // come after all of them.
  LoadSettings();

  // 7. Panes and views.
  modelView_->yAxis->setLabel(QStringLiteral("depth / m"));
  // The panes stay hidden until a survey is opened or a forward run starts.
  clientPanel_->hide();
  resize(1280, 760);
}

// A running worker is asked to stop and awaited before members it uses are destroyed. The section
// callbacks are cleared so that nothing the section raises afterwards reaches this window.
TMainForm::~TMainForm() {
  if (worker_) {
    engine_->StopRequested = true;
    worker_->wait();
  }
  DeleteImportSeries();
  if (modelView_) modelView_->SetSection(nullptr);
  section_.OnChangingGrid = nullptr;
  section_.OnAfterChangingParameter = nullptr;
}

// DataViews and OverlayCommands get pointers to the window's members plus callbacks, and read
// busy_, the status bar and the layout through them when needed.
void TMainForm::CreatePanes() {
  clientPanel_ = new QWidget(this);
  auto* layout = new QVBoxLayout(clientPanel_);
  layout->setContentsMargins(0, 0, 0, 0);
  splitter_ = new QSplitter(Qt::Horizontal, clientPanel_);
  modelView_ = new ModelSectionView(splitter_);
  modelView_->setObjectName("TModelSection2d1");
  modelView_->SetSection(&section_);

  DataViewHost host;
  host.dataset = &ds_;
  host.section = &section_;
  host.misfit = &misfit_;
  host.modelView = modelView_;
  host.settings = &view_;
  host.busy = [this] { return busy_; };
  host.status = [this](int panel, const QString& text) { SetStatus(panel, text); };
  // The status bar is built after the panes, so gauge_ is still null while this runs.
  host.gauge = [this](int value) {
    if (gauge_) gauge_->setValue(value);
  };
  host.layoutPanes = [this] { LayoutPanes(); };
  // actElectrodeRms_ is made later in CreateAdvancedCommands, so the callback checks it for null.
  host.electrodeRms = [this] { return actElectrodeRms_ && actElectrodeRms_->isChecked(); };
  host.dataEdited = [this] { projectChanged_ = true; };
  views_ = new DataViews(host, splitter_, this);

  OverlayHost oh;
  oh.dataset = &ds_;
  oh.section = &section_;
  oh.engine = engine_.get();
  oh.settings = &settings_;
  oh.view = &view_;
  oh.modelView = modelView_;
  oh.contourPane = views_->PseudoSection2d3;
  oh.editor = editForm_;
  oh.busy = [this] { return busy_; };
  oh.surveyOpen = [this] { return fileOpened_ && section_.Initialised(); };
  // Overlay calculations go through RunInBackground, so busy_, the disabled commands and the
  // worker's exception handling apply to them as well.
  oh.runCalculation = [this](std::function<void()> work, std::function<void()> done) {
    RunInBackground(std::move(work), std::move(done));
  };
  oh.setModelDisplay = [this](int display) { views_->SetModelDisplay(display); };
  oh.savePresets = [this] { views_->SavePresets(); };
  oh.refreshModelContour = [this] { views_->RefreshContour(); };
  oh.layoutPanes = [this] { LayoutPanes(); };
  oh.modelChanged = [this] { OnSectionChanged(false); };
  oh.status = [this](int panel, const QString& text) { SetStatus(panel, text); };
  overlays_ = new OverlayCommands(oh, this);
  overlays_->Inform = [this](const QString& text) { Inform(text); };
  overlays_->Ask = [this](const QString& text, QMessageBox::StandardButtons buttons) { return Ask(text, buttons); };
  overlays_->InputBox = [this](const QString& caption, const QString& prompt, const QString& text) {
    return InputBox(caption, prompt, text);
  };

  // Observed, calculated, then the model view shown (model section or contour pane).
  splitter_->addWidget(views_->PseudoSection2d1);
  splitter_->addWidget(views_->PseudoSection2d2);
  splitter_->addWidget(modelView_);
  splitter_->addWidget(views_->PseudoSection2d3);
  splitter_->setChildrenCollapsible(false);
  // A minimum width of 1 replaces the panes' own minimum sizes, so the splitter can shrink the
  // model view that is not shown nearly to nothing.
  for (QWidget* w : {static_cast<QWidget*>(views_->PseudoSection2d1), static_cast<QWidget*>(views_->PseudoSection2d2),
                     static_cast<QWidget*>(modelView_), static_cast<QWidget*>(views_->PseudoSection2d3)})
    w->setMinimumWidth(1);
  layout->addWidget(splitter_);
  setCentralWidget(clientPanel_);
  // Only the handle index is passed on; handle 1 lies between the observed and calculated panes.
  connect(splitter_, &QSplitter::splitterMoved, this, [this](int, int handle) { SplitterMoved(handle); });
  connect(modelView_, &ModelSectionView::pointerMoved, this,
          [this](double x, double depth, int column, int row) { ModelPointerMoved(x, depth, column, row); });
  connect(modelView_, &ModelSectionView::halfSpaceChanged, this, [this] { OnSectionChanged(false); });
  // The imported curve and the right axis are shown only in graphics-plot display.
  connect(views_->PseudoSection2d2, &QCustomPlot::beforeReplot, this, [this] { UpdateImportSeries(); });
}

TPseudoSection2d* TMainForm::ObservedPane() const { return views_->PseudoSection2d1; }
TPseudoSection2d* TMainForm::CalculatedPane() const { return views_->PseudoSection2d2; }
TPseudoSection2d* TMainForm::ModelContourPane() const { return views_->PseudoSection2d3; }

// Each visible imported-model window receives the pointer's position. Depth is turned into a
// plotted elevation while the section is initialised, and a non-finite elevation falls back to the
// depth itself.
void TMainForm::ModelPointerMoved(double x, double depth, int, int) {
  // Every imported-model window on screen shows the cell under the same
  // position (the status texts come from the model editor).
  const double plotted = section_.Initialised() ? section_.ElevationAt(x, depth) : depth;
  for (TImpform* window : ImportedWindows())
    if (window->isVisible()) window->FollowPointer(x, std::isfinite(plotted) ? plotted : depth);
}

void TMainForm::CreateActions() {
  // Actions made with command = false stay out of commandActions_, so SetCommandsEnabled leaves
  // them alone.
  const auto make = [this](const QString& text, auto slot, bool command = true) {
    auto* a = new QAction(text, this);
    connect(a, &QAction::triggered, this, slot);
    if (command) commandActions_.push_back(a);
    return a;
  };
  actOpen_ = make("Open file", [this] { Openfile1Click(); });
  actOpen_->setToolTip("Open data file");
  actOpen_->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  actOpen_->setShortcut(QKeySequence::Open);
  actSave_ = make("Save file", [this] { Savefile1Click(); });
  actSave_->setToolTip("Save data file");
  actSave_->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  actSave_->setShortcut(QKeySequence::Save);
  actForward_ = make("Forward problem", [this] { ForwardProblem(); });
  actForward_->setToolTip("Forward problem");
  actForward_->setShortcut(Qt::Key_Space);
  actForward_->setShortcutContext(Qt::WindowShortcut);
  actForward_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  // The start/stop button stays enabled while a calculation runs.
  actInvert_ = make("Start inversion", [this] { SpeedButton6Click(); }, false);
  actInvert_->setToolTip("Start inversion");
  actInvert_->setIcon(style()->standardIcon(QStyle::SP_MediaSeekForward));
  actUndo_ = make("UnDo", [this] { UndoClick(); });
  actUndo_->setToolTip("UnDo");
  actUndo_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  actUndo_->setShortcut(QKeySequence::Undo);
  actUndo_->setShortcutContext(Qt::WindowShortcut);
  actRedo_ = make("ReDo", [this] { RedoClick(); });
  actRedo_->setToolTip("ReDo");
  actRedo_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  actRedo_->setShortcutContext(Qt::WindowShortcut);
  // Esc stops a running inversion; enabled only while one runs, so the key
  // reaches the model editor otherwise.
  actStop_ = make("Stop inversion", [this] {
    if (inverting_) SpeedButton6Click();
  }, false);
  actStop_->setShortcut(Qt::Key_Escape);
  actStop_->setShortcutContext(Qt::WindowShortcut);
  actStop_->setEnabled(false);
  // Added to the window so its Escape shortcut is active as a window action.
  addAction(actStop_);
  actResMode_ = make("Resistivity mode", [this] { SwitchMode(0); });
  actResMode_->setToolTip("Resistivity mode");
  actResMode_->setCheckable(true);
  actPolMode_ = make("Polarizability mode", [this] { SwitchMode(1); });
  actPolMode_->setToolTip("Polarizability mode");
  actPolMode_->setCheckable(true);
  actProgramSetup_ = make("Program setup", [this] { ProgramSetupClick(); });
  actProgramSetup_->setObjectName("ProgramSetup1");
  actProgramSetup_->setToolTip("Program setup");
  actProgramSetup_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  actElectrodeEditor_ = make("Electrode editor", [this] { ElectrodeEditorClick(); });
  actElectrodeEditor_->setObjectName("ElectrodeEditor1");
  actElectrodeEditor_->setToolTip("Electrode editor");
  actElectrodeEditor_->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
  // Triggering it does nothing; OpenChosenFile reads its check state.
  actModelingMode_ = make("Open in modeling mode", [] {});
  actModelingMode_->setCheckable(true);
  addAction(actForward_);
}

void TMainForm::CreateMenus() {
  CreateFileMenu();
  CreateDataMenu();
  CreateModelMenu();
  CreateInversionMenu();
  CreateOptionsMenu();
  CreateHelpMenu();
}

// Every command added here is disabled while a calculation runs.
QAction* TMainForm::AddCommand(QMenu* menu, const QString& text, const char* name, std::function<void()> slot) {
  QAction* a = menu->addAction(text);
  a->setObjectName(name);
  connect(a, &QAction::triggered, this, std::move(slot));
  commandActions_.push_back(a);
  return a;
}

void TMainForm::CreateFileMenu() {
  fileMenu_ = menuBar()->addMenu("File");
  fileMenu_->addAction(actOpen_);
  fileMenu_->addAction(actSave_);
  QAction* edit = fileMenu_->addAction("Edit file");
  connect(edit, &QAction::triggered, this, [this] { EditFileClick(); });
  commandActions_.push_back(edit);
  QAction* information = fileMenu_->addAction("Project information");
  information->setObjectName("ProjectInformation1");
  connect(information, &QAction::triggered, this, [this] { ProjectInformationClick(); });
  commandActions_.push_back(information);
  QMenu* exportMenu = fileMenu_->addMenu("Export picture");
  // Index k goes to ExportPictureClick as the pane number: 0 observed, 1 calculated, 2 model.
  const char* panes[3] = {"Observed data pane...", "Calculated data pane...", "Model..."};
  for (int k = 0; k < 3; ++k) {
    QAction* a = exportMenu->addAction(panes[k]);
    a->setObjectName(QStringLiteral("ExportPicture%1").arg(k));
    connect(a, &QAction::triggered, this, [this, k] { ExportPictureClick(k); });
    commandActions_.push_back(a);
  }
  QAction* pictureSettings = exportMenu->addAction("Picture settings...");
  // Not put in commandActions_, so the picture settings stay reachable during a run.
  connect(pictureSettings, &QAction::triggered, this, [this] { pictureSettings_->exec(); });
  QAction* preview = fileMenu_->addAction("Print preview");
  // Needs calculated values. The page is split into equal bands, one per chart, from the top; the
  // observed pane is left out without observed data. With three charts on a page 900 device units
  // tall, the bands start at 0, 300 and 600.
  connect(preview, &QAction::triggered, this, [this] {
    if (!ds_.HasCalculated) return;
    QPrinter printer;
    QPrintPreviewDialog dialog(&printer, this);
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) {
      QCPPainter painter(p);
      const QRect page = painter.viewport();
      QList<QCustomPlot*> charts;
      if (ds_.HasObserved) charts << views_->PseudoSection2d1;
      charts << views_->PseudoSection2d2 << static_cast<QCustomPlot*>(views_->ShownModelView());
      const int h = page.height() / static_cast<int>(charts.size());
      for (int k = 0; k < charts.size(); ++k) {
        painter.save();
        painter.translate(0, k * h);
        charts[k]->toPainter(&painter, page.width(), h);
        painter.restore();
      }
    });
    dialog.exec();
  });
  commandActions_.push_back(preview);
  recentMenu_ = fileMenu_->addMenu("Recent");
  // Keeps five recent files. A choice made while busy is ignored.
  recent_ = new TFileMenuOpens(recentMenu_, this);
  recent_->SetNumbers(5);
  recent_->OnAction = [this](const QString& path) {
    if (!busy_) OpenChosenFile(path);
  };
  fileMenu_->addSeparator();
  QAction* exit = fileMenu_->addAction("Exit");
  // Goes through closeEvent, so a running calculation and unsaved changes are handled there.
  connect(exit, &QAction::triggered, this, &QWidget::close);

}

void TMainForm::CreateDataMenu() {
  // Data: the views of the data panes and the measurements themselves.
  dataMenu_ = menuBar()->addMenu("Data");
  views_->CreateDataMenu(dataMenu_);
  dataMenu_->addSeparator();
  actObservedGraphics_ = dataMenu_->addAction("Observed graphics");
  connect(actObservedGraphics_, &QAction::triggered, this, [this] { views_->ObservedGraphicsClick(); });
  actCalculatedGraphics_ = dataMenu_->addAction("Calculated graphics");
  connect(actCalculatedGraphics_, &QAction::triggered, this, [this] { views_->CalculatedGraphicsClick(); });
  // Updates the observed and calculated graphics actions each time the menu opens.
  connect(dataMenu_, &QMenu::aboutToShow, this,
          [this] { views_->PrepareOptionsMenu(actObservedGraphics_, actCalculatedGraphics_); });
  dataMenu_->addAction(actElectrodeEditor_);

}

void TMainForm::CreateModelMenu() {
  // Model: how it is shown, its grid and its edits.
  modelMenu_ = menuBar()->addMenu("Model");
  QMenu* display = modelMenu_->addMenu("Display");
  auto* displayGroup = new QActionGroup(this);
  // Kinds 0 block, 1 smooth, 2 contour; SetModelDisplayKind and ModelDisplayKind use the same
  // numbering.
  const char* displays[3] = {"Block section", "Smooth section", "Contour section"};
  for (int k = 0; k < 3; ++k) {
    actModelDisplay_[k] = display->addAction(displays[k]);
    actModelDisplay_[k]->setCheckable(true);
    displayGroup->addAction(actModelDisplay_[k]);
    connect(actModelDisplay_[k], &QAction::triggered, this, [this, k] { SetModelDisplayKind(k); });
    commandActions_.push_back(actModelDisplay_[k]);
  }
  // Cells the data of the last inversion hardly constrain, faded towards white.
  QAction* fade = display->addAction("Fade cells the data do not constrain");
  fade->setCheckable(true);
  // Starts from the section's current setting. Toggling it redraws only an initialised section.
  fade->setChecked(section_.Display.FadeUnconstrained);
  connect(fade, &QAction::toggled, this, [this](bool on) {
    section_.Display.FadeUnconstrained = on;
    if (section_.Initialised()) modelView_->RedrawAll();
  });
  display->addSeparator();
  actModelResistivity_ = overlays_->ModelResistivityAction();
  display->addAction(actModelResistivity_);
  display->addAction(overlays_->ModelSensitivityAction());
  // The check marks are worked out again from the state each time the menu opens, because the
  // display can change elsewhere.
  connect(display, &QMenu::aboutToShow, this, [this] {
    overlays_->PrepareMenus();
    const int kind = ModelDisplayKind();
    for (int k = 0; k < 3; ++k) actModelDisplay_[k]->setChecked(k == kind);
  });
  QAction* exaggeration = display->addAction("Vertical exaggeration...");
  exaggeration->setObjectName("VerticalExaggeration1");
  connect(exaggeration, &QAction::triggered, this, [this] { VerticalExaggerationClick(); });
  commandActions_.push_back(exaggeration);
  QMenu* layout = display->addMenu("Pane layout");
  auto* layoutGroup = new QActionGroup(this);
  const char* layouts[3] = {"Automatic", "Side by side", "Stacked"};
  for (int k = 0; k < 3; ++k) {
    actPaneLayout_[k] = layout->addAction(layouts[k]);
    actPaneLayout_[k]->setCheckable(true);
    layoutGroup->addAction(actPaneLayout_[k]);
    // A changed copy goes to SetProjectView, which compares it with the current view before
    // applying it and marking the project changed.
    connect(actPaneLayout_[k], &QAction::triggered, this, [this, k] {
      ProjectView next = projectView_;
      next.PaneLayout = k;
      SetProjectView(next);
    });
    commandActions_.push_back(actPaneLayout_[k]);
  }
  connect(layout, &QMenu::aboutToShow, this, [this] {
    for (int k = 0; k < 3; ++k) actPaneLayout_[k]->setChecked(k == projectView_.PaneLayout);
  });
  modelMenu_->addMenu(modelView_->Editor()->EditMenu())->setText("Editing tools");
  modelMenu_->addSeparator();
  QAction* mesh = modelMenu_->addAction("Mesh constructor");
  connect(mesh, &QAction::triggered, this, [this] { MeshConstructor1Click(); });
  commandActions_.push_back(mesh);
  modelMenu_->addAction(actUndo_);
  modelMenu_->addAction(actRedo_);

}

void TMainForm::CreateInversionMenu() {
  // Inversion: forward run, start and stop, settings and progress.
  inversionMenu_ = menuBar()->addMenu("Inversion");
  inversionMenu_->addAction(actForward_);
  inversionMenu_->addAction(actInvert_);
  inversionMenu_->addAction(actStop_);
  inversionMenu_->addSeparator();
  QAction* inversionSettings = inversionMenu_->addAction("Inversion settings...");
  connect(inversionSettings, &QAction::triggered, this, [this] { ProgramSetupClick(); });
  commandActions_.push_back(inversionSettings);
  QAction* progressPlot = inversionMenu_->addAction("Progress plot");
  connect(progressPlot, &QAction::triggered, this, [this] {
    progress_->show();
    progress_->raise();
  });
}

// Options: program setup, the advanced commands and imports/exports.
void TMainForm::CreateOptionsMenu() {
  optionsMenu_ = menuBar()->addMenu("Options");
  optionsMenu_->addAction(actProgramSetup_);
  QMenu* advanced = optionsMenu_->addMenu("Advanced");
  advancedMenu_ = advanced;
  connect(advanced, &QMenu::aboutToShow, this, [this] { PrepareAdvancedMenu(); });
  CreateInverseProcedureMenu(advanced);
  CreateAdvancedCommands(advanced);
  CreateImportExportMenu();
}

// Options > Advanced > Inverse procedure: the inversion's finer switches.
void TMainForm::CreateInverseProcedureMenu(QMenu* advanced) {
  QMenu* inverse = advanced->addMenu("Inverse procedure");
  connect(inverse, &QMenu::aboutToShow, this, [this] { PrepareInverseProcedureMenu(); });
  actDisplayProcess_ = inverse->addAction("Display process");
  actDisplayProcess_->setCheckable(true);
  connect(actDisplayProcess_, &QAction::toggled, this, [this](bool on) { settings_.DisplayProcess = on; });
  QMenu* optimization = inverse->addMenu("Optimization");
  connect(optimization, &QMenu::aboutToShow, this, [this] { PrepareOptimizationMenu(); });
  actLineSearch_ = optimization->addAction("Line search");
  actLineSearch_->setCheckable(true);
  // Flips the stored setting instead of reading the action's check state; PrepareOptimizationMenu
  // sets the check mark again when the menu opens.
  connect(actLineSearch_, &QAction::triggered, this, [this] { settings_.LineSearch = !settings_.LineSearch; });
  actFull_ = optimization->addAction("Full");
  actFull_->setCheckable(true);
  connect(actFull_, &QAction::toggled, this, [this](bool on) { settings_.FullScan = on; });
  actFactor_ = optimization->addAction("Factor");
  // Values from 1 to 3 are accepted. Any entry for which ParseFloatInRange returns MissingValue
  // leaves the decay unchanged.
  connect(actFactor_, &QAction::triggered, this, [this] {
    const auto text = InputBox("Smoothing factor decay", "1...3",
                               QString::fromStdString(FormatReal(0, true, settings_.FactorDecay)));
    if (!text) return;
    const double v = ParseFloatInRange(text->toStdString(), true, 1, 3);
    if (v != MissingValue) settings_.SetFactorDecay(v);
  });
  actLengthStep_ = inverse->addAction("Length step");
  actLengthStep_->setCheckable(true);
  connect(actLengthStep_, &QAction::toggled, this, [this](bool on) {
    settings_.LengthStepOn = on;
    progress_->SetLengthStep(on);
  });
  QMenu* solver = inverse->addMenu("Solver");
  actCG_ = solver->addAction("CG");
  actCG_->setCheckable(true);
  actSeidel_ = solver->addAction("Seidel");
  actSeidel_->setCheckable(true);
  // Solver 0 is CG and 1 is Seidel; the checks follow the setting when the menu opens.
  connect(solver, &QMenu::aboutToShow, this, [this] {
    actCG_->setChecked(settings_.Solver == 0);
    actSeidel_->setChecked(settings_.Solver == 1);
  });
  connect(actCG_, &QAction::triggered, this, [this] { settings_.SetSolver(0); });
  connect(actSeidel_, &QAction::triggered, this, [this] { settings_.SetSolver(1); });
  actAverageWindow_ = inverse->addAction("Average window");
  actAverageWindow_->setCheckable(true);
  connect(actAverageWindow_, &QAction::toggled, this, [this](bool on) { settings_.UseAverageWindow = on; });
  actLogBarrier_ = inverse->addAction("Log barier");
  // Accepted range 0.01 to 1e8; other entries leave the value unchanged.
  connect(actLogBarrier_, &QAction::triggered, this, [this] {
    const auto text = InputBox("Set logarithmic barier", "",
                               QString::fromStdString(FormatReal(0, true, settings_.LogBarrier)));
    if (!text) return;
    const double v = ParseFloatInRange(text->toStdString(), true, 0.01, 1e8);
    if (v != MissingValue) settings_.SetLogBarrier(v);
  });
  // The submenu's own action is in the command list, so the whole submenu is disabled during a
  // run.
  commandActions_.push_back(inverse->menuAction());
}

// The rest of Options > Advanced: overlays, read options, weights, modelling mode.
void TMainForm::CreateAdvancedCommands(QMenu* advanced) {
  QAction* summarization = advanced->addAction("Cells summarzation");
  summarization->setObjectName("CellsSummarization1");
  connect(summarization, &QAction::triggered, this, [this] { CellsSummarizationClick(); });
  commandActions_.push_back(summarization);
  advanced->addAction(overlays_->DisplayBothAction());
  QAction* isolines = advanced->addAction("Isoline setup");
  // Runs the isoline setup of the contour pane.
  connect(isolines, &QAction::triggered, this, [this] { views_->RunPseudoSetup(views_->PseudoSection2d3); });
  commandActions_.push_back(isolines);
  // The isolines of the second parameter drawn over the model ("Display both").
  QAction* overlayIsolines = advanced->addAction("Isoline setup of the second parameter");
  overlayIsolines->setObjectName("SecondIsolineSetup1");
  connect(overlayIsolines, &QAction::triggered, this,
          [this] { overlays_->SecondParameterIsolineSetup(views_->RunPseudoSetup); });
  commandActions_.push_back(overlayIsolines);
  QAction* boundaries = advanced->addAction("Set boundaries");
  connect(boundaries, &QAction::triggered, this, [this] {
    boundaryTools_->show();
    boundaryTools_->raise();
  });
  commandActions_.push_back(boundaries);
  advanced->addAction(overlays_->RealTopoAction());
  advanced->addAction(overlays_->ExtendBottomAction());
  advanced->addMenu(overlays_->DistributionMenu());
  advanced->addSeparator();
  // The read options act on the next open; their check marks are toggled by
  // the handlers (which may ask for values first).
  actExtendedNodes_ = AddCommand(advanced, "Extended nodes", "ExtendedNodes1", [this] { ExtendedNodesClick(); });
  actReverse_ = AddCommand(advanced, "Reverse", "Reverse1", [this] { ReverseClick(); });
  actShift_ = AddCommand(advanced, "Shift", "Shift1", [this] { ShiftClick(); });
  actReplace_ = AddCommand(advanced, "Replace", "Replace1", [this] { ReplaceClick(); });
  for (QAction* a : {actExtendedNodes_, actReverse_, actShift_, actReplace_}) a->setCheckable(true);
  AddCommand(advanced, "Misfit=>weight", "MisfitWeight1", [this] { MisfitToWeightClick(); });
  AddCommand(advanced, "Set weight", "SetWeight1", [this] { SetWeightClick(); });
  // Misfit per electrode as labels of the electrode markers.
  actElectrodeRms_ = advanced->addAction("Electrode RMS");
  actElectrodeRms_->setCheckable(true);
  // The change shows at once only when a survey is open and nothing runs; otherwise the markers
  // take the state at their next refresh.
  connect(actElectrodeRms_, &QAction::toggled, this, [this] {
    if (busy_ || !fileOpened_) return;
    views_->RefreshElectrodeMarkers();
    views_->RefreshElectrodeLabels();
  });
  advanced->addSeparator();
  advanced->addAction(actModelingMode_);
}

void TMainForm::CreateImportExportMenu() {
  QMenu* io = optionsMenu_->addMenu("Import/Export");
  io->addAction(overlays_->CarotageAction());
  io->addAction(overlays_->LoadLogAction());
  io->addAction(overlays_->ExtractLogAction());
  // The overlay commands are disabled along with the window's own while busy.
  for (QAction* a : overlays_->CommandActions()) commandActions_.push_back(a);
  AddCommand(io, "Import model/data", "ImportModelData1", [this] { ImportModelDataClick(); });
  AddCommand(io, "Remove data", "RemoveData1", [this] { RemoveDataClick(); });
  AddCommand(io, "Load selection", "LoadSelection1", [this] { LoadSelectionClick(); });
  AddCommand(io, "Save selection", "SaveSelection1", [this] { SaveSelectionClick(); });
  AddCommand(io, "Section file", "SectionFile1", [this] { SectionFileClick(); });
  QAction* output = io->addAction("Output settings");
  // Opens the same dialog as "Picture settings...".
  connect(output, &QAction::triggered, this, [this] { pictureSettings_->exec(); });
}

void TMainForm::CreateHelpMenu() {
  QMenu* help = menuBar()->addMenu("Help");
  QAction* context = help->addAction("User guide");
  context->setShortcut(QKeySequence::HelpContents);
  connect(context, &QAction::triggered, this, [this] { ContextClick(); });
  QAction* about = help->addAction("About");
  connect(about, &QAction::triggered, this, [this] { AboutClick(); });
}

void TMainForm::CreateToolBar() {
  toolBar_ = addToolBar("Tools");
  toolBar_->setObjectName("ToolBar");
  toolBar_->setMovable(false);
  toolBar_->addAction(actOpen_);
  toolBar_->addAction(actSave_);
  toolBar_->addSeparator();
  toolBar_->addAction(actForward_);
  toolBar_->addAction(actInvert_);
  toolBar_->addAction(actUndo_);
  toolBar_->addSeparator();
  toolBar_->addAction(actProgramSetup_);
  toolBar_->addAction(actElectrodeEditor_);
  toolBar_->addSeparator();
  toolBar_->addAction(actResMode_);
  toolBar_->addAction(actPolMode_);
  profileList_ = new QComboBox(toolBar_);
  profileList_->setMinimumWidth(120);
  toolBar_->addWidget(profileList_);
  // activated fires only for the user's choices, not for FillProfileList's own setCurrentIndex, so
  // refilling the list does not switch profiles.
  connect(profileList_, &QComboBox::activated, this, [this](int index) {
    if (busy_) return;
    views_->SelectProfile(index);
  });
  // Sets the visibility and checks of the mode buttons from the dataset.
  UpdateModeButtons();
}

void TMainForm::CreateStatusBar() {
  // Seven panels. The fifth (k = 4) is taken by the gauge: its label is created but never added to
  // the bar. The last panel stretches over the remaining width.
  static const int widths[7] = {60, 220, 120, 120, 110, 200, 200};
  for (int k = 0; k < 7; ++k) {
    if (k == 4) {
      gauge_ = new QProgressBar(statusBar());
      gauge_->setRange(0, 100);
      gauge_->setValue(0);
      gauge_->setMaximumWidth(widths[k]);
      statusBar()->addWidget(gauge_);
    }
    panels_[k] = new QLabel(statusBar());
    panels_[k]->setMinimumWidth(k == 4 ? 0 : widths[k]);
    if (k != 4) statusBar()->addWidget(panels_[k], k == 6 ? 1 : 0);
  }
}

// Panels are numbered from 1 to 7; any other number is ignored. Text sent to panel 5 lands in the
// label that is never shown.
void TMainForm::SetStatus(int panel, const QString& text) {
  if (panel >= 1 && panel <= 7) panels_[panel - 1]->setText(text);
}

QString TMainForm::StatusText(int panel) const {
  // Panel 5 is the gauge, so its text is the gauge's value.
  if (panel == 5) return QString::number(gauge_->value());
  return panel >= 1 && panel <= 7 ? panels_[panel - 1]->text() : QString();
}

int TMainForm::GaugeValue() const { return gauge_->value(); }

QString TMainForm::SettingsPath() const { return QString::fromStdString(store_->Path().string()); }

// ============================================================ engine

void TMainForm::ConnectEngine() {
  // The engine raises its notifications on the worker thread; the window
  // handles them on its own thread.
  engine_->OnAfterCalcStep = [this] {
    // The queued call makes AfterCalcStep run on the window's thread, whichever thread raised the
    // notification.
    QMetaObject::invokeMethod(this, [this] { AfterCalcStep(); }, Qt::QueuedConnection);
  };
  engine_->OnWarning = [this](const std::string& text) {
    const QString message = QString::fromStdString(text);
    QMetaObject::invokeMethod(this, [this, message] { SetStatus(6, message); }, Qt::QueuedConnection);
  };
}

// Callers check busy_ first. The commands are disabled and the gauge reset before the thread
// starts.
void TMainForm::RunInBackground(std::function<void()> work, std::function<void()> done) {
  busy_ = true;
  SetCommandsEnabled(false);
  progressAccumulator_ = 0.0;
  gauge_->setValue(0);
  worker_ = QThread::create([this, work = std::move(work)] {
    // An exception must not leave the worker thread: it would end the program.
    QString failure;
    try {
      work();
    } catch (const std::bad_alloc&) {
      failure = "Not enough memory for this calculation; coarsen the model grid or group cells.";
    } catch (const std::exception& e) {
      failure = QString("The calculation failed: ") + e.what();
    }
    // The message is queued to the window's thread, because message boxes must not be shown from
    // the worker.
    if (!failure.isEmpty())
      QMetaObject::invokeMethod(this, [this, failure] { Inform(failure); }, Qt::QueuedConnection);
  });
  connect(worker_, &QThread::finished, this, [this, done = std::move(done)] {
    // deleteLater because the thread object is still sending this signal.
    worker_->deleteLater();
    // worker_ and busy_ are cleared, and the commands enabled again, before done() runs, so done()
    // can start the next run itself (an inversion continuing on a finer grid does this).
    worker_ = nullptr;
    busy_ = false;
    SetCommandsEnabled(true);
    done();
    // A close asked for during the run happens only after done() has taken the results.
    if (closeAfterRun_) {
      closeAfterRun_ = false;
      close();
    }
  });
  worker_->start();
}

void TMainForm::SetCommandsEnabled(bool enabled) {
  for (QAction* a : commandActions_) a->setEnabled(enabled);
  // The Inversion menu is not among these, so Stop stays reachable during a run.
  for (QMenu* menu : {fileMenu_, optionsMenu_, dataMenu_, modelMenu_}) menu->menuAction()->setEnabled(enabled);
  // Stop is enabled only while commands are disabled for an inversion; inverting_ is set before
  // the run starts, so it is already true here.
  actStop_->setEnabled(!enabled && inverting_);
  profileList_->setEnabled(enabled);
  // The model view takes no mouse input during a run, so the model cannot be edited while the
  // engine uses it.
  modelView_->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
  // The editor's values belong to a running calculation.
  if (editForm_) editForm_->setEnabled(enabled);
  // Re-enabling also enabled the mode actions, so their visibility and checks are set from the
  // dataset again.
  if (enabled) UpdateModeButtons();
}

void TMainForm::AfterCalcStep() {
  // Each step adds 100 / waveCount to the gauge, clamped at 100. With waveCount 4 the gauge reads
  // 25, 50, 75, 100; a count of 0 is treated as 1.
  const int steps = std::max(1, engine_->waves.waveCount);
  progressAccumulator_ += 100.0 / steps;
  gauge_->setValue(std::min(100, static_cast<int>(std::lround(progressAccumulator_))));
}

void TMainForm::ForwardProblem() {
  if (busy_) return;
  // Needs an initialised model and at least one measurement.
  if (!section_.Initialised() || ds_.MeasurementCount() == 0) return;
  clientPanel_->show();
  // Once a wave choice has been requested, the request stays set until a successful run clears
  // waveChoice_.
  engine_->waveChoiceRequested = waveChoice_ || engine_->waveChoiceRequested;
  ApplySchemeSettings(*engine_, settings_);
  SyncSurfaceLayers();
  // The flag is read now, because a change to the section during the run may set it again for the
  // next run.
  const bool rebuild = rebuildMesh_;
  auto ok = std::make_shared<bool>(false);
  auto error = std::make_shared<QString>();
  SetStatus(6, "Forward problem");
  SetStatus(2, QString());
  // The inputs are copied here, on the window's thread; the calculated values
  // come back into the dataset after the worker finished.
  auto inputs = std::make_shared<ForwardInputs>(MakeForwardInputs(ds_, section_));
  auto result = std::make_shared<ForwardResult>();
  RunInBackground(
      [this, rebuild, ok, error, inputs, result] {
        *ok = CalculateForward(*engine_, *inputs, rebuild, *result);
        if (!*ok) *error = QString::fromStdString(engine_->lastError);
      },
      [this, ok, error, result] {
        // Copied before *result is moved into the dataset.
        MisfitSummary misfit = result->misfit;
        // TakeCalculatedValues refuses the result when the survey changed while the worker ran.
        if (*ok && !TakeCalculatedValues(std::move(*result), ds_)) {
          *ok = false;
          *error = QStringLiteral("The survey changed during the calculation.");
        }
        if (*ok) misfit_ = std::move(misfit);
        AfterCalculation(*ok, *error);
      });
}

void TMainForm::AfterCalculation(bool ok, const QString& error) {
  if (ok) {
    // Only success clears the flags, so a failed or stopped run leaves the mesh rebuild and the
    // wave choice pending for the next run.
    rebuildMesh_ = false;
    waveChoice_ = false;
    modelChanged_ = false;
    modelPresent_ = true;
    gauge_->setValue(100);
    SetStatus(2, QString());
    RefreshViews();
    if (ds_.HasObserved) UpdateModelTitle(-1, misfit_.percent);
  } else {
    RefreshViews();
    SetStatus(2, error.isEmpty() ? QString("Calculation stopped") : error);
  }
  emit calculationFinished(ok);
  if (afterCalculation_) {
    // The continuation is moved out and cleared before it runs, so it may set a new one. It is
    // dropped when the run failed.
    auto next = std::move(afterCalculation_);
    afterCalculation_ = nullptr;
    if (ok) next();
  }
}

void TMainForm::SpeedButton6Click() {
  if (busy_) {
    // A second click during an inversion requests the stop once.
    if (inverting_ && !engine_->StopRequested.load()) {
      engine_->StopRequested = true;
      modelChanged_ = true;
      SetStatus(6, "Stopping...");
    }
    return;
  }
  // Inversion needs measurements, observed values and an initialised model.
  if (ds_.MeasurementCount() == 0 || !ds_.HasObserved || !section_.Initialised()) return;

  SyncSurfaceLayers();
  // Set before LaunchInversion disables the commands, so SetCommandsEnabled leaves Stop enabled.
  inverting_ = true;
  SetStatus(2, QStringLiteral("Inversion running"));
  SetStatus(6, QString());  // no "Stopping..." left from the last run
  actInvert_->setToolTip("Stop inversion");
  actInvert_->setText("Stop inversion");
  actInvert_->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
  // This panel is shown again in the finishing step.
  panels_[3]->hide();
  LaunchInversion(0);
}

// offset is the number of iterations finished by earlier stages. It is 0 for a fresh start and
// larger for a continuation on a finer grid.
void TMainForm::LaunchInversion(int offset) {
  engine_->StopRequested = false;
  engine_->StopFactorSearch = false;
  engine_->waveChoiceRequested = waveChoice_ || engine_->waveChoiceRequested;
  clientPanel_->show();
  // The model view's editor stays locked while the inversion runs.
  modelView_->FreezeValues(section_.Layers[0].DeepCopy());

  InversionHooks hooks;
  hooks.boundaries = overlays_->Boundaries();
  hooks.onIteration = [this, offset](const InversionProgress& progress, const ararofdoubleM& model) {
    // Worker thread: the engine's copy of this iteration's model goes to the
    // window's thread, which puts it into the section with its undo snapshot.
    InversionProgress p = progress;
    // Iterations are counted across stages: iteration 3 of a continuation after a 12-iteration
    // first stage is reported as 15.
    p.iteration += offset;
    QMetaObject::invokeMethod(
        this,
        [this, model, p] {
          AcceptIterationModel(section_, model);
          modelView_->FreezeValues(model);
          views_->RefreshContour();
          SetStatus(1, QString("Iteration %1").arg(p.iteration));
          SetStatus(3, QString("Misfit %1 %").arg(QString::fromStdString(ShortNumber(p.misfitPercent))));
          // The fit against the data errors (χ²/N → 1) and the relative misfit
          // by the common formula; the objective itself goes to the tooltip.
          QString fit = QString("χ²/N %1   RMS %2 %")
                            .arg(QString::fromStdString(ShortNumber(p.chiSquared)),
                                 QString::fromStdString(ShortNumber(p.rmsPercent)));
          if (p.outliers > 0) fit += QString("   %1 left out").arg(p.outliers);
          SetStatus(4, fit);
          panels_[3]->setToolTip(
              QString("Objective (weighted sum of squares) %1").arg(QString::fromStdString(ShortNumber(p.objective))));
          UpdateModelTitle(p.iteration, p.misfitPercent);
        },
        Qt::QueuedConnection);
  };
  hooks.onStatus = [this](const std::string& text) {
    const QString message = QString::fromStdString(text);
    QMetaObject::invokeMethod(this, [this, message] { SetStatus(6, message); }, Qt::QueuedConnection);
  };
  hooks.onProgressPlot = [this](const ProgressPlotUpdate& u) {
    QMetaObject::invokeMethod(this, [this, u] { progress_->Apply(u); }, Qt::QueuedConnection);
  };
  // The engine takes its copies here, on the window's thread; the worker
  // touches only the engine, and the results come back in the finishing step.
  auto run = std::make_shared<InversionRun>();
  run->reason = PrepareInversion(*engine_, ds_, section_, settings_, hooks);
  // An empty reason means the engine is ready. Otherwise the worker does nothing and the finishing
  // step reports the reason.
  const bool prepared = run->reason.empty();
  RunInBackground([this, run, prepared] {
                    if (prepared) *run = RunPreparedInversion(*engine_);
                  },
                  [this, run, offset] {
                    if (run->started) misfit_ = FinishInversion(*run, *engine_, ds_, section_);
                    // A continuation stage that could not start restores the first stage's model
                    // and reports the first stage's results.
                    const bool restored = !run->started && offset > 0;
                    if (restored) {
                      // The finer grid could not be inverted: back to the
                      // model the first stage ended with.
                      TakeContinuationBack(section_);
                      *run = lastRun_;
                    } else {
                      run->iterations += offset;
                    }
                    // Only the first stage may continue, and never when the window is closing.
                    // ContinueWhenAsked returns how many times finer the new grid is, with 0
                    // meaning no continuation. inverting_ stays set across the stages.
                    if (run->started && !closeAfterRun_ && offset == 0) {
                      // The data ask for structure finer than the default
                      // grid's cells: go on from this model on a finer grid.
                      const int parts =
                          ContinueWhenAsked(section_, ds_, settings_, engine_->ChiSquared, run->stopped);
                      if (parts > 0) {
                        // Saved so that a continuation that fails to start can fall back to this
                        // result.
                        lastRun_ = *run;
                        rebuildMesh_ = true;
                        modelView_->Unfreeze();
                        RefreshViews();
                        ShowPointsAndBlocks();
                        SetStatus(2, QString("Inversion continuing on a grid %1 times finer").arg(parts));
                        LaunchInversion(run->iterations);
                        return;
                      }
                    }
                    inverting_ = false;
                    lastRun_ = *run;
                    actInvert_->setToolTip("Start inversion");
                    actInvert_->setText("Start inversion");
                    actInvert_->setIcon(style()->standardIcon(QStyle::SP_MediaSeekForward));
                    panels_[3]->show();
                    modelView_->Unfreeze();
                    RefreshViews();
                    ShowPointsAndBlocks();
                    if (run->started) {
                      modelPresent_ = true;
                      projectChanged_ = true;
                      waveChoice_ = false;
                      // The engine's mesh is that of the grid it ended on.
                      rebuildMesh_ = restored;
                      SetStatus(2, run->stopped ? QString("Inversion stopped after %1 iterations").arg(run->iterations)
                                                : QString("Inversion finished: %1 iterations").arg(run->iterations));
                    } else {
                      SetStatus(2, QString::fromStdString(run->reason));
                    }
                    emit calculationFinished(run->started);
                    emit inversionFinished(run->started);
                  });
}

void TMainForm::UpdateModelTitle(int iteration, double misfit) {
  // Without an iteration (-1) and without a finite misfit the title is just "Resistivity model" or
  // "Polarizability model". Otherwise the parts present are joined after a dash.
  QString title = ds_.ParameterMode == 1 ? QStringLiteral("Polarizability model") : QStringLiteral("Resistivity model");
  QStringList parts;
  if (iteration >= 0) parts << QString("iteration %1").arg(iteration);
  if (std::isfinite(misfit) && misfit != MissingValue)
    parts << QString("misfit %1 %").arg(QString::fromStdString(ShortNumber(misfit)));
  if (!parts.isEmpty()) title += QStringLiteral(" \u2014 ") + parts.join(QStringLiteral(", "));
  modelView_->SetTitle(title);
}

int TMainForm::ModelDisplayKind() const {
  // Data-view display 0 is the contour pane (kind 2); otherwise SmoothMode tells smooth (1) from
  // block (0).
  if (views_->ModelDisplay() == 0) return 2;
  return section_.Display.SmoothMode ? 1 : 0;
}

void TMainForm::SetModelDisplayKind(int kind) {
  if (busy_ || !section_.Initialised() || kind < 0 || kind > 2) return;
  // The sensitivity map gives way to the model itself.
  if (view_.ModelQuantity == 1) overlays_->ModelResistivityAction()->trigger();
  if (kind == 2) {
    views_->SetModelDisplay(0);
    views_->RefreshContour();
  } else {
    section_.Display.SmoothMode = kind == 1;
    views_->SetModelDisplay(1);
    modelView_->RedrawAll();
  }
  // Moves the width between splitter slot 2 and slot 3, depending on the display.
  LayoutPanes();
}

void TMainForm::UndoClick() {
  // When undo would otherwise be possible, a contour display gets a hint in the status bar instead
  // of silently doing nothing.
  if (!busy_ && ds_.HasCalculated && view_.ModelDisplay != 1) {
    SetStatus(2, QStringLiteral("Undo acts on the block or smooth section"));
    return;
  }
  if (busy_ || !ds_.HasCalculated || view_.ModelDisplay != 1) return;
  if (section_.Undo()) {
    // A restored model counts as a change: the mesh is rebuilt and the project must be saved
    // again.
    rebuildMesh_ = true;
    projectChanged_ = true;
    modelView_->RedrawAll();
    overlays_->AfterModelChanged();
  }
}

void TMainForm::RedoClick() {
  if (busy_ || !ds_.HasCalculated || view_.ModelDisplay != 1) return;
  if (section_.Redo()) {
    rebuildMesh_ = true;
    projectChanged_ = true;
    modelView_->RedrawAll();
    overlays_->AfterModelChanged();
  }
}

void TMainForm::OnSectionChanged(bool grid) {
  // Raised on the window's thread only: an inversion's models reach the
  // section there too (AcceptIterationModel in the queued iteration report).
  if (inverting_) return;
  modelChanged_ = true;
  projectChanged_ = true;
  if (grid) rebuildMesh_ = true;
}

// Returns true when the mode is switched or a forward run is queued to switch afterwards. A
// refused click still resets the buttons, because the checkable toolbar action has already toggled
// its own check.
bool TMainForm::SwitchMode(int mode) {
  if (busy_ || !ds_.HasCalculated || mode == ds_.ParameterMode) {
    UpdateModeButtons();
    return false;
  }
  // A polarizability switch needs current responses when the model changed or there are no
  // observed data, and a switch back needs them when the model changed. The switch then runs again
  // as the continuation of the forward run.
  if ((mode == 1 && (modelChanged_ || !ds_.HasObserved)) || (mode == 0 && modelChanged_)) {
    // The responses of the mode left must be current before the switch: the
    // unpolarized ones before polarizability, the polarized ones (the model
    // edited in polarizability mode) before going back.
    afterCalculation_ = [this, mode] { SwitchMode(mode); };
    ForwardProblem();
    return true;
  }
  views_->BeforeModeSwitch();
  if (!SwitchParameterMode(ds_, section_, settings_, parameterViews_, mode)) return false;
  section_.Display.UnitLabel = ModelUnitCaption(mode);
  views_->AfterModeSwitch();
  setupForm_->SetParameterMode(mode);
  if (actModelResistivity_) actModelResistivity_->setText(mode == 1 ? "Polarizability" : "Resistivity");
  UpdateModeButtons();
  modelView_->RedrawAll();
  RefreshViews();
  return true;
}

void TMainForm::UpdateModeButtons() {
  const bool show = ds_.ShowModeButtons();
  actResMode_->setVisible(show);
  actPolMode_->setVisible(show);
  actResMode_->setChecked(ds_.ParameterMode == 0);
  actPolMode_->setChecked(ds_.ParameterMode == 1);
}

// Returns the number of parameters the regularisation settings give, or -1 when busy or without a
// model. It also draws the boundaries between parameters over the model picture. If cells (2, 0)
// and (3, 0) belong to different parameters, a line runs at XNodes[3] from NodeElevation(3, 0) to
// NodeElevation(3, 1).
int TMainForm::ParameterPreview() {
  if (busy_ || !section_.Initialised()) return -1;
  SyncSurfaceLayers();
  RegularisationGrid grid;
  grid.XNodes = section_.XNodes;
  grid.ZNodes = section_.ZNodes;
  grid.Values = section_.Layers[0].DeepCopy();
  grid.Fixed = section_.Fixed;
  grid.Relief = section_.Relief;
  grid.TopoCoefficient = section_.TopoCoefficient;
  ParameterMap map;
  if (!BuildParameters(grid, settings_, true, map)) return -1;
  // Redraws the model first, so the lines go onto the current picture.
  modelView_->RedrawAll();
  // Lines along every cell edge that separates two parameters.
  QImage& picture = modelView_->Picture();
  QPainter painter(&picture);
  painter.setPen(QPen(Qt::black, 1));
  const QRect rect = modelView_->axisRect()->rect();
  // Pixel positions are measured from the axis rectangle's top-left corner.
  const auto px = [&](double x) { return modelView_->xAxis->coordToPixel(x) - rect.left(); };
  const auto py = [&](double y) { return modelView_->yAxis->coordToPixel(y) - rect.top(); };
  for (int i = 0; i <= section_.LastCol; ++i)
    for (int j = 0; j <= section_.LastRow; ++j) {
      const int p = map.ParameterOfCell[i][j];
      if (i < section_.LastCol && map.ParameterOfCell[i + 1][j] != p)
        painter.drawLine(QPointF(px(section_.XNodes[i + 1]), py(section_.NodeElevation(i + 1, j))),
                         QPointF(px(section_.XNodes[i + 1]), py(section_.NodeElevation(i + 1, j + 1))));
      if (j < section_.LastRow && map.ParameterOfCell[i][j + 1] != p)
        painter.drawLine(QPointF(px(section_.XNodes[i]), py(section_.NodeElevation(i, j + 1))),
                         QPointF(px(section_.XNodes[i + 1]), py(section_.NodeElevation(i + 1, j + 1))));
    }
  painter.end();
  modelView_->replot();
  return map.ParameterCount;
}

void TMainForm::PrepareInverseProcedureMenu() {
  actLogBarrier_->setText("Log barier " + QString::fromStdString(FormatReal(0, true, settings_.LogBarrier)));
  actAverageWindow_->setText(
      QString("Average window %1x%2").arg(settings_.AverageWindowColumns).arg(settings_.AverageWindowRows));
  actDisplayProcess_->setChecked(settings_.DisplayProcess);
  actLengthStep_->setChecked(settings_.LengthStepOn);
  actAverageWindow_->setChecked(settings_.UseAverageWindow);
}

// Factor applies only without line search, and Full only with it; the enabled states show this.
void TMainForm::PrepareOptimizationMenu() {
  actLineSearch_->setChecked(settings_.LineSearch);
  actFactor_->setEnabled(!settings_.LineSearch);
  actFull_->setEnabled(settings_.LineSearch);
  actFull_->setChecked(settings_.FullScan);
  actFactor_->setText("Factor " + QString::fromStdString(FormatReal(0, true, settings_.FactorDecay)));
}

// ============================================================ open

void TMainForm::CommandLineOpen(const QStringList& arguments) {
  if (arguments.isEmpty()) return;
  // The arguments are joined with spaces, so a path split at its spaces is put back together. Only
  // .xbr paths are opened.
  const QString path = arguments.join(' ');
  if (QFileInfo(path).suffix().toLower() != "xbr") return;
  if (OpenData(path)) recent_->Add(path);
}

void TMainForm::Openfile1Click() {
  if (busy_) return;
  const QString path = ChooseOpenFile();
  if (path.isEmpty()) return;
  // The folder of the last chosen file becomes the dialog's starting point next time.
  view_.LastPath = path.toStdString();
  OpenChosenFile(path);
}

// Returns false when the user cancels the save prompt or the open fails; the current project then
// stays.
bool TMainForm::OpenChosenFile(const QString& path) {
  // Nothing the user made is dropped without an answer.
  if (!SavePrompt()) return false;
  section_.TopoCoefficient = 1.0;
  const bool opened = OpenData(path);
  if (!opened) return false;
  // Modelling mode: the data are used only for their layout, and the observed pane is shrunk to
  // 0.1 % of the width.
  if (actModelingMode_->isChecked()) {
    fileOpened_ = true;
    ds_.HasObserved = false;
    view_.CalcView = 0;
    settings_.LargeModel = false;
    LeftPanePercent = 0.1;
    RightPanePercent = 50;
  } else {
    LeftPanePercent = RightPanePercent = 33;
  }
  LayoutPanes();
  recent_->Add(path);
  return true;
}

bool TMainForm::OpenData(const QString& path) {
  if (busy_) return false;
  // Becomes true only when a configuration is read successfully during this open; it then protects
  // settings reset further down.
  keepSettingsOnOpen_ = false;

  OpenSettings open;
  open.options = readOptions_;
  open.loadConfiguration = [this](const std::string& cfg) {
    ReadResult r = ReadConfiguration(cfg, settings_, &projectView_);
    if (r.ok()) keepSettingsOnOpen_ = true;
    ApplyProjectView();
    return r;
  };
  if (!QFileInfo(path).isFile()) {
    Inform("File not found:\n" + path);
    return false;
  }
  SurveyDataset fresh;
  OpenOutcome outcome;
  try {
    // A survey is read and prepared off the window's thread; configuration
    // files load the window's settings and stay on it.
    if (LowerExtension(path.toStdString()) == ".cfg")
      outcome = xbr::OpenData(path.toStdString(), fresh, open);
    else
      outcome = OpenDataInBackground(this, path, fresh, open);
  } catch (const std::bad_alloc&) {
    // The survey needs more memory than there is: the open project stays.
    Inform("Not enough memory to open " + QFileInfo(path).fileName() +
           "; the survey needs more memory than is available. The open project is unchanged.");
    return false;
  }
  if (outcome.cancelled) {
    SetStatus(6, "Opening cancelled: " + QFileInfo(path).fileName());
    return false;
  }
  const QString why = QString::fromStdString(outcome.read.Describe());
  // A configuration file replaces no survey; its result is returned at once.
  if (outcome.isConfiguration) {
    if (!outcome.read.ok()) Inform("Error in configuration file!\n" + QFileInfo(path).fileName() + ", " + why);
    return outcome.read.ok();
  }
  if (!outcome.read.ok()) {
    // The message names the file, the line and the reason.
    Inform("Error in data file!\n" + QFileInfo(path).fileName() + ", " + why);
    SetStatus(6, why);
    RefreshViews();
    return false;
  }
  if (!outcome.read.warnings.empty()) {
    QStringList warnings;
    for (const std::string& w : outcome.read.warnings) warnings << QString::fromStdString(w);
    Inform("Warning: " + QFileInfo(path).fileName() + "\n" + warnings.join('\n'));
  }
  // How the project is shown comes with it, whatever the answer about its
  // inversion options.
  ProjectView view;
  // The view part of the configuration is always taken; the inversion settings only when the user
  // agrees.
  if (outcome.configurationAvailable) {
    InversionSettings ignored;
    ReadConfiguration(outcome.configurationPath, ignored, &view);
  }
  if (outcome.configurationAvailable &&
      Ask("Load project configuration", QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok) {
    if (ReadConfiguration(outcome.configurationPath, settings_).ok()) keepSettingsOnOpen_ = true;
  }

  // The file is taken: it replaces the open project.
  ds_ = std::move(fresh);
  dataFileName_ = path;
  projectView_ = view;
  parameterViews_ = {};
  section_.Display.UnitLabel = ModelUnitCaption(0);
  if (!keepSettingsOnOpen_) settings_.SpareReal = 0.0;
  ds_.HasObserved = true;
  ds_.HasCalculated = false;
  modelPresent_ = false;
  // A new survey starts in resistivity mode without surface layers.
  setupForm_->SetParameterMode(0);
  setupForm_->SetSurfaceLayers(0);
  SyncSurfaceLayers();

  // A survey with one level has no pseudo-section, so that display is disabled and the graphs are
  // shown instead.
  const bool oneLevel = ds_.LevelValues.Length() == 1;
  views_->PseudoSectionAction()->setEnabled(!oneLevel);
  if (oneLevel) {
    view_.DataDisplay = 1;
    view_.GraphGrouping = 1;
  }

  bool built = false;
  // A model stored with the data is used when the read reports code 1. Otherwise, or when the
  // stored model is refused, the mesh constructor runs, and if its layout is refused the default
  // grid is built.
  if (outcome.read.code == 1 && ds_.HasModel) {
    std::string reason;
    built = InitialiseFromStoredModel(section_, ds_, &reason);
    if (!built) SetStatus(6, QString::fromStdString("Stored model left out: " + reason));
  }
  if (!built) {
    if (!meshConstructor_) meshConstructor_ = new TModConstr(this);
    meshConstructor_->Prepare(ds_, nullptr, true, ds_.StartValue[0], ds_.StartValue[1]);
    // The dialog's own answer is not checked; ApplyNewMesh decides whether its layout is used.
    RunMeshConstructor(*meshConstructor_);
    built = ApplyNewMesh(*meshConstructor_, true);
    if (!built) {
      // The constructor's layout was refused: fall back to the default grid.
      std::string reason;
      built = BuildModelForSurvey(section_, ds_, &reason);
    }
  }
  view_.ModelQuantity = 0;
  // A survey opens in the pointer tool, which never changes a value.
  modelView_->Editor()->SetToolMode(ModelEditor::ToolPointer);

  const QString name = QFileInfo(path).fileName();
  setWindowTitle("KvarXBR2D [" + name + "]");
  fileOpened_ = true;
  if (!keepSettingsOnOpen_) settings_.LargeModel = false;
  RefreshModelView();

  FillProfileList();
  UpdateModeButtons();
  clientPanel_->show();
  ApplyProjectView();
  // A newly opened survey always gets a fresh mesh and a wave choice on its first forward run.
  waveChoice_ = true;
  rebuildMesh_ = true;
  modelChanged_ = true;
  views_->ClearDataPanes();
  views_->ApplyPresets();
  views_->AfterDataLoaded();
  views_->SelectProfile(ds_.CurrentProfile);
  // Starts in the background when a model exists. RefreshViews below then returns early because
  // busy_ is set, and the finishing step refreshes the views instead.
  ForwardProblem();
  ShowPointsAndBlocks();
  RefreshViews();
  // The forward run started above does not mark the project changed, so a project just opened asks
  // for no save.
  projectChanged_ = false;
  return true;
}

bool TMainForm::ApplyNewMesh(TModConstr& dialog, bool newSurvey) {
  meshSettings_ = dialog.Settings();
  meshSettings_.StartResistivity = dialog.StartResistivity();
  meshSettings_.StartPolarizability = dialog.StartPolarizability();
  // The start values go into the dataset too. For a new survey the caller sets the change flags
  // itself.
  ds_.StartValue[0] = meshSettings_.StartResistivity;
  ds_.StartValue[1] = meshSettings_.StartPolarizability;
  if (!ApplyMeshConstructor(section_, ds_, meshSettings_, ds_.ParameterMode)) return false;
  if (!newSurvey) {
    modelChanged_ = true;
    rebuildMesh_ = true;
    projectChanged_ = true;
  }
  return true;
}

// Needs calculated values, so a model already exists to edit.
void TMainForm::MeshConstructor1Click() {
  if (busy_ || !ds_.HasCalculated) return;
  if (!meshConstructor_) meshConstructor_ = new TModConstr(this);
  meshConstructor_->Prepare(ds_, &section_, false, ds_.StartValue[0], ds_.StartValue[1]);
  if (!RunMeshConstructor(*meshConstructor_)) return;
  if (ApplyNewMesh(*meshConstructor_, false)) {
    RefreshModelView();
    ApplyProjectView();  // the model's extents may call for the other layout
    ShowPointsAndBlocks();
    overlays_->AfterModelChanged();
  }
}

void TMainForm::FillProfileList() {
  profileList_->clear();
  for (const std::string& text : ds_.ProfileListTexts()) profileList_->addItem(QString::fromStdString(text));
  // The index is clamped to the list: a stored profile 5 with three entries selects entry 2, and
  // an empty list is given 0.
  profileList_->setCurrentIndex(std::clamp(ds_.CurrentProfile, 0, std::max(0, profileList_->count() - 1)));
}

void TMainForm::ShowPointsAndBlocks() {
  SetStatus(7, QString("%1 points,  %2 blocks").arg(ds_.DataRows.Length()).arg(section_.CellCount));
}

// ============================================================ views

void TMainForm::RefreshModelView() {
  views_->RefreshElectrodeMarkers();
  // In the contour display the sensitivity map or the model contour is drawn, depending on the
  // quantity; otherwise the model section is redrawn.
  if (views_->ModelDisplay() == 0 && view_.ModelQuantity == 1)
    overlays_->RefreshSensitivity();
  else if (views_->ModelDisplay() == 0)
    views_->RefreshContour();
  else
    modelView_->RedrawAll();
}

void TMainForm::RefreshViews() {
  if (busy_) return;
  if (!fileOpened_) return;
  views_->ShowData(true);
  // The calculated pane, the model view and the misfit text.
  views_->ShowMisfitStatus(true);
}

void TMainForm::LayoutPanes() {
  // Tells SplitterMoved to ignore moves reported while the sizes are set here.
  resizing_ = true;
  const int s = splitter_->handleWidth();
  const int extent = splitter_->orientation() == Qt::Horizontal ? splitter_->width() : splitter_->height();
  // The width is shared from stored percentages. With an extent of 1000, a handle of 5 and both
  // sides at 33 %, w = 990, the sides get 327 each and the middle 336. The model view not shown
  // gets 0.
  const int w = std::max(0, extent - 2 * s);
  const int left = static_cast<int>(std::lround(w * LeftPanePercent / 100.0));
  const int right = static_cast<int>(std::lround(w * RightPanePercent / 100.0));
  const int middle = std::max(1, w - left - right);
  const bool contour = views_->ModelDisplay() == 0;
  splitter_->setSizes({std::max(1, left), middle, contour ? 0 : std::max(1, right), contour ? std::max(1, right) : 0});
  resizing_ = false;
  if (overlays_) overlays_->AfterModelChanged();
}

void TMainForm::SplitterMoved(int handle) {
  if (resizing_) return;
  // In modelling mode, once results exist, the first handle snaps back to its stored position.
  if (handle == 1 && ds_.HasCalculated && !ds_.HasObserved) {
    LayoutPanes();  // the left splitter is fixed in modelling mode once results exist
    return;
  }
  const int s = splitter_->handleWidth();
  const int extent = splitter_->orientation() == Qt::Horizontal ? splitter_->width() : splitter_->height();
  const double w = std::max(1, extent - 2 * s);
  const QList<int> sizes = splitter_->sizes();
  // Stores the sizes as percentages of the usable width, taking the right share from whichever
  // model slot is shown: a left pane of 198 out of 990 gives 20 %.
  LeftPanePercent = 100.0 * sizes[0] / w;
  RightPanePercent = 100.0 * sizes[views_->ModelDisplay() == 0 ? 3 : 2] / w;
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Resizing keeps the stored percentages rather than the last pixel sizes.
  LayoutPanes();
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  LayoutPanes();
}

// ============================================================ save

bool TMainForm::SavePrompt() {
  // Returns true when the caller may go on. Nothing needs saving without calculated values or
  // without changes.
  if (!ds_.HasCalculated || !projectChanged_) return true;
  if (!ds_.HasObserved) {
    // Modelling mode: the model view is kept as a picture instead.
    WriteModelPicture(QDir::current().filePath(objectName()));
    return true;
  }
  const auto answer = Ask("Save changes to project?", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (answer == QMessageBox::Yes) {
    int index = 1;
    // Offers a project save (kind 1), preset to the data file's name; the user may choose another
    // kind.
    const QString path = ChooseSaveFile(index, dataFileName_);
    // A cancelled save dialog or a failed save keeps the project open.
    return !path.isEmpty() && SaveVariant(index, path);
  }
  return answer == QMessageBox::No;
}

void TMainForm::Savefile1Click() {
  if (busy_ || !(ds_.HasObserved || ds_.HasCalculated)) return;
  // The last kind used, kept within 1 to 9. The data file's name is offered only for data kinds 1
  // to 4 with observed data.
  int index = std::clamp(view_.FilterIndex, 1, 9);
  const QString preset = index < 5 && ds_.HasObserved ? dataFileName_ : QString();
  const QString path = ChooseSaveFile(index, preset);
  if (path.isEmpty()) return;
  view_.FilterIndex = index;
  SaveVariant(index, path);
}

void TMainForm::ApplyProjectView() {
  // The layout choice and the model's width and depth decide whether the panes are stacked; with
  // no model they sit side by side.
  const bool stacked = section_.Initialised() &&
                       StackPanes(projectView_.PaneLayout, section_.ModelRight - section_.ModelLeft,
                                  section_.ModelBottom - section_.ModelTop);
  splitter_->setOrientation(stacked ? Qt::Vertical : Qt::Horizontal);
  modelView_->SetVerticalExaggeration(projectView_.VerticalExaggeration);
  LayoutPanes();
  modelView_->RedrawAll();
}

void TMainForm::SetProjectView(const ProjectView& view) {
  if (view == projectView_) return;
  projectView_ = view;
  // A view change counts as a project change only when a survey is open.
  if (fileOpened_) projectChanged_ = true;
  ApplyProjectView();
}

void TMainForm::VerticalExaggerationClick() {
  const auto text = InputBox("Vertical exaggeration", "0 = automatic (true scale where it fits), 1 = true scale, 2, 5 ...",
                             QString::number(projectView_.VerticalExaggeration, 'g', 4));
  if (!text) return;
  // 0 means automatic; other entries outside 0 to 100 are refused with a message.
  const double v = ParseFloatInRange(text->toStdString(), true, 0, 100);
  if (v == MissingValue) {
    Inform("The vertical exaggeration is a number from 0 (automatic) to 100.");
    return;
  }
  ProjectView next = projectView_;
  next.VerticalExaggeration = v;
  SetProjectView(next);
}

bool TMainForm::WriteModelPicture(const QString& path) {
  return WritePanePicture(2, path);
}

bool TMainForm::WritePanePicture(int pane, const QString& path) {
  QString reason;
  bool ok = false;
  const xbr::PictureSettings settings = pictureSettings_->Values();
  // Panes 0 and 1 are the data panes. Pane 2 is the contour pane in contour display and otherwise
  // the model section view.
  TPseudoSection2d* dataPane = pane == 0   ? views_->PseudoSection2d1
                               : pane == 1 ? views_->PseudoSection2d2
                               : views_->ModelDisplay() == 0 ? views_->PseudoSection2d3
                                                             : nullptr;
  if (dataPane) {
    ok = WritePicture(path, *dataPane, settings,
                      [dataPane](int delta) {
                        // Changes the scale font by the size step WritePicture asks for, never
                        // below 1 point.
                        dataPane->ScaleFont.setPointSizeF(std::max(1.0, dataPane->ScaleFont.pointSizeF() + delta));
                      },
                      &reason);
  } else {
    // At a chosen size the margins are fitted to that size, so the picture
    // keeps the vertical exaggeration of the pane.
    const bool chosenSize = settings.width > 0 && settings.height > 0;
    if (chosenSize) modelView_->SetPictureSize(QSize(settings.width, settings.height));
    // Restores the on-screen size on every way out of this block, including an exception from
    // WritePicture.
    struct RestoreSize {
      ModelSectionView* view;
      bool active;
      ~RestoreSize() {
        if (active) view->SetPictureSize(QSize());
      }
    } restore{modelView_, chosenSize};
    ok = WritePicture(path, *modelView_, settings,
                      [this](int delta) {
                        QFont f = modelView_->ColourBarFont();
                        f.setPointSizeF(std::max(1.0, f.pointSizeF() + delta));
                        modelView_->SetColourBarFont(f);
                      },
                      &reason);
  }
  if (!ok) Inform(reason);
  return ok;
}

void TMainForm::ExportPictureClick(int pane) {
  if (busy_ || !fileOpened_) return;
  const QString path = ChooseFileToSave("Export picture", "Pictures (PNG, SVG, PDF, BMP)|*.png;*.svg;*.pdf;*.bmp");
  if (path.isEmpty()) return;
  // A name without an extension is written as PNG.
  WritePanePicture(pane, QFileInfo(path).suffix().isEmpty() ? path + ".png" : path);
}

// Data files are written in resistivity mode: a polarizability project is switched over for the
// write and switched back afterwards. Picture kinds (5, 6, 9) keep the mode shown.
bool TMainForm::SaveVariant(int filterIndex, const QString& path) {
  if (busy_ || path.isEmpty()) return false;
  // Data files are written with the resistivity family in its own fields;
  // pictures show the panes as they are on screen.
  const int mode = ds_.ParameterMode;
  const bool picture = filterIndex == 5 || filterIndex == 6 || filterIndex == 9;
  const bool switched = mode == 1 && !picture && SwitchParameterMode(ds_, section_, settings_, parameterViews_, 0);
  bool ok = true;
  QString reason;
  switch (filterIndex) {
    case 1:
    case 2:
    case 3:
    case 4: {
      // Kinds 1 and 3 need observed values, kinds 2 and 4 calculated ones.
      const bool hasData = (filterIndex == 1 || filterIndex == 3) ? ds_.HasObserved : ds_.HasCalculated;
      const NativeSaveResult r = SaveNativeVariant(
          filterIndex, path.toStdString(), ds_, &section_,
          [this](const std::string& cfg, std::string* why) {
            return WriteConfiguration(cfg, settings_, projectView_, why);
          });
      // A failure counts only when the kind has its data. Kinds 1 and 4 also need the
      // configuration written; kind 2 without calculated values counts as done whatever was
      // written.
      if (hasData && (!r.dataWritten || (filterIndex % 3 == 1 && !r.configurationWritten))) {
        ok = false;
        reason = QString::fromStdString(r.reason);
      } else if (filterIndex == 1 && hasData) {
        projectChanged_ = false;  // the whole project is on disk
      }
      break;
    }
    case 5:
      ok = WriteWorksheetPicture(WithExtension(path, ".bmp"), {views_->PseudoSection2d1, views_->PseudoSection2d2, views_->ShownModelView()}, &reason);
      break;
    case 6:
      ok = WriteModelPicture(path);
      break;
    case 7: {
      QString target = path;
      // "proj" becomes "proj.cfg" and "proj.txt" becomes "proj.cfg".
      if (!QFileInfo(path).fileName().contains('.')) target += ".cfg";
      else target = WithExtension(path, ".cfg");
      std::string why;
      ok = WriteConfiguration(target.toStdString(), settings_, projectView_, &why);
      reason = QString::fromStdString(why);
      break;
    }
    case 8: {
      GridFileOptions options;
      options.parameterMode = ds_.ParameterMode;
      // Polarizability grids are written only when the data have them and the section holds the
      // second parameter.
      options.hasEta = ds_.HasEta && section_.HasSecond;
      const GridSaveResult r = SaveGridFiles(path.toStdString(), section_, options, !ds_.Topography.empty(),
                                             LevelsFromColourScale(section_.Scale));
      ok = r.ok;
      reason = QString::fromStdString(r.reason);
      break;
    }
    case 9: {
      const SectionSavePaths paths = SectionFilePaths(path.toStdString(), true);
      SectionExtent extent{section_.ModelLeft, section_.ModelTop, section_.ModelRight, section_.ModelBottom};
      std::string why;
      ok = WriteSectionFile(paths, extent, &why);
      reason = QString::fromStdString(why);
      if (ok) {
        const QImage& background = modelView_->BackgroundPicture();
        // The background picture is used when there is one, otherwise the model picture.
        const QImage picture = background.isNull() ? modelView_->Picture() : background;
        ok = picture.save(QString::fromStdString(paths.picturePath), "BMP");
        if (!ok) reason = "cannot write " + QString::fromStdString(paths.picturePath);
      }
      break;
    }
    default:
      ok = false;
  }
  if (switched) {
    SwitchParameterMode(ds_, section_, settings_, parameterViews_, mode);
    section_.Display.UnitLabel = ModelUnitCaption(mode);
    modelView_->RedrawAll();
  }
  // Kind 6 has already shown its own message in WritePanePicture.
  if (!ok && !reason.isEmpty() && filterIndex != 6) Inform(reason);
  return ok;
}

// ============================================================ settings and close

void TMainForm::LoadSettings() {
  store_->Load();
  LoadCommonSettings(store_->Ini(), view_, settings_);
  recent_->Load(store_->Ini());
  const std::string params = store_->Section(kModelSectionSettings).ReadString("params");
  if (!params.empty()) section_.SettingsFromText(params);
  LoadChartAxes(store_->Ini(), "ms_axi", *modelView_);
  // The start-up always begins with the model section, calculated values and model values.
  view_.ModelDisplay = 1;
  view_.CalcView = 0;
  view_.ModelQuantity = 0;
  views_->LoadSettings(*store_);
}

void TMainForm::SaveSettings() {
  SaveCommonSettings(store_->Ini(), view_, settings_);
  recent_->Save(store_->Ini());
  StoreImportSeries();
  store_->Section(kModelSectionSettings).WriteString("params", section_.SettingsToText());
  SaveChartAxes(store_->Ini(), "ms_axi", *modelView_, true, true);
  views_->SaveSettings(*store_);
  std::string error;
  // A failed write is shown in the status bar rather than stopping the close.
  if (!store_->Save(&error)) SetStatus(6, QString::fromStdString(error));
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // The close is refused for now; RunInBackground's finishing step closes the window once the run
  // has ended.
  if (busy_) {
    // Stop the running calculation first; the window closes when it ends.
    engine_->StopRequested = true;
    closeAfterRun_ = true;
    event->ignore();
    return;
  }
  if (!SavePrompt()) {
    event->ignore();
    return;
  }
  // The presets of the mode shown are kept before the settings of
  // resistivity mode are written.
  views_->SavePresets();
  const int mode = ds_.ParameterMode;
  // Settings are written in resistivity mode, and the mode shown is switched back afterwards.
  const bool switched = mode == 1 && SwitchParameterMode(ds_, section_, settings_, parameterViews_, 0);
  SaveSettings();
  if (switched) {
    SwitchParameterMode(ds_, section_, settings_, parameterViews_, mode);
    section_.Display.UnitLabel = ModelUnitCaption(mode);
  }
  progress_->close();
  editForm_->close();
  event->accept();
}

// ============================================================ help

QString TMainForm::ProgramVersion() { return QStringLiteral(XBR_VERSION); }

QString TMainForm::UserGuideText() {
  // The resources are registered before every read. A guide that cannot be opened gives an empty
  // text.
  RegisterUserGuide();
  QFile file(QStringLiteral(":/help/user-guide.md"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

void TMainForm::AboutClick() {
  QMessageBox box(this);
  box.setWindowTitle(QStringLiteral("About KvarXBR2D"));
  box.setText(QStringLiteral("<b>KvarXBR2D</b> version %1").arg(ProgramVersion()));
  box.setInformativeText(
      QStringLiteral("2-D interpretation of borehole and cross-hole resistivity and induced polarisation surveys."));
  box.setStandardButtons(QMessageBox::Ok);
  // The ShowAbout hook, when set, receives the text in place of the dialog.
  if (ShowAbout)
    ShowAbout(box.text() + "\n" + box.informativeText());
  else
    box.exec();
}

void TMainForm::ContextClick() {
  // Created on first use and reused afterwards.
  if (!helpWindow_) {
    helpWindow_ = new QTextBrowser(this);
    helpWindow_->setWindowFlag(Qt::Window);
    helpWindow_->setObjectName(QStringLiteral("UserGuide"));
    helpWindow_->setWindowTitle(QStringLiteral("KvarXBR2D user guide"));
    helpWindow_->setOpenExternalLinks(true);
    helpWindow_->setMarkdown(UserGuideText());
    helpWindow_->resize(640, 720);
  }
  helpWindow_->show();
  helpWindow_->raise();
}

void TMainForm::EditFileClick() {
  if (!ds_.HasObserved) return;
  if (!QFileInfo::exists(dataFileName_)) {
    Inform("File not found: " + dataFileName_);
    return;
  }
  // The desktop's program for the file's type: a text editor for survey files.
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(dataFileName_)))
    Inform("No program is set up to open " + dataFileName_ + ". Open it in a text editor.");
}

}  // namespace xbr
