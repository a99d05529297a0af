// The overlay commands on example surveys: boundary files and their effect on
// the inversion's couplings, carotage lists, 1-D logs, the display switches,
// the distribution views and the relative sensitivity contour-section. Every
// dialog is a hook answered by the test.
#include "app/ui/OverlayCommands.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <fstream>

#include "app/core/ModelFromSurvey.h"
#include "app/core/OpenFlow.h"
#include "app/ui/ElectrodeEditorWindow.h"
#include "engine/RES2dFEM.h"
#include "engine/Regularisation.h"
#include "model/ui/ModelSectionView.h"
#include "views/ui/PseudoSection2d.h"

namespace xbr {
namespace {

// Example surveys are read from the examples folder under XBR_SOURCE_DIR, which the build must
// define for this line to compile.
const std::string kExamples = std::string(XBR_SOURCE_DIR) + "/examples/";

// Writes the text byte for byte in binary mode, so the line breaks each test puts into valid and
// malformed input files reach the parsers unchanged.
void WriteText(const QString& path, const std::string& text) {
  std::ofstream out(path.toStdString(), std::ios::binary);
  out << text;
}

// One survey, the model section built for it and the panes OverlayCommands draws on, with every
// dialog replaced by a queue the test fills before a click. An empty queue answers like a
// cancelled dialog: an empty file name, Cancel, or no input.
struct Fixture {
  SurveyDataset ds;
  TTModelSection2d section;
  ResForwardInvers engine;
  InversionSettings settings;
  MainWindowSettings view;
  ModelSectionView modelView;
  TPseudoSection2d contour;
  // Read through host.busy at each call, so a test can flip it between clicks and the next command
  // sees the new value.
  bool busy = false;
  // Counters raised by the host callbacks, letting tests check how many times the commands
  // reported a model change or asked for a contour refresh.
  int modelChanges = 0;
  int contourRefreshes = 0;
  std::unique_ptr<OverlayCommands> commands;
  // Answers of the hooks, in order.
  std::deque<QString> files;
  std::deque<QMessageBox::StandardButton> answers;
  std::deque<QString> inputs;
  QStringList messages;
  // Runs while the distribution editor is open, so pictures taken inside it show the overlay as it
  // is during editing.
  std::function<void(TEditForm&)> onEditor;
  // The temporary directory is removed with the fixture, so files written by one test never reach
  // another.
  QTemporaryDir dir;

