// The main window's companion commands driven offscreen: program setup,
// read options, imports, project information, electrode editor, model
// editing keys and the section file.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "app/ui/DataViews.h"
#include "app/ui/ElectrodeEditorWindow.h"
#include "app/ui/MainWindow.h"
#include "dialogs/ui/MeshConstructorDialog.h"
#include "dialogs/ui/ProgramSetupDialog.h"
#include "base/Supermath2d.h"
#include "model/ui/ModelEditor.h"
#include "model/ui/ModelSectionView.h"
#include "model/ui/ImportedModelWindow.h"
#include "views/ui/PseudoSection2d.h"

namespace xbr {
namespace {

// Example survey opened by most tests; XBR_SOURCE_DIR comes from the build.
const QString kExample = QString(XBR_SOURCE_DIR) + "/examples/crosshole-two-boreholes.xbr";

// A window bound to a private settings file whose dialogs answer from the test.
struct Fixture {
  // Holds the private settings file and every file the tests write; it is removed with the
  // fixture.
  QTemporaryDir dir;
  std::unique_ptr<TMainForm> window;
  // Texts given to Inform and InformTitled, in call order.
  QStringList messages;
  QStringList captions;  // of InformTitled
  // Queued answers for InputBox, used front first. std::nullopt stands for a cancelled box. When
  // the queue is empty, the box returns the text it would show.
  std::deque<std::optional<QString>> inputs;
  // Caption of every InputBox call, in call order, used to check which boxes a command opened.
  QStringList inputCaptions;
  // Returned by both file choosers, so a test sets it before triggering an open or import command.
  QString openPath;

