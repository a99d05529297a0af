// Pointer and keyboard tools of the model section view.
#include "model/ui/ModelEditor.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>
#include <cmath>

#include "base/Supermath2d.h"
#include "model/GridOperations.h"
#include "model/Section2D.h"
#include "model/ui/CellSelectionRaster.h"
#include "model/ui/CellSetupDialog.h"
#include "model/ui/ModelSectionView.h"
#include "model/ui/BlockSectionSetupDialog.h"

namespace xbr {

namespace {

using Area = ModelSectionView::PointerArea;

// The modifiers that stop a button from counting as pressed alone in Exactly; any other modifier
// is ignored there.
constexpr Qt::KeyboardModifiers kKeyModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

// True only when `button` is the one button held and none of Shift, Ctrl or Alt is down. For
// example, left and right held together gives false, and left with Shift gives false.
bool Exactly(Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  return buttons == button && !(modifiers & kKeyModifiers);
}

QString Num(double v) { return QString::fromStdString(FormatReal(0, true, v)); }

// Calls an optional section notification only when it is set, so callers need not test the
// std::function first.
void Raise(TTModelSection2d& s, const TTModelSection2d::Notify& event) {
  if (event) event(s);
}

}  // namespace

// The view is the editor's QObject parent, so the editor goes with the view. The menus are built
// once here. By default the cell setup dialog is created on first use and reused afterwards.
ModelEditor::ModelEditor(ModelSectionView* view) : QObject(view), view_(view) {
  BuildMenus();
  OpenCellSetup = [this](TTModelSection2d& section, int column, int row) {
    if (!cellSetup_) cellSetup_ = new TCellSetup(view_);
    cellSetup_->ShowCellSetup(section, column, row);
  };
}

ModelEditor::~ModelEditor() = default;

// ================================================================ state

TTModelSection2d* ModelEditor::Live() const {
  // Every editing path goes through this test: no section, a frozen view, a read-only section or
  // an uninitialised one all yield nullptr.
  TTModelSection2d* s = view_->Section();
  if (!s || view_->Frozen() || s->ReadOnly || !s->Initialised()) return nullptr;
  return s;
}

bool ModelEditor::PointerToolsUsable() const {
  const TTModelSection2d* s = Live();
  // LastCol >= 1 and LastRow >= 1 mean at least two columns and two rows (indices 0 and 1).
  // Zooming also disables the tools.
  return s && s->LastCol >= 1 && s->LastRow >= 1 && !view_->ZoomEnabled();
}

int ModelEditor::ToolMode() const {
  const TTModelSection2d* s = view_->Section();
  // Without a section the answer is ToolEdit.
  return s ? s->ToolMode : ToolEdit;
}

void ModelEditor::SetToolMode(int tool) {
  TTModelSection2d* s = view_->Section();
  // Tools outside ToolPointer..ToolResizeBoundary are ignored. Only a missing section or a frozen
  // view blocks the change, so a read-only section can still switch tools. The boundary hit is
  // dropped so the next move recomputes it for the new tool. The status is refreshed every time,
  // but the signal fires only on a real change.
  if (!s || view_->Frozen() || tool < ToolPointer || tool > ToolResizeBoundary) return;
  const bool changed = s->ToolMode != tool;
  s->ToolMode = tool;
  boundary_.reset();
  UpdateStatus();
  if (changed) emit toolModeChanged(tool);
}

void ModelEditor::SectionReplaced() {
  // start_, target_ and pressedButton_ are left as they are; each press sets them afresh before
  // they are read.
  dragging_ = false;
  temporarySwitch_ = false;
  lifted_.clear();
  freeForm_.clear();
  boundary_.reset();
}

void ModelEditor::EndDrag() { dragging_ = false; }

IntPoint ModelEditor::Current() const {
  const TTModelSection2d* s = view_->Section();
  // When the view is frozen, the cell shown highlighted stands in for CurrentCell, so moves still
  // compare against what is on screen.
  if (s && !view_->Frozen()) return s->CurrentCell;
  const QPoint h = view_->HighlightedCell();
  return IntPoint{h.x(), h.y()};
}

// Pixels are taken relative to the plot rectangle and mapped to world units. Each axis is clamped
// between the min and max of its two extents, so reversed extents work. For example, ModelLeft 100
// and ModelRight 0 with rawX 120 give x 100. The unclamped values stay in rawX and rawY.
ModelEditor::Located ModelEditor::Locate(const QPointF& pos) const {
  Located at;
  const TTModelSection2d* src = view_->Source();
  if (!src) return at;
  const QRect plot = view_->PlotRect();
  const PixelMapping m = view_->PictureMapping();
  at.rawX = m.WorldX(pos.x() - plot.left());
  at.rawY = m.WorldY(pos.y() - plot.top());
  at.x = std::clamp(at.rawX, std::min(src->ModelLeft, src->ModelRight),
                    std::max(src->ModelLeft, src->ModelRight));
  at.y = std::clamp(at.rawY, std::min(src->ModelTop, src->ModelBottom),
                    std::max(src->ModelTop, src->ModelBottom));
  at.area = static_cast<int>(view_->AreaAt(pos));
  // The cell is looked up only inside the model area, from the clamped point; CellAt may still
  // give no cell.
  if (at.area == static_cast<int>(Area::Model)) at.cell = src->CellAt(at.x, at.y);
  return at;
}

void ModelEditor::MakeCurrent(const IntPoint& cell) {
  // The view highlight moves even when the section is frozen or the cell is invalid. The section's
  // CurrentCell, CellValue and callback change only for a valid cell of an unfrozen section. The
  // callback gets the column's two x nodes and the elevations of the corners (i,j), (i+1,j),
  // (i,j+1) and (i+1,j+1).
  view_->HighlightCell(cell.x, cell.y);
  TTModelSection2d* s = view_->Section();
  if (!s || view_->Frozen() || !s->ValidCell(cell.x, cell.y)) return;
  s->CurrentCell = cell;
  s->CellValue = s->VisibleValue(cell.x, cell.y);
  if (s->CellHighlightCallback)
    s->CellHighlightCallback(s->XNodes[cell.x], s->XNodes[cell.x + 1],
                             s->NodeElevation(cell.x, cell.y),
                             s->NodeElevation(cell.x + 1, cell.y),
                             s->NodeElevation(cell.x, cell.y + 1),
                             s->NodeElevation(cell.x + 1, cell.y + 1));
}

void ModelEditor::UpdateStatus() {
  // The current cell's value may have been edited since it was entered.
  if (TTModelSection2d* live = Live()) {
    const IntPoint c = live->CurrentCell;
    if (live->ValidCell(c.x, c.y)) live->CellValue = live->VisibleValue(c.x, c.y);
  }
  // The texts come from Source, so a frozen or read-only section still gets position and value
  // texts.
  const TTModelSection2d* s = view_->Source();
  if (!s) return;
  const auto texts = ModelStatusTexts(*s, x_, y_);
  const QString tool = s->ToolMode == ToolPointer ? QStringLiteral("Pointer") : QString::fromStdString(texts[2]);
  // On a read-only section the third text keeps its previous value instead of naming a tool.
  QStringList next{QString::fromStdString(texts[0]), QString::fromStdString(texts[1]),
                   s->ReadOnly ? status_.value(2) : tool};
  // Nothing is emitted when all three texts are unchanged, so moves within one cell stay quiet.
  if (next == status_) return;
  status_ = next;
  emit statusTextsChanged(status_);
}

void ModelEditor::UpdatePointerShape(const Located& at) {
  Qt::CursorShape shape = Qt::ArrowCursor;
  // The arrow cursor is used outside the model or when the tools are unusable. Live() below is
  // then non-null, because PointerToolsUsable has passed.
  if (at.area == static_cast<int>(Area::Model) && PointerToolsUsable()) {
    const int tool = ToolMode();
    switch (tool) {
      case ToolEdit: shape = Qt::CrossCursor; break;
      case ToolFreeForm:
      case ToolMagicWand:
      case ToolEllipse:
      case ToolRectangle: shape = Qt::PointingHandCursor; break;
      case ToolMoveSelection: shape = Qt::SizeAllCursor; break;
      default: {
        // The column and row tools show what lies under the pointer.
        const std::optional<BoundaryHit> hit = dragging_ ? boundary_ : std::optional<BoundaryHit>{};
        const std::optional<BoundaryHit> shown =
            hit ? hit : BoundaryUnderPointer(*Live(), tool, at.x, at.y, view_->PictureMapping());
        if (shown) {
          const bool column = shown->kind == 0;
          if (tool == ToolResizeBoundary)
            shape = column ? Qt::SplitHCursor : Qt::SplitVCursor;
          else if (tool == ToolAddBoundary)
            shape = column ? Qt::SizeHorCursor : Qt::SizeVerCursor;
          else
            shape = Qt::CrossCursor;
        }
      }
    }
  }
  // The cursor is set only when its shape differs.
  if (view_->cursor().shape() != shape) view_->setCursor(shape);
}

// The flag chooses between gridEdited and modelEdited.
void ModelEditor::Edited(bool grid) {
  if (grid)
    emit gridEdited();
  else
    emit modelEdited();
}

// ================================================================ pointer move

void ModelEditor::PointerMove(const QPointF& pos, Qt::MouseButtons buttons,
                              Qt::KeyboardModifiers modifiers) {
  const TTModelSection2d* src = view_->Source();
  if (!src || !src->Initialised()) return;
  // The area and world position are stored for the key commands and the status texts, which read
  // them later.
  const Located at = Locate(pos);
  area_ = at.area;
  x_ = at.x;
  y_ = at.y;
  const bool inModel = at.area == static_cast<int>(Area::Model);

  TTModelSection2d* live = Live();
  if (inModel && live && BoundaryDrawingActive && BoundaryDrawingActive() && BoundaryDrawingMove)
    BoundaryDrawingMove(at.x, at.y);
  if (live && live->PointerMoveCallback) live->PointerMoveCallback();

  std::optional<IntPoint> entered;
  // Cell tracking and the pointer shape are skipped while zooming is enabled.
  if (!view_->ZoomEnabled()) {
    UpdatePointerShape(at);
    if (at.cell && !(*at.cell == Current())) {
      entered = *at.cell;
      // CurrentCell is written here, before MoveActions, so the tool acts on the entered cell.
      // MakeCurrent then runs afterwards to move the highlight and fire the callback.
      if (live) live->CurrentCell = *at.cell;
    }
  }
  if (inModel && PointerToolsUsable()) MoveActions(at, buttons, modifiers, afterPress_);
  if (entered) MakeCurrent(*entered);
  UpdateStatus();
  // The signal carries world x, the depth DepthAt gives for the point, and the cell, or -1, -1
  // over no cell.
  emit view_->pointerMoved(at.x, src->DepthAt(at.x, at.y), at.cell ? at.cell->x : -1,
                           at.cell ? at.cell->y : -1);
}

void ModelEditor::MoveActions(const Located& at, Qt::MouseButtons buttons,
                              Qt::KeyboardModifiers modifiers, bool afterPress) {
  // Called only when PointerToolsUsable passed, so Live() is non-null. Tools act on s.CurrentCell,
  // which PointerMove has already updated.
  TTModelSection2d& s = *Live();
  const int tool = s.ToolMode;
  const IntPoint cur = s.CurrentCell;
  const bool valid = s.ValidCell(cur.x, cur.y);
  switch (tool) {
    case ToolAddBoundary:
    case ToolRemoveBoundary:
    case ToolResizeBoundary:
      // Before a drag starts, the boundary hit is recomputed on every move. Only the resize tool
      // moves a boundary during a drag.
      if (!dragging_)
        boundary_ = BoundaryUnderPointer(s, tool, at.x, at.y, view_->PictureMapping());
      else if (tool == ToolResizeBoundary && boundary_)
        DragBoundary(at);
      break;
    case ToolMoveSelection:
      // The lifted cells are moved only when the current cell differs from the last target, so
      // moves inside one cell do nothing.
      if (dragging_ && valid && !(cur == target_)) MoveSelectionTo(cur);
      break;
    case ToolFreeForm:
      if (dragging_ && valid) {
        // Consecutive duplicates are kept out of the polygon. The whole selection is recomputed on
        // each move from start_, target_ and the points.
        if (freeForm_.empty() || !(freeForm_.back() == cur)) freeForm_.push_back(cur);
        target_ = cur;
        Select(SelectFreeForm);
      }
      break;
    case ToolRectangle:
    case ToolEllipse:
      if (dragging_ && valid) {
        target_ = cur;
        Select(tool == ToolRectangle ? SelectRectangle : SelectEllipse);
      }
      break;
    case ToolEdit: {
      if (!valid) break;
      const int step = s.Display.ParameterStep;
      // The press itself made the edit of the cell it landed on.
      if (pressedButton_ == Qt::LeftButton && dragging_ && !afterPress) {
        if (Exactly(Qt::LeftButton, buttons, modifiers))
          strokeChanged_ = s.ApplyEdit(cur.x, cur.y, 0, step) || strokeChanged_;
        else if ((modifiers & Qt::ShiftModifier) && (buttons & Qt::LeftButton) &&
                 !s.Selected[cur.x][cur.y])
          strokeChanged_ = s.ApplyEdit(cur.x, cur.y, 1, step) || strokeChanged_;
      }
      if (pressedButton_ == Qt::RightButton) {
        if ((modifiers & Qt::ShiftModifier) && (buttons & Qt::RightButton) && dragging_ &&
            !afterPress && !s.Selected[cur.x][cur.y]) {
          strokeChanged_ = s.ApplyEdit(cur.x, cur.y, 2, step) || strokeChanged_;
        } else if (Exactly(Qt::RightButton, buttons, modifiers)) {
          const double v = s.VisibleValue(cur.x, cur.y);
          if (v != s.CursorValue) {
            s.CursorValue = v;
            view_->RedrawColourBar();
          }
        }
      }
      break;
    }
    default:
      break;
  }
}

// ================================================================ press and release

void ModelEditor::PointerPress(const QPointF& pos, Qt::MouseButton button,
                               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                               const QPoint& globalPos) {
  // pressedButton_ is recorded for the moves of this press.
  if (!PointerToolsUsable()) return;
  TTModelSection2d& s = *Live();
  pressedButton_ = button;
  const Located at = Locate(pos);
  area_ = at.area;
  x_ = at.x;
  y_ = at.y;
  // The press acts on the cell under the pointer even when no move announced it.
  if (at.cell && !(*at.cell == s.CurrentCell)) MakeCurrent(*at.cell);

  if (at.area == static_cast<int>(Area::Model)) {
    // Boundary drawing takes the press whole; no tool runs and no follow-up move happens.
    if (BoundaryDrawingActive && BoundaryDrawingActive()) {
      if (BoundaryDrawingPress) BoundaryDrawingPress(at.x, at.y, button == Qt::RightButton);
      return;
    }
    if (PressInModel(at, button, buttons, modifiers, globalPos)) return;
  } else if (at.area == static_cast<int>(Area::ColourBar) && button == Qt::RightButton) {
    const QRect bar = view_->ColourBarRect();
    s.CursorValue = s.Scale.ValueAtBarPosition(pos.y(), bar.top(), bar.bottom());
    view_->RedrawColourBar();
    SetToolMode(ToolEdit);
  }
  // The follow-up move updates the shape, status and move actions at once, with afterPress_ set.
  // It is skipped when the edit menu opened.
  afterPress_ = true;
  PointerMove(pos, buttons, modifiers);
  afterPress_ = false;
}

bool ModelEditor::PressInModel(const Located& at, Qt::MouseButton button,
                               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                               const QPoint& globalPos) {
  TTModelSection2d& s = *Live();
  // Ctrl switches to moving the selection for this press. savedTool_ is stored only on the first
  // switch, so a repeat does not save ToolMoveSelection itself; the release restores it.
  if (modifiers & Qt::ControlModifier) {
    if (!temporarySwitch_) savedTool_ = s.ToolMode;
    temporarySwitch_ = true;
    SetToolMode(ToolMoveSelection);
  }
  const int tool = s.ToolMode;
  const IntPoint cur = s.CurrentCell;
  const bool valid = s.ValidCell(cur.x, cur.y);
  const bool exactlyLeft = Exactly(Qt::LeftButton, buttons, modifiers);

  if (tool == ToolMoveSelection) {
    dragging_ = false;
    // Moving requires a valid, selected current cell with Ctrl held. Choosing the tool from the
    // menu alone does not start a drag.
    if (!valid || !s.Selected[cur.x][cur.y] || !(modifiers & Qt::ControlModifier)) return false;
    if (button != Qt::LeftButton && button != Qt::RightButton) return false;
    dragging_ = true;
    start_ = target_ = cur;
    // The left button moves the selection, the right button copies it.
    lifted_ = LiftSelection(s, button == Qt::LeftButton);
    return false;
  }
  // For every other tool a plain right click opens the edit menu and ends the press.
  if (Exactly(Qt::RightButton, buttons, modifiers)) {
    EditMenu()->popup(globalPos);
    return true;
  }
  switch (tool) {
    case ToolAddBoundary:
    case ToolRemoveBoundary: {
      if (!exactlyLeft) break;
      boundary_ = BoundaryUnderPointer(s, tool, at.x, at.y, view_->PictureMapping());
      if (!boundary_) break;
      dragging_ = true;
      bool done;
      // The tool inserts the kind opposite to the one hit. A row boundary (kind 1) under the
      // pointer gets a column boundary at x; a column boundary gets a row boundary at the pointer.
      // Removal deletes the hit boundary by index. gridEdited follows only a reported success.
      if (tool == ToolAddBoundary)
        // The new boundary crosses the one under the pointer at the pointer.
        done = boundary_->kind == 1 ? InsertColumnBoundary(s, at.x)
                                    : InsertRowBoundaryAtPointer(s, at.x, at.y);
      else
        done = boundary_->kind == 0 ? DeleteColumnBoundary(s, boundary_->index)
                                    : DeleteRowBoundary(s, boundary_->index);
      if (done) Edited(true);
      break;
    }
    case ToolResizeBoundary:
      boundary_ = BoundaryUnderPointer(s, tool, at.x, at.y, view_->PictureMapping());
      if (boundary_) {
        dragging_ = true;
        // boundaryMoved_ is cleared so the release records a step only if DragBoundary really
        // moved the boundary.
        boundaryMoved_ = false;
      }
      break;
    case ToolFreeForm:
      if (!exactlyLeft || !valid) break;
      dragging_ = true;
      freeForm_.clear();
      start_ = target_ = cur;
      freeForm_.push_back(cur);
      break;
    case ToolRectangle:
    case ToolEllipse:
      if (!exactlyLeft || !valid) break;
      dragging_ = true;
      start_ = target_ = cur;
      break;
    case ToolMagicWand:
      if (!exactlyLeft || !valid) break;
      dragging_ = true;
      // The wand selects immediately, seeded at the current cell with the display's tolerance.
      Select(SelectWand);
      break;
    case ToolEdit: {
      if (!valid) break;
      dragging_ = true;
      strokeChanged_ = false;
      const bool selected = s.Selected[cur.x][cur.y];
      const int step = s.Display.ParameterStep;
      bool changed = false;
      // On a selected cell the whole selection is edited: a plain left press writes CursorValue,
      // and the Shift ops pass 0. Otherwise only this cell is edited, with the display's parameter
      // step. The result seeds strokeChanged_ for the drag that follows.
      if (exactlyLeft)
        changed = selected ? s.ApplyEditToSelection(0, s.CursorValue)
                           : s.ApplyEdit(cur.x, cur.y, 0, step);
      else if ((modifiers & Qt::ShiftModifier) && (buttons & Qt::LeftButton))
        changed = selected ? s.ApplyEditToSelection(1, 0) : s.ApplyEdit(cur.x, cur.y, 1, step);
      else if ((modifiers & Qt::ShiftModifier) && (buttons & Qt::RightButton))
        changed = selected ? s.ApplyEditToSelection(2, 0) : s.ApplyEdit(cur.x, cur.y, 2, step);
      strokeChanged_ = changed;
      break;
    }
    default:
      break;
  }
  return false;
}

void ModelEditor::PointerRelease(const QPointF& pos, Qt::MouseButton, Qt::MouseButtons,
                                 Qt::KeyboardModifiers) {
  TTModelSection2d* s = Live();
  // Release work is done only for a live section with a drag in progress.
  if (s && dragging_) {
    const Located at = Locate(pos);
    const int tool = s->ToolMode;
    // A dropped selection is placed at the release cell, its layers merged, redrawn and recorded
    // as one undo step.
    if (tool == ToolMoveSelection && at.area == static_cast<int>(Area::Model)) {
      if (at.cell && !(*at.cell == s->CurrentCell)) MakeCurrent(*at.cell);
      if (s->ValidCell(s->CurrentCell.x, s->CurrentCell.y)) MoveSelectionTo(s->CurrentCell);
      s->MergeLayers();
      lifted_.clear();
      view_->RedrawAll();
      s->PushSnapshot();
      Edited(false);
    } else if (tool == ToolEdit && strokeChanged_) {
      // Every stroke that changed a value is one undo step, wherever it ends.
      Raise(*s, s->OnAfterChangingParameter);
      s->PushSnapshot();
      Edited(false);
    } else if (tool == ToolResizeBoundary && boundaryMoved_) {
      Raise(*s, s->OnChangingGrid);
      s->PushSnapshot();
      Edited(true);
    }
  }
  // These flags and the temporary Ctrl tool are reset whether or not the section was live.
  strokeChanged_ = false;
  boundaryMoved_ = false;
  if (temporarySwitch_) {
    temporarySwitch_ = false;
    SetToolMode(savedTool_);
  }
  dragging_ = false;
}

// ================================================================ tool steps

void ModelEditor::Select(int op) {
  TTModelSection2d* s = Live();
  if (!s) return;
  // The request copies the free-form points; RasterSelect does all the selection work.
  SelectionRequest q;
  q.op = op;
  q.seed = s->CurrentCell;
  q.tolerance = s->Display.WandTolerance;
  q.start = start_;
  q.target = target_;
  q.points = freeForm_;
  RasterSelect(*s, q);
}

void ModelEditor::MoveSelectionTo(const IntPoint& target) {
  TTModelSection2d* s = Live();
  if (!s) return;
  target_ = target;
  // The offset is measured from the press cell, not the previous target, so each call places the
  // lifted cells absolutely. For example, start (2,3) and target (5,1) give (3,-2).
  MoveLiftedCells(*s, lifted_, target.x - start_.x, target.y - start_.y);
}

// The grid operation asks for every cell of the two columns (rows); the view
// redraws the strip in one pass instead.
void ModelEditor::DragBoundary(const Located& at) {
  TTModelSection2d& s = *Live();
  const BoundaryHit b = *boundary_;
  // OnCellChanged is swapped for a hook that only notes that a cell changed, then restored. The
  // section's own hook therefore sees none of the per-cell calls.
  const auto cellHook = s.OnCellChanged;
  bool strip = false;
  s.OnCellChanged = [&strip](int, int) { strip = true; };
  const bool moved = b.kind == 0 ? MoveColumnBoundary(s, b.index, at.x, false)
                                 : MoveRowBoundary(s, b.index, at.x, at.y, false);
  s.OnCellChanged = cellHook;
  if (!moved) return;
  boundaryMoved_ = true;
  // The strip next to the boundary is redrawn only when some cell actually changed.
  if (strip) {
    if (b.kind == 0)
      view_->RedrawColumns(b.index);
    else
      view_->RedrawRows(b.index);
  }
}

void ModelEditor::ClearSelection() {
  TTModelSection2d* s = Live();
  if (!s) return;
  // Both bounds are inclusive. Only cells that were selected are redrawn.
  for (int i = 0; i <= s->LastCol; ++i)
    for (int j = 0; j <= s->LastRow; ++j)
      if (s->Selected[i][j]) {
        s->Selected[i][j] = false;
        view_->RedrawCell(i, j);
      }
}

// ================================================================ keys

bool ModelEditor::HandleKey(QKeyEvent* event) {
  if (!event || !view_->isVisible()) return false;
  TTModelSection2d* s = Live();
  if (!s) return false;
  const IntPoint cur = s->CurrentCell;
  const bool valid = s->ValidCell(cur.x, cur.y);
  // area_ comes from the last pointer move; it decides whether Up and Down move the cell or scale
  // the cursor value.
  const bool inModel = area_ == static_cast<int>(Area::Model);
  const bool onBar = area_ == static_cast<int>(Area::ColourBar);

  // CursorValue holds `value` only during the edit and is then restored. A snapshot and the
  // notifications follow only when something changed.
  auto writeCursorValue = [&](double value) {
    const double saved = s->CursorValue;
    s->CursorValue = value;
    const bool changed = s->Selected[cur.x][cur.y] ? s->ApplyEditToSelection(0, value)
                                                   : s->ApplyEdit(cur.x, cur.y, 0, 0);
    s->CursorValue = saved;
    if (!changed) return;
    s->PushSnapshot();
    Raise(*s, s->OnAfterChangingParameter);
    Edited(false);
  };

  switch (event->key()) {
    case Qt::Key_Left:
      if (valid && cur.x > 0) MakeCurrent({cur.x - 1, cur.y});
      break;
    case Qt::Key_Right:
      if (valid && cur.x < s->LastCol) MakeCurrent({cur.x + 1, cur.y});
      break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
      const bool up = event->key() == Qt::Key_Up;
      if (inModel) {
        if (valid && up && cur.y > 0) MakeCurrent({cur.x, cur.y - 1});
        if (valid && !up && cur.y < s->LastRow) MakeCurrent({cur.x, cur.y + 1});
      } else if (onBar) {
        // Up multiplies by 1.1 and Down divides. For example, 2.0 becomes 2.2, then 2.0 again. A
        // zero value stays zero.
        s->CursorValue = up ? s->CursorValue * 1.1 : s->CursorValue / 1.1;
        view_->RedrawColourBar();
      }
      break;
    }
    case Qt::Key_Insert:
      if (valid) writeCursorValue(s->CursorValue);
      break;
    case Qt::Key_Delete:
      if (valid) {
        const double shown = s->VisibleValue(cur.x, cur.y);
        // Writes HalfSpace into the cell, or into the selection when the cell is selected. The
        // cursor value then becomes the value shown before, and CellValue is refreshed.
        writeCursorValue(s->HalfSpace);
        s->CursorValue = shown;
        s->CellValue = s->VisibleValue(cur.x, cur.y);
        view_->RedrawColourBar();
      }
      break;
    case Qt::Key_F:
      if (valid) {
        // The F and S toggles record no snapshot and emit no edit signal.
        s->Fixed[cur.x][cur.y] = !s->Fixed[cur.x][cur.y];
        view_->RedrawCell(cur.x, cur.y);
      }
      break;
    case Qt::Key_S:
      if (valid) {
        s->Selected[cur.x][cur.y] = !s->Selected[cur.x][cur.y];
        view_->RedrawCell(cur.x, cur.y);
      }
      break;
    case Qt::Key_V:
      ClearSelection();
      break;
    case Qt::Key_X:
      if (valid) Select(SelectWandAdd);
      break;
    case Qt::Key_Z:
      s->CursorValue = s->CellValue;
      view_->RedrawColourBar();
      break;
    // Other keys return false so the caller can handle them. The status is refreshed only for
    // handled keys.
    default:
      return false;
  }
  UpdateStatus();
  return true;
}

