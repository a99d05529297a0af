// The window's menus, shortcuts, model display switch, pointer tool, help and
// the conventional pseudo-section of surface lines.
#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <map>

#include "app/ui/DataViews.h"
#include "app/ui/MainWindow.h"
#include "dialogs/ui/MeshConstructorDialog.h"
#include "model/ui/ModelEditor.h"
#include "model/ui/ModelSectionView.h"
#include "views/ui/PseudoSection2d.h"

namespace xbr {
namespace {

// Example surveys are read from the source tree named by XBR_SOURCE_DIR, so every test opens the
// same files.
const QString kExamples = QString(XBR_SOURCE_DIR) + "/examples/";

// Builds a window whose settings file lies in its own temporary directory. Every question is
// answered No, messages are collected instead of shown, and the mesh constructor is accepted
// without appearing. The window is neither shown nor resized here: the shortcut test shows it
// itself.
struct MenuFixture {
  QTemporaryDir dir;
  std::unique_ptr<TMainForm> window;
  QStringList messages;
  MenuFixture() {
    MainFormOptions options;
    options.settingsPath = dir.filePath("kvarxbr2d.in");
    window = std::make_unique<TMainForm>(options);
    window->Inform = [this](const QString& text) { messages << text; };
    window->Ask = [](const QString&, QMessageBox::StandardButtons) { return QMessageBox::No; };
    window->RunMeshConstructor = [](TModConstr&) { return true; };
  }
  // The spy exists before OpenData because the calculation may finish during that call. A count
  // above zero covers that case; otherwise it waits up to 60 s. It returns false when opening
  // fails or nothing finishes.
  bool Open(const QString& path) {
    QSignalSpy done(window.get(), &TMainForm::calculationFinished);
    if (!window->OpenData(path)) return false;
    return done.count() > 0 || done.wait(60000);
  }
};

// Texts of the menu bar's top-level actions in their order, which the first test compares as a
// whole list.
QStringList MenuTitles(QMenuBar* bar) {
  QStringList titles;
  for (QAction* a : bar->actions()) titles << a->text();
  return titles;
}

TEST(WindowMenus, MenusAndStandardShortcuts) {
  MenuFixture f;
  TMainForm& w = *f.window;
  EXPECT_EQ(MenuTitles(w.menuBar()), (QStringList{"File", "Data", "Model", "Inversion", "Options", "Help"}));
  std::map<QString, QKeySequence> shortcuts;
  // Actions are keyed by text, so a missing name reads back as an empty QKeySequence and fails the
  // comparison instead of crashing.
  for (QAction* a : w.findChildren<QAction*>())
    if (!a->shortcut().isEmpty()) shortcuts[a->text()] = a->shortcut();
  EXPECT_EQ(shortcuts["Open file"], QKeySequence(QKeySequence::Open));
  EXPECT_EQ(shortcuts["Save file"], QKeySequence(QKeySequence::Save));
  EXPECT_EQ(shortcuts["UnDo"], QKeySequence(QKeySequence::Undo));
  // Redo is expected as an explicit Ctrl+Shift+Z rather than QKeySequence::Redo, whose binding
  // differs between platforms.
  EXPECT_EQ(shortcuts["ReDo"], QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  EXPECT_EQ(shortcuts["User guide"], QKeySequence(QKeySequence::HelpContents));
  EXPECT_EQ(shortcuts["Forward problem"], QKeySequence(Qt::Key_Space));
  EXPECT_EQ(shortcuts["Stop inversion"], QKeySequence(Qt::Key_Escape));
  // Esc is free for the model editor unless an inversion runs.
  EXPECT_FALSE(w.StopAction()->isEnabled());
}

TEST(WindowMenus, DisplaySwitchPointerToolAndUndoRedoByShortcut) {
  MenuFixture f;
  ASSERT_TRUE(f.Open(kExamples + "crosshole-two-boreholes.xbr"));
  TMainForm& w = *f.window;
  // A survey opens in the pointer tool: a click changes no value.
  EXPECT_EQ(w.ModelView()->Editor()->ToolMode(), ModelEditor::ToolPointer);

  // Kind 1 turns on smooth mode, while kinds 2 and 0 set the data views' display to 0 and 1. The
  // window's numbering and the views' numbering differ.
  w.SetModelDisplayKind(1);
  EXPECT_TRUE(w.Section().Display.SmoothMode);
  EXPECT_EQ(w.ModelDisplayKind(), 1);
  w.SetModelDisplayKind(2);
  EXPECT_EQ(w.ModelDisplayKind(), 2);
  EXPECT_EQ(w.Views()->ModelDisplay(), 0);
  w.SetModelDisplayKind(0);
  EXPECT_EQ(w.ModelDisplayKind(), 0);
  EXPECT_FALSE(w.Section().Display.SmoothMode);
  EXPECT_EQ(w.Views()->ModelDisplay(), 1);

  // Ctrl+Z takes an edit back.
  const double before = w.Section().Layers[0][2][2];
  // The snapshot must come before the edit; without it Ctrl+Z has no earlier state to return to.
  w.Section().PushSnapshot();
  // The value before*3+1 differs from before even when the cell holds 0, so the undo is
  // observable.
  ASSERT_TRUE(w.Section().SetCellValue(2, 2, before * 3 + 1));
  // Key presses reach the window's shortcuts only once it is the active window, hence showing it
  // and waiting before the click.
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(w.Section().Layers[0][2][2], before);
  // Ctrl+Shift+Z gives it back.
  QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(w.Section().Layers[0][2][2], before * 3 + 1);
}

TEST(WindowMenus, HelpIsShippedAndAboutShowsTheVersion) {
  MenuFixture f;
  TMainForm& w = *f.window;
  QString about;
  w.ShowAbout = [&about](const QString& text) { about = text; };
  w.AboutClick();
  // Checked first because QString::contains("") is always true, so an empty version would pass the
  // next check.
  EXPECT_FALSE(TMainForm::ProgramVersion().isEmpty());
  EXPECT_TRUE(about.contains(TMainForm::ProgramVersion()));
  // Opens the user guide; its headings show that the guide text is shipped with the program.
  w.ContextClick();
  ASSERT_NE(w.UserGuideWindow(), nullptr);
  const QString guide = w.UserGuideWindow()->toPlainText();
  for (const char* heading : {"Opening data", "The mesh", "Inversion settings", "Editing", "Saving"})
    EXPECT_TRUE(guide.contains(heading)) << heading;
  EXPECT_TRUE(f.messages.isEmpty());
}

TEST(WindowMenus, SurfaceLinesShowAConventionalPseudoSectionWithUnits) {
  MenuFixture f;
  ASSERT_TRUE(f.Open(kExamples + "slope-with-model.xbr"));
  TMainForm& w = *f.window;
  DataViews& v = *w.Views();
  // The conventional pseudo-section below is expected only with data display 0.
  ASSERT_EQ(w.ViewSettings().DataDisplay, 0);
  for (bool observed : {true, false}) {
    TPseudoSection2d* pane = observed ? w.ObservedPane() : w.CalculatedPane();
    EXPECT_TRUE(v.ConventionalShown(observed));
    EXPECT_GE(pane->VertexCount, 4) << observed;
    EXPECT_EQ(pane->yAxis->label(), "pseudo-depth / m");
    EXPECT_EQ(pane->xAxis->label(), "x / m");
  }
  // The cross-hole example keeps its pseudo-image.
  ASSERT_TRUE(f.Open(kExamples + "crosshole-two-boreholes.xbr"));
  // The DataViews reference taken before reopening is still used, so the views object outlives
  // opening a second survey.
  EXPECT_FALSE(v.ConventionalShown(true));
  EXPECT_EQ(w.ObservedPane()->yAxis->label(), "depth / m");
  EXPECT_EQ(w.ModelView()->xAxis->label(), "x / m");
  EXPECT_TRUE(w.ModelView()->Title().startsWith("Resistivity model")) << w.ModelView()->Title().toStdString();
}

}  // namespace
}  // namespace xbr
