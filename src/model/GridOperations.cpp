// Column and row operations of the model section.
#include "model/GridOperations.h"

#include <cmath>

#include "base/Supermath2d.h"
#include "model/ModelConstruct.h"

namespace xbr {

namespace {

// Outer index is the column and inner index the row, matching the per-cell arrays of the section.
template <class T>
using Matrix = DynArray<DynArray<T>>;

// ---------------------------------------------------------------- list helpers

template <class T>
DynArray<T> Inserted(const DynArray<T>& a, int index, const T& value) {
  // Copy of a with value placed before element index, or appended when index equals Length; e.g.
  // [1, 2, 3] with index 1 and value 9 gives [1, 9, 2, 3].
  DynArray<T> out;
  out.reserve(a.size() + 1);
  for (int k = 0; k < a.Length(); ++k) {
    if (k == index) out.push_back(value);
    out.push_back(a[k]);
  }
  if (index == a.Length()) out.push_back(value);
  return out;
}

template <class T>
DynArray<T> Removed(const DynArray<T>& a, int index) {
  DynArray<T> out;
  out.reserve(a.size());
  for (int k = 0; k < a.Length(); ++k)
    if (k != index) out.push_back(a[k]);
  return out;
}

// ---------------------------------------------------------------- per-cell helpers
// Every helper returns a fresh [column][row] matrix sharing nothing with its input.

// Column `source` appears twice (at source and source + 1).
template <class T>
Matrix<T> WithColumnCopied(const Matrix<T>& m, int source) {
  Matrix<T> out;
  out.reserve(m.size() + 1);
  for (int c = 0; c < m.Length(); ++c) {
    // The duplicate is pushed right after its source, so every later column moves one place right.
    out.push_back(m[c].Copy());
    if (c == source) out.push_back(m[c].Copy());
  }
  return out;
}

template <class T>
Matrix<T> WithoutColumn(const Matrix<T>& m, int k) {
  Matrix<T> out;
  out.reserve(m.size());
  for (int c = 0; c < m.Length(); ++c)
    if (c != k) out.push_back(m[c].Copy());
  return out;
}

template <class T>
Matrix<T> WithRowCopied(const Matrix<T>& m, int source) {
  Matrix<T> out;
  out.reserve(m.size());
  // Inserting column[source] at source + 1 duplicates the row inside every column, so all columns
  // grow by one.
  for (const auto& column : m) out.push_back(Inserted(column, source + 1, column[source]));
  return out;
}

template <class T>
Matrix<T> WithoutRow(const Matrix<T>& m, int k) {
  Matrix<T> out;
  out.reserve(m.size());
  for (const auto& column : m) out.push_back(Removed(column, k));
  return out;
}

// Column k - 1 takes the mean of columns k - 1 and k; column k goes.
ararofdoubleM WithColumnsMerged(const ararofdoubleM& m, int k) {
  // Starts from m without column k and then overwrites its column k - 1 with the mean; e.g. values
  // 2 and 4 give 3.
  ararofdoubleM out = WithoutColumn(m, k);
  arofdoubleM& merged = out[k - 1];
  for (int j = 0; j < merged.Length(); ++j) merged[j] = (m[k - 1][j] + m[k][j]) / 2.0;
  return out;
}

// Row k - 1 takes the mean of rows k - 1 and k; row k goes.
ararofdoubleM WithRowsMerged(const ararofdoubleM& m, int k) {
  ararofdoubleM out = WithoutRow(m, k);
  // Row k - 1 is rewritten in every column of the already shortened copy, reading both source rows
  // from m.
  for (int c = 0; c < out.Length(); ++c) out[c][k - 1] = (m[c][k - 1] + m[c][k]) / 2.0;
  return out;
}

// Applies one reshaping to every per-cell array of the section: the layers get
// `values`, the attributes and second-parameter arrays get `attributes`.
template <class ValuesFn, class AttributesFn>
void ReshapeCells(TTModelSection2d& s, ValuesFn values, AttributesFn attributes) {
  // The attribute reshaper is a generic lambda, so one call serves arrays of any element type.
  // Empty second-parameter arrays stay empty instead of being reshaped.
  arararofdoubleM layers;
  for (const auto& layer : s.Layers) layers.push_back(values(layer));
  s.Layers = layers;
  s.Selected = attributes(s.Selected);
  s.Fixed = attributes(s.Fixed);
  s.Limits = attributes(s.Limits);
  if (!s.SecondValues.empty()) s.SecondValues = attributes(s.SecondValues);
  if (!s.SecondLimits.empty()) s.SecondLimits = attributes(s.SecondLimits);
}

// ---------------------------------------------------------------- section helpers

bool Editable(const TTModelSection2d& s) {
  // Every public operation checks this first; on false, nothing in the section is touched.
  return !s.ReadOnly && s.Initialised() && s.IsConsistent();
}

void Notify(TTModelSection2d& s, const TTModelSection2d::Notify& event) {
  // Events are optional, and an unset one is skipped.
  if (event) event(s);
}

void RedrawAll(TTModelSection2d& s) {
  if (s.OnRedraw) s.OnRedraw();
}

void ForgetLostCurrentCell(TTModelSection2d& s) {
  // A current cell whose column or row no longer exists becomes (-1, -1). It compares against the
  // counts, so it must run after UpdateCounts.
  if (s.CurrentCell.x > s.LastCol || s.CurrentCell.y > s.LastRow) s.CurrentCell = IntPoint{-1, -1};
}

// New boundary lists are installed as fresh arrays and the counts follow.
void InstallColumns(TTModelSection2d& s, const arofdoubleM& nodes, const arofboolM& anchored) {
  s.XNodes = nodes;
  s.XAnchored = anchored;
  // Counts are refreshed before anything reads them. Only column changes recompute the relief;
  // InstallRows never does.
  s.UpdateCounts();
  s.RecomputeRelief();
  ForgetLostCurrentCell(s);
}

void InstallRows(TTModelSection2d& s, const arofdoubleM& nodes, const arofboolM& anchored) {
  s.ZNodes = nodes;
  s.ZAnchored = anchored;
  s.UpdateCounts();
  ForgetLostCurrentCell(s);
}

// Position after the last boundary below v, or -1 when v is not strictly inside
// the list or coincides with a boundary.
int InsertionIndex(const arofdoubleM& nodes, double v) {
  // Worked: nodes [0, 10, 20] give 2 for v = 15 and 1 for v = 5, but -1 for 0, 10, 20 or NaN. The
  // scan ends because v lies below the last node.
  if (!std::isfinite(v) || !(v > nodes[0] && v < nodes.back())) return -1;
  int i = 0;
  while (nodes[i + 1] < v) ++i;
  return nodes[i + 1] == v ? -1 : i + 1;
}

// The operations without the final snapshot; `notify` raises the grid and
// value events (composite operations raise them once at the end).
bool InsertColumn(TTModelSection2d& s, double x, bool redraw, bool notify) {
  const int k = InsertionIndex(s.XNodes, x);
  if (k < 0) return false;
  // Cells are reshaped before the lists change, with k taken from the old nodes. Splitting at
  // boundary k duplicates column k - 1; e.g. x = 5 in [0, 10, 20] gives k = 1, column 0 twice and
  // nodes [0, 5, 10, 20]. The new boundary is not anchored.
  ReshapeCells(
      s, [&](const ararofdoubleM& m) { return WithColumnCopied(m, k - 1); },
      [&](const auto& m) { return WithColumnCopied(m, k - 1); });
  InstallColumns(s, Inserted(s.XNodes, k, x), Inserted(s.XAnchored, k, false));
  // The grid event comes first, then the optional redraw, then the value event, since the per-cell
  // arrays were rebuilt.
  if (notify) {
    Notify(s, s.OnChangingGrid);
    if (redraw) RedrawAll(s);
    Notify(s, s.OnAfterChangingParameter);
  }
  return true;
}

bool InsertRow(TTModelSection2d& s, double z, bool redraw, bool notify) {
  const int k = InsertionIndex(s.ZNodes, z);
  if (k < 0) return false;
  ReshapeCells(
      s, [&](const ararofdoubleM& m) { return WithRowCopied(m, k - 1); },
      [&](const auto& m) { return WithRowCopied(m, k - 1); });
  InstallRows(s, Inserted(s.ZNodes, k, z), Inserted(s.ZAnchored, k, false));
  if (notify) {
    Notify(s, s.OnChangingGrid);
    if (redraw) RedrawAll(s);
    Notify(s, s.OnAfterChangingParameter);
  }
  return true;
}

bool DeleteColumn(TTModelSection2d& s, int k, bool redraw, bool notify) {
  // Boundary k must be inner (1 to LastCol) and free, with at least three columns before deletion.
  // Deleting it merges columns k - 1 and k.
  if (k <= 0 || k > s.LastCol || s.LastCol <= 1 || s.XAnchored[k]) return false;
  ReshapeCells(
      s, [&](const ararofdoubleM& m) { return WithColumnsMerged(m, k); },
      [&](const auto& m) { return WithoutColumn(m, k); });
  InstallColumns(s, Removed(s.XNodes, k), Removed(s.XAnchored, k));
  if (notify) {
    Notify(s, s.OnChangingGrid);
    if (redraw) RedrawAll(s);
    Notify(s, s.OnAfterChangingParameter);
  }
  return true;
}

bool DeleteRow(TTModelSection2d& s, int k, bool redraw, bool notify) {
  // Boundary k must be inner (1 to LastRow) with at least three rows, and rows k - 1 and k merge
  // the same way columns do.
  if (k <= 0 || k > s.LastRow || s.LastRow <= 1) return false;
  ReshapeCells(
      s, [&](const ararofdoubleM& m) { return WithRowsMerged(m, k); },
      [&](const auto& m) { return WithoutRow(m, k); });
  InstallRows(s, Removed(s.ZNodes, k), Removed(s.ZAnchored, k));
  if (notify) {
    Notify(s, s.OnChangingGrid);
    if (redraw) RedrawAll(s);
    Notify(s, s.OnAfterChangingParameter);
  }
  return true;
}

// Ends a composite operation: one set of events, a redraw and a snapshot.
void FinishComposite(TTModelSection2d& s, GridAxis axis, bool valuesChanged) {
  // Relief depends only on the column boundaries, so row operations skip it. The value event is
  // raised only when cells were reshaped; Respace passes false.
  if (axis == GridAxis::Columns) s.RecomputeRelief();
  Notify(s, s.OnChangingGrid);
  RedrawAll(s);
  if (valuesChanged) Notify(s, s.OnAfterChangingParameter);
  s.PushSnapshot();
}

// Asks for the cells of columns (rows) first..first+1 to be redrawn.
void RedrawCellsAround(TTModelSection2d& s, GridAxis axis, int k) {
  // Lines k - 1 and k are the columns (rows) on either side of boundary k. A line outside the
  // grid, such as -1 for k = 0, is skipped.
  if (!s.OnCellChanged) return;
  for (int line = k - 1; line <= k; ++line) {
    if (axis == GridAxis::Columns) {
      if (line < 0 || line > s.LastCol) continue;
      for (int j = 0; j <= s.LastRow; ++j) s.OnCellChanged(line, j);
    } else {
      if (line < 0 || line > s.LastRow) continue;
      for (int i = 0; i <= s.LastCol; ++i) s.OnCellChanged(i, line);
    }
  }
}

}  // namespace

// ================================================================ insert and delete

bool InsertColumnBoundary(TTModelSection2d& section, double x, bool redraw) {
  // The snapshot is pushed only after the insertion succeeds, so a refusal leaves the undo history
  // as it was.
  if (!Editable(section) || !InsertColumn(section, x, redraw, true)) return false;
  section.PushSnapshot();
  return true;
}

bool InsertRowBoundary(TTModelSection2d& section, double z, bool redraw) {
  if (!Editable(section) || !InsertRow(section, z, redraw, true)) return false;
  section.PushSnapshot();
  return true;
}

std::optional<double> PointerDepth(const TTModelSection2d& section, double x, double y) {
  // Returns null without a model, or when DepthAt gives no finite depth.
  if (!section.Initialised()) return std::nullopt;
  const double z = section.DepthAt(x, y);
  if (!std::isfinite(z)) return std::nullopt;
  return z;
}

bool InsertRowBoundaryAtPointer(TTModelSection2d& section, double x, double y, bool redraw) {
  if (!Editable(section)) return false;
  const std::optional<double> z = PointerDepth(section, x, y);
  // A failed conversion ends the call with false and changes nothing.
  return z && InsertRowBoundary(section, *z, redraw);
}

bool DeleteColumnBoundary(TTModelSection2d& section, int k, bool redraw) {
  if (!Editable(section) || !DeleteColumn(section, k, redraw, true)) return false;
  section.PushSnapshot();
  return true;
}

bool DeleteRowBoundary(TTModelSection2d& section, int k, bool redraw) {
  if (!Editable(section) || !DeleteRow(section, k, redraw, true)) return false;
  section.PushSnapshot();
  return true;
}

// ================================================================ moves

bool MoveColumnBoundary(TTModelSection2d& s, int k, double x, bool pushSnapshot) {
  // Outer boundaries may move, but anchored ones never do. x must lie strictly between the
  // neighbours that exist; e.g. boundary 1 of [0, 10, 20] accepts only 0 < x < 20.
  if (!Editable(s) || k < 0 || k > s.LastCol + 1 || !std::isfinite(x) || s.XAnchored[k])
    return false;
  const int last = s.LastCol + 1;
  if ((k > 0 && !(s.XNodes[k - 1] < x)) || (k < last && !(x < s.XNodes[k + 1]))) return false;

  // The section receives a fresh copy of the list. The relief span is noted before the move so
  // that a change in it can be detected.
  arofdoubleM nodes = s.XNodes.Copy();
  nodes[k] = x;
  const double spanBefore = s.ReliefSpan;
  s.XNodes = nodes;
  s.UpdateCounts();
  if (s.TopoOn) s.RecomputeRelief();
  // An inner boundary changes only its two columns, unless the relief span
  // changed, which moves every node under topography.
  if (k == 0 || k == last || s.ReliefSpan != spanBefore)
    RedrawAll(s);
  else
    RedrawCellsAround(s, GridAxis::Columns, k);
  Notify(s, s.OnChangingGrid);
  if (pushSnapshot) s.PushSnapshot();
  return true;
}

bool MoveRowBoundaryToDepth(TTModelSection2d& s, int k, double z, bool pushSnapshot) {
  // k <= LastRow keeps the last boundary out, so ZNodes[k + 1] always exists for the lower bound.
  if (!Editable(s) || k < 0 || k > s.LastRow || !std::isfinite(z)) return false;
  if ((k > 0 && !(s.ZNodes[k - 1] < z)) || !(z < s.ZNodes[k + 1])) return false;

  arofdoubleM nodes = s.ZNodes.Copy();
  nodes[k] = z;
  s.ZNodes = nodes;
  s.UpdateCounts();
  // Moving the top boundary redraws everything, while an inner one redraws only the rows beside
  // it. Rows leave the relief alone.
  if (k == 0)
    RedrawAll(s);
  else
    RedrawCellsAround(s, GridAxis::Rows, k);
  Notify(s, s.OnChangingGrid);
  if (pushSnapshot) s.PushSnapshot();
  return true;
}

bool MoveRowBoundary(TTModelSection2d& section, int k, double x, double y, bool pushSnapshot) {
  if (!Editable(section)) return false;
  const std::optional<double> z = PointerDepth(section, x, y);
  return z && MoveRowBoundaryToDepth(section, k, *z, pushSnapshot);
}

// ================================================================ whole-grid operations

bool Respace(TTModelSection2d& s, GridAxis axis) {
  if (!Editable(s)) return false;
  const bool columns = axis == GridAxis::Columns;
  const arofdoubleM& old = columns ? s.XNodes : s.ZNodes;
  const arofboolM& anchored = columns ? s.XAnchored : s.ZAnchored;
  arofdoubleM nodes = old.Copy();
  const int last = nodes.Length() - 1;
  // Every anchored boundary and the last one close a run that began at the
  // previous closing boundary (the first boundary opens the first run).
  int a = 0;
  // Worked: nodes [0, 1, 5, 6, 10] anchored at 2 give runs 0..2 and 2..4, so node 1 becomes 2.5
  // and node 3 becomes 7.5. The anchored flag of boundary 0 is never read.
  for (int b = 1; b <= last; ++b) {
    if (!anchored[b] && b != last) continue;
    for (int k = a + 1; k < b; ++k)
      nodes[k] = old[a] + (old[b] - old[a]) * (k - a) / (b - a);
    a = b;
  }
  bool changed = false;
  for (int k = 0; k <= last; ++k) {
    // Interpolation can collapse neighbours in floating point; when that happens, the whole
    // respace is refused.
    if (k > 0 && !(nodes[k - 1] < nodes[k])) return false;  // spacing below resolution
    changed = changed || nodes[k] != old[k];
  }
  // A grid that is already even counts as unchanged and gets no events or snapshot.
  if (!changed) return false;
  if (columns)
    s.XNodes = nodes;
  else
    s.ZNodes = nodes;
  s.UpdateCounts();
  // Only the geometry changed, so no value event is raised.
  FinishComposite(s, axis, false);
  return true;
}

bool Coarsen(TTModelSection2d& s, GridAxis axis) {
  if (!Editable(s)) return false;
  const bool columns = axis == GridAxis::Columns;
  bool any = false;
  // A deletion moves the next boundary into position i, which the next step
  // passes over, so about every second free boundary goes.
  for (int i = 0;; ++i) {
    // The end is re-read on each pass because every deletion shrinks the grid. The last boundary
    // is never visited, and boundary 0 is refused by the delete. Worked: boundaries b0..b5, all
    // free, keep b0, b2, b4 and b5.
    const int last = columns ? s.LastCol + 1 : s.LastRow + 1;
    if (i >= last) break;
    const bool anchored = columns ? s.XAnchored[i] : s.ZAnchored[i];
    if (anchored) continue;
    // Inner steps run without events; FinishComposite raises them once at the end.
    any = (columns ? DeleteColumn(s, i, false, false) : DeleteRow(s, i, false, false)) || any;
  }
  if (!any) return false;
  FinishComposite(s, axis, true);
  return true;
}

bool Refine(TTModelSection2d& s, GridAxis axis) {
  if (!Editable(s)) return false;
  const bool columns = axis == GridAxis::Columns;
  // Midpoints come from a copy taken before any insertion, so earlier insertions do not shift
  // later midpoints: [0, 10, 20] becomes [0, 5, 10, 15, 20]. A midpoint that equals a neighbour is
  // refused and skipped.
  const arofdoubleM original = (columns ? s.XNodes : s.ZNodes).Copy();
  bool any = false;
  for (int k = 0; k + 1 < original.Length(); ++k) {
    const double middle = (original[k] + original[k + 1]) / 2.0;
    any = (columns ? InsertColumn(s, middle, false, false) : InsertRow(s, middle, false, false)) ||
          any;
  }
  if (!any) return false;
  FinishComposite(s, axis, true);
  return true;
}

bool Subdivide(TTModelSection2d& s, int parts) {
  if (!Editable(s) || parts < 2 || parts > 8) return false;
  const arofdoubleM x = s.XNodes.Copy(), z = s.ZNodes.Copy();
  // The final size is checked before anything changes; e.g. 11 boundaries with parts 4 become 41.
  if (static_cast<std::size_t>(x.Length() - 1) * parts + 1 > kMaxMeshBoundaries ||
      static_cast<std::size_t>(z.Length() - 1) * parts + 1 > kMaxMeshBoundaries)
    return false;
  for (int k = 0; k + 1 < x.Length(); ++k)
    for (int t = 1; t < parts; ++t) InsertColumn(s, x[k] + (x[k + 1] - x[k]) * t / parts, false, false);
  for (int k = 0; k + 1 < z.Length(); ++k)
    for (int t = 1; t < parts; ++t) InsertRow(s, z[k] + (z[k + 1] - z[k]) * t / parts, false, false);
  // Relief is recomputed here once, after both axes changed, so FinishComposite gets the row axis
  // and does not recompute it again.
  s.RecomputeRelief();
  FinishComposite(s, GridAxis::Rows, true);
  return true;
}

bool SetMaximumDepth(TTModelSection2d& s, double depth) {
  if (!Editable(s) || !std::isfinite(depth)) return false;
  const int last = s.ZNodes.Length() - 1;
  // The new depth must exceed the last-but-one boundary, so the bottom row keeps a positive
  // height.
  if (!(depth > s.ZNodes[last - 1])) return false;
  arofdoubleM nodes = s.ZNodes.Copy();
  nodes[last] = depth;
  s.ZNodes = nodes;
  s.UpdateCounts();
  s.RecomputeRelief();
  // The model bottom includes the relief span: depth 50 with a span of 3 gives 53. Values are
  // untouched, so no value event is raised.
  s.ModelBottom = depth + s.ReliefSpan;
  s.ModelHeight = s.ModelBottom - s.ModelTop;
  Notify(s, s.OnChangingGrid);
  RedrawAll(s);
  s.PushSnapshot();
  return true;
}

}  // namespace xbr
