// Widget tests of the model editing tools, driven through pointer and key
// events on the view: selections, moving a selection, edit strokes and undo,
// the column and row tools, the keys, the menus, and the refusal to act while
// a calculation owns the section.
#include "model/ui/ModelEditor.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "model/Section2D.h"
#include "model/ui/ModelSectionView.h"

namespace xbr {
namespace {

using CellSet = std::set<std::pair<int, int>>;

// Ten columns and eight rows of unequal sizes.
const arofdoubleM kX{0, 4, 12, 20, 34, 40, 52, 60, 75, 90, 100};
const arofdoubleM kZ{0, 2, 5, 9, 14, 20, 27, 35, 45};

CellSet Selection(const TTModelSection2d& s) {
  CellSet out;
  for (int i = 0; i <= s.LastCol; ++i)
    for (int j = 0; j <= s.LastRow; ++j)
      if (s.Selected[i][j]) out.insert({i, j});
  return out;
}

QAction* Entry(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions()) {
    if (a->text() == text) return a;
    if (a->menu())
      if (QAction* inner = Entry(a->menu(), text)) return inner;
  }
  return nullptr;
}

class ModelEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(section.Initialise(kX, kZ, arofcomplexM(), 100.0));
    view.resize(800, 500);
    view.SetSection(&section);
    view.show();
    QApplication::processEvents();
    editor = view.Editor();
  }

  // Widget pixel of world position (x, plotted depth).
  QPoint Px(double x, double y) const {
    const PixelMapping m = view.PictureMapping();
    return view.PlotRect().topLeft() +
           QPoint(static_cast<int>(std::lround(m.xOffset + m.xScale * x)),
                  static_cast<int>(std::lround(m.yOffset + m.yScale * y)));
  }
  QPoint Cell(int i, int j) const {
    return Px((section.XNodes[i] + section.XNodes[i + 1]) / 2,
              (section.ZNodes[j] + section.ZNodes[j + 1]) / 2);
  }
  // World position of a widget pixel.
  QPointF World(QPoint p) const {
    const PixelMapping m = view.PictureMapping();
    const QPoint q = p - view.PlotRect().topLeft();
    return QPointF(m.WorldX(q.x()), m.WorldY(q.y()));
  }
  // A pointer move with no button held (QTest moves only with a button down).
  void Hover(QPoint p, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent e(QEvent::MouseMove, p, view.mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                  modifiers);
    QApplication::sendEvent(&view, &e);
  }
  void Drag(QPoint from, std::initializer_list<QPoint> path, Qt::MouseButton button = Qt::LeftButton,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Hover(from, modifiers);
    QTest::mousePress(&view, button, modifiers, from);
    QPoint last = from;
    for (QPoint p : path) {
      QTest::mouseMove(&view, p);
      last = p;
    }
    QTest::mouseRelease(&view, button, modifiers, last);
  }
  void Key(Qt::Key key) { QTest::keyClick(&view, key); }
  // Picture pixel near a widget pixel, at an odd picture column so that it is
  // never one of the selection or fixed marks (those lie at even columns).
  QRgb PictureAt(QPoint widgetPixel) {
    QApplication::processEvents();
    QPoint p = widgetPixel - view.PlotRect().topLeft();
    if (p.x() % 2 == 0) p.rx() += 1;
    return view.Picture().pixel(p);
  }

  TTModelSection2d section;
  ModelSectionView view;
  ModelEditor* editor = nullptr;
};

// ================================================================ selections