  explicit Fixture(const std::string& example = "crosshole-two-boreholes.xbr") {
    OpenSettings open;
    EXPECT_TRUE(OpenData(kExamples + example, ds, open).read.ok());
    EXPECT_TRUE(BuildModelForSurvey(section, ds));
    // Both panes get a fixed nonzero size so the overlay pictures drawn on them have pixels to
    // sample.
    modelView.resize(700, 450);
    modelView.SetSection(&section);
    contour.resize(700, 450);
    // The host holds pointers to this fixture's members, and the callbacks capture this, so the
    // busy flag and counters they use are the fixture's own.
    OverlayHost host;
    host.dataset = &ds;
    host.section = &section;
    host.engine = &engine;
    host.settings = &settings;
    host.view = &view;
    host.modelView = &modelView;
    host.contourPane = &contour;
    host.busy = [this] { return busy; };
    host.modelChanged = [this] { ++modelChanges; };
    // Besides counting, the refresh resets the contour title, so a return from the sensitivity
    // view can be seen in Title().
    host.refreshModelContour = [this] {
      ++contourRefreshes;
      contour.SetTitle("Resistivity contour-section");
    };
    commands = std::make_unique<OverlayCommands>(host);
    // Each call pops one queued path, and the open and save pickers share the queue, so a test
    // lists paths in the order the command asks for them.
    const auto next = [this](const QString&, const QString&) {
      if (files.empty()) return QString();
      QString f = files.front();
      files.pop_front();
      return f;
    };
    commands->ChooseOpenFile = next;
    commands->ChooseSaveFile = next;
    // The multi-file picker returns at most one file, and an empty list once the queue is empty.
    commands->ChooseOpenFiles = [next](const QString& c, const QString& f) {
      const QString one = next(c, f);
      return one.isEmpty() ? QStringList() : QStringList{one};
    };
    // Unused answers stay queued, so a test can tell from the queue size whether a question was
    // asked at all.
    commands->Ask = [this](const QString&, QMessageBox::StandardButtons) {
      if (answers.empty()) return QMessageBox::Cancel;
      auto a = answers.front();
      answers.pop_front();
      return a;
    };
    // An empty queue gives nullopt, the same as a cancelled input box.
    commands->InputBox = [this](const QString&, const QString&, const QString&) -> std::optional<QString> {
      if (inputs.empty()) return std::nullopt;
      QString t = inputs.front();
      inputs.pop_front();
      return t;
    };
    // Messages are collected rather than shown, so tests can count them and search their text.
    commands->Inform = [this](const QString& text) { messages << text; };
    commands->RunDistributionEditor = [this](TEditForm& editor) {
      if (onEditor) onEditor(editor);
    };
  }
  QString Path(const QString& name) const { return dir.filePath(name); }
};

// Builds a vertical line near the middle that runs from above the top to below the bottom, and a
// three-point slanted line wider than the section at 0.3, 0.5 and 0.6 of the bottom depth. With
// nodes from 0 to 20 and a bottom at 10, the lines are x=10.013 from -1 to 11, and (-1,3), (10,5),
// (21,6).
std::vector<BoundaryLine> TwoLines(const TTModelSection2d& s) {
  const double midX = 0.5 * (s.XNodes[0] + s.XNodes[s.LastCol + 1]);
  const double bottom = s.ZNodes[s.LastRow + 1];
  // The small offset keeps the line off the exact midpoint, which can coincide with a node. The
  // two lines have different pens, so the round trip can tell them apart.
  BoundaryLine vertical{{{midX + 0.013, -1.0}, {midX + 0.013, bottom + 1.0}}, BoundaryPen{0x0000FF, 3, 1}};
  BoundaryLine slanted{{{s.XNodes[0] - 1, 0.3 * bottom}, {midX, 0.5 * bottom}, {s.XNodes[s.LastCol + 1] + 1, 0.6 * bottom}},
                       BoundaryPen{0xFF0000, 1, 2}};
  return {vertical, slanted};
}

TEST(OverlayCommands, BoundariesSaveLoadAndWeakenTheCouplingsTheyCross) {
  Fixture f;
  ASSERT_TRUE(f.section.Initialised());
  const std::vector<BoundaryLine> lines = TwoLines(f.section);
  f.commands->Overlays().SetBoundaries(lines);

  // Saved (the extension is added) and loaded back unchanged.
  f.files = {f.Path("lines")};
  ASSERT_TRUE(f.commands->SaveBoundariesClick());
  ASSERT_TRUE(QFile::exists(f.Path("lines.bnd")));
  f.commands->DeleteBoundariesClick();
  EXPECT_TRUE(f.commands->Overlays().Boundaries().empty());
  f.files = {f.Path("lines.bnd")};
  ASSERT_TRUE(f.commands->LoadBoundariesClick());
  const auto& loaded = f.commands->Overlays().Boundaries();
  ASSERT_EQ(loaded.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(loaded[k].pen, lines[k].pen);
    ASSERT_EQ(loaded[k].points.size(), lines[k].points.size());
    for (std::size_t p = 0; p < lines[k].points.size(); ++p) {
      EXPECT_DOUBLE_EQ(loaded[k].points[p].re, lines[k].points[p].re);
      EXPECT_DOUBLE_EQ(loaded[k].points[p].im, lines[k].points[p].im);
    }
  }

  // What the inversion receives weakens the couplings across the lines.
  RegularisationGrid grid;
  grid.XNodes = f.section.XNodes;
  grid.ZNodes = f.section.ZNodes;
  grid.Values = f.section.Layers[0];
  grid.Relief = f.section.Relief;
  grid.TopoCoefficient = f.section.TopoCoefficient;
  ParameterMap map;
  ASSERT_TRUE(BuildParameters(grid, f.settings, false, map));
  FlatnessFilterLists plain, cut;
  // plain is the flatness filter built without boundaries; cut starts as a copy, so testb's
  // changes can be compared with plain entry by entry.
  ASSERT_TRUE(BuildFlatnessFilter(grid, map, f.settings, {}, plain));
  cut = plain;
  const BoundaryPolylines shown = f.commands->Boundaries();
  ASSERT_EQ(shown.size(), 2u);
  std::vector<std::pair<int, int>> separated;
  ASSERT_TRUE(testb(grid, map, shown, cut, &separated));
  ASSERT_FALSE(separated.empty());
  // The vertical line separates the two columns beside the middle in every row.
  int columnPairs = 0;
  // Each reported pair is located by the first cell of each parameter. Cells in the same row and
  // in adjacent columns count as a column pair. Every cut weight must be one tenth of the plain
  // one, so a plain weight of 2.0 must become 0.2.
  for (auto [p, q] : separated) {
    const IntPoint a = map.CellsOfParameter[static_cast<std::size_t>(p)][0];
    const IntPoint b = map.CellsOfParameter[static_cast<std::size_t>(q)][0];
    if (a.y == b.y && std::abs(a.x - b.x) == 1) ++columnPairs;
    for (const FilterEntry& e : cut[static_cast<std::size_t>(p)])
      if (e.neighbour == q)
        for (const FilterEntry& o : plain[static_cast<std::size_t>(p)])
          if (o.neighbour == q) EXPECT_NEAR(e.weight, 0.1 * o.weight, 1e-12);
  }
  // Expects at least one column pair in each of the LastRow+1 rows.
  EXPECT_GE(columnPairs, f.section.LastRow + 1);

  // Hidden lines reach the inversion as none.
  f.commands->ShowBoundariesClick();
  EXPECT_FALSE(f.commands->Overlays().BoundariesShown());
  EXPECT_TRUE(f.commands->Boundaries().empty());
}

// Boundary files with a non-numeric coordinate, an odd count of coordinates, a pen line of words,
// and no content. Each load must fail with exactly one message and keep the two lines set before.
TEST(OverlayCommands, MalformedFilesAreRefusedWithAMessageAndChangeNothing) {
  Fixture f;
  f.commands->Overlays().SetBoundaries(TwoLines(f.section));
  const struct {
    const char* name;
    const char* text;
  } bad[] = {
      {"letters.bnd", "1 2 x 4\n0 2 0\n"},
      {"odd.bnd", "1 2 3\n0 2 0\n"},
      {"pen.bnd", "1 2 3 4\nblue thick\n"},
      {"empty.bnd", ""},
  };
  for (const auto& b : bad) {
    WriteText(f.Path(b.name), b.text);
    f.messages.clear();
    f.files = {f.Path(b.name)};
    EXPECT_FALSE(f.commands->LoadBoundariesClick()) << b.name;
    EXPECT_EQ(f.messages.size(), 1) << b.name;
    EXPECT_EQ(f.commands->Overlays().Boundaries().size(), 2u) << b.name;
  }

  // Carotage lists: a group cut short, a description without its numbers.
  WriteText(f.Path("log.txt"), "1 100\n2 120\n");
  f.files = {f.Path("good.crt")};
  WriteText(f.Path("good.crt"), "log.txt\nBH\n5 5 0 0 0 0 0\n");
  ASSERT_TRUE(f.commands->CarotageDataClick());
  for (const char* text : {"log.txt\nBH\n", "log.txt\nBH\n5 5 zero\n"}) {
    WriteText(f.Path("bad.crt"), text);
    f.messages.clear();
    f.files = {f.Path("bad.crt")};
    EXPECT_FALSE(f.commands->CarotageDataClick()) << text;
    EXPECT_EQ(f.messages.size(), 1) << text;
    EXPECT_EQ(f.commands->Overlays().Logs().size(), 1u) << text;
  }

  // A 1-D log without any four-number line: refused before any question.
  const ararofdoubleM before = f.section.Layers[0].DeepCopy();
  WriteText(f.Path("flat.txt"), "1 2 3\nnothing here\n");
  f.messages.clear();
  f.files = {f.Path("flat.txt")};
  f.answers = {QMessageBox::Yes, QMessageBox::Yes};
  f.inputs = {"-1000", "1000"};
  EXPECT_FALSE(f.commands->LoadLogClick());
  EXPECT_EQ(f.messages.size(), 1);
  // Both queued answers remain, which shows the refusal came before any question.
  EXPECT_EQ(f.answers.size(), 2u);
  for (int i = 0; i <= f.section.LastCol; ++i)
    for (int j = 0; j <= f.section.LastRow; ++j) EXPECT_EQ(f.section.Layers[0][i][j], before[i][j]);
}

// An entry whose log file is absent is skipped with one message naming that file, and the entries
// around it still load in list order.
TEST(OverlayCommands, CarotageListSkipsAMissingLogFileNamingIt) {
  Fixture f;
  WriteText(f.Path("a.txt"), "0 10\n5 20\n10 40\n");
  WriteText(f.Path("c.txt"), "0 1 7 8\n10 3\n");
  WriteText(f.Path("list.crt"),
            "a.txt\nFirst\n4 10 0 0 1 0 0\n"
            "missing-log.txt\nGone\n6 10 0 0 1 0 0\n"
            "c.txt\nThird\n8 10 1 0 1 0 0\n");
  f.files = {f.Path("list.crt")};
  ASSERT_TRUE(f.commands->CarotageDataClick());
  ASSERT_EQ(f.messages.size(), 1);
  EXPECT_TRUE(f.messages[0].contains("missing-log.txt")) << f.messages[0].toStdString();
  const auto& logs = f.commands->Overlays().Logs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].name, "First");
  EXPECT_EQ(logs[1].name, "Third");
  ASSERT_EQ(logs[0].points.Length(), 3);
  EXPECT_DOUBLE_EQ(logs[0].points[2].im, 40);
  // The expected 7 is the third number on the first line of c.txt.
  EXPECT_EQ(logs[1].firstExtra[0], 7);
  // Strips are laid over the electrodes' x extent.
  double lo = 1e300, hi = -1e300;
  for (const ElectrodeRecord& e : f.ds.Electrodes) {
    lo = std::min(lo, e.x);
    hi = std::max(hi, e.x);
  }
  EXPECT_NEAR(logs[0].stripRight - logs[0].stripLeft, 2 * 0.1 * (hi - lo), 1e-9);
}