// ================================================================ menus

void ModelEditor::BuildMenus() {
  editMenu_ = new QMenu(view_);
  // Each menu command ends any drag before it runs.
  auto entry = [this](QMenu* menu, const QString& text, std::function<void()> action) {
    return menu->addAction(text, this, [this, action] {
      EndDrag();
      action();
    });
  };
  entry(editMenu_, "Display cell setup", [this] { CellSetupForCurrentCell(); });
  entry(editMenu_, "Cell to cursor value", [this] {
    TTModelSection2d* s = Live();
    // Nothing happens when the values already match, which avoids a needless redraw.
    if (!s || s->CursorValue == s->CellValue) return;
    s->CursorValue = s->CellValue;
    view_->RedrawColourBar();
  });
  toolActions_[ToolPointer] = entry(editMenu_, "Pointer (no editing)", [this] {
    // The pointer and edit entries require a live section. The shape and mesh entries call
    // SetToolMode directly, which rejects only a missing section or a frozen view.
    if (Live()) SetToolMode(ToolPointer);
  });
  toolActions_[ToolPointer]->setCheckable(true);
  // Edit mode has its own action, so toolActions_[ToolEdit] stays null; RefreshMenuChecks skips
  // null entries.
  editModeAction_ = entry(editMenu_, "Edit mode", [this] {
    if (Live()) SetToolMode(ToolEdit);
  });
  editModeAction_->setCheckable(true);
  editMenu_->addSeparator();
  QMenu* selection = editMenu_->addMenu("Selection");
  const std::pair<const char*, int> shapes[] = {{"Free-form selection", ToolFreeForm},
                                                {"Rectangular selection", ToolRectangle},
                                                {"Elleptical selection", ToolEllipse},
                                                {"MagicWand", ToolMagicWand}};
  for (const auto& [text, tool] : shapes) {
    // The binding is copied into an int because C++17 lambdas cannot capture structured bindings.
    const int t = tool;
    toolActions_[t] = entry(selection, text, [this, t] { SetToolMode(t); });
    toolActions_[t]->setCheckable(true);
  }
  selection->addSeparator();
  entry(selection, "Remove selection", [this] { ClearSelection(); });
  QMenu* mesh = editMenu_->addMenu("Mesh options");
  const std::pair<const char*, int> meshTools[] = {{"Add column/row", ToolAddBoundary},
                                                   {"Remove column/row", ToolRemoveBoundary},
                                                   {"Resize column/row", ToolResizeBoundary}};
  for (const auto& [text, tool] : meshTools) {
    const int t = tool;
    toolActions_[t] = entry(mesh, text, [this, t] { SetToolMode(t); });
    toolActions_[t]->setCheckable(true);
  }
  editMenu_->addSeparator();
  entry(editMenu_, "Clear model", [this] {
    TTModelSection2d* s = Live();
    if (s && s->ClearModel()) Edited(false);
  });
  entry(editMenu_, "Clear parameters", [this] {
    TTModelSection2d* s = Live();
    if (s && s->ClearValues()) Edited(false);
  });

  // The depth menu works on rows and the x menu on columns; each command reports success to
  // AxisCommand.
  depthMenu_ = new QMenu(view_);
  entry(depthMenu_, "Set maximum", [this] { AskMaximumDepth(); });
  depthMenu_->addSeparator();
  entry(depthMenu_, "Redivide", [this] {
    AxisCommand([](TTModelSection2d& s) { return Respace(s, GridAxis::Rows); });
  });
  depthMenu_->addSeparator();
  entry(depthMenu_, "Thick mesh", [this] {
    AxisCommand([](TTModelSection2d& s) { return Coarsen(s, GridAxis::Rows); });
  });
  entry(depthMenu_, "Thin mesh", [this] {
    AxisCommand([](TTModelSection2d& s) { return Refine(s, GridAxis::Rows); });
  });

  xMenu_ = new QMenu(view_);
  entry(xMenu_, "Redivide", [this] {
    AxisCommand([](TTModelSection2d& s) { return Respace(s, GridAxis::Columns); });
  });
  xMenu_->addSeparator();
  entry(xMenu_, "Thick mesh", [this] {
    AxisCommand([](TTModelSection2d& s) { return Coarsen(s, GridAxis::Columns); });
  });
  entry(xMenu_, "Thin mesh", [this] {
    AxisCommand([](TTModelSection2d& s) { return Refine(s, GridAxis::Columns); });
  });
}