// Dragging from cell (2, 3) to cell (0, 1) selects columns 0..2 and rows 1..3,
// whatever the cells' sizes; the selection follows the pointer while dragging.
TEST_F(ModelEditorTest, RectangleSelectionCoversTheIndexBox) {
  editor->SetToolMode(ToolRectangle);
  section.Selected[7][7] = true;
  Hover(Cell(2, 3));
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, Cell(2, 3));
  EXPECT_EQ(Selection(section), (CellSet{{2, 3}}));
  QTest::mouseMove(&view, Cell(1, 2));
  EXPECT_EQ(Selection(section), (CellSet{{1, 2}, {1, 3}, {2, 2}, {2, 3}}));
  QTest::mouseMove(&view, Cell(0, 1));
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, Cell(0, 1));
  CellSet box;
  for (int i = 0; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) box.insert({i, j});
  EXPECT_EQ(Selection(section), box);
  EXPECT_FALSE(editor->Dragging());
  // The selected cells carry the selection mark (white) in the picture.
  const QRgb fill = CanvasColour(section.Scale.ColourOf(100));
  int marks = 0;
  const QPoint c = Cell(0, 1) - view.PlotRect().topLeft();
  for (int dx = -6; dx <= 6; ++dx)
    for (int dy = -6; dy <= 6; ++dy) marks += view.Picture().pixel(c + QPoint(dx, dy)) != fill;
  EXPECT_GT(marks, 4);
}

// Log range [1, 10000]: a tolerance of 10 % takes in values within a factor
// 10^0.4 of the seed, edge-connected only; 20 % reaches further. X adds an
// area and keeps the previous selection.
TEST_F(ModelEditorTest, MagicWandHonoursTheTolerance) {
  section.Scale.SetColourRange(1, 10000);
  for (int i = 0; i <= section.LastCol; ++i)
    for (int j = 0; j <= section.LastRow; ++j) section.SetCellValue(i, j, 5000);
  const std::pair<std::pair<int, int>, double> values[] = {
      {{4, 4}, 100}, {{5, 4}, 40}, {{3, 4}, 39}, {{4, 3}, 250}, {{4, 5}, 252}, {{3, 5}, 100}};
  for (const auto& [cell, v] : values) section.SetCellValue(cell.first, cell.second, v);
  section.Selected[0][7] = true;  // replaced by the wand
  view.RedrawAll();
  editor->SetToolMode(ToolMagicWand);

  Drag(Cell(4, 4), {});
  EXPECT_EQ(Selection(section), (CellSet{{4, 4}, {5, 4}, {4, 3}}));

  section.Display.WandTolerance = 20;
  Drag(Cell(4, 4), {});
  EXPECT_EQ(Selection(section), (CellSet{{4, 4}, {5, 4}, {4, 3}, {3, 4}, {4, 5}, {3, 5}}));

  Hover(Cell(0, 0));
  Key(Qt::Key_X);
  const CellSet after = Selection(section);
  EXPECT_TRUE(after.count({4, 4}) && after.count({3, 5}));
  EXPECT_TRUE(after.count({0, 0}) && after.count({9, 7}));
  EXPECT_EQ(after.size(), static_cast<std::size_t>(section.CellCount));
}

// ================================================================ moving a selection