TEST(OverlayCommands, ExtractedLogLoadsBackIntoARangeWithOneUndoSnapshot) {
  Fixture f;
  TTModelSection2d& s = f.section;
  ASSERT_GE(s.LastCol, 3);
  // Halfway between nodes 1 and 2, so the chosen position falls inside column 1.
  const double x = 0.5 * (s.XNodes[1] + s.XNodes[2]);
  f.inputs = {QString::number(x)};
  f.files = {f.Path("column")};
  ASSERT_TRUE(f.commands->ExtractLogClick());
  QFile extracted(f.Path("column.txt"));
  ASSERT_TRUE(extracted.open(QIODevice::ReadOnly));
  const QStringList lines = QString(extracted.readAll()).split('\n', Qt::SkipEmptyParts);
  // The extracted file holds one line for each model row.
  EXPECT_EQ(lines.size(), s.LastRow + 1);

  // A log of 500 everywhere into columns 1..3 as new data with percent limits.
  std::string log;
  for (int j = 0; j <= s.LastRow; ++j) {
    const double top = s.ZNodes[j], bottom = s.ZNodes[j + 1];
    log += std::to_string(0.5 * (top + bottom)) + " 500 " + std::to_string(top) + " " + std::to_string(bottom) + "\n";
  }
  WriteText(f.Path("new.txt"), log);
  const ararofdoubleM before = s.Layers[0].DeepCopy();
  f.files = {f.Path("new.txt")};
  f.answers = {QMessageBox::No, QMessageBox::Yes};
  // The start lies inside column 1 and the end on node 4, which selects columns 1 to 3.
  f.inputs = {"20", QString::number(0.5 * (s.XNodes[1] + s.XNodes[2])), QString::number(s.XNodes[4])};
  ASSERT_TRUE(f.commands->LoadLogClick());
  // The whole load reports a single model change.
  EXPECT_EQ(f.modelChanges, 1);
  for (int i = 0; i <= s.LastCol; ++i)
    for (int j = 0; j <= s.LastRow; ++j) {
      if (i >= 1 && i <= 3) {
        EXPECT_NEAR(s.Layers[0][i][j], 500, 1e-9);
        EXPECT_LT(s.Limits[i][j].re, 500);
        EXPECT_GT(s.Limits[i][j].im, 500);
      } else {
        EXPECT_EQ(s.Layers[0][i][j], before[i][j]);
      }
    }
  // One snapshot: a single undo brings every column back.
  ASSERT_TRUE(s.Undo());
  for (int i = 0; i <= s.LastCol; ++i)
    for (int j = 0; j <= s.LastRow; ++j) EXPECT_EQ(s.Layers[0][i][j], before[i][j]);

  // A start position that does not convert selects no column.
  f.files = {f.Path("new.txt")};
  f.answers = {QMessageBox::Yes, QMessageBox::Yes};
  f.inputs = {"abc", "10"};
  EXPECT_FALSE(f.commands->LoadLogClick());
  EXPECT_EQ(f.modelChanges, 1);
}

