// The main window's companion commands: program setup, electrode editor,
// model editing and cells summarization, imports, read options, weights,
// model selection files, section file and project information.
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>
#include <cmath>

#include "app/core/DataOperations.h"
#include "app/core/DataViewLogic.h"
#include "app/core/ProjectInformation.h"
#include "app/ui/DataViews.h"
#include "app/ui/ElectrodeEditorWindow.h"
#include "app/ui/MainWindow.h"
#include "data/ModelImport.h"
#include "data/SectionFile.h"
#include "dialogs/ui/ProgramSetupDialog.h"
#include "base/Supermath2d.h"
#include "model/ui/ModelEditor.h"
#include "model/ui/ModelSectionView.h"
#include "model/ui/ImportedModelWindow.h"
#include "model/ui/CellsSummarizationWindow.h"
#include "views/ui/ChartPersistence.h"
#include "views/ui/PseudoSection2d.h"

namespace xbr {

namespace {

// Settings section name under which the imported curve's point style is saved by StoreImportSeries
// and read back by ImportCurve, so a curve imported later takes the look the previous one had when
// it was removed.
constexpr const char* kImportSeriesName = "KvarXBR2d_impser";

QString Text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// ============================================================ dialogs

void TMainForm::SyncSurfaceLayers() {
  // The setup dialog's spin box is the only place the number is kept.
  settings_.SetSurfaceLayers(setupForm_->SurfaceLayers());
}

void TMainForm::ProgramSetupClick() {
  if (busy_) return;
  // The dialog is handed the dataset's current parameter mode before it runs.
  setupForm_->SetParameterMode(ds_.ParameterMode);
  RunProgramSetup(*setupForm_);
  // Runs after every dialog run, whatever RunProgramSetup returned, so settings_ follows the spin
  // box even when the dialog was dismissed.
  SyncSurfaceLayers();
}

void TMainForm::CellsSummarizationClick() {
  // Summarization works on the model section, so it needs an initialised section.
  if (busy_ || !section_.Initialised()) return;
  // Created on the first click with this window as its Qt parent; later clicks reuse the same
  // window.
  if (!summarization_) summarization_ = new Tredeskrform(this);
  // Only a run that reports success marks the model as changed and redraws it.
  if (RunSummarization(*summarization_)) {
    modelChanged_ = true;
    RefreshModelView();
  }
}

// ============================================================ model editing

void TMainForm::ConnectModelEditor() {
  ModelEditor* editor = modelView_->Editor();
  editor->DefaultSettingsText = [this] {
    const auto& texts = views_->Presets.Texts;
    // There is one preset text per parameter mode, stored from ModelSectionDefault onwards. For
    // example, mode 1 reads the slot just after ModelSectionDefault.
    const std::size_t index = static_cast<std::size_t>(ViewPresets::ModelSectionDefault + ds_.ParameterMode);
    // An index past the preset list, or an empty preset, falls back to the settings text of a
    // freshly constructed section.
    return index < texts.size() && !texts[index].empty() ? texts[index] : TTModelSection2d().SettingsToText();
  };
  connect(editor, &ModelEditor::statusTextsChanged, this, [this](const QStringList& texts) { ModelStatusTexts(texts); });
  // Cell edits and grid edits reach the same handler, and the flag tells it which kind happened:
  // false for values, true for the grid.
  connect(editor, &ModelEditor::modelEdited, this, [this] { OnSectionChanged(false); });
  connect(editor, &ModelEditor::gridEdited, this, [this] { OnSectionChanged(true); });
}

void TMainForm::ModelStatusTexts(const QStringList& texts) {
  // Position and cell, cell value, tool; while a calculation runs the values
  // belong to it and the inversion keeps panel 4 for its RMS.
  SetStatus(1, texts.value(0));
  // Panel 3 is blanked while a calculation runs, because the calculation owns the values then.
  SetStatus(3, busy_ ? QString() : texts.value(1));
  // Panel 4 is left untouched during an inversion, so the RMS written there stays visible.
  if (!inverting_) SetStatus(4, texts.value(2));
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
  // Space runs the forward problem (the action's shortcut); every other key
  // goes to the model section's tools.
  if (!busy_ && event->key() != Qt::Key_Space && modelView_->HandleKey(event)) {
    event->accept();
    return;
  }
  // Every key not handled above, including Space, gets QMainWindow's default handling.
  QMainWindow::keyPressEvent(event);
}

// ============================================================ electrode editor

void TMainForm::ConnectElectrodeEditor() {
  // These are pointers to this window's own members, so edits in the electrode editor change the
  // window's dataset and section directly.
  editForm_->Dataset = &ds_;
  editForm_->Section = &section_;
  editForm_->Engine = engine_.get();
  // A callback rather than a copied value, so the editor reads the data quantity in effect at the
  // time it asks.
  editForm_->DataQuantity = [this] { return view_.DataQuantity; };
  connect(editForm_, &TEditForm::measurementSelected, this, [this](int s, int r) {
    // While a calculation runs, picking a row in the editor does not move the markers on the
    // panes.
    if (busy_) return;
    views_->MarkElectrodes(s, r);
    views_->MarkMeasurement(s, r);
  });
  connect(editForm_, &TEditForm::valueChanged, this, [this](int, int, bool refresh) {
    // Every change marks the project as modified, even one made while busy. Only the redraw is
    // skipped.
    projectChanged_ = true;
    if (busy_ || !refresh) return;
    // Both data panes are redrawn, and only when the editor asked for a refresh.
    views_->ShowData(true);
    views_->ShowData(false);
  });
  connect(editForm_, &TEditForm::electrodeRemoved, this, [this] {
    // Removing an electrode changes the survey geometry, so the mesh is flagged for rebuilding.
    rebuildMesh_ = true;
    projectChanged_ = true;
  });
  connect(editForm_, &TEditForm::closed, this, [this] {
    // Dropping the row-selection hook stops the panes from driving a hidden editor.
    views_->SelectEditorRow = nullptr;
    for (TPseudoSection2d* pane : {views_->PseudoSection2d1, views_->PseudoSection2d2}) {
      // Electrode markers are cleared on both pseudo-section panes; the queued replot merges the
      // two redraws.
      pane->ElectrodeSeries->Clear();
      pane->replot(QCustomPlot::rpQueuedReplot);
    }
  });
}

void TMainForm::ElectrodeEditorClick() {
  // The editor needs an opened survey holding observed or calculated data.
  if (busy_ || !fileOpened_ || !(ds_.HasObserved || ds_.HasCalculated)) return;
  // Refilled on every open, so it shows the data as they are now rather than as they were when it
  // was last shown.
  editForm_->FillEditor();
  // Lets the data views select the editor row of a clicked point. The closed handler removes the
  // hook again.
  views_->SelectEditorRow = [this](int row) { editForm_->SelectRow(row); };
  editForm_->show();
  editForm_->raise();
}

// ============================================================ imports

std::vector<TImpform*> TMainForm::ImportedWindows() const {
  std::vector<TImpform*> open;
  // The QPointer entries turn null when their window is deleted, so only windows still open are
  // returned.
  for (const QPointer<TImpform>& w : importedWindows_)
    if (w) open.push_back(w.data());
  return open;
}

void TMainForm::ImportModelDataClick() {
  if (busy_) return;
  const QString path = ChooseFileToOpen("Import", Text(std::string(kImportFilter)));
  // An empty path means the file dialog was cancelled.
  if (path.isEmpty()) return;
  ImportFile(path);
}

bool TMainForm::ImportFile(const QString& path) {
  if (busy_) return false;
  // The file kind decides the route: curves go to the calculated pane, and every other kind is
  // read as a model.
  if (ImportKindOf(path.toStdString()) == ImportFileKind::Curve) return ImportCurve(path);
  return ImportModel(path);
}

bool TMainForm::ImportModel(const QString& path) {
  const ModelImportResult result = ReadImportedModelFile(path.toStdString());
  if (!result.ok()) {
    // A result with no data, or with no message, gets the generic no-model text; otherwise the
    // reader's own message is shown.
    Inform(result.Status == ImportStatus::NoData || result.Message.empty() ? Text(std::string(kNoModelMessage))
                                                                           : Text(result.Message));
    // When the reader gave a reason, its fuller description goes to status panel 6.
    if (!result.Reason.empty()) SetStatus(6, Text(result.Describe()));
    return false;
  }
  const std::vector<TImpform*> windows = OpenImportedModelWindows(*result.Model, this);
  // A file that reads correctly but opens no window is reported the same way as one with no model.
  if (windows.empty()) {
    Inform(Text(std::string(kNoModelMessage)));
    return false;
  }
  // Entries for windows the user has already closed are pruned before the new ones are added, so
  // the list does not grow across imports.
  importedWindows_.erase(std::remove_if(importedWindows_.begin(), importedWindows_.end(),
                                        [](const QPointer<TImpform>& w) { return w.isNull(); }),
                         importedWindows_.end());
  for (TImpform* w : windows) importedWindows_.emplace_back(w);
  return true;
}

void TMainForm::StoreImportSeries() {
  // The current point style is saved before the series is deleted, so the next import can restore
  // it.
  if (importSeries_) SaveSeriesAppearance(store_->Ini(), kImportSeriesName, *importSeries_);
}

void TMainForm::DeleteImportSeries() {
  // Tolerates being called before the data views exist.
  TPseudoSection2d* pane = views_ ? views_->PseudoSection2d2 : nullptr;
  if (!pane) return;
  // QCustomPlot's removePlottable also deletes the plottable, so both pointers are cleared right
  // after.
  if (importSeries_) pane->removePlottable(importSeries_);
  if (importLine_) pane->removePlottable(importLine_);
  importSeries_ = nullptr;
  importLine_ = nullptr;
}

bool TMainForm::ImportCurve(const QString& path) {
  const CurveImportResult result = ReadImportedCurveFile(path.toStdString());
  if (!result.ok()) return false;  // fewer than two points: nothing to show
  // Only one imported curve is kept: the previous one's look is saved and then it is removed.
  StoreImportSeries();
  DeleteImportSeries();

  // Values along the bottom axis, the curve's own scale on the right axis.
  TPseudoSection2d* pane = views_->PseudoSection2d2;
  // The line shares the pane's bottom axis but uses the right axis for values, so the curve's
  // scale does not disturb the pseudo-section's.
  importLine_ = new QCPCurve(pane->xAxis, pane->yAxis2);
  importLine_->setName("Import");
  importLine_->removeFromLegend();
  importLine_->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
  importSeries_ = new LabelledPointSeries(pane->xAxis, pane->yAxis2, LabelledPointSeries::Shape::Circle, 7);
  importSeries_->setName("Import");
  importSeries_->removeFromLegend();
  // Red is only the default; LoadSeriesAppearance may replace it with the saved style.
  importSeries_->border = Qt::red;
  LoadSeriesAppearance(store_->Ini(), kImportSeriesName, *importSeries_);
  // The line pen is set after the style is loaded, so the line takes the restored border colour of
  // the points.
  importLine_->setPen(QPen(importSeries_->border, 1));

  const arofcomplexM& points = result.Curve.ImportedPoints;
  QVector<double> t, xs, ys;
  // Only the last point is labelled, with the file name. The running index t keeps the curve in
  // file order instead of sorting it by x.
  for (int i = 0; i < points.Length(); ++i) {
    const bool last = i + 1 == points.Length();
    importSeries_->Add(points[i].re, points[i].im, Qt::white,
                       last ? QFileInfo(path).fileName() : QString());
    t << i;
    xs << points[i].re;
    ys << points[i].im;
  }
  // The trailing true tells QCustomPlot that t is already sorted.
  importLine_->setData(t, xs, ys, true);
  bool found = false;
  const QCPRange range = importSeries_->getValueRange(found);
  // A flat curve would give an empty axis range, so it is widened by one on each side; for
  // example, all values at 5 give 4 to 6.
  if (found) pane->yAxis2->setRange(range.lower == range.upper ? QCPRange(range.lower - 1, range.upper + 1) : range);
  pane->replot(QCustomPlot::rpQueuedReplot);
  return true;
}

void TMainForm::UpdateImportSeries() {
  // Runs before every replot of the calculated pane: the curve and the right
  // axis are shown only in graphics-plot display.
  TPseudoSection2d* pane = views_->PseudoSection2d2;
  // DataDisplay 1 is the graphics-plot display. With no imported series, graphs is false.
  const bool graphs = view_.DataDisplay == 1 && importSeries_;
  if (importSeries_) importSeries_->setVisible(graphs);
  if (importLine_) importLine_->setVisible(graphs);
  // The right axis is touched only while an import exists; RemoveDataClick hides it once the
  // series is gone.
  if (importSeries_) pane->yAxis2->setVisible(graphs);
}

void TMainForm::RemoveDataClick() {
  // Acts only when calculated data are shown and a curve has been imported.
  if (busy_ || !ds_.HasCalculated || !importSeries_) return;
  StoreImportSeries();
  DeleteImportSeries();
  // Hidden here because UpdateImportSeries leaves the axis alone once no series exists.
  views_->PseudoSection2d2->yAxis2->setVisible(false);
  views_->PseudoSection2d2->replot(QCustomPlot::rpQueuedReplot);
}

// ============================================================ read options

double TMainForm::AskReadOptionValue(const QString& caption, double current) {
  // Cancelling keeps the default text, so the value becomes what the box showed.
  const QString shown = Text(FormatReal(0, true, current));
  const std::optional<QString> answer = InputBox(caption, QString(), shown);
  return ParseFloatInRange((answer ? *answer : shown).toStdString(), true, 0, 0);
}

void TMainForm::ReverseClick() {
  // Each of these toggles flips the option and puts the action's check in line with it.
  readOptions_.reverse = !readOptions_.reverse;
  actReverse_->setChecked(readOptions_.reverse);
}

void TMainForm::ShiftClick() {
  readOptions_.shift = !readOptions_.shift;
  actShift_->setChecked(readOptions_.shift);
  // The value is asked for only when the option is switched on; switching it off keeps the last
  // value as the next default.
  if (readOptions_.shift) readOptions_.shiftValue = AskReadOptionValue("Set data shift", readOptions_.shiftValue);
}

void TMainForm::ReplaceClick() {
  readOptions_.replace = !readOptions_.replace;
  actReplace_->setChecked(readOptions_.replace);
  if (!readOptions_.replace) return;
  // The old value is asked for first, then the new one; each box opens showing the previous
  // setting.
  readOptions_.replaceOld = AskReadOptionValue("Set old value", readOptions_.replaceOld);
  readOptions_.replaceNew = AskReadOptionValue("Set new value", readOptions_.replaceNew);
}

void TMainForm::ExtendedNodesClick() {
  readOptions_.extendedNodes = !readOptions_.extendedNodes;
  actExtendedNodes_->setChecked(readOptions_.extendedNodes);
}

void TMainForm::PrepareAdvancedMenu() {
  // A caption is rewritten only while its option is on; switched off, it
  // keeps the value it last showed.
  if (readOptions_.replace)
    actReplace_->setText("Replace " + Text(FormatReal(0, true, readOptions_.replaceOld)) + " <=> " +
                         Text(FormatReal(0, true, readOptions_.replaceNew)));
  if (readOptions_.shift) actShift_->setText("Shift " + Text(FormatReal(0, true, readOptions_.shiftValue)));
  // QAction::setChecked has no effect on an action that is not checkable, so all four are made
  // checkable before their checks are set.
  for (QAction* a : {actReverse_, actShift_, actReplace_, actExtendedNodes_}) a->setCheckable(true);
  actReverse_->setChecked(readOptions_.reverse);
  actShift_->setChecked(readOptions_.shift);
  actReplace_->setChecked(readOptions_.replace);
  actExtendedNodes_->setChecked(readOptions_.extendedNodes);
}

// ============================================================ weights

void TMainForm::MisfitToWeightClick() {
  if (busy_ || !ds_.HasCalculated) return;
  // When MisfitToWeight reports no change, the project stays unmodified and nothing is redrawn.
  if (!MisfitToWeight(ds_)) return;
  projectChanged_ = true;
  views_->ShowData(true);
}

void TMainForm::SetWeightClick() {
  // DataDisplay 0 does not allow weights to be set; the command also needs observed data.
  if (busy_ || !ds_.HasObserved || view_.DataDisplay == 0) return;
  const std::optional<QString> answer = InputBox("Set weight", QString(), "1");
  // A cancelled box applies the default weight of 1.
  const double w = ParseFloatInRange((answer ? *answer : QString("1")).toStdString(), true, 0, 0);
  // Every point of every curve shown on the observed pane.
  std::vector<MeasurementRef> picked;
  const multigraph& graphs = views_->ObservedGraphs;
  const DataViewState state = views_->State();
  for (int c = 0; c < graphs.ExistingCurveCount(); ++c) {
    const MultigraphCurve* curve = graphs.Curve(c);
    if (!curve || !graphs.CurveShown(c)) continue;
    for (int i = 0; i < curve->PointCount(); ++i) {
      // Each plotted point is mapped back to its measurement by curve index and coordinates;
      // points that match no measurement are skipped.
      const MeasurementRef m = FindMeasurementPoint(ds_, c, true, state, curve->Point(i).x, curve->Point(i).y);
      if (!m.Valid()) continue;
      // As a result, the selection ends on the last measurement found.
      views_->Selected = m;
      picked.push_back(m);
    }
  }
  // Called even when nothing was picked; only a non-empty pick marks the project as changed.
  SetWeights(ds_.Sources, picked, w);
  if (!picked.empty()) projectChanged_ = true;
  views_->ShowData(true);
}

// ============================================================ model selection files

void TMainForm::SaveSelectionClick() {
  if (busy_ || !section_.Initialised()) return;
  const QString chosen = ChooseFileToSave("Save selection", "text files|*.txt");
  if (chosen.isEmpty()) return;
  const QFileInfo info(chosen);
  // The name is forced to .txt; completeBaseName drops only the last suffix, so "zone.v2.dat"
  // becomes "zone.v2.txt" and "zone" becomes "zone.txt".
  const QString path = info.dir().filePath(info.completeBaseName() + ".txt");
  std::string reason;
  // On failure the writer's reason is shown to the user.
  if (!SaveSelection(path.toStdString(), section_, &reason)) Inform(Text(reason));
}

void TMainForm::LoadSelectionClick() {
  if (busy_ || !section_.Initialised()) return;
  const QString path = ChooseFileToOpen("Load selection", "text files|*.txt");
  if (path.isEmpty()) return;
  int written = 0;
  std::string reason;
  // written receives how many values the file put into the section.
  if (!LoadSelectionFile(path.toStdString(), section_, &written, &reason)) {
    Inform(Text(reason));
    return;
  }
  // The values appear at the model section's next redraw.
  if (written > 0) OnSectionChanged(false);
}

// ============================================================ section file

void TMainForm::SectionFileClick() {
  if (busy_) return;
  const QString path = ChooseFileToOpen("Section file", "Section file|*.sec");
  if (path.isEmpty()) return;
  LoadSectionFile(path);
}

bool TMainForm::LoadSectionFile(const QString& path) {
  const std::optional<SectionFileRecord> record = ReadSectionFile(path.toStdString());
  if (!record) return false;  // no picture or no extent: the command ends silently
  // The picture path comes from the section file.
  const QImage picture(Text(record->picturePath));
  if (picture.isNull()) {
    Inform("Cannot read the picture " + Text(record->picturePath));
    return false;
  }
  // The picture's top edge lies at the smaller depth.
  const QRectF world = QRectF(QPointF(record->x1, record->z1), QPointF(record->x2, record->z2)).normalized();
  modelView_->SetBackgroundPicture(picture, world);
  modelView_->RefreshPicture();
  return true;
}

// ============================================================ project information

void TMainForm::ProjectInformationClick() {
  if (busy_ || !fileOpened_) return;
  std::optional<long> cells;
  // Both factors are widened to long before multiplying; for example, LastCol 99 and LastRow 19
  // give 2000 cells.
  if (section_.Initialised()) cells = static_cast<long>(section_.LastCol + 1) * (section_.LastRow + 1);
  // The preview also draws the parameter blocks on the model section.
  const int parameters = ParameterPreview();
  std::optional<long> count;
  // A negative preview result leaves the parameter count empty, so the summary shows no count.
  if (parameters >= 0) count = parameters;
  InformTitled("Project information", Text(ProjectInformationText(ProjectSummary(ds_, cells, count))));
}

}  // namespace xbr