// Ctrl with the left button moves the selected values two columns right and
// leaves the half-space behind; with the right button it copies them. A
// selected cell holding the half-space is transparent and leaves the value
// beneath its destination. The tool returns to the one used before.
TEST_F(ModelEditorTest, MovedSelectionLandsWhereReleased) {
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
    ASSERT_TRUE(section.Initialise(kX, kZ, arofcomplexM(), 100.0));
    section.SetCellValue(1, 1, 1000);
    section.SetCellValue(2, 1, 500);
    section.SetCellValue(3, 2, 30);  // under the destination of the half-space cell (1, 2)
    section.Selected[1][1] = section.Selected[2][1] = section.Selected[1][2] = true;
    section.PushSnapshot();
    view.RedrawAll();
    editor->SetToolMode(ToolRectangle);
    const int undoSteps = section.UndoSlotsInUse();
    QSignalSpy edited(editor, &ModelEditor::modelEdited);
    const bool copy = button == Qt::RightButton;

    Hover(Cell(1, 1));
    QTest::mousePress(&view, button, Qt::ControlModifier, Cell(1, 1));
    EXPECT_EQ(section.ToolMode, ToolMoveSelection);
    QTest::mouseMove(&view, Cell(2, 1));
    QTest::mouseMove(&view, Cell(3, 1));
    // Floating: the values show at their destinations, the places they left
    // are transparent in the floating layer.
    ASSERT_EQ(section.Layers.Length(), 2);
    EXPECT_EQ(section.VisibleValue(3, 1), 1000);
    EXPECT_EQ(section.VisibleValue(4, 1), 500);
    EXPECT_EQ(section.VisibleValue(3, 2), 30);
    EXPECT_EQ(section.Layers[1][1][1], section.HalfSpace);
    EXPECT_EQ(section.VisibleValue(1, 1), copy ? 1000 : 100);
    EXPECT_EQ(Selection(section), (CellSet{{3, 1}, {4, 1}, {3, 2}}));
    EXPECT_EQ(PictureAt(Cell(3, 1)), CanvasColour(section.Scale.ColourOf(1000)) | 0xFF000000u);
    EXPECT_EQ(PictureAt(Cell(1, 1)),
              CanvasColour(section.Scale.ColourOf(copy ? 1000 : 100)) | 0xFF000000u);

    QTest::mouseRelease(&view, button, Qt::ControlModifier, Cell(3, 1));
    EXPECT_EQ(section.Layers.Length(), 1);
    EXPECT_EQ(section.Layers[0][3][1], 1000);
    EXPECT_EQ(section.Layers[0][4][1], 500);
    EXPECT_EQ(section.Layers[0][3][2], 30);
    EXPECT_EQ(section.Layers[0][1][1], copy ? 1000 : 100);
    EXPECT_EQ(section.Layers[0][2][1], copy ? 500 : 100);
    EXPECT_EQ(section.ToolMode, ToolRectangle);
    EXPECT_EQ(section.UndoSlotsInUse(), undoSteps + 1);
    EXPECT_EQ(edited.count(), 1);
    ASSERT_TRUE(section.Undo());
    EXPECT_EQ(section.Layers[0][1][1], 1000);
    EXPECT_EQ(section.Layers[0][3][1], 100);
  }
}

// Released outside the model the selection stays floating; the next release
// of the move tool inside the model drops it.
TEST_F(ModelEditorTest, SelectionReleasedOutsideStaysFloating) {
  section.SetCellValue(2, 2, 1000);
  section.Selected[2][2] = true;
  editor->SetToolMode(ToolEdit);
  Hover(Cell(2, 2));
  QTest::mousePress(&view, Qt::LeftButton, Qt::ControlModifier, Cell(2, 2));
  QTest::mouseMove(&view, Cell(4, 2));
  const QPoint outside(view.PlotRect().left() + 50, view.height() - 3);
  QTest::mouseMove(&view, outside);
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::ControlModifier, outside);
  EXPECT_EQ(section.Layers.Length(), 2);
  EXPECT_EQ(section.ToolMode, ToolEdit);
  EXPECT_EQ(section.VisibleValue(4, 2), 1000);

  Drag(Cell(4, 2), {Cell(5, 2)}, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(section.Layers.Length(), 1);
  EXPECT_EQ(section.Layers[0][5][2], 1000);
  EXPECT_EQ(section.Layers[0][4][2], 100);
  EXPECT_EQ(section.Layers[0][2][2], 100);
}

// ================================================================ value editing