TEST(OverlayCommands, DisplaySwitchesFollowTheSurvey) {
  // Real topo coordinates: only with topography; the depth axes read elevations.
  {
    // The flat survey has no topography, so the switch refuses to turn on and the axis keeps
    // depths.
    Fixture flat;
    flat.commands->RealTopoClick(true);
    EXPECT_FALSE(flat.commands->RealTopoAction()->isChecked());
    EXPECT_FALSE(ElevationReference(flat.modelView.yAxis).has_value());
  }
  Fixture slope("slope-with-model.xbr");
  ASSERT_GE(slope.section.TopoZ.Length(), 2);
  slope.commands->RealTopoAction()->trigger();
  EXPECT_TRUE(slope.commands->RealTopoAction()->isChecked());
  // On the slope survey both the model and contour axes take the same elevation reference of 10.
  ASSERT_EQ(ElevationReference(slope.modelView.yAxis), 10.0);
  EXPECT_EQ(ElevationReference(slope.contour.yAxis), 10.0);
  slope.commands->RealTopoAction()->trigger();
  EXPECT_FALSE(ElevationReference(slope.modelView.yAxis).has_value());

  // Extend bottom follows the section and the contour pane.
  const bool was = slope.section.Display.ExtendBottom;
  slope.commands->ExtendBottomAction()->trigger();
  EXPECT_EQ(slope.section.Display.ExtendBottom, !was);
  EXPECT_EQ(slope.contour.ExtendBottom, !was);

  // Display both: isolines of the second parameter over the contour pane.
  Fixture eta("crosshole-polarizability.xbr");
  ASSERT_TRUE(eta.ds.HasEta);
  ASSERT_TRUE(eta.section.HasSecond);
  // A second parameter with some structure.
  for (int i = 0; i <= eta.section.LastCol; ++i)
    for (int j = 0; j <= eta.section.LastRow; ++j) eta.section.SecondValues[i][j] = 1 + i + 2 * j;
  // With ModelDisplay at 1, no overlay picture is drawn.
  eta.view.ModelDisplay = 1;
  eta.commands->DisplayBothClick(true);
  EXPECT_TRUE(eta.commands->SecondParameterOverlay().OverlayPicture().isNull());  // the section is shown
  eta.view.ModelDisplay = 0;
  // Back on display 0, the model-changed hook redraws the isolines over the contour pane.
  eta.commands->AfterModelChanged();
  const QImage picture = eta.commands->SecondParameterOverlay().OverlayPicture();
  ASSERT_FALSE(picture.isNull());
  // Samples every third pixel in both directions. Pixels with nonzero alpha count as drawn, and
  // clear ones must outnumber them.
  int drawn = 0, clear = 0;
  for (int y = 0; y < picture.height(); y += 3)
    for (int x = 0; x < picture.width(); x += 3) (qAlpha(picture.pixel(x, y)) ? drawn : clear)++;
  EXPECT_GT(drawn, 0);   // isolines
  EXPECT_GT(clear, drawn);  // no filled bands

  // The overlay's isolines have a setup of their own: it edits the overlay's
  // renderer and leaves the model contour pane as it was.
  const std::string contourBefore = eta.contour.GetParams();
  TPseudoSection2d* edited = nullptr;
  eta.commands->SecondParameterIsolineSetup([&](TPseudoSection2d* renderer) {
    edited = renderer;
    renderer->LevelCount = 3;
  });
  EXPECT_EQ(edited, &eta.commands->SecondParameterRenderer());
  EXPECT_NE(edited, &eta.contour);
  EXPECT_EQ(eta.contour.GetParams(), contourBefore);
  // Setting three levels in the callback must produce a new overlay picture.
  EXPECT_NE(eta.commands->SecondParameterOverlay().OverlayPicture(), picture);
  eta.commands->DisplayBothClick(false);
  EXPECT_TRUE(eta.commands->SecondParameterOverlay().OverlayPicture().isNull());
}

