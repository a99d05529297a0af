// ModelEditor: the pointer and keyboard tools of the model section view.
//
// The view hands its pointer events to its editor, and the main window hands
// it the keys it forwards. The editor edits values (tool 1), selects cells
// with a free-form polygon, the magic wand, an ellipse or a rectangle (tools
// 2 to 5), moves a selection while Ctrl is held (tool 6), and adds, removes or
// resizes columns and rows (tools 7 to 9). It owns the edit menu (right-click
// in the model), the two axis menus (double-click on an axis) and the cell
// setup and model setup dialogs, and reports status texts and completed edits
// through signals.
//
// Every tool refuses to act while the view is frozen (a calculation owns the
// section), on a read-only section, while zooming is enabled, and while the
// section has fewer than two columns or rows. A pointer move redraws only the
// cells whose state changes.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/DynArray.h"
#include "model/EditTools.h"

class QAction;
class QKeyEvent;
class QMenu;
class QMouseEvent;

namespace xbr {

class ModelSectionView;
class TCellSetup;
class TSetupfrm;
class TTModelSection2d;

class ModelEditor : public QObject {
  Q_OBJECT
 public:
  explicit ModelEditor(ModelSectionView* view);
  ~ModelEditor() override;

  // Pointer events of the view, positions in widget pixels.
  void PointerPress(const QPointF& pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                    Qt::KeyboardModifiers modifiers, const QPoint& globalPos);
  void PointerMove(const QPointF& pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
  void PointerRelease(const QPointF& pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                      Qt::KeyboardModifiers modifiers);
  // A double-click ends any drag (the view opens the menus).
  void EndDrag();

  // The key commands (arrows, Insert, Delete, F, S, V, X, Z). Returns whether
  // the key was one of them and the section could take it; ignored while the
  // view is hidden or frozen and on a read-only section.
  bool HandleKey(QKeyEvent* event);

  // The pointer tool: selects and reads cells, never changes a value. Each
  // survey opens in it; the editing tools are chosen from the menus.
  static constexpr int ToolPointer = 0;
  // The active tool (the section's ToolMode, ToolPointer or 1..9).
  int ToolMode() const;
  void SetToolMode(int tool);
  bool Dragging() const { return dragging_; }

  // The three status texts of the last pointer move (position and cell, cell
  // value, tool).
  QStringList StatusTexts() const { return status_; }

  // Menus with their check marks brought up to date.
  QMenu* EditMenu();
  QMenu* DepthAxisMenu();
  QMenu* XAxisMenu();

  // "Display cell setup": the cell setup dialog for the current cell, then a
  // full redraw and an undo snapshot.
  void CellSetupForCurrentCell();
  // "Setup" of the display menu: the model setup dialog.
  void OpenModelSetup();
  // "Set maximum" of the depth menu: asks until the entry exceeds the
  // last-but-one row boundary (the view's Prompt); cancel changes nothing.
  void AskMaximumDepth();

  // Replaceable steps (tests; the main window may set them).
  // Opens the cell setup dialog for (column, row) modally; default: TCellSetup.
  std::function<void(TTModelSection2d&, int, int)> OpenCellSetup;
  // Opens the model setup dialog modally; default: TSetupfrm.
  std::function<void()> RunModelSetup;
  // The default settings text "Default" of the model setup dialog reads; when
  // unset, the section's built-in defaults.
  std::function<std::string()> DefaultSettingsText;
  // Boundary drawing of the main window: while BoundaryDrawingActive returns
  // true, a press in the model adds the pointer position (world x, plotted
  // depth; right button ends the line) and a move shows the rubber line.
  std::function<bool()> BoundaryDrawingActive;
  std::function<void(double x, double y, bool rightButton)> BoundaryDrawingPress;
  std::function<void(double x, double y)> BoundaryDrawingMove;

  // The view's section changed: drags and lifted cells are dropped.
  void SectionReplaced();

 signals:
  void statusTextsChanged(const QStringList& texts);
  void toolModeChanged(int tool);
  // A completed change of cell values (stroke released, key command, moved
  // selection dropped, cell setup, clear commands) or of the grid (column or
  // row tool, axis menu command).
  void modelEdited();
  void gridEdited();

 private:
  struct Located {
    double x = 0, y = 0;    // world position clamped into the model's extents
    double rawX = 0, rawY = 0;
    int area = 0;           // ModelSectionView::PointerArea
    std::optional<IntPoint> cell;
  };

  TTModelSection2d* Live() const;  // the section when it may be edited now, else nullptr
  bool PointerToolsUsable() const;
  Located Locate(const QPointF& pos) const;
  IntPoint Current() const;
  // Makes (i, j) the current cell: the old one redrawn, the new one
  // highlighted, CellValue and the highlight callback updated.
  void MakeCurrent(const IntPoint& cell);
  void UpdatePointerShape(const Located& at);
  void UpdateStatus();
  void MoveActions(const Located& at, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                   bool afterPress);
  // True when the press ended here (the edit menu opened).
  bool PressInModel(const Located& at, Qt::MouseButton button, Qt::MouseButtons buttons,
                    Qt::KeyboardModifiers modifiers, const QPoint& globalPos);
  void Select(int op);
  void MoveSelectionTo(const IntPoint& target);
  void DragBoundary(const Located& at);
  void Edited(bool grid);
  void BuildMenus();
  void RefreshMenuChecks();
  void ClearSelection();
  // Axis menu commands.
  void AxisCommand(const std::function<bool(TTModelSection2d&)>& command);

  ModelSectionView* view_;
  int savedTool_ = 1;
  bool temporarySwitch_ = false;
  bool dragging_ = false;
  Qt::MouseButton pressedButton_ = Qt::NoButton;
  int area_ = 0;
  double x_ = 0.0, y_ = 0.0;  // last pointer position (world x, plotted depth)
  IntPoint start_{-1, -1};
  IntPoint target_{-1, -1};
  std::vector<IntPoint> freeForm_;
  std::vector<LiftedCell> lifted_;
  std::optional<BoundaryHit> boundary_;
  bool afterPress_ = false;  // the move handling that follows a press
  bool strokeChanged_ = false;
  bool boundaryMoved_ = false;
  QStringList status_{QString(), QString(), QString()};

  QMenu* editMenu_ = nullptr;
  QAction* editModeAction_ = nullptr;
  QAction* toolActions_[10] = {};
  QMenu* depthMenu_ = nullptr;
  QMenu* xMenu_ = nullptr;
  TCellSetup* cellSetup_ = nullptr;
  TSetupfrm* modelSetup_ = nullptr;
};

}  // namespace xbr