// A stroke writes the cursor value into every cell it crosses and is one undo
// step. A shift-click raises an unselected cell once by the parameter step, a
// selected one raises the whole selection; a step of 0 changes nothing.
TEST_F(ModelEditorTest, EditStrokeThenUndo) {
  editor->SetToolMode(ToolEdit);
  section.CursorValue = 500;
  const int undoSteps = section.UndoSlotsInUse();
  QSignalSpy edited(editor, &ModelEditor::modelEdited);
  Drag(Cell(1, 1), {Cell(2, 1), Cell(3, 1)});
  EXPECT_EQ(section.Layers[0][1][1], 500);
  EXPECT_EQ(section.Layers[0][2][1], 500);
  EXPECT_EQ(section.Layers[0][3][1], 500);
  EXPECT_EQ(section.Layers[0][4][1], 100);
  EXPECT_EQ(section.UndoSlotsInUse(), undoSteps + 1);
  EXPECT_EQ(edited.count(), 1);
  EXPECT_EQ(PictureAt(Cell(2, 1)), CanvasColour(section.Scale.ColourOf(500)) | 0xFF000000u);
  ASSERT_TRUE(section.Undo());
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(section.Layers[0][i][1], 100) << i;

  Drag(Cell(5, 5), {}, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(section.Layers[0][5][5], 110);
  section.Selected[6][6] = section.Selected[7][6] = true;
  Drag(Cell(6, 6), {}, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(section.Layers[0][6][6], 110);
  EXPECT_DOUBLE_EQ(section.Layers[0][7][6], 110);
  Drag(Cell(6, 6), {}, Qt::RightButton, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(section.Layers[0][6][6], 99);

  section.Display.ParameterStep = 0;
  const int before = section.UndoSlotsInUse();
  Drag(Cell(5, 5), {}, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(section.Layers[0][5][5], 110);
  EXPECT_EQ(section.UndoSlotsInUse(), before);  // nothing changed, no undo step
}

// ================================================================ column and row tools

// Add tool: a press on a column boundary inserts a row boundary at the
// pointer's depth, a press on a row boundary a column boundary at its x; the
// split rows (columns) keep their values. Resize tool: the boundary follows
// the pointer and the values follow their cells. Remove tool: the boundary goes
// and the merged cells hold the mean.
TEST_F(ModelEditorTest, BoundaryInsertedMovedAndDeleted) {
  for (int i = 0; i <= section.LastCol; ++i)
    for (int j = 0; j <= section.LastRow; ++j) section.SetCellValue(i, j, 10.0 * (j + 1) + i);
  view.RedrawAll();
  QSignalSpy grid(editor, &ModelEditor::gridEdited);

  // Row boundary through (20, 12.3): row 3 (depth 9..14) splits.
  editor->SetToolMode(ToolAddBoundary);
  const QPoint onColumn = Px(20, 12.3);
  Drag(onColumn, {});
  const double depth = World(onColumn).y();
  ASSERT_EQ(section.LastRow, 8);
  EXPECT_DOUBLE_EQ(section.ZNodes[4], depth);
  EXPECT_EQ(section.Layers[0][5][3], 45);
  EXPECT_EQ(section.Layers[0][5][4], 45);
  EXPECT_EQ(section.Layers[0][5][5], 55);

  // Column boundary through (45, 20): column 5 (x 40..52) splits.
  const QPoint onRow = Px(45, 27);
  Drag(onRow, {});
  const double x = World(onRow).x();
  ASSERT_EQ(section.LastCol, 10);
  EXPECT_DOUBLE_EQ(section.XNodes[6], x);
  EXPECT_EQ(section.Layers[0][5][2], 35);
  EXPECT_EQ(section.Layers[0][6][2], 35);
  EXPECT_EQ(grid.count(), 2);

  // Resize: the new row boundary to depth 11, the new column boundary to x 48.
  editor->SetToolMode(ToolResizeBoundary);
  section.SetCellValue(2, 4, 300);
  const int undoSteps = section.UndoSlotsInUse();
  Drag(Px(28, depth), {Px(28, 12), Px(28, 11)});
  EXPECT_NEAR(section.ZNodes[4], 11, 0.2);
  EXPECT_EQ(section.Layers[0][2][3], 42);
  EXPECT_EQ(section.Layers[0][2][4], 300);
  EXPECT_EQ(section.UndoSlotsInUse(), undoSteps + 1);
  Drag(Px(x, 30), {Px(47, 30), Px(48, 30)});
  EXPECT_NEAR(section.XNodes[6], 48, 0.2);
  EXPECT_EQ(grid.count(), 4);

  // Remove: the row boundary goes, row 3 holds the mean of 42 and 300.
  editor->SetToolMode(ToolRemoveBoundary);
  Drag(Px(28, section.ZNodes[4]), {});
  ASSERT_EQ(section.LastRow, 7);
  EXPECT_EQ(section.Layers[0][2][3], 171);
  EXPECT_TRUE(section.IsConsistent());
  ASSERT_TRUE(section.Undo());
  EXPECT_EQ(section.LastRow, 8);
  EXPECT_EQ(section.Layers[0][2][4], 300);
}

// Anchored column boundaries cannot be moved or removed with the pointer;
// anchored row boundaries can; the bottom row boundary stays where it is.
TEST_F(ModelEditorTest, AnchoredBoundariesRefuseToMove) {
  section.SetAnchors(arofdoubleM{20}, arofdoubleM{14});
  const int undoSteps = section.UndoSlotsInUse();
  editor->SetToolMode(ToolResizeBoundary);
  Hover(Px(20, 31));
  EXPECT_NE(view.cursor().shape(), Qt::SplitHCursor);
  Drag(Px(20, 31), {Px(22, 31), Px(24, 31)});
  EXPECT_EQ(section.XNodes[3], 20);
  editor->SetToolMode(ToolRemoveBoundary);
  Drag(Px(20, 31), {});
  EXPECT_EQ(section.LastCol, 9);
  EXPECT_EQ(section.UndoSlotsInUse(), undoSteps);

  // A free column boundary shows the split shape and moves.
  editor->SetToolMode(ToolResizeBoundary);
  Hover(Px(34, 31));
  EXPECT_EQ(view.cursor().shape(), Qt::SplitHCursor);
  Drag(Px(34, 31), {Px(36, 31)});
  EXPECT_NEAR(section.XNodes[4], 36, 0.2);

  Drag(Px(45, 14), {Px(45, 15), Px(45, 16)});
  EXPECT_NEAR(section.ZNodes[4], 16, 0.2);
  Drag(Px(45, 45), {Px(45, 42), Px(45, 40)});
  EXPECT_EQ(section.ZNodes[8], 45);
}

// ================================================================ keys

TEST_F(ModelEditorTest, KeyCommands) {
  Hover(Cell(2, 2));
  section.CursorValue = 50;
  Key(Qt::Key_Insert);
  EXPECT_EQ(section.Layers[0][2][2], 50);
  EXPECT_EQ(section.Layers[0][3][2], 100);

  // Arrows move the current cell and stop at the edges.
  section.Selected[3][3] = section.Selected[4][3] = true;
  Key(Qt::Key_Right);
  Key(Qt::Key_Down);
  EXPECT_EQ(section.CurrentCell, (IntPoint{3, 3}));
  EXPECT_EQ(view.HighlightedCell(), QPoint(3, 3));
  section.CursorValue = 70;
  Key(Qt::Key_Insert);  // the whole selection
  EXPECT_EQ(section.Layers[0][3][3], 70);
  EXPECT_EQ(section.Layers[0][4][3], 70);
  for (int k = 0; k < 5; ++k) Key(Qt::Key_Up);
  EXPECT_EQ(section.CurrentCell, (IntPoint{3, 0}));

  // Delete with cursor value 50 on a cell holding 20, half-space 100.
  section.SetCellValue(3, 0, 20);
  Hover(Cell(3, 0));
  section.CursorValue = 50;
  Key(Qt::Key_Delete);
  EXPECT_EQ(section.Layers[0][3][0], 100);
  EXPECT_EQ(section.CursorValue, 20);

  Key(Qt::Key_F);
  EXPECT_TRUE(section.Fixed[3][0]);
  Key(Qt::Key_S);
  EXPECT_TRUE(section.Selected[3][0]);
  Key(Qt::Key_V);
  EXPECT_TRUE(Selection(section).empty());
  Hover(Cell(2, 2));
  Key(Qt::Key_Z);
  EXPECT_EQ(section.CursorValue, 50);

  // Over the colour bar Up and Down scale the cursor value.
  Hover(view.ColourBarRect().center());
  Key(Qt::Key_Up);
  EXPECT_DOUBLE_EQ(section.CursorValue, 55);
  EXPECT_EQ(section.CurrentCell, (IntPoint{2, 2}));
  // The main window's forwarding path.
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  EXPECT_TRUE(view.HandleKey(&down));
  EXPECT_DOUBLE_EQ(section.CursorValue, 50);
  QKeyEvent other(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier);
  EXPECT_FALSE(view.HandleKey(&other));
}

// ================================================================ calculation running, read-only

// While frozen (a calculation owns the section) or on a read-only section no
// tool, key or menu entry touches the section.
TEST_F(ModelEditorTest, FrozenOrReadOnlySectionIsNotTouched) {
  section.Selected[2][2] = true;
  auto state = [&] {
    std::vector<double> s;
    for (const auto& c : section.Layers[0]) s.insert(s.end(), c.begin(), c.end());
    for (int i = 0; i <= section.LastCol; ++i)
      for (int j = 0; j <= section.LastRow; ++j)
        s.push_back(section.Selected[i][j] * 2 + section.Fixed[i][j]);
    s.insert(s.end(), section.XNodes.begin(), section.XNodes.end());
    s.insert(s.end(), section.ZNodes.begin(), section.ZNodes.end());
    s.push_back(section.Layers.Length());
    s.push_back(section.ToolMode);
    s.push_back(section.CursorValue);
    s.push_back(section.UndoSlotsInUse());
    // A read-only section still follows the pointer (its status texts need the cell).
    if (view.Frozen()) {
      s.push_back(section.CurrentCell.x);
      s.push_back(section.CurrentCell.y);
    }
    return s;
  };
  // A dialog opened by mistake would change a flag instead of waiting for input.
  editor->OpenCellSetup = [](TTModelSection2d& s, int c, int r) { s.Fixed[c][r] = !s.Fixed[c][r]; };
  for (bool frozen : {true, false}) {
    if (frozen)
      view.FreezeValues(section.Layers[0].DeepCopy());
    else
      section.ReadOnly = true;
    for (int tool = ToolEdit; tool <= ToolResizeBoundary; ++tool) {
      section.ToolMode = tool;
      const auto before = state();
      for (Qt::KeyboardModifiers m : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier),
                                      Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        Drag(Cell(2, 2), {Cell(3, 3), Px(20, 20)}, Qt::LeftButton, m);
        Drag(Px(34, 10), {Px(36, 10)}, Qt::LeftButton, m);
      }
      for (Qt::Key k : {Qt::Key_Insert, Qt::Key_Delete, Qt::Key_F, Qt::Key_S, Qt::Key_V,
                        Qt::Key_X, Qt::Key_Z, Qt::Key_Left, Qt::Key_Up})
        Key(k);
      for (const char* text : {"Clear model", "Clear parameters", "Edit mode",
                               "Remove selection", "Display cell setup", "Cell to cursor value"})
        Entry(editor->EditMenu(), text)->trigger();
      // Choosing a tool is no edit; only a frozen section refuses it.
      if (frozen) Entry(editor->EditMenu(), "MagicWand")->trigger();
      for (const char* text : {"Redivide", "Thick mesh", "Thin mesh"}) {
        Entry(editor->XAxisMenu(), text)->trigger();
        Entry(editor->DepthAxisMenu(), text)->trigger();
      }
      EXPECT_EQ(state(), before) << "frozen " << frozen << " tool " << tool;
    }
    view.Unfreeze();
  }
}

// ================================================================ menus and status

TEST_F(ModelEditorTest, EditMenuAndStatusTexts) {
  QSignalSpy status(editor, &ModelEditor::statusTextsChanged);
  Hover(Cell(1, 0));
  ASSERT_GE(status.count(), 1);
  const QStringList texts = editor->StatusTexts();
  EXPECT_TRUE(texts[0].endsWith(" cellX:2 cellZ:1")) << texts[0].toStdString();
  EXPECT_EQ(texts[1], "100.0");
  EXPECT_EQ(texts[2], "Editing");

  // Right-click in the model opens the edit menu; its entries choose the tools.
  QTest::mouseClick(&view, Qt::RightButton, Qt::NoModifier, Cell(1, 0));
  QMenu* menu = editor->EditMenu();
  EXPECT_TRUE(menu->isVisible());
  menu->hide();
  QStringList top;
  for (QAction* a : menu->actions()) top << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(top, (QStringList{"Display cell setup", "Cell to cursor value", "Pointer (no editing)", "Edit mode", "-",
                              "Selection", "Mesh options", "-", "Clear model",
                              "Clear parameters"}));
  EXPECT_TRUE(Entry(menu, "Edit mode")->isChecked());
  QSignalSpy tool(editor, &ModelEditor::toolModeChanged);
  Entry(menu, "Rectangular selection")->trigger();
  EXPECT_EQ(section.ToolMode, ToolRectangle);
  EXPECT_EQ(editor->StatusTexts()[2], "Rect selection");
  EXPECT_TRUE(Entry(editor->EditMenu(), "Rectangular selection")->isChecked());
  Entry(menu, "Resize column/row")->trigger();
  EXPECT_EQ(section.ToolMode, ToolResizeBoundary);
  EXPECT_EQ(tool.count(), 2);

  // The cell setup entry opens the dialog for the current cell, then redraws
  // and pushes a snapshot.
  IntPoint opened{-1, -1};
  editor->OpenCellSetup = [&](TTModelSection2d& s, int c, int r) {
    opened = {c, r};
    s.SetCellValue(c, r, 900);
  };
  const int undoSteps = section.UndoSlotsInUse();
  Entry(menu, "Display cell setup")->trigger();
  EXPECT_EQ(opened, (IntPoint{1, 0}));
  EXPECT_EQ(section.UndoSlotsInUse(), undoSteps + 1);
  EXPECT_EQ(PictureAt(Cell(1, 0)), CanvasColour(section.Scale.ColourOf(900)) | 0xFF000000u);
  Entry(menu, "Cell to cursor value")->trigger();
  EXPECT_EQ(section.CursorValue, 900);

  // A right-click on the colour bar takes the value at that row and chooses editing.
  const QRect bar = view.ColourBarRect();
  QTest::mouseClick(&view, Qt::RightButton, Qt::NoModifier, QPoint(bar.center().x(), bar.top()));
  EXPECT_NEAR(section.CursorValue, section.Scale.ColourMax, 1e-6);
  EXPECT_EQ(section.ToolMode, ToolEdit);
}

// Double-clicks on the axes open their menus; "Set maximum" asks until the
// depth exceeds the last-but-one row boundary; "Thin mesh" doubles the columns.
TEST_F(ModelEditorTest, AxisMenus) {
  auto doubleClick = [&](QPoint p) {
    QMouseEvent e(QEvent::MouseButtonDblClick, p, view.mapToGlobal(p), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &e);
  };
  const QRect plot = view.PlotRect();
  doubleClick(QPoint(plot.left() - 5, plot.center().y()));
  EXPECT_TRUE(editor->DepthAxisMenu()->isVisible());
  editor->DepthAxisMenu()->hide();
  doubleClick(QPoint(plot.center().x(), plot.bottom() + 8));
  EXPECT_TRUE(editor->XAxisMenu()->isVisible());
  editor->XAxisMenu()->hide();

  QStringList answers{"35", "abc", "35.5"};
  QString caption, text, defaultText;
  view.Prompt = [&](const QString& c, const QString& t, const QString& d) -> std::optional<QString> {
    caption = c;
    text = t;
    defaultText = d;
    if (answers.isEmpty()) return std::nullopt;
    return answers.takeFirst();
  };
  QSignalSpy grid(editor, &ModelEditor::gridEdited);
  Entry(editor->DepthAxisMenu(), "Set maximum")->trigger();
  EXPECT_EQ(caption, "Set max depth");
  EXPECT_EQ(text, "Enter value >35.0");
  EXPECT_EQ(defaultText, "45.0");
  EXPECT_TRUE(answers.isEmpty());
  EXPECT_EQ(section.ZNodes[8], 35.5);
  EXPECT_EQ(section.ModelBottom, 35.5);
  EXPECT_NEAR(view.yAxis->range().upper, 35.5, 1e-9);

  Entry(editor->XAxisMenu(), "Thin mesh")->trigger();
  EXPECT_EQ(section.LastCol, 19);
  EXPECT_EQ(grid.count(), 2);
}

}  // namespace
}  // namespace xbr