TEST(OverlayCommands, DistributionViewsDrawOverTheModelUntilTheEditorCloses) {
  Fixture f;
  f.view.ModelDisplay = 0;
  ASSERT_GE(f.ds.Sources.Length(), 2);
  QImage first, second, sensitivity;
  bool mode = false;
  // Records, while the editor is open, whether it is in distribution mode and the picture before
  // and after selecting a measurement of source 1.
  f.onEditor = [&](TEditForm& editor) {
    mode = editor.DistributionMode;
    first = f.commands->Overlays().OverlayPicture();
    // A measurement of another current pair draws a new picture.
    editor.SelectRow(RowOfMeasurement(f.ds, 1, 0) + 1);
    second = f.commands->Overlays().OverlayPicture();
  };
  f.commands->DistributionClick(OverlayCommands::Distribution::Potential);
  EXPECT_TRUE(mode);
  EXPECT_EQ(f.view.ModelDisplay, 1);  // switched to the model section
  ASSERT_FALSE(first.isNull());
  ASSERT_FALSE(second.isNull());
  EXPECT_NE(first, second);
  // Once the editor returns, the distribution is no longer running and its picture is removed.
  EXPECT_FALSE(f.commands->DistributionRunning());
  EXPECT_TRUE(f.commands->Overlays().OverlayPicture().isNull());  // closing removes it

  // Sensitivity contour: filled bands cover the picture; isolines leave most of it clear.
  const auto coverage = [](const QImage& image) {
    int drawn = 0, all = 0;
    for (int y = 0; y < image.height(); y += 4)
      for (int x = 0; x < image.width(); x += 4, ++all)
        if (qAlpha(image.pixel(x, y))) ++drawn;
    return double(drawn) / all;
  };
  f.onEditor = [&](TEditForm&) { sensitivity = f.commands->Overlays().OverlayPicture(); };
  f.commands->DistributionClick(OverlayCommands::Distribution::SensitivityContour);
  ASSERT_FALSE(sensitivity.isNull());
  EXPECT_GT(coverage(sensitivity), 0.5);
  f.commands->DistributionClick(OverlayCommands::Distribution::SensitivityIsoline);
  ASSERT_FALSE(sensitivity.isNull());
  EXPECT_LT(coverage(sensitivity), 0.5);

  // Nothing starts while a calculation runs.
  f.busy = true;
  bool opened = false;
  f.onEditor = [&](TEditForm&) { opened = true; };
  f.commands->DistributionClick(OverlayCommands::Distribution::SensitivityContour);
  EXPECT_FALSE(opened);
}