  // Swaps every dialog for a lambda: Ask always answers No, and the mesh constructor is accepted
  // without showing. The window is then shown at a fixed size, so pointer tests land on visible
  // widgets.
  Fixture() {
    MainFormOptions options;
    options.settingsPath = dir.filePath("kvarxbr2d.in");
    window = std::make_unique<TMainForm>(options);
    TMainForm& w = *window;
    w.Inform = [this](const QString& text) { messages << text; };
    w.InformTitled = [this](const QString& caption, const QString& text) {
      captions << caption;
      messages << text;
    };
    w.Ask = [](const QString&, QMessageBox::StandardButtons) { return QMessageBox::No; };
    w.RunMeshConstructor = [](TModConstr&) { return true; };
    w.InputBox = [this](const QString& caption, const QString&, const QString& text) -> std::optional<QString> {
      inputCaptions << caption;
      if (inputs.empty()) return text;
      auto next = inputs.front();
      inputs.pop_front();
      return next;
    };
    w.ChooseOpenFile = [this] { return openPath; };
    w.ChooseFileToOpen = [this](const QString&, const QString&) { return openPath; };
    w.resize(1200, 700);
    w.show();
  }
  // The spy is made before start runs, so a calculation that finishes inside start is still
  // counted. wait only sees signals that come later, hence the count check first; the limit is 60
  // s.
  bool WaitForCalculation(const std::function<void()>& start) {
    QSignalSpy done(window.get(), &TMainForm::calculationFinished);
    start();
    return done.count() > 0 || done.wait(60000);
  }
  bool Open(const QString& path) {
    return WaitForCalculation([&] { window->OpenData(path); });
  }
  // Writes text to a file in the temporary folder and returns its full path. The file is closed
  // when f goes out of scope, before callers read it.
  QString Write(const QString& name, const QByteArray& text) {
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return f.fileName();
  }
  // Finds a window action by its object name, or nullptr when there is none.
  QAction* Action(const char* name) const { return window->findChild<QAction*>(name); }
};

// ------------------------------------------------------------------ program setup

TEST(MainWindowCommands, ProgramSetupAppliesToTheWindowAndAskForAMeshRebuild) {
  Fixture f;
  ASSERT_TRUE(f.Open(kExample));
  TMainForm& w = *f.window;
  ASSERT_FALSE(w.RebuildMeshPending());
  // Values before the dialog, so the checks can tell that Apply changed them.
  const bool scheme = w.Settings().secondaryScheme;
  const int iterations = w.Settings().StopIterations.value;
  QString previewStatus;
  int opened = 0;

  // Let the real (modal) dialog open, then work its controls and press "Apply".
  const auto original = w.RunProgramSetup;
  // Wraps the real dialog runner. The single-shot timer is queued on the dialog and runs once the
  // modal loop inside original handles events. It then sets the controls, reads status panel 7
  // while the dialog is still open, and presses Apply, which closes it.
  w.RunProgramSetup = [&](TSetupForm& dialog) {
    ++opened;
    QTimer::singleShot(0, &dialog, [&] {
      // Index 0 gives the first scheme and index 1 the secondary one, so this selects the opposite
      // of the current setting.
      dialog.findChild<QComboBox*>("Scheme")->setCurrentIndex(scheme ? 0 : 1);
      dialog.findChild<QSpinBox*>("IterationsCount")->setValue(iterations + 3);
      dialog.findChild<QSpinBox*>("SurfaceLayers")->setValue(2);
      dialog.findChild<QCheckBox*>("Grouping")->click();  // runs the parameter preview
      previewStatus = w.StatusText(7);
      dialog.findChild<QPushButton*>("Apply")->click();
    });
    return original(dialog);
  };
  f.Action("ProgramSetup1")->trigger();
  ASSERT_EQ(opened, 1);
  // Apply both stores the settings and closes the dialog.
  EXPECT_FALSE(w.SetupForm()->isVisible());
  EXPECT_EQ(w.Settings().secondaryScheme, !scheme);
  EXPECT_EQ(w.Settings().StopIterations.value, iterations + 3);
  EXPECT_EQ(w.Settings().SurfaceLayers, 2);
  EXPECT_TRUE(w.RebuildMeshPending());
  // Panel 7: measurements and parameter blocks of the preview.
  EXPECT_TRUE(previewStatus.startsWith(QString("%1 points,  ").arg(w.Dataset().DataRows.Length())))
      << previewStatus.toStdString();
  // For example, "120 points,  95 blocks".
  EXPECT_TRUE(previewStatus.endsWith(" blocks"));

  // The next calculation consumes the rebuild with the new scheme.
  ASSERT_TRUE(f.WaitForCalculation([&] { w.ForwardProblem(); }));
  EXPECT_FALSE(w.RebuildMeshPending());
  EXPECT_EQ(w.Engine().secondaryScheme, !scheme);

  // Opening a file sets the surface layers back to 0 in the dialog.
  f.openPath = kExample;
  ASSERT_TRUE(f.WaitForCalculation([&] { w.Openfile1Click(); }));
  EXPECT_EQ(w.SetupForm()->SurfaceLayers(), 0);
  EXPECT_EQ(w.Settings().SurfaceLayers, 0);
}

TEST(MainWindowCommands, ModeSwitchRelabelsTheSetupBounds) {
  Fixture f;
  ASSERT_TRUE(f.Open(QString(XBR_SOURCE_DIR) + "/examples/crosshole-polarizability.xbr"));
  TMainForm& w = *f.window;
  QSignalSpy done(&w, &TMainForm::calculationFinished);
  // The mode switch may start a calculation; wait only when the window reports it busy.
  w.SwitchMode(1);
  if (w.Busy()) ASSERT_TRUE(done.wait(60000));
  ASSERT_EQ(w.Dataset().ParameterMode, 1);
  EXPECT_EQ(w.SetupForm()->ParameterMode(), 1);
  EXPECT_EQ(w.SetupForm()->findChild<QLabel*>("MinLabel")->text().trimmed(), "Min polarizability");
  // Switching back to mode 0 succeeds and relabels the dialog again.
  ASSERT_TRUE(w.SwitchMode(0));
  EXPECT_EQ(w.SetupForm()->ParameterMode(), 0);
}

// ------------------------------------------------------------------ read options

TEST(MainWindowCommands, ReadOptionsCaptionsAndTheirEffectOnTheNextOpen) {
  Fixture f;
  TMainForm& w = *f.window;
  ASSERT_TRUE(f.Open(kExample));
  // A deep copy, so the reference rows survive the reopen that replaces the dataset.
  const ararofdoubleM plain = w.Dataset().DataRows.DeepCopy();

  // Shift asks once (the shift) and Replace asks twice (old, then new value). Reverse asks
  // nothing, as the caption list below shows.
  f.inputs = {QString("100")};
  f.Action("Shift1")->trigger();
  f.inputs = {QString("5"), QString("7")};
  f.Action("Replace1")->trigger();
  f.Action("Reverse1")->trigger();
  EXPECT_EQ(f.inputCaptions, QStringList({"Set data shift", "Set old value", "Set new value"}));
  // Emitted as the menu does before it shows; this refreshes the action captions from the current
  // options.
  emit w.AdvancedMenu()->aboutToShow();
  EXPECT_EQ(f.Action("Shift1")->text().toStdString(), "Shift 100.0");
  EXPECT_EQ(f.Action("Replace1")->text().toStdString(), "Replace 5.0 <=> 7.0");
  EXPECT_TRUE(f.Action("Reverse1")->isChecked());
  // Nothing changes until the next open.
  EXPECT_EQ(w.Dataset().DataRows[0][row::C1x], plain[0][row::C1x]);

  ASSERT_TRUE(f.Open(kExample));
  const ararofdoubleM& moved = w.Dataset().DataRows;
  ASSERT_EQ(moved.Length(), plain.Length());
  for (int k = 0; k < plain.Length(); ++k)
    for (int c : {row::C1x, row::C2x, row::P1x, row::P2x}) {
      const double x = plain[k][c];
      // Missing coordinates are left as they are, so they are skipped.
      if (x == MissingValue) continue;
      // Worked example: x = 5 is replaced by 7, reversed to -7 and shifted to 93; x = 3 becomes -3
      // and then 97.
      const double expected = -(x == 5 ? 7 : x) + 100;  // replace, reverse, shift
      ASSERT_DOUBLE_EQ(moved[k][c], expected) << "row " << k << " column " << c;
    }

  // Switched off, an option keeps its caption and no longer acts.
  f.Action("Shift1")->trigger();
  // Each second trigger switches its option off again.
  f.Action("Replace1")->trigger();
  f.Action("Reverse1")->trigger();
  emit w.AdvancedMenu()->aboutToShow();
  // The caption keeps the last value even while unchecked.
  EXPECT_EQ(f.Action("Shift1")->text(), "Shift 100.0");
  EXPECT_FALSE(f.Action("Shift1")->isChecked());
  ASSERT_TRUE(f.Open(kExample));
  EXPECT_DOUBLE_EQ(w.Dataset().DataRows[0][row::C1x], plain[0][row::C1x]);

  // A cancelled box keeps the value the box showed.
  f.inputs = {std::nullopt};
  f.Action("Shift1")->trigger();
  // Cancelling keeps the value shown in the box, here 100.0.
  EXPECT_DOUBLE_EQ(w.DataReadOptions().shiftValue, 100.0);
}

// ------------------------------------------------------------------ imports

struct ImportCase {
  const char* name;
  const char* text;
  QStringList captions;  // one per window
};

// Unit-label markup expected for each kind of window, compared as exact text.
const QString kRho = "<font name=symbol>r<font name=arial size=-3>m";
const QString kEta = "<font name=symbol>h<font name=arial size=-3>m";
const QString kSigma = "<font name=symbol>s<font name=arial size=-3>m";
const QString kChi = "<font name=symbol>c<font name=arial size=-3>m";

TEST(MainWindowCommands, ImportsOpenModelWindowsAndRefuseFilesWithoutAModel) {
  Fixture f;
  ASSERT_TRUE(f.Open(kExample));
  TMainForm& w = *f.window;
  // Snapshot of the open project, used to prove that imports never touch it.
  const int rows = w.Dataset().DataRows.Length();
  const double value = w.Section().Layers[0][0][0];
  const int cells = w.Section().CellCount;

  const std::vector<ImportCase> cases = {
      {"gravmag.qfx",
       "QFX section\ngravity and magnetic bodies\ntopo\n0 0\n20 -1\ntopo\nmdl\n0 10 20\n0 5 10\n-0.5 0.5 2\n"
       "0.1 0.2\n0.3 0.4\n9 9\n9\n0 0.01\n0.001 0.002\n0.003 0.004\nx\nx\n0 1\n1 0\n",
       {kSigma, kChi}},
      {"mag.qfx", "section\nmagnetic only\nmdl\n0 1 2\n0 1\n0 0.05 1\n0.01\n0.02\n", {kChi}},
      {"res.w7r",
       "W7R resistivity and eta section\ntopo\n4 0\n0 2\nmodel\n50 5 500 1\n0 2 4\n0 1 3\nignored\n10 20\n30 40\n"
       "0 1\n1 1\n0.5 0 10\n1 2\n3 4\n",
       {kRho, kEta}},
      {"km.h5t", "h5t\n{\n0 0.1\n{\n0.5 0\nmodel\n20 2 200\n0 0.5\n0 0.01 0.03\nunused\n15 25\n0 1\n", {kRho}},
      {"sp.e6n", "e6n\ntopo\n0 0\n10 1\nconfig\nmdl\n0 5 10\n0 2\n1 1000 30 2\n40\n50\n7\n7\n1\n0\n", {kRho}},
      {"native.xbr",
       "prof C1x C2x P1x P2x C1z C2z P1z P2z res weight eta_a\n0 0 1 2 3 0 0 0 0 5 1 2\ntopo\n10 1.5\n0 0\n"
       "model\n0 5 10\n0 1 2.5 4\n"
       "100 10 1000 0.5\n110 120 130\n210 220 230\n0 0 50 500 0 0\n1 10 1 10 1 10\n2 0 5\n0.5 1.5 2.5\n3.5 4.5 5.5\n"
       "0 0 0 0 0 0\n0 1 0 2 0 3\n",
       {kRho, kEta}},
  };
  // Each case writes its file, imports it through the menu action, and checks the windows it
  // appended after the earlier ones.
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = w.ImportedWindows().size();
    f.openPath = f.Write(c.name, c.text);
    f.Action("ImportModelData1")->trigger();
    const std::vector<TImpform*> windows = w.ImportedWindows();
    // Exactly one window per expected caption. Each is titled with the file path, read-only and
    // visible.
    ASSERT_EQ(windows.size(), before + c.captions.size());
    for (int k = 0; k < c.captions.size(); ++k) {
      TImpform* window = windows[before + k];
      EXPECT_EQ(window->windowTitle(), f.openPath);
      EXPECT_EQ(QString::fromStdString(window->Section().Display.UnitLabel), c.captions[k]);
      EXPECT_TRUE(window->Section().ReadOnly);
      EXPECT_TRUE(window->isVisible());
    }
  }
  // None of the readable imports produced a message.
  EXPECT_TRUE(f.messages.isEmpty());

