// How a project is shown: vertical exaggeration and pane layout kept with the
// project, pictures of each pane in every format, the modelling-mode splitter.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/ui/MainWindow.h"
#include "dialogs/ui/PictureSettingsDialog.h"
#include "model/ui/ModelSectionView.h"

namespace xbr {
namespace {

const QString kExamples = QString(XBR_SOURCE_DIR) + "/examples/";

struct Fixture {
  QTemporaryDir dir;
  std::unique_ptr<TMainForm> window;
  QStringList messages;
  QMessageBox::StandardButton answer = QMessageBox::No;
  Fixture() {
    MainFormOptions options;
    options.settingsPath = dir.filePath("kvarxbr2d.in");
    window = std::make_unique<TMainForm>(options);
    window->Inform = [this](const QString& text) { messages << text; };
    window->Ask = [this](const QString&, QMessageBox::StandardButtons) { return answer; };
    window->RunMeshConstructor = [](TModConstr&) { return true; };
    window->resize(1400, 900);
    window->show();
  }
  bool OpenAndWait(const QString& path) {
    QSignalSpy done(window.get(), &TMainForm::calculationFinished);
    if (!window->OpenData(path)) return false;
    return done.count() > 0 || done.wait(60000);
  }
};

TEST(ProjectView, ExaggerationAndLayoutAreKeptWithTheProject) {
  Fixture f;
  TMainForm& w = *f.window;
  ASSERT_TRUE(f.OpenAndWait(kExamples + "crosshole-two-boreholes.xbr"));
  // A cross-hole model is deeper than wide: side by side, at true scale.
  EXPECT_EQ(w.View(), ProjectView{});
  EXPECT_EQ(w.PaneSplitter()->orientation(), Qt::Horizontal);
  EXPECT_DOUBLE_EQ(w.ModelView()->DrawnExaggeration(), 1.0);
  const QRect plot = w.ModelView()->PlotRect();
  const TTModelSection2d& s = w.Section();
  EXPECT_NEAR(plot.height() / double(plot.width()),
              (s.ModelBottom - s.ModelTop) / (s.ModelRight - s.ModelLeft), 0.03);

  // The user's choice changes the project and the window at once.
  w.SetProjectView(ProjectView{2.0, 2});
  EXPECT_TRUE(w.ProjectChanged());
  EXPECT_EQ(w.PaneSplitter()->orientation(), Qt::Vertical);
  EXPECT_DOUBLE_EQ(w.ModelView()->DrawnExaggeration(), 2.0);
  const QString project = f.dir.filePath("kept.xbr");
  ASSERT_TRUE(w.SaveVariant(1, project));

  // Another survey opens with its own (default) view ...
  ASSERT_TRUE(f.OpenAndWait(kExamples + "slope-with-model.xbr"));
  EXPECT_EQ(w.View(), ProjectView{});
  // ... and the saved project brings its view back, whatever the answer
  // about its inversion options.
  f.answer = QMessageBox::Cancel;
  ASSERT_TRUE(f.OpenAndWait(project));
  EXPECT_EQ(w.View(), (ProjectView{2.0, 2}));
  EXPECT_FALSE(w.ProjectChanged());
  EXPECT_EQ(w.PaneSplitter()->orientation(), Qt::Vertical);
  EXPECT_DOUBLE_EQ(w.ModelView()->DrawnExaggeration(), 2.0);
  EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join('\n').toStdString();
}

TEST(ProjectView, EachPaneAndTheModelAreWrittenInEveryPictureFormat) {
  Fixture f;
  TMainForm& w = *f.window;
  ASSERT_TRUE(f.OpenAndWait(kExamples + "crosshole-two-boreholes.xbr"));
  for (int pane = 0; pane < 3; ++pane)
    for (const char* ext : {"png", "svg", "pdf"}) {
      SCOPED_TRACE(testing::Message() << pane << " " << ext);
      const QString path = f.dir.filePath(QString("pane%1.%2").arg(pane).arg(ext));
      ASSERT_TRUE(w.WritePanePicture(pane, path)) << f.messages.join('\n').toStdString();
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      const QByteArray head = file.read(256);
      if (QString(ext) == "png") EXPECT_TRUE(head.startsWith("\x89PNG"));
      if (QString(ext) == "pdf") EXPECT_TRUE(head.startsWith("%PDF-"));
      if (QString(ext) == "svg") EXPECT_TRUE(head.contains("<svg"));
    }
  // The model picture at its on-screen size.
  EXPECT_EQ(QImage(f.dir.filePath("pane2.png")).size(), w.ModelView()->size());
}

TEST(ProjectView, AModelPictureAtAChosenSizeKeepsTheExaggeration) {
  Fixture f;
  TMainForm& w = *f.window;
  ASSERT_TRUE(f.OpenAndWait(kExamples + "crosshole-two-boreholes.xbr"));
  ModelSectionView& view = *w.ModelView();
  const TTModelSection2d& s = w.Section();
  const double trueScale = (s.ModelBottom - s.ModelTop) / (s.ModelRight - s.ModelLeft);
  const QRect onScreen = view.PlotRect();
  // A picture much wider than the pane: the model keeps its proportions
  // instead of stretching across the page.
  for (const QSize size : {QSize(1600, 500), QSize(300, 1200)}) {
    SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
    view.SetPictureSize(size);
    const QRect plot = view.PlotRect();
    EXPECT_LE(plot.width(), size.width());
    EXPECT_LE(plot.height(), size.height());
    EXPECT_NEAR(plot.height() / double(plot.width()), trueScale * view.DrawnExaggeration(), 0.03);
    view.SetPictureSize(QSize());
    EXPECT_EQ(view.PlotRect().size(), onScreen.size());
  }
  // Written through the window at the size of the picture settings.
  w.PictureSettings()->SetPictureSize(1600, 500);
  const QString path = f.dir.filePath("chosen.png");
  ASSERT_TRUE(w.WritePanePicture(2, path)) << f.messages.join('\n').toStdString();
  EXPECT_EQ(QImage(path).size(), QSize(1600, 500));
  EXPECT_EQ(view.PlotRect().size(), onScreen.size());
}

TEST(ProjectView, ElectrodesOfTheCurrentProfileAreGreenOnTheModel) {
  Fixture f;
  TMainForm& w = *f.window;
  ASSERT_TRUE(f.OpenAndWait(kExamples + "crosshole-two-boreholes.xbr"));
  const ModelSectionView& view = *w.ModelView();
  EXPECT_GT(view.ProfileMarkerCount(), 0);
  EXPECT_EQ(view.ProfileMarkerCount() + view.OtherMarkerCount(), w.Dataset().Electrodes.Length());
}

TEST(ProjectView, ModellingModeFixesOnlyTheLeftSplitter) {
  Fixture f;
  TMainForm& w = *f.window;
  w.ModelingModeAction()->setChecked(true);
  w.ChooseOpenFile = [] { return kExamples + "crosshole-two-boreholes.xbr"; };
  QSignalSpy done(&w, &TMainForm::calculationFinished);
  w.Openfile1Click();
  ASSERT_TRUE(done.count() > 0 || done.wait(60000));
  ASSERT_TRUE(w.Dataset().HasCalculated && !w.Dataset().HasObserved);
  QSplitter* splitter = w.PaneSplitter();
  const QList<int> before = splitter->sizes();
  const double right = w.RightPanePercent;
  // The right splitter moves and its pane's share is kept ...
  const int rightHandle = before[0] + before[1] + 2 * splitter->handleWidth();
  emit splitter->splitterMoved(rightHandle, 2);
  splitter->setSizes({before[0], before[1] + 100, before[2] - 100, before[3]});
  emit splitter->splitterMoved(rightHandle + 100, 2);
  EXPECT_LT(w.RightPanePercent, right);
  // ... while a move of the left one is put back.
  const QList<int> afterRight = splitter->sizes();
  splitter->setSizes({afterRight[0] + 200, afterRight[1] - 200, afterRight[2], afterRight[3]});
  emit splitter->splitterMoved(afterRight[0] + 200, 1);
  EXPECT_EQ(splitter->sizes()[0], afterRight[0]);
}

}  // namespace
}  // namespace xbr
