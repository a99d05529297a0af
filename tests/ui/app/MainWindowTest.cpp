// The main window driven offscreen: open flow, refused files, recent files,
// save prompt, inversion start/stop, settings round trip and close.
#include "app/ui/MainWindow.h"

#include <sys/resource.h>

#include <csignal>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "app/core/GridContinuation.h"
#include "app/ui/RecentFilesMenu.h"
#include "app/ui/OpenInBackground.h"
#include "data/IniFile.h"
#include "dialogs/ui/MeshConstructorDialog.h"

namespace xbr {
namespace {

const QString kExamples = QString(XBR_SOURCE_DIR) + "/examples/";

// A window bound to a private settings file, whose dialogs answer from the
// test instead of waiting for a user.
struct Fixture {
  QTemporaryDir dir;
  std::unique_ptr<TMainForm> window;
  QStringList messages;
  QList<QString> questions;
  QMessageBox::StandardButton answer = QMessageBox::No;
  int saveDialogs = 0;
  int lastSaveIndex = 0;
  QString savePath;

  Fixture() { Make(); }
  void Make() {
    MainFormOptions options;
    options.settingsPath = dir.filePath("kvarxbr2d.in");
    window = std::make_unique<TMainForm>(options);
    window->Inform = [this](const QString& text) { messages << text; };
    window->Ask = [this](const QString& text, QMessageBox::StandardButtons) {
      questions << text;
      return answer;
    };
    window->RunMeshConstructor = [](TModConstr&) { return true; };
    window->ChooseSaveFile = [this](int& index, const QString&) {
      ++saveDialogs;
      lastSaveIndex = index;
      return savePath;
    };
  }
  bool OpenAndWait(const QString& path) {
    QSignalSpy done(window.get(), &TMainForm::calculationFinished);
    if (!window->OpenData(path)) return false;
    return done.count() > 0 || done.wait(60000);
  }
};

// A cell edit as the model editor makes it: the value, then the notification.
bool EditCell(TMainForm& w, int i, int j, double v) {
  TTModelSection2d& s = w.Section();
  if (!s.SetCellValue(i, j, v)) return false;
  if (s.OnAfterChangingParameter) s.OnAfterChangingParameter(s);
  return true;
}

TEST(MainWindow, OpeningAnExampleGivesTitleStatusModelAndForwardResult) {
  Fixture f;
  ASSERT_TRUE(f.OpenAndWait(kExamples + "crosshole-two-boreholes.xbr"));
  TMainForm& w = *f.window;
  EXPECT_EQ(w.windowTitle(), "KvarXBR2D [crosshole-two-boreholes.xbr]");
  const SurveyDataset& ds = w.Dataset();
  EXPECT_EQ(w.StatusText(7), QString("%1 points,  %2 blocks").arg(ds.DataRows.Length()).arg(w.Section().CellCount));
  EXPECT_TRUE(w.Section().Initialised());
  EXPECT_TRUE(ds.HasCalculated);
  int calculated = 0;
  for (const source& s : ds.Sources)
    for (int r = 0; r < s.ReceiverCount(); ++r) calculated += s.roaCalc[r] > 0;
  EXPECT_EQ(calculated, ds.MeasurementCount());
  EXPECT_EQ(w.GaugeValue(), 100);
  EXPECT_FALSE(w.Busy());
}

TEST(MainWindow, RefusedFilesKeepTheOpenProject) {
  Fixture f;
  ASSERT_TRUE(f.OpenAndWait(kExamples + "crosshole-two-boreholes.xbr"));
  TMainForm& w = *f.window;
  const QString title = w.windowTitle();
  const int rows = w.Dataset().DataRows.Length();
  const int cells = w.Section().CellCount;
  const double value = w.Section().Layers[0][0][0];

  QFile bad(f.dir.filePath("bad.xbr"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("prof C1x C2x\n1 2 garbage\n\x01\x02\xff");
  bad.close();
  QFile cfg(f.dir.filePath("garbage.cfg"));
  ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
  cfg.write("KvarXBR2d1.01\nnot a number\n\xff\xfe\n");
  cfg.close();

  EXPECT_FALSE(w.OpenData(bad.fileName()));
  // The message carries the file, the line and the reason.
  EXPECT_TRUE(f.messages.value(0).startsWith("Error in data file!\nbad.xbr, ")) << f.messages.value(0).toStdString();
  EXPECT_GT(f.messages.value(0).size(), QString("Error in data file!\nbad.xbr, ").size());
  w.OpenData(cfg.fileName());  // a garbage configuration changes nothing of the project
  EXPECT_FALSE(w.OpenData(f.dir.filePath("missing.xbr")));
  EXPECT_EQ(f.messages.back(), "File not found:\n" + f.dir.filePath("missing.xbr"));
  // Refused files stay out of the recent list.
  w.ChooseOpenFile = [&bad] { return bad.fileName(); };
  w.Openfile1Click();
  for (const std::string& entry : w.RecentFilesMenu()->Files().Entries())
    EXPECT_NE(QString::fromStdString(entry), bad.fileName());
  EXPECT_EQ(w.windowTitle(), title);
  EXPECT_EQ(w.Dataset().DataRows.Length(), rows);
  EXPECT_EQ(w.Section().CellCount, cells);
  EXPECT_EQ(w.Section().Layers[0][0][0], value);
  EXPECT_TRUE(w.Dataset().HasCalculated);
}

// A survey is read and prepared on a worker thread: the window's thread keeps
// handling events meanwhile, and Cancel on the progress dialog leaves the open
// project as it was.
TEST(MainWindow, CancellingAnOpenKeepsTheOpenProject) {
  Fixture f;
  ASSERT_TRUE(f.OpenAndWait(kExamples + "crosshole-two-boreholes.xbr"));
  TMainForm& w = *f.window;
  const QString title = w.windowTitle();
  const int rows = w.Dataset().DataRows.Length();
  const int cells = w.Section().CellCount;

  // Three holes of 60 electrodes, every cross-hole pair of adjacent-electrode
  // bipoles: 20,886 measurements, which take a while to prepare.
  QFile big(f.dir.filePath("big.xbr"));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  QByteArray text = "prof C1x C2x P1x P2x C1z C2z P1z P2z ro_a weight\n";
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      for (int d = 1; a != b && d < 60; ++d)
        for (int e = 1; e < 60; ++e)
          text += QString("0 %1 %1 %2 %2 %3 %4 %5 %6 100 1\n")
                      .arg(10 * a).arg(10 * b).arg(d).arg(d + 1).arg(e).arg(e + 1).toUtf8();
  big.write(text);
  big.close();

  bool returned = false, tickDuringOpen = false, dialogFound = false;
  QTimer::singleShot(0, [&] {
    tickDuringOpen = !returned;
    if (auto* dialog = w.findChild<QProgressDialog*>(kOpenProgressName)) {
      dialogFound = true;
      emit dialog->canceled();  // as the Cancel button does
    }
  });
  EXPECT_FALSE(w.OpenData(big.fileName()));
  returned = true;
  EXPECT_TRUE(tickDuringOpen);
  EXPECT_TRUE(dialogFound);
  EXPECT_TRUE(f.messages.isEmpty()) << f.messages.value(0).toStdString();
  EXPECT_EQ(w.windowTitle(), title);
  EXPECT_EQ(w.Dataset().DataRows.Length(), rows);
  EXPECT_EQ(w.Section().CellCount, cells);
  EXPECT_TRUE(w.Dataset().HasCalculated);
  EXPECT_FALSE(w.Busy());
}

TEST(MainWindow, ProjectWhoseModelDoesNotFitOpensWithTheConstructorsGrid) {
  Fixture f;
  // The stored model of the example loses a row: it no longer fits its grid.
  QFile in(kExamples + "slope-with-model.xbr");
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  QStringList lines = QString::fromUtf8(in.readAll()).split('\n');
  const int model = static_cast<int>(lines.indexOf("model"));
  ASSERT_GT(model, 0);
  lines.removeAt(model + 4);
  QFile out(f.dir.filePath("unfit.xbr"));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(lines.join('\n').toUtf8());
  out.close();
  ASSERT_TRUE(f.OpenAndWait(out.fileName()));
  EXPECT_TRUE(f.window->Section().Initialised());
  EXPECT_TRUE(f.window->Section().IsConsistent());
}

TEST(MainWindow, CommandLineAndRecentList) {
  Fixture f;
  TMainForm& w = *f.window;
  QSignalSpy done(&w, &TMainForm::calculationFinished);
  w.CommandLineOpen({kExamples + "crosshole-two-boreholes.dat"});  // not a ".xbr": ignored
  EXPECT_FALSE(w.FileOpened());
  w.CommandLineOpen({kExamples + "crosshole-two-boreholes.xbr"});
  ASSERT_TRUE(done.wait(60000));
  const auto& entries = w.RecentFilesMenu()->Files().Entries();
  EXPECT_EQ(QString::fromStdString(entries[0]), kExamples + "crosshole-two-boreholes.xbr");
  QMenu* menu = w.RecentFilesMenu()->Menus();
  ASSERT_FALSE(menu->actions().isEmpty());
  EXPECT_EQ(menu->actions()[0]->objectName(), "FileOpen1");
  EXPECT_EQ(menu->actions()[0]->text(), kExamples + "crosshole-two-boreholes.xbr");

  w.RecentFilesMenu()->Add(kExamples + "slope-with-model.xbr");
  w.RecentFilesMenu()->Add(kExamples + "crosshole-two-boreholes.xbr");  // already listed: unchanged
  EXPECT_EQ(QString::fromStdString(w.RecentFilesMenu()->Files().Entries()[0]), kExamples + "slope-with-model.xbr");
  EXPECT_EQ(menu->actions()[1]->text(), kExamples + "crosshole-two-boreholes.xbr");

  // A recent item opens its file.
  done.clear();
  menu->actions()[0]->trigger();
  ASSERT_TRUE(done.wait(60000));
  EXPECT_EQ(w.windowTitle(), "KvarXBR2D [slope-with-model.xbr]");
}

TEST(MainWindow, SavePromptAsksOnlyAfterChangesAndItsAnswersHold) {
  Fixture f;
  ASSERT_TRUE(f.OpenAndWait(kExamples + "crosshole-two-boreholes.xbr"));
  TMainForm& w = *f.window;
  f.savePath = f.dir.filePath("saved.xbr");

  // Nothing changed since the open: nothing to ask.
  EXPECT_TRUE(w.SavePrompt());
  EXPECT_TRUE(f.questions.isEmpty());

  ASSERT_TRUE(EditCell(w, 0, 0, 777.0));
  EXPECT_TRUE(w.ProjectChanged());
  f.answer = QMessageBox::Yes;
  EXPECT_TRUE(w.SavePrompt());
  EXPECT_EQ(f.questions.value(0), "Save changes to project?");
  EXPECT_EQ(f.lastSaveIndex, 1);
  EXPECT_TRUE(QFile::exists(f.savePath));
  EXPECT_TRUE(QFile::exists(f.dir.filePath("saved.cfg")));
  // Saved: no question until the next change.
  EXPECT_FALSE(w.ProjectChanged());
  EXPECT_TRUE(w.SavePrompt());
  EXPECT_EQ(f.questions.size(), 1);

  ASSERT_TRUE(EditCell(w, 0, 0, 778.0));
  QFile::remove(f.savePath);
  f.answer = QMessageBox::No;
  EXPECT_TRUE(w.SavePrompt());
  EXPECT_FALSE(QFile::exists(f.savePath));

  // Yes, then a cancelled save dialog: the caller must not go on.
  f.answer = QMessageBox::Yes;
  f.savePath.clear();
  EXPECT_FALSE(w.SavePrompt());

  f.answer = QMessageBox::Cancel;
  EXPECT_FALSE(w.SavePrompt());
  w.show();
  QCloseEvent close;
  QApplication::sendEvent(&w, &close);
  EXPECT_FALSE(close.isAccepted());
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(f.saveDialogs, 2);
}

TEST(MainWindow, CancelOnTheSavePromptKeepsTheProjectOpen) {
  Fixture f;
  ASSERT_TRUE(f.OpenAndWait(kExamples + "crosshole-two-boreholes.xbr"));
  TMainForm& w = *f.window;
  ASSERT_TRUE(EditCell(w, 1, 1, 555.0));
  w.ChooseOpenFile = [] { return kExamples + "slope-with-model.xbr"; };
  f.answer = QMessageBox::Cancel;
  w.Openfile1Click();
  EXPECT_EQ(w.windowTitle(), "KvarXBR2D [crosshole-two-boreholes.xbr]");
  EXPECT_EQ(w.Section().Layers[0][1][1], 555.0);
  EXPECT_EQ(f.questions.size(), 1);
  // The recent list asks as well.
  w.RecentFilesMenu()->Add(kExamples + "slope-with-model.xbr");
  w.RecentFilesMenu()->Menus()->actions()[0]->trigger();
  EXPECT_EQ(w.windowTitle(), "KvarXBR2D [crosshole-two-boreholes.xbr]");
  EXPECT_EQ(f.questions.size(), 2);

  // No: the other file opens and the project counts as unchanged.
  f.answer = QMessageBox::No;
  QSignalSpy done(&w, &TMainForm::calculationFinished);
  w.Openfile1Click();
  ASSERT_TRUE(done.count() > 0 || done.wait(60000));
  EXPECT_EQ(w.windowTitle(), "KvarXBR2D [slope-with-model.xbr]");
  EXPECT_FALSE(w.ProjectChanged());
}

// A save that cannot be written reports it and keeps the previous file: into
// a read-only folder, or, where folder permissions do not stop this user
// (root), a write that fails part-way at a file-size limit.
TEST(MainWindow, FailedSaveKeepsThePreviousFile) {
  Fixture f;
  ASSERT_TRUE(f.OpenAndWait(kExamples + "crosshole-two-boreholes.xbr"));
  QDir(f.dir.path()).mkdir("locked");
  const QString folder = f.dir.filePath("locked");
  const QString target = f.dir.filePath("locked/project.xbr");
  QFile previous(target);
  ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
  previous.write("previous");
  previous.close();
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
  bool saved = true;
  if (!QFileInfo(folder).isWritable()) {
    saved = f.window->SaveVariant(1, target);
  } else {
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    rlimit limits{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limits), 0);
    auto* const oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = limits;
    small.rlim_cur = 64;  // far below the project file
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    saved = f.window->SaveVariant(1, target);
    setrlimit(RLIMIT_FSIZE, &limits);
    std::signal(SIGXFSZ, oldHandler);
  }
  EXPECT_FALSE(saved);
  ASSERT_FALSE(f.messages.isEmpty());
  EXPECT_FALSE(f.messages.back().isEmpty());
  QFile check(target);
  ASSERT_TRUE(check.open(QIODevice::ReadOnly));
  EXPECT_EQ(check.readAll(), QByteArray("previous"));
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(MainWindow, InversionStartsAndStopsFromTheButton) {
  Fixture f;
  ASSERT_TRUE(f.OpenAndWait(kExamples + "crosshole-two-boreholes.xbr"));
  TMainForm& w = *f.window;
  w.Settings().StopIterations = {true, 10};
  QSignalSpy finished(&w, &TMainForm::inversionFinished);
  w.InvertAction()->trigger();
  EXPECT_TRUE(w.Busy());
  EXPECT_EQ(w.InvertAction()->toolTip(), "Stop inversion");
  EXPECT_FALSE(w.ForwardAction()->isEnabled());
  EXPECT_TRUE(w.InvertAction()->isEnabled());
  w.ForwardProblem();  // ignored while the inversion runs
  w.InvertAction()->trigger();
  EXPECT_TRUE(w.Engine().StopRequested.load());
  w.InvertAction()->trigger();  // a second click changes nothing more
  ASSERT_TRUE(finished.wait(120000));
  EXPECT_FALSE(w.Busy());
  EXPECT_EQ(w.InvertAction()->toolTip(), "Start inversion");
  EXPECT_TRUE(w.ForwardAction()->isEnabled());
  EXPECT_LT(w.LastInversion().iterations, 10);
  EXPECT_TRUE(w.Section().IsConsistent());
}

TEST(MainWindow, EachIterationReportsItsFitInTheStatusBar) {
  Fixture f;
  ASSERT_TRUE(f.OpenAndWait(kExamples + "crosshole-two-boreholes.xbr"));
  TMainForm& w = *f.window;
  w.Settings().StopIterations = {true, 1};
  QSignalSpy finished(&w, &TMainForm::inversionFinished);
  w.InvertAction()->trigger();
  ASSERT_TRUE(finished.wait(120000));
  QCoreApplication::processEvents();
  EXPECT_EQ(w.StatusText(1), "Iteration 1");
  // χ²/N against the data errors and the RMS misfit in percent, labelled.
  const QRegularExpression fit(QStringLiteral("^χ²/N [0-9.e+-]+   RMS [0-9.e+-]+ %$"));
  EXPECT_TRUE(fit.match(w.StatusText(4)).hasMatch()) << w.StatusText(4).toStdString();
}

// A field survey whose model on the default grid stands out cell by cell
// (electrodes every 0.1 m in nine boreholes): the window goes on from it on a
// grid three times finer, counting the iterations on, and ends idle with the
// fine model smooth.
TEST(MainWindow, ASpikyModelIsContinuedOnAFinerGrid) {
  const QString file = QString(XBR_SHARED_DATA_DIR) + "/real/crosshole2d.xbr";
  if (!QFileInfo::exists(file)) GTEST_SKIP() << "no field data at " << file.toStdString();
  Fixture f;
  ASSERT_TRUE(f.OpenAndWait(file));
  TMainForm& w = *f.window;
  const int columns = w.Section().LastCol + 1, rows = w.Section().LastRow + 1;
  QSignalSpy finished(&w, &TMainForm::inversionFinished);
  w.InvertAction()->trigger();
  ASSERT_TRUE(finished.wait(300000));
  QCoreApplication::processEvents();
  EXPECT_EQ(finished.count(), 1);
  EXPECT_FALSE(w.Busy());
  EXPECT_EQ(w.InvertAction()->toolTip(), "Start inversion");
  EXPECT_EQ(w.Section().LastCol + 1, 3 * columns);
  EXPECT_EQ(w.Section().LastRow + 1, 3 * rows);
  EXPECT_TRUE(w.Section().IsConsistent());
  EXPECT_GT(w.LastInversion().iterations, 10);
  EXPECT_EQ(w.StatusText(2), QString("Inversion finished: %1 iterations").arg(w.LastInversion().iterations));
  EXPECT_EQ(w.StatusText(1), QString("Iteration %1").arg(w.LastInversion().iterations));
  EXPECT_LE(StrictExtremaFraction(w.Section().Layers[0]), kSpikyModelFraction);
  EXPECT_TRUE(w.StatusText(7).endsWith(QString(" %1 blocks").arg(9 * columns * rows))) << w.StatusText(7).toStdString();
}

TEST(MainWindow, SettingsSurviveCloseAndStart) {
  Fixture f;
  TMainForm& w = *f.window;
  w.Settings().StopIterations = {true, 7};
  w.Settings().RobustL1 = false;
  w.ViewSettings().DataDisplay = 1;
  w.ViewSettings().CalcView = 1;  // reset at every start
  w.RecentFilesMenu()->Add(kExamples + "crosshole-two-boreholes.xbr");
  w.Section().Display.ShowMesh = false;
  EXPECT_TRUE(w.close());

  f.Make();
  EXPECT_EQ(f.window->Settings().StopIterations.value, 7);
  EXPECT_FALSE(f.window->Settings().RobustL1);
  EXPECT_EQ(f.window->ViewSettings().DataDisplay, 1);
  EXPECT_EQ(f.window->ViewSettings().CalcView, 0);
  EXPECT_FALSE(f.window->Section().Display.ShowMesh);
  EXPECT_EQ(QString::fromStdString(f.window->RecentFilesMenu()->Files().Entries()[0]),
            kExamples + "crosshole-two-boreholes.xbr");
}

TEST(MainWindow, ClosingInPolarizabilityModeStoresTheResistivitySettings) {
  Fixture f;
  ASSERT_TRUE(f.OpenAndWait(kExamples + "crosshole-polarizability.xbr"));
  TMainForm& w = *f.window;
  w.Settings().FocusThreshold = 0.02;
  w.Settings().InactiveFocusThreshold = 0.05;
  ASSERT_TRUE(w.SwitchMode(1));
  if (w.Busy()) {
    QSignalSpy done(&w, &TMainForm::calculationFinished);
    ASSERT_TRUE(done.wait(60000));
  }
  ASSERT_EQ(w.Dataset().ParameterMode, 1);
  EXPECT_DOUBLE_EQ(w.Settings().FocusThreshold, 0.05);
  f.answer = QMessageBox::No;
  EXPECT_TRUE(w.close());
  EXPECT_EQ(w.Dataset().ParameterMode, 1);  // back in the mode it was in

  IniFile ini;
  ASSERT_TRUE(ini.Load(f.dir.filePath("kvarxbr2d.in").toStdString()));
  EXPECT_DOUBLE_EQ(std::stod(ini.Get("common", "es").value_or("0")), 0.02);
  EXPECT_DOUBLE_EQ(std::stod(ini.Get("common", "minres0").value_or("0")), w.Settings().MinValue[0]);
}

}  // namespace
}  // namespace xbr

namespace xbr {
namespace {

TEST(MainWindow, ClosingDuringAnInversionStopsItFirst) {
  Fixture f;
  ASSERT_TRUE(f.OpenAndWait(kExamples + "crosshole-two-boreholes.xbr"));
  TMainForm& w = *f.window;
  w.show();
  w.Settings().StopIterations = {true, 50};
  QSignalSpy finished(&w, &TMainForm::inversionFinished);
  w.SpeedButton6Click();
  ASSERT_TRUE(w.Busy());
  f.answer = QMessageBox::No;
  EXPECT_FALSE(w.close());  // not yet: the inversion is asked to stop first
  EXPECT_TRUE(w.Engine().StopRequested.load());
  ASSERT_TRUE(finished.wait(120000));
  QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 5000);
  EXPECT_FALSE(w.Busy());
}

TEST(MainWindow, ParameterPreviewCountsOneParameterPerCellByDefault) {
  Fixture f;
  ASSERT_TRUE(f.OpenAndWait(kExamples + "crosshole-two-boreholes.xbr"));
  TMainForm& w = *f.window;
  EXPECT_EQ(w.ParameterPreview(), w.Section().CellCount);
  w.Settings().LargeModel = true;
  w.Settings().RowGroups = Points{};
  for (int r = 0; r <= w.Section().LastRow; ++r) w.Settings().RowGroups.push_back(IntPoint{2, 1});
  // Two columns per block and every row in one band.
  EXPECT_EQ(w.ParameterPreview(), (w.Section().LastCol + 2) / 2);
}

}  // namespace
}  // namespace xbr