TEST(OverlayCommands, RelativeSensitivityContourSectionAndBackToResistivity) {
  Fixture f;
  // Before the sensitivity view has been shown, this click does nothing, so no refresh is
  // requested.
  f.commands->ModelResistivityClick();  // only while the sensitivity is shown
  EXPECT_EQ(f.contourRefreshes, 0);

  f.commands->ModelSensitivityClick();
  EXPECT_EQ(f.view.ModelQuantity, 1);
  EXPECT_EQ(f.view.ModelDisplay, 0);
  EXPECT_EQ(f.contour.Title(), "Relative sensitivity contour-section");
  EXPECT_EQ(f.contour.ColourBarTitle, "<font name=arial>S");
  // One entry per model column. The values are scaled so the largest is exactly 1 and all stay
  // positive, with the smallest below 0.1.
  const ararofdoubleM& s = f.commands->CellSensitivity();
  ASSERT_EQ(s.Length(), f.section.LastCol + 1);
  double largest = 0, smallest = 1e300;
  for (const arofdoubleM& c : s)
    for (double v : c) {
      largest = std::max(largest, v);
      smallest = std::min(smallest, v);
    }
  EXPECT_DOUBLE_EQ(largest, 1.0);
  EXPECT_GT(smallest, 0.0);
  EXPECT_LT(smallest, 0.1);  // the data see the deep and outer cells far less
  EXPECT_GE(f.contour.VertexCount, 2);

  // Going back requests one contour refresh, and the fixture's hook restores the resistivity
  // title.
  f.commands->ModelResistivityClick();
  EXPECT_EQ(f.view.ModelQuantity, 0);
  EXPECT_EQ(f.contourRefreshes, 1);
  EXPECT_EQ(f.contour.Title(), "Resistivity contour-section");
}

}  // namespace
}  // namespace xbr