  // The windows follow the main section's pointer: the same cell lights up.
  // The density window: columns 0..10..20, rows 0..5..10 under a gentle relief;
  // the main section is flat there, so its plotted depth is the depth.
  TImpform* density = w.ImportedWindows()[0];
  // At x = 5 and plotted depth 7.5 the main section's elevation is 7.5, so the density window's
  // cell can be looked up with the same numbers.
  ASSERT_DOUBLE_EQ(w.Section().ElevationAt(5.0, 7.5), 7.5);
  const auto cell = density->Section().CellAt(5.0, 7.5);
  ASSERT_TRUE(cell.has_value());
  // x = 5 lies between the column edges 0 and 10, so it falls in column 0.
  ASSERT_EQ(cell->x, 0);
  emit w.ModelView()->pointerMoved(5.0, 7.5, 0, 0);
  EXPECT_EQ(density->View()->HighlightedCell(), QPoint(cell->x, cell->y));
  // A point far outside every section clears the highlight to (-1, -1).
  emit w.ModelView()->pointerMoved(-5.0e6, 7.5, 0, 0);
  EXPECT_EQ(density->View()->HighlightedCell(), QPoint(-1, -1));

  // Files without a model, or with a broken one: a message and nothing else.
  for (const auto& [name, text] : std::vector<std::pair<const char*, const char*>>{
           {"no_model.e6n", "e6n\ntopo\n0 0\n10 1\nconfig\nelectrodes 5 6 7\n"},
           {"plain.xbr", "prof C1x C2x P1x P2x C1z C2z P1z P2z res weight\n0 0 1 2 3 0 0 0 0 5 1\n"},
           {"short.w7r", "W7R\nmodel\n50 5 500\n0 2 4\n0 1 3\nignored\n10 20\n30\n0 0\n0 0\n"}}) {
    SCOPED_TRACE(name);
    f.messages.clear();
    const std::size_t before = w.ImportedWindows().size();
    EXPECT_FALSE(w.ImportFile(f.Write(name, text)));
    // Exactly one message, and no window is added.
    EXPECT_EQ(f.messages, QStringList({"No model data in the file"}));
    EXPECT_EQ(w.ImportedWindows().size(), before);
  }
  // The failed and successful imports left the data, the grid, the first cell value and the change
  // flags as they were.
  EXPECT_EQ(w.Dataset().DataRows.Length(), rows);
  EXPECT_EQ(w.Section().CellCount, cells);
  EXPECT_EQ(w.Section().Layers[0][0][0], value);
  EXPECT_FALSE(w.RebuildMeshPending());
  EXPECT_FALSE(w.ModelChanged());
}

TEST(MainWindowCommands, ImportedCurveIsDrawnOnTheCalculatedPaneAndKeepsItsLook) {
  Fixture f;
  ASSERT_TRUE(f.Open(kExample));
  TMainForm& w = *f.window;
  // Header lines, a comment line, an extra column and a decimal comma: three points are read, and
  // "2,5 13" gives x = 2.5, y = 13.
  f.openPath = f.Write("log.dat", "Borehole log\nx y\n0.5 12\n# comment 7\n1.5 14.25 extra\n2,5 13\n");
  f.Action("ImportModelData1")->trigger();
  LabelledPointSeries* series = w.ImportSeries();
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(series->Count(), 3);
  EXPECT_EQ(series->At(2).x, 2.5);
  EXPECT_EQ(series->At(2).y, 13.0);
  EXPECT_EQ(series->At(2).label, "log.dat");
  EXPECT_TRUE(series->At(0).label.isEmpty());
  // The imported curve is plotted against the calculated pane's right axis.
  EXPECT_EQ(series->valueAxis(), w.CalculatedPane()->yAxis2);
  EXPECT_EQ(w.ImportLine()->dataCount(), 3);

  // Active only in graphics-plot display, together with the right axis.
  w.CalculatedPane()->replot();
  EXPECT_FALSE(series->visible());
  // Display 1 is the graphics-plot display in which the series is shown.
  ASSERT_TRUE(w.Views()->SetDataDisplay(1));
  w.CalculatedPane()->replot();
  EXPECT_TRUE(series->visible());
  EXPECT_TRUE(w.CalculatedPane()->yAxis2->visible());

  // A second import replaces the first and keeps its appearance.
  series->border = Qt::blue;
  series->size = 11;
  f.openPath = f.Write("second.dat", "1 2\n3 4\n");
  f.Action("ImportModelData1")->trigger();
  ASSERT_NE(w.ImportSeries(), nullptr);
  EXPECT_EQ(w.ImportSeries()->Count(), 2);
  EXPECT_EQ(w.ImportSeries()->border, QColor(Qt::blue));
  EXPECT_EQ(w.ImportSeries()->size, 11);

  // One point only: nothing changes.
  EXPECT_FALSE(w.ImportFile(f.Write("one.dat", "text\n1 2\n")));
  EXPECT_EQ(w.ImportSeries()->Count(), 2);

  // Removing the data deletes the series and hides the right axis again.
  f.Action("RemoveData1")->trigger();
  EXPECT_EQ(w.ImportSeries(), nullptr);
  EXPECT_FALSE(w.CalculatedPane()->yAxis2->visible());
}

// ------------------------------------------------------------------ project information

TEST(MainWindowCommands, ProjectInformationSummarisesTheExample) {
  Fixture f;
  ASSERT_TRUE(f.Open(kExample));
  TMainForm& w = *f.window;
  f.Action("ProjectInformation1")->trigger();
  // The summary comes through InformTitled exactly once.
  ASSERT_EQ(f.captions, QStringList({"Project information"}));
  const QString text = f.messages.value(0);
  const SurveyDataset& ds = w.Dataset();
  const TTModelSection2d& s = w.Section();
  EXPECT_TRUE(text.startsWith(QString("Unical electrodes number: %1, ").arg(ds.Electrodes.Length())));
  EXPECT_TRUE(text.contains(QString("Number of data: %1, ").arg(ds.MeasurementCount())));
  // Forward cells count every column and row of the mesh; for example, LastCol 9 and LastRow 4
  // give 50.
  EXPECT_TRUE(text.contains(QString("Forward modeling cells number: %1, ").arg((s.LastCol + 1) * (s.LastRow + 1))));
  // Lines of the summary are separated by CRLF.
  EXPECT_TRUE(text.contains("\r\n"));
  const int at = static_cast<int>(text.indexOf("Inversion parameters number: "));
  ASSERT_GE(at, 0);
  // 29 is the length of "Inversion parameters number: "; the number runs up to the next comma.
  const int parameters = text.mid(at + 29).section(',', 0, 0).toInt();
  EXPECT_GT(parameters, 0);
  EXPECT_EQ(parameters, w.ParameterPreview());
}

// ------------------------------------------------------------------ electrode editor

TEST(MainWindowCommands, ElectrodeEditorPicksMarksAndRefreshesThePanes) {
  // The editor is opened through the window's action, and its picks and edits are followed on the
  // panes.
  Fixture f;
  TMainForm& w = *f.window;
  // Without data the command does nothing.
  f.Action("ElectrodeEditor1")->trigger();
  EXPECT_FALSE(w.ElectrodeEditor()->isVisible());

  ASSERT_TRUE(f.Open(kExample));
  f.Action("ElectrodeEditor1")->trigger();
  TEditForm* editor = w.ElectrodeEditor();
  ASSERT_TRUE(editor->isVisible());
  ASSERT_EQ(editor->Grid()->rowCount(), w.Dataset().MeasurementCount() + 1);

  // A pick marks the measurement's electrodes on the observed pane and the model view.
  editor->SelectRow(3);
  // A pick marks at least two electrodes on each of the two views.
  EXPECT_GE(w.ObservedPane()->ElectrodeSeries->Count(), 2);
  EXPECT_GE(w.ModelContourPane()->ElectrodeSeries->Count(), 2);

  // A value edit on the shown profile refills both panes.
  const int fills = w.Views()->FillCount();
  const QString shown = editor->Grid()->item(3, 9)->text();
  // A new value is derived from the shown one and entered through the editor, as a typed edit
  // would be.
  ASSERT_TRUE(editor->EnterText(3, 9, QString::number(shown.toDouble() * 2 + 1)));
  EXPECT_EQ(w.Views()->FillCount(), fills + 2);

  // A pick on the graphs selects the editor's row.
  ASSERT_TRUE(w.Views()->SelectEditorRow);
  w.Views()->SelectEditorRow(5);
  EXPECT_EQ(editor->CurrentMeasurementRow(), 4);  // grid row 5 is measurement row 4

  // While a calculation runs the editor cannot be used.
  QSignalSpy done(&w, &TMainForm::calculationFinished);
  // The forward problem runs asynchronously. The editor is disabled while the window is busy and
  // enabled again once calculationFinished arrives.
  w.ForwardProblem();
  ASSERT_TRUE(w.Busy());
  EXPECT_FALSE(editor->isEnabled());
  ASSERT_TRUE(done.wait(60000));
  EXPECT_TRUE(editor->isEnabled());

  // Removing an electrode asks for a mesh rebuild; closing clears the marks.
  ASSERT_FALSE(w.RebuildMeshPending());
  // A shift press on this grid cell removes an electrode, which changes the geometry and so marks
  // the mesh for rebuilding.
  editor->ShiftPress(1, 4);
  EXPECT_TRUE(w.RebuildMeshPending());
  editor->SelectRow(2);
  // Closing the editor clears the electrode marks on the panes and drops the graph-to-editor hook.
  editor->close();
  EXPECT_EQ(w.ObservedPane()->ElectrodeSeries->Count(), 0);
  EXPECT_EQ(w.CalculatedPane()->ElectrodeSeries->Count(), 0);
  EXPECT_FALSE(w.Views()->SelectEditorRow);
}

// ------------------------------------------------------------------ model editing

TEST(MainWindowCommands, KeysReachTheModelEditorAndEditsMarkTheModelChanged) {
  Fixture f;
  ASSERT_TRUE(f.Open(kExample));
  TMainForm& w = *f.window;
  TTModelSection2d& s = w.Section();
  ASSERT_FALSE(w.ModelChanged());

  // A pointer move over the model gives the editor's status texts.
  ModelSectionView* view = w.ModelView();
  // A pointer over the plot centre fills status panel 1 with the coordinates, starting with "X:",
  // and panel 4 with the editor's text.
  QTest::mouseMove(view, view->PlotRect().center());
  EXPECT_TRUE(w.StatusText(1).startsWith("X:")) << w.StatusText(1).toStdString();
  EXPECT_FALSE(w.StatusText(4).isEmpty());

  // The current cell and cursor value are set directly. Insert then writes 555 into layer 0 at
  // that cell, marking the model changed without a mesh rebuild.
  s.CurrentCell = {1, 1};
  s.CursorValue = 555;
  QTest::keyClick(&w, Qt::Key_Insert);
  EXPECT_DOUBLE_EQ(s.Layers[0][1][1], 555);
  EXPECT_TRUE(w.ModelChanged());
  EXPECT_FALSE(w.RebuildMeshPending());

  // F toggles the fixed flag through the window as well.
  const bool fixed = s.Fixed[1][1];
  QTest::keyClick(&w, Qt::Key_F);
  EXPECT_NE(s.Fixed[1][1], fixed);

  // Space stays the forward problem; the model editor's default settings
  // are the displayed parameter's.
  EXPECT_TRUE(f.WaitForCalculation([&] { QTest::keyClick(&w, Qt::Key_Space); }));
  EXPECT_FALSE(w.ModelChanged());
  // The editor's default-settings hook is set, and it returns the preset text of the model section
  // view.
  ASSERT_TRUE(view->Editor()->DefaultSettingsText);
  EXPECT_EQ(view->Editor()->DefaultSettingsText(), w.Views()->Presets.Texts[ViewPresets::ModelSectionDefault]);
}

// ------------------------------------------------------------------ section file

TEST(MainWindowCommands, SectionFileSetsTheBackgroundOrEndsSilently) {
  Fixture f;
  ASSERT_TRUE(f.Open(kExample));
  TMainForm& w = *f.window;
  // A 40 by 20 plain picture saved as BMP next to the section files written below.
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::yellow);
  ASSERT_TRUE(picture.save(f.dir.filePath("pic.bmp"), "BMP"));