// Called each time EditMenu is requested, so the checks follow Ctrl switches and key changes.
void ModelEditor::RefreshMenuChecks() {
  const int tool = ToolMode();
  editModeAction_->setChecked(tool == ToolEdit);
  toolActions_[ToolPointer]->setChecked(tool == ToolPointer);
  for (int t = ToolFreeForm; t <= ToolResizeBoundary; ++t)
    if (toolActions_[t]) toolActions_[t]->setChecked(tool == t);
}

QMenu* ModelEditor::EditMenu() {
  RefreshMenuChecks();
  return editMenu_;
}

QMenu* ModelEditor::DepthAxisMenu() { return depthMenu_; }

QMenu* ModelEditor::XAxisMenu() { return xMenu_; }

void ModelEditor::AxisCommand(const std::function<bool(TTModelSection2d&)>& command) {
  TTModelSection2d* s = Live();
  // gridEdited is emitted only when the command reports a change.
  if (s && command(*s)) Edited(true);
}

void ModelEditor::AskMaximumDepth() {
  TTModelSection2d* s = Live();
  // Needs the Prompt hook and at least two row boundaries.
  if (!s || !view_->Prompt || s->ZNodes.Length() < 2) return;
  const int last = s->ZNodes.Length() - 1;
  const double previous = s->ZNodes[last - 1];
  const QString text = "Enter value >" + Num(previous);
  const QString defaultText = Num(s->ZNodes[last]);
  // Asks until the entry parses and exceeds the last-but-one boundary; a cancelled prompt returns
  // nothing and ends the loop. With ZNodes 0, 10, 25 the default is 25. An entry of 8 asks again,
  // and 30 goes to SetMaximumDepth. !(v > previous) also rejects NaN.
  for (;;) {
    const std::optional<QString> entered = view_->Prompt("Set max depth", text, defaultText);
    if (!entered) return;
    const double v = ParseFloatInRange(entered->trimmed().toStdString());
    if (IsMissing(v) || !(v > previous)) continue;
    if (SetMaximumDepth(*s, v)) Edited(true);
    return;
  }
}

void ModelEditor::CellSetupForCurrentCell() {
  TTModelSection2d* s = Live();
  if (!s || !OpenCellSetup) return;
  const IntPoint cur = s->CurrentCell;
  if (!s->ValidCell(cur.x, cur.y)) return;
  OpenCellSetup(*s, cur.x, cur.y);
  // After the dialog closes, the redraw, snapshot and modelEdited always follow, whether or not
  // the dialog changed anything.
  view_->RedrawAll();
  s->PushSnapshot();
  UpdateStatus();
  Edited(false);
}

void ModelEditor::OpenModelSetup() {
  // Uses Section rather than Live, so a read-only section can open the dialog, though a frozen
  // view cannot.
  TTModelSection2d* s = view_->Section();
  if (!s || view_->Frozen()) return;
  // A RunModelSetup hook replaces the built-in dialog entirely.
  if (RunModelSetup) {
    RunModelSetup();
    return;
  }
  if (!modelSetup_) modelSetup_ = new TSetupfrm(view_);
  // The dialog is created once. The settings hook is copied on every opening, so later changes to
  // it reach the dialog.
  modelSetup_->DefaultSettingsText = DefaultSettingsText;
  modelSetup_->ShowModelSetup(*s, view_);
}

}  // namespace xbr
