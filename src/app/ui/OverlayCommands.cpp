// The overlay commands of the main window.
#include "app/ui/OverlayCommands.h"

#include <QAction>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMenu>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "app/core/ForwardSetup.h"
#include "app/core/ParameterSwitch.h"
#include "app/ui/ElectrodeEditorWindow.h"
#include "data/AtomicFile.h"
#include "dialogs/ui/PseudoSetup.h"
#include "engine/RES2dFEM.h"
#include "base/Supermath2d.h"
#include "model/ui/ModelEditor.h"
#include "model/ui/ModelSectionView.h"
#include "views/ui/PseudoSection2d.h"

namespace xbr {

namespace {

// Qt file-dialog filters, in which the text in brackets is the glob pattern the dialog applies.
constexpr const char* kBoundaryFilter = "Boundary files (*.bnd)";
constexpr const char* kCarotageFilter = "Carotage (*.crt)";
constexpr const char* kTextFilter = "text files (*.txt)";
constexpr const char* kSensitivityTitle = "Relative sensitivity contour-section";
// The colour-bar title keeps its font markup as written.
constexpr const char* kSensitivityUnit = "<font name=arial>S";

QString Text(const std::string& s) { return QString::fromStdString(s); }

// The path with the extension `ext` (".bnd"): added when missing, replacing another one.
QString WithExtension(const QString& path, const QString& ext) {
  const QFileInfo info(path);
  // ext.mid(1) drops the leading dot before comparing. The comparison ignores case, so "a.BND" is
  // returned unchanged.
  if (info.suffix().compare(ext.mid(1), Qt::CaseInsensitive) == 0) return path;
  // "a" becomes "a.bnd".
  if (info.suffix().isEmpty()) return path + ext;
  // The old suffix and its dot are replaced, so "a.txt" becomes "a.bnd".
  return path.left(path.size() - info.suffix().size() - 1) + ext;
}

// Mean of the existing cells around every node [column boundary][row
// boundary]: of their logarithms (back as the geometric mean) when `logs`,
// else of their values. Cells that cannot take part (not finite, or not
// positive for logarithms) are left out; a node without cells gets 0.
ararofdoubleM NeighbourMeans(const ararofdoubleM& cells, bool logs) {
  const int columns = cells.Length();
  // The row count is taken from the first column; the loop below checks each column's own length.
  const int rows = columns > 0 ? cells[0].Length() : 0;
  ararofdoubleM nodes;
  if (columns == 0 || rows == 0) return nodes;
  // The output has one more entry than the cells in each direction, because nodes sit on cell
  // boundaries.
  nodes.resize(static_cast<std::size_t>(columns) + 1);
  for (int i = 0; i <= columns; ++i) {
    nodes[i].resize(static_cast<std::size_t>(rows) + 1);
    for (int j = 0; j <= rows; ++j) {
      double sum = 0.0;
      int count = 0;
      // Node (i, j) looks at cells i-1..i and j-1..j: four cells inside the grid, two on an edge,
      // one at a corner.
      for (int ci = i - 1; ci <= i; ++ci)
        for (int cj = j - 1; cj <= j; ++cj) {
          if (ci < 0 || cj < 0 || ci >= columns || cj >= cells[ci].Length()) continue;
          const double v = cells[ci][cj];
          if (!std::isfinite(v) || v == MissingValue || (logs && v <= 0.0)) continue;
          sum += logs ? std::log(v) : v;
          ++count;
        }
      // The geometric mean of 10, 10, 100 and 100 is exp of the mean logarithm, which is 10^1.5,
      // about 31.6. The arithmetic mean of the same cells would be 55.
      nodes[i][j] = count == 0 ? 0.0 : (logs ? std::exp(sum / count) : sum / count);
    }
  }
  return nodes;
}

// Left and right of the electrodes; the model's extents without electrodes.
std::pair<double, double> ElectrodeExtent(const SurveyDataset& ds, const TTModelSection2d& section) {
  // The sentinels let any electrode position replace them.
  double lo = 1e300, hi = -1e300;
  for (const ElectrodeRecord& e : ds.Electrodes) {
    if (e.x == MissingValue || !std::isfinite(e.x)) continue;
    lo = std::min(lo, e.x);
    hi = std::max(hi, e.x);
  }
  // lo > hi here only when no electrode had a usable x.
  if (lo > hi) return {section.ModelLeft, section.ModelRight};
  return {lo, hi};
}

}  // namespace

// ================================================================ construction

OverlayCommands::OverlayCommands(const OverlayHost& host, QObject* parent)
    : QObject(parent),
      host_(host),
      overlays_(std::make_unique<ModelOverlays>()),
      secondOverlay_(std::make_unique<ModelOverlays>()) {
  // The destructor unhooks the editor's drawing callbacks only while this holds a view.
  viewGuard_ = host_.modelView;
  if (host_.section) {
    TTModelSection2d* section = host_.section;
    // The section is captured by pointer, so the overlays read its current depth mapping on every
    // call.
    overlays_->PlotDepth = [section](double z, double x) { return section->PlotDepth(z, x); };
  }
  // The main overlay is shown on both the model view and the contour pane. The second-parameter
  // overlay is shown on the contour pane only.
  if (host_.modelView) overlays_->Attach(host_.modelView);
  if (host_.contourPane) {
    overlays_->Attach(host_.contourPane);
    secondOverlay_->Attach(host_.contourPane);
  }
  BindDrawing();

  // Dialog hooks: the platform's dialogs.
  QWidget* dialogParent = host_.modelView ? host_.modelView->window() : nullptr;
  // The dialog hooks are public members that can be replaced. By default they call Qt's static
  // dialogs, parented to the model view's window.
  ChooseOpenFile = [dialogParent](const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileName(dialogParent, caption, QString(), filter);
  };
  ChooseOpenFiles = [dialogParent](const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileNames(dialogParent, caption, QString(), filter);
  };
  ChooseSaveFile = [dialogParent](const QString& caption, const QString& filter) {
    return QFileDialog::getSaveFileName(dialogParent, caption, QString(), filter);
  };
  Ask = [dialogParent](const QString& text, QMessageBox::StandardButtons buttons) {
    return QMessageBox::question(dialogParent, "KvarXBR2D", text, buttons);
  };
  InputBox = [dialogParent](const QString& caption, const QString& prompt,
                            const QString& text) -> std::optional<QString> {
    bool ok = false;
    const QString entered = QInputDialog::getText(dialogParent, caption, prompt, QLineEdit::Normal, text, &ok);
    // A cancelled box yields nullopt, so callers can tell it apart from an empty text.
    if (!ok) return std::nullopt;
    return entered;
  };
  Inform = [dialogParent](const QString& text) { QMessageBox::information(dialogParent, "KvarXBR2D", text); };
  // Runs the editor as an application-modal window inside a nested event loop, which returns when
  // the editor emits closed.
  RunDistributionEditor = [](TEditForm& editor) {
    QEventLoop loop;
    const auto c = QObject::connect(&editor, &TEditForm::closed, &loop, &QEventLoop::quit);
    editor.setWindowModality(Qt::ApplicationModal);
    editor.show();
    editor.raise();
    loop.exec();
    // The quit connection is removed, so later closes of the editor do not reach a loop that no
    // longer exists.
    QObject::disconnect(c);
    editor.hide();
    // Modality is reset, so the same editor can still be used as an ordinary window elsewhere.
    editor.setWindowModality(Qt::NonModal);
  };
  RunIsolineSetup = [dialogParent](TPseudoSection2d* renderer) {
    TPseudosetupForm form(dialogParent);
    form.Edit(renderer);
  };

  // Actions.
  const auto make = [this](const QString& text, auto slot, bool checkable = false) {
    auto* a = new QAction(text, this);
    a->setCheckable(checkable);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  actShow_ = make("Show boundaries", [this] { ShowBoundariesClick(); }, true);
  actShow_->setChecked(overlays_->BoundariesShown());
  actDraw_ = make("Draw boundary", [this] { DrawBoundaryClick(); }, true);
  actDeleteAll_ = make("Delete all boundaries", [this] { DeleteBoundariesClick(); });
  actSave_ = make("Save boundaries", [this] { SaveBoundariesClick(); });
  actLoad_ = make("Load boundaries", [this] { LoadBoundariesClick(); });
  actCarotage_ = make("Carotage data", [this] { CarotageDataClick(); });
  actExtractLog_ = make("Extract 1D log", [this] { ExtractLogClick(); });
  actLoadLog_ = make("Load 1D log", [this] { LoadLogClick(); });
  // These three slots take the new checked state straight from triggered.
  actDisplayBoth_ = make("Display both", [this](bool on) { DisplayBothClick(on); }, true);
  actRealTopo_ = make("Real topo coordinates", [this](bool on) { RealTopoClick(on); }, true);
  actExtendBottom_ = make("Extend bottom", [this](bool on) { ExtendBottomClick(on); }, true);
  // The menu has no Qt parent; the destructor deletes it.
  distributionMenu_ = new QMenu("Distribution");
  actPotential_ = distributionMenu_->addAction("Potential distribution");
  connect(actPotential_, &QAction::triggered, this, [this] { DistributionClick(Distribution::Potential); });
  actSensitivityIsoline_ = distributionMenu_->addAction("Sensitivity isoline");
  connect(actSensitivityIsoline_, &QAction::triggered, this,
          [this] { DistributionClick(Distribution::SensitivityIsoline); });
  actSensitivityContour_ = distributionMenu_->addAction("Sensitivity contour");
  connect(actSensitivityContour_, &QAction::triggered, this,
          [this] { DistributionClick(Distribution::SensitivityContour); });
  actResistivity_ = make("Resistivity", [this] { ModelResistivityClick(); });
  actSensitivity_ = make("Sensitivity", [this] { ModelSensitivityClick(); });
  PrepareMenus();
}

OverlayCommands::~OverlayCommands() {
  // The editor's hooks capture this object and its overlays, so they are cleared before those go
  // away.
  if (viewGuard_) {
    ModelEditor* editor = viewGuard_->Editor();
    editor->BoundaryDrawingActive = nullptr;
    editor->BoundaryDrawingPress = nullptr;
    editor->BoundaryDrawingMove = nullptr;
  }
  delete distributionMenu_;
}

QList<QAction*> OverlayCommands::BoundaryToolActions() const {
  // Only the five boundary commands, in menu order.
  return {actShow_, actDraw_, actDeleteAll_, actSave_, actLoad_};
}

QWidget* OverlayCommands::CreateBoundaryToolWindow(QWidget* parent) {
  auto* tools = new QWidget(parent, Qt::Tool);
  tools->setWindowTitle("Boundaries");
  auto* layout = new QHBoxLayout(tools);
  layout->setContentsMargins(2, 2, 2, 2);
  for (QAction* a : BoundaryToolActions()) {
    auto* button = new QToolButton(tools);
    button->setDefaultAction(a);
    // A button shows the first word of its action, for example "Show" for "Show boundaries"; the
    // full text becomes the tooltip.
    button->setText(a->text().section(' ', 0, 0));
    button->setToolTip(a->text());
    layout->addWidget(button);
  }
  return tools;
}

QList<QAction*> OverlayCommands::CommandActions() const {
  // All fourteen commands; the distribution submenu is included through its menu action.
  return {actShow_,     actDraw_,        actDeleteAll_,   actSave_,
          actLoad_,     actCarotage_,    actExtractLog_,  actLoadLog_,
          actDisplayBoth_, actRealTopo_, actExtendBottom_, distributionMenu_->menuAction(),
          actResistivity_, actSensitivity_};
}

void OverlayCommands::PrepareMenus() {
  RefreshBoundaryChecks();
  if (host_.section) {
    // Signals are blocked while checks are set from the model's state, so listeners of the actions
    // see no change.
    const QSignalBlocker block(actExtendBottom_);
    actExtendBottom_->setChecked(host_.section->Display.ExtendBottom);
  }
  // ModelQuantity 1 means sensitivity is shown. Resistivity is enabled only then, as the way back.
  const bool sensitivity = host_.view && host_.view->ModelQuantity == 1;
  actResistivity_->setEnabled(sensitivity);
  {
    const QSignalBlocker block(actSensitivity_);
    actSensitivity_->setCheckable(true);
    actSensitivity_->setChecked(sensitivity);
  }
}

void OverlayCommands::RefreshBoundaryChecks() {
  const QSignalBlocker b1(actShow_), b2(actDraw_);
  actShow_->setChecked(overlays_->BoundariesShown());
  actDraw_->setChecked(overlays_->Drawing());
}

// Every command needs an idle window and a section and dataset to work on.
bool OverlayCommands::Usable() const {
  if (Busy() || !host_.section || !host_.dataset) return false;
  // When the host can report an open survey, that takes precedence over the section's own
  // initialised state.
  if (host_.surveyOpen) return host_.surveyOpen();
  return host_.section->Initialised();
}

void OverlayCommands::SetModelDisplay(int display) {
  // The host's setter is preferred; without it the view field is written directly.
  if (host_.setModelDisplay)
    host_.setModelDisplay(display);
  else if (host_.view)
    host_.view->ModelDisplay = display;
}

void OverlayCommands::RunCalculation(std::function<void()> work, std::function<void()> done) {
  if (host_.runCalculation) {
    host_.runCalculation(std::move(work), std::move(done));
    return;
  }
  // Without a host runner, the work and its completion run at once on this thread, in that order.
  work();
  done();
}

BoundaryPolylines OverlayCommands::Boundaries() const {
  // Hidden boundaries yield an empty list.
  if (!overlays_->BoundariesShown()) return {};
  BoundaryPolylines out = ToPolylines(overlays_->Boundaries());
  // A polyline still being drawn with fewer than two points cuts nothing.
  out.erase(std::remove_if(out.begin(), out.end(), [](const auto& p) { return p.size() < 2; }), out.end());
  return out;
}

// ================================================================ boundaries

void OverlayCommands::BindDrawing() {
  ModelOverlays* overlays = overlays_.get();
  if (host_.modelView) {
    ModelEditor* editor = host_.modelView->Editor();
    // The model view reaches the drawing through editor hooks, while the contour pane reaches it
    // through signals below.
    editor->BoundaryDrawingActive = [overlays] { return overlays->Drawing(); };
    editor->BoundaryDrawingPress = [this, overlays](double x, double y, bool right) {
      overlays->AddDrawingPoint(x, y, right);
      RefreshBoundaryChecks();
    };
    editor->BoundaryDrawingMove = [overlays](double x, double y) { overlays->MoveRubber(x, y); };
  }
  if (TPseudoSection2d* contour = host_.contourPane) {
    connect(contour, &TPseudoSection2d::PointerPressed, this, [this, overlays](TPseudoSection2d* c, Qt::MouseButton b) {
      if (!overlays->Drawing() || Busy()) return;
      // On the contour pane, the right mouse button sets the right flag passed to AddDrawingPoint.
      overlays->AddDrawingPoint(c->CursorX, c->CursorY, b == Qt::RightButton);
      RefreshBoundaryChecks();
    });
    connect(contour, &TPseudoSection2d::OnCoordinate, this, [overlays](TPseudoSection2d* c) {
      // The rubber line follows the pointer only while drawing.
      if (overlays->Drawing()) overlays->MoveRubber(c->CursorX, c->CursorY);
    });
  }
}

void OverlayCommands::ShowBoundariesClick() {
  // A checkable action flips its own check when triggered, so the checks are refreshed even when
  // the click was refused, putting them back in line with the overlays.
  if (Usable()) overlays_->SetBoundariesShown(!overlays_->BoundariesShown());
  RefreshBoundaryChecks();
}

void OverlayCommands::DrawBoundaryClick() {
  if (Usable()) overlays_->SetDrawing(!overlays_->Drawing());
  RefreshBoundaryChecks();
}

void OverlayCommands::DeleteBoundariesClick() {
  if (Usable()) overlays_->ClearBoundaries();
  RefreshBoundaryChecks();
}

bool OverlayCommands::SaveBoundariesClick() {
  if (!Usable()) return false;
  const QString chosen = ChooseSaveFile("Save boundaries", kBoundaryFilter);
  if (chosen.isEmpty()) return false;
  const QString path = WithExtension(chosen, ".bnd");
  std::string reason;
  // Writes every boundary held by the overlays, whether or not they are shown.
  if (!WriteBoundaryFile(path.toStdString(), overlays_->Boundaries(), &reason)) {
    Inform("Boundaries not saved: " + Text(reason));
    return false;
  }
  return true;
}

bool OverlayCommands::LoadBoundariesClick() {
  if (!Usable()) return false;
  const QString path = ChooseOpenFile("Load boundaries", kBoundaryFilter);
  if (path.isEmpty()) return false;
  std::string reason;
  auto lines = ReadBoundaryFile(path.toStdString(), &reason);
  // A refused file leaves the current boundaries as they were.
  if (!lines) {
    Inform("Boundary file refused: " + Text(reason));
    return false;
  }
  overlays_->SetBoundaries(std::move(*lines));
  RefreshBoundaryChecks();
  return true;
}

// ================================================================ logs

bool OverlayCommands::CarotageDataClick() {
  if (!Usable()) return false;
  const QString path = ChooseOpenFile("Carotage data", kCarotageFilter);
  if (path.isEmpty()) return false;
  std::string reason;
  auto list = ReadCarotageList(path.toStdString(), &reason);
  if (!list) {
    Inform("Carotage list refused: " + Text(reason));
    return false;
  }
  // The reader's messages are shown, but the load still goes on.
  if (!list->messages.empty()) {
    QStringList lines;
    for (const std::string& m : list->messages) lines << Text(m);
    Inform(lines.join('\n'));
  }
  // The logs are levelled first, then placed between the outermost electrodes, or between the
  // model edges when the survey has none.
  LevelLogs(list->logs);
  const auto [left, right] = ElectrodeExtent(*host_.dataset, *host_.section);
  overlays_->SetLogs(std::move(list->logs), left, right);
  return true;
}

std::optional<double> OverlayCommands::AskNumber(const QString& caption, const QString& prompt,
                                                 const QString& text) {
  const auto entered = InputBox(caption, prompt, text);
  if (!entered) return std::nullopt;
  // A text that does not convert is the absent-number marker.
  return ParseFloatInRange(entered->toStdString(), true, 0.0, 0.0);
}

bool OverlayCommands::ExtractLogClick() {
  // Extraction reads cell values, so the section must be initialised as well as usable.
  if (!Usable() || !host_.section->Initialised()) return false;
  const auto x = AskNumber("Extract 1D log", "Enter X position:", "0");
  if (!x) return false;
  const QString chosen = ChooseSaveFile("Extract 1D log", kTextFilter);
  if (chosen.isEmpty()) return false;
  // A name without a suffix gets ".txt"; any other suffix is kept, so "log.dat" stays as it is.
  const QString path = QFileInfo(chosen).suffix().isEmpty() ? chosen + ".txt" : chosen;
  std::string reason;
  if (!WriteFileAtomically(path.toStdString(), ExtractLogText(*host_.section, *x), &reason)) {
    Inform("Log not written: " + Text(reason));
    return false;
  }
  return true;
}

bool OverlayCommands::LoadLogClick() {
  TTModelSection2d* section = host_.section;
  // Loading writes into the section, so a read-only section refuses it.
  if (!Usable() || !section->Initialised() || section->ReadOnly) return false;
  const QStringList files = ChooseOpenFiles("Load 1D log", kTextFilter);
  if (files.isEmpty()) return false;
  // Every file is read before anything changes.
  std::vector<std::vector<LogSample>> logs;
  for (const QString& file : files) {
    std::string text, reason;
    QFile f(file);
    // A single unreadable or refused file ends the command before the section is touched.
    if (!f.open(QIODevice::ReadOnly)) {
      Inform("Log file cannot be read: " + file);
      return false;
    }
    auto samples = ParseLogText(f.readAll().toStdString(), &reason);
    if (!samples) {
      Inform("Log file refused: " + file + ": " + Text(reason));
      return false;
    }
    logs.push_back(std::move(*samples));
  }

  LogLoadOptions options;
  // Yes chooses user limits, No chooses percent limits, and Cancel ends the command.
  const auto limits = Ask("User or  Auto limites?", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (limits != QMessageBox::Yes && limits != QMessageBox::No) return false;
  options.percentLimits = limits == QMessageBox::No;
  if (options.percentLimits) {
    const auto percent = AskNumber("Load 1D log", "Enter percent:", "10");
    // A cancelled box or a text that does not parse ends the command.
    if (!percent || *percent == MissingValue) return false;
    options.percent = *percent;
  }
  const auto start = AskNumber("Load 1D log", "Start X position:", "0");
  if (!start) return false;
  const auto end = AskNumber("Load 1D log", "End X position:", "0");
  if (!end) return false;
  // LogColumns turns the two positions into an inclusive column range; when it returns none,
  // nothing is changed.
  const auto range = LogColumns(*section, *start, *end);
  if (!range) return false;
  options.asNewData = Ask("Use as the new data?", QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;

  // The files share the columns in order: with n files over m columns the
  // k-th column of the range takes file floor(k·n/m).
  const int first = range->first, count = range->second - range->first + 1;
  const int n = static_cast<int>(logs.size());
  for (int k = 0; k < count; ++k) {
    // For example, with 2 files over 5 columns, k = 0..4 gives files 0, 0, 0, 1, 1.
    const int file = std::min(n - 1, k * n / count);
    LoadLogIntoColumn(*section, first + k, logs[static_cast<std::size_t>(file)], options);
    if (host_.modelView) host_.modelView->RedrawColumns(first + k + 1);
  }
  // A single snapshot is taken for the whole load rather than one per column.
  section->PushSnapshot();
  if (host_.modelView) host_.modelView->RedrawAll();
  if (host_.modelChanged) host_.modelChanged();
  // The model contour is refreshed only while display 0 is shown.
  if (ModelDisplay() == 0 && host_.refreshModelContour) host_.refreshModelContour();
  return true;
}

// ================================================================ display switches

void OverlayCommands::DisplayBothClick(bool on) {
  // A refused click leaves the action unchecked.
  if (!Usable()) on = false;
  {
    const QSignalBlocker block(actDisplayBoth_);
    actDisplayBoth_->setChecked(on);
  }
  RefreshDisplayBoth();
}

void OverlayCommands::RefreshDisplayBoth() {
  const TTModelSection2d* section = host_.section;
  // The overlay needs the action checked, polarizability data, a second parameter in the section,
  // display 0 and an idle window.
  const bool wanted = actDisplayBoth_->isChecked() && host_.dataset && host_.dataset->HasEta && section &&
                      section->Initialised() && section->HasSecond && ModelDisplay() == 0 && !Busy();
  // Second values whose column count differs from the section's are not drawn, and any old picture
  // is cleared.
  if (!wanted || section->SecondValues.Length() != section->LastCol + 1) {
    secondOverlay_->ClearOverlayPicture();
    return;
  }
  // Resistivity is the second parameter while polarizability is shown.
  const bool resistivity = host_.dataset->ParameterMode == 1;
  // For resistivity, nodes take the geometric mean of the neighbouring cells; otherwise the plain
  // mean is used.
  const ararofdoubleM nodes = NeighbourMeans(section->SecondValues, resistivity);
  TPseudoSection2d& r = SecondParameterRenderer();
  r.SetModelGrid(nodes, section->XNodes, section->ZNodes.Copy(), section->Relief.Copy(), section->XAnchored,
                 section->TopoCoefficient);
  r.ExtendBottom = section->Display.ExtendBottom;
  // The level scale follows the parameter unless the user set the levels.
  if (!secondLevelsSet_) {
    r.LogScale = resistivity;
    r.UseUserLimits = false;
  }
  r.ShowIsolines = true;
  if (host_.contourPane) r.xAxis->setScaleType(host_.contourPane->xAxis->scaleType());
  // FillBands is shared by every renderer. It is switched off only for this render, which draws
  // isolines alone, and set back right after.
  PseudoSectionCore::FillBands = false;
  r.Refresh(true);
  PseudoSectionCore::FillBands = true;
  double x0, y0, x1, y1;
  // When the renderer cannot place its picture, the old overlay is cleared rather than left
  // standing.
  if (!r.AnchorRect(x0, y0, x1, y1)) {
    secondOverlay_->ClearOverlayPicture();
    return;
  }
  const QRectF world(QPointF(x0, y0), QPointF(x1, y1));
  secondOverlay_->SetOverlayPicture(ContourPictureImage(r.PictureLayer->Picture(), PictureSize(world)), world);
}

TPseudoSection2d& OverlayCommands::SecondParameterRenderer() {
  if (!secondRenderer_) secondRenderer_ = std::make_unique<TPseudoSection2d>();
  return *secondRenderer_;
}

void OverlayCommands::SecondParameterIsolineSetup(const std::function<void(TPseudoSection2d*)>& runSetup) {
  if (!runSetup) return;
  runSetup(&SecondParameterRenderer());
  // From now on, refreshes keep the scale and limits set in this dialog instead of resetting them
  // for the parameter.
  secondLevelsSet_ = true;
  RefreshDisplayBoth();
}

void OverlayCommands::RealTopoClick(bool on) {
  const TTModelSection2d* section = host_.section;
  // Real elevations need at least two topography points.
  const bool topography = section && section->TopoZ.Length() >= 2;
  if (!Usable() || !topography) on = false;
  {
    const QSignalBlocker block(actRealTopo_);
    actRealTopo_->setChecked(on);
  }
  ApplyElevationLabels();
}

void OverlayCommands::ApplyElevationLabels() {
  std::optional<double> reference;
  const TTModelSection2d* section = host_.section;
  if (actRealTopo_->isChecked() && section && section->TopoZ.Length() >= 2) {
    // The reference is the highest finite topography value; for example, TopoZ {12, 15.5, 14}
    // gives 15.5. Without one, the labels get no reference.
    double top = -1e300;
    for (double z : section->TopoZ)
      if (std::isfinite(z) && z != MissingValue) top = std::max(top, z);
    if (top > -1e300) reference = top;
  }
  if (host_.modelView) SetElevationLabels(host_.modelView->yAxis, reference);
  if (host_.contourPane) SetElevationLabels(host_.contourPane->yAxis, reference);
}

void OverlayCommands::ExtendBottomClick(bool on) {
  if (!Usable()) {
    // A refused change resets the check from the section's own setting.
    PrepareMenus();
    return;
  }
  host_.section->Display.ExtendBottom = on;
  if (host_.contourPane) host_.contourPane->ExtendBottom = on;
  if (host_.modelView) host_.modelView->RedrawAll();
  if (ModelDisplay() == 0) {
    // With sensitivity shown, the sensitivity is computed again; otherwise the host redraws the
    // resistivity contour.
    if (host_.view && host_.view->ModelQuantity == 1)
      RefreshSensitivity();
    else if (host_.refreshModelContour)
      host_.refreshModelContour();
    RefreshDisplayBoth();
  }
  PrepareMenus();
}

void OverlayCommands::AfterModelChanged() {
  // A new survey may have no topography: the labels follow its reference or go.
  if (host_.section && host_.section->TopoZ.Length() < 2 && actRealTopo_->isChecked()) {
    const QSignalBlocker block(actRealTopo_);
    actRealTopo_->setChecked(false);
  }
  ApplyElevationLabels();
  RefreshDisplayBoth();
  overlays_->Replot();
  PrepareMenus();
}

// ================================================================ distribution views

TEditForm& OverlayCommands::Editor() {
  // The window's editor is preferred; without one, a private editor is created once and kept.
  if (host_.editor) return *host_.editor;
  if (!ownEditor_) ownEditor_ = std::make_unique<TEditForm>();
  return *ownEditor_;
}

TPseudoSection2d* OverlayCommands::DistributionRenderer() {
  if (!renderer_) renderer_ = std::make_unique<TPseudoSection2d>();
  return renderer_.get();
}

QSize OverlayCommands::PictureSize(const QRectF& world) const {
  // Twice the size the rectangle has on the model view, within limits.
  QCustomPlot* plot = host_.modelView ? static_cast<QCustomPlot*>(host_.modelView)
                                      : static_cast<QCustomPlot*>(host_.contourPane);
  // This size is used when there is no plot, or when its axis rect is 20 pixels or less on either
  // side.
  int w = 1200, h = 800;
  if (plot && plot->axisRect()->width() > 20 && plot->axisRect()->height() > 20) {
    w = static_cast<int>(2 * std::fabs(plot->xAxis->coordToPixel(world.right()) - plot->xAxis->coordToPixel(world.left())));
    h = static_cast<int>(2 * std::fabs(plot->yAxis->coordToPixel(world.bottom()) - plot->yAxis->coordToPixel(world.top())));
  }
  // For example, a rectangle 150 by 60 pixels on the view gives 300 by 120, which is clamped to
  // 300 by 200.
  return QSize(std::clamp(w, 200, 4000), std::clamp(h, 200, 4000));
}

void OverlayCommands::RenderDistribution(const ararofdoubleM& nodes, bool fill) {
  const TTModelSection2d* section = host_.section;
  // Pictures arriving after the view has closed are ignored.
  if (!distributionRunning_ || !section || !section->Initialised()) return;
  // The last grid is kept, so an isoline setup can redraw it without a new pick.
  lastNodes_ = nodes;
  lastFill_ = fill;
  TPseudoSection2d& r = *DistributionRenderer();
  r.SetModelGrid(nodes, section->XNodes, section->ZNodes.Copy(), section->Relief.Copy(), section->XAnchored,
                 section->TopoCoefficient);
  r.ExtendBottom = section->Display.ExtendBottom;
  if (host_.modelView) {
    // The renderer copies the model view's axis scale types, so the picture lines up with the
    // blocks beneath it.
    r.xAxis->setScaleType(host_.modelView->xAxis->scaleType());
    r.yAxis->setScaleType(host_.modelView->yAxis->scaleType());
  }
  PseudoSectionCore::FillBands = fill;
  r.Refresh(true);
  PseudoSectionCore::FillBands = true;
  double x0, y0, x1, y1;
  if (!r.AnchorRect(x0, y0, x1, y1)) {
    overlays_->ClearOverlayPicture();
    return;
  }
  const QRectF world(QPointF(x0, y0), QPointF(x1, y1));
  overlays_->SetOverlayPicture(ContourPictureImage(r.PictureLayer->Picture(), PictureSize(world)), world);
}

void OverlayCommands::DistributionClick(Distribution kind) {
  if (!Usable() || distributionRunning_ || !host_.section->Initialised() || !host_.engine) return;
  // Without measurements there is no current pair to show.
  if (host_.dataset->MeasurementCount() == 0) return;
  if (kind != Distribution::Potential) {
    RunDistributionView(kind);
    return;
  }
  // The potential of every current electrode comes from the engine, run
  // where the window runs its calculations.
  auto fields = std::make_shared<ararofdoubleM>();
  SurveyDataset* ds = host_.dataset;
  TTModelSection2d* section = host_.section;
  ResForwardInvers* engine = host_.engine;
  if (host_.status) host_.status(6, "Potential distribution");
  // The inputs are built from the dataset on this thread before any work starts.
  auto inputs = std::make_shared<ForwardInputs>(MakeForwardInputs(*ds, *section));
  RunCalculation(
      [engine, fields, inputs] {
        engine->SetForwardInputs(*inputs);
        *fields = engine->PotentialFields();
      },
      [this, fields] {
        // An empty result opens no view and only reports the refusal.
        if (fields->empty()) {
          if (host_.status) host_.status(6, "Potential distribution refused");
          return;
        }
        Editor().DistributionFields = *fields;
        RunDistributionView(Distribution::Potential);
      });
}

void OverlayCommands::RunDistributionView(Distribution kind) {
  // Prevents a second view from starting while one is already running.
  if (distributionRunning_) return;
  TTModelSection2d& section = *host_.section;
  // The distribution lies over the block section.
  if (ModelDisplay() == 0) SetModelDisplay(1);
  const bool smooth = section.Display.SmoothMode;
  // Smooth mode is switched off for the duration of the view and restored after it closes.
  if (smooth) {
    section.Display.SmoothMode = false;
    if (host_.modelView) host_.modelView->RedrawAll();
  }

  TPseudoSection2d& r = *DistributionRenderer();
  // 50 levels, computed afresh from the renderer's own limits.
  r.LevelCount = 50;
  r.ShowIsolines = true;
  // The node values are already signed logarithms: a linear scale over them.
  r.LogScale = false;
  r.UseUserLimits = false;
  r.ComputeLevels();

  TEditForm& editor = Editor();
  editor.Dataset = host_.dataset;
  editor.Section = host_.section;
  editor.Engine = host_.engine;
  editor.SensitivityView = kind != Distribution::Potential;
  editor.ContourFill = kind == Distribution::SensitivityContour;
  // Sensitivity views drop any potential fields left in the editor.
  if (kind != Distribution::Potential) editor.DistributionFields = ararofdoubleM();
  // A new view draws its first pick even when it has the last view's current pair.
  editor.LastCurrentPair = {-2, -2};
  editor.DistributionMode = true;
  distributionRunning_ = true;
  // The setup button is found by its object name and shown only during a distribution view.
  QWidget* setupButton = editor.findChild<QWidget*>("BitBtn1");
  if (setupButton) setupButton->show();
  // Both connections last only as long as the nested run below.
  const auto ready = connect(&editor, &TEditForm::distributionReady, this,
                             [this](const ararofdoubleM& nodes, bool fill) { RenderDistribution(nodes, fill); });
  const auto setup = connect(&editor, &TEditForm::distributionSetupRequested, this, [this] {
    if (RunIsolineSetup) RunIsolineSetup(DistributionRenderer());
    // The picture follows the new isoline settings.
    if (!lastNodes_.empty()) RenderDistribution(lastNodes_, lastFill_);
  });
  // The first row is picked and drawn: the grid forgets its current cell
  // first, so that refilling an editor that had row 1 current picks it anew.
  editor.Grid()->setCurrentCell(-1, -1);
  editor.FillEditor();

  // Blocks in a nested event loop until the editor closes. Everything after this line undoes the
  // setup in reverse.
  RunDistributionEditor(editor);

  disconnect(ready);
  disconnect(setup);
  editor.DistributionMode = false;
  editor.DistributionFields = ararofdoubleM();
  if (setupButton) setupButton->hide();
  distributionRunning_ = false;
  lastNodes_ = ararofdoubleM();
  overlays_->ClearOverlayPicture();
  if (smooth) {
    section.Display.SmoothMode = true;
    if (host_.modelView) host_.modelView->RedrawAll();
  }
}

// ================================================================ model quantity

void OverlayCommands::ModelResistivityClick() {
  // Acts only while sensitivity is shown.
  if (!Usable() || !host_.view || host_.view->ModelQuantity != 1) return;
  host_.view->ModelQuantity = 0;
  // Restores the contour settings saved when sensitivity was switched on, if any were saved.
  if (host_.contourPane && !savedContourParams_.empty()) host_.contourPane->ApplyParams(savedContourParams_);
  if (ModelDisplay() != 0)
    SetModelDisplay(0);
  if (host_.refreshModelContour) host_.refreshModelContour();
  if (host_.layoutPanes) host_.layoutPanes();
  PrepareMenus();
}

void OverlayCommands::ModelSensitivityClick() {
  if (!Usable() || !host_.view || !host_.engine || !host_.settings || !host_.contourPane) return;
  if (host_.dataset->MeasurementCount() == 0 || !host_.section->Initialised()) return;
  if (host_.savePresets) host_.savePresets();
  // Saved only when switching from resistivity, so a repeated click does not overwrite the user's
  // settings with the sensitivity ones.
  if (host_.view->ModelQuantity != 1) savedContourParams_ = host_.contourPane->GetParams();
  host_.view->ModelQuantity = 1;
  SetModelDisplay(0);
  // Set directly as well as through the hook, so the view field is 0 whatever the hook does.
  host_.view->ModelDisplay = 0;
  if (host_.layoutPanes) host_.layoutPanes();
  PrepareMenus();
  RefreshSensitivity();
}

void OverlayCommands::RefreshSensitivity() {
  // The same checks apply when this is called from ExtendBottomClick, so a stale call does
  // nothing.
  if (!host_.view || host_.view->ModelQuantity != 1 || Busy() || !host_.engine || !host_.settings) return;
  SurveyDataset* ds = host_.dataset;
  TTModelSection2d* section = host_.section;
  ResForwardInvers* engine = host_.engine;
  InversionSettings* settings = host_.settings;
  auto grid = std::make_shared<ararofdoubleM>();
  auto ok = std::make_shared<bool>(false);
  if (host_.status) host_.status(6, "Sensitivity");
  auto inputs = std::make_shared<ForwardInputs>(MakeForwardInputs(*ds, *section));
  const bool signedResistances = ds->SresHeader;
  // The worker gets its own copy of the settings and of the SresHeader flag, taken on this thread.
  auto copied = std::make_shared<InversionSettings>(CopySettings(*settings));
  RunCalculation(
      [engine, copied, grid, ok, inputs, signedResistances] {
        engine->SetForwardInputs(*inputs);
        *ok = engine->jacobian.ComputeCellSensitivity(*grid, signedResistances, *copied);
      },
      [this, grid, ok] {
        if (!*ok) {
          if (host_.status) host_.status(6, "Sensitivity not computed");
          return;
        }
        ShowSensitivity(*grid);
      });
}

void OverlayCommands::ShowSensitivity(const ararofdoubleM& cells) {
  // A result that arrives after the user switched back to resistivity is dropped.
  if (!host_.view || host_.view->ModelQuantity != 1 || !host_.contourPane) return;
  const TTModelSection2d& section = *host_.section;
  // Relative values: divided by the largest cell sensitivity.
  double largest = 0.0;
  for (const arofdoubleM& column : cells)
    for (double v : column)
      if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
  cellSensitivity_ = cells.DeepCopy();
  // When the largest magnitude is 4, a cell of 2 becomes 0.5. An all-zero or all-non-finite grid
  // is left unscaled.
  if (largest > 0.0)
    for (arofdoubleM& column : cellSensitivity_)
      for (double& v : column) v /= largest;
  bool positive = largest > 0.0;
  for (const arofdoubleM& column : cellSensitivity_)
    for (double v : column)
      if (!(v > 0.0)) positive = false;
  const ararofdoubleM nodes = NeighbourMeans(cellSensitivity_, false);
  TPseudoSection2d* contour = host_.contourPane;
  contour->SetModelGrid(nodes, section.XNodes, section.ZNodes.Copy(), section.Relief.Copy(), section.XAnchored,
                        section.TopoCoefficient);
  contour->ExtendBottom = section.Display.ExtendBottom;
  contour->UseUserLimits = false;
  // The log scale is used only when every relative value is positive.
  contour->LogScale = positive;
  contour->SetTitle(kSensitivityTitle);
  contour->ColourBarTitle = kSensitivityUnit;
  contour->Refresh(true);
}

}  // namespace xbr