  // The picture's folder is gone, but the picture lies beside the section file.
  f.openPath = f.Write("moved.sec", "C:\\gone\\pic.bmp\n1 2 30 40\n");
  // The section file gives the picture path on its first line and two corner points on its second,
  // so the background spans (1, 2) to (30, 40).
  f.Action("SectionFile1")->trigger();
  EXPECT_FALSE(w.ModelView()->BackgroundPicture().isNull());
  EXPECT_EQ(w.ModelView()->BackgroundRect(), QRectF(QPointF(1, 2), QPointF(30, 40)));

  const QImage before = w.ModelView()->BackgroundPicture();
  // A missing picture, and a rectangle line with only three numbers: both are refused without a
  // message, and the background stays as it was.
  for (const char* text : {"missing.bmp\n1 2 3 4\n", "pic.bmp\n1 2 3\n"}) {
    EXPECT_FALSE(w.LoadSectionFile(f.Write("bad.sec", text))) << text;
  }
  EXPECT_TRUE(f.messages.isEmpty());
  EXPECT_EQ(w.ModelView()->BackgroundPicture(), before);
}

// ------------------------------------------------------------------ weights

TEST(MainWindowCommands, SetWeightActsOnlyOnShownCurves) {
  Fixture f;
  ASSERT_TRUE(f.Open(kExample));
  TMainForm& w = *f.window;
  SurveyDataset& ds = w.Dataset();
  // Flattens every weight, source by source and receiver by receiver, so two snapshots compare
  // element by element.
  const auto weights = [&] {
    std::vector<double> all;
    for (const source& s : ds.Sources)
      for (int r = 0; r < s.ReceiverCount(); ++r) all.push_back(s.weight[r]);
    return all;
  };
  const std::vector<double> start = weights();
  f.inputs = {QString("0.25")};
  f.Action("SetWeight1")->trigger();  // pseudo-section display: nothing
  EXPECT_EQ(weights(), start);
  // In the pseudo-section display no input box is even opened.
  EXPECT_TRUE(f.inputCaptions.isEmpty());

  // Display 1 shows curves, and isolating curve 0 leaves only its points eligible for the new
  // weight.
  ASSERT_TRUE(w.Views()->SetDataDisplay(1));
  multigraph& graphs = w.Views()->ObservedGraphs;
  ASSERT_GE(graphs.ExistingCurveCount(), 2);
  graphs.IsolateCurve(0);
  f.Action("SetWeight1")->trigger();
  const std::vector<double> after = weights();
  // The number of weights now equal to 0.25 must match the isolated curve's point count and be
  // fewer than all measurements.
  const int changed = static_cast<int>(std::count(after.begin(), after.end(), 0.25));
  EXPECT_EQ(changed, graphs.Curve(0)->PointCount());
  EXPECT_LT(changed, ds.MeasurementCount());

  // Misfit=>weight derives every weight from the calculation.
  f.Action("MisfitWeight1")->trigger();
  // Every weight derived from the misfit lies between 0 and 1.
  for (double v : weights()) {
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 1.0);
  }
}

}  // namespace
}  // namespace xbr
