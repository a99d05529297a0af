// Model section: grid, topography mapping, value edits, layers and undo ring.
#include "model/Section2D.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/GridRules.h"
#include "base/Supermath2d.h"

namespace xbr {

namespace {

// NaN goes to the floor; every other value is held in [ValueFloor, ValueCeiling].
double ClampValue(double v) {
  if (std::isnan(v)) return ValueFloor;
  return std::clamp(v, ValueFloor, ValueCeiling);
}

// Compares bit patterns, so NaN matches itself and -0.0 differs from 0.0. SetHalfSpace uses this
// to find cells holding exactly the old half-space value.
bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// A [column][row] matrix of the new size; entries whose indices existed in
// `old` keep their values, the others take `fill`.
template <class T>
DynArray<DynArray<T>> ResizedMatrix(const DynArray<DynArray<T>>& old, int cols, int rows,
                                    const T& fill) {
  // Old columns beyond cols are dropped. Example: a 3×4 matrix resized to 2×5 keeps rows 0..3 of
  // columns 0 and 1, and row 4 takes fill.
  DynArray<DynArray<T>> out;
  out.reserve(static_cast<std::size_t>(cols));
  for (int i = 0; i < cols; ++i) {
    DynArray<T> column(static_cast<std::size_t>(rows), fill);
    if (static_cast<std::size_t>(i) < old.size()) {
      const DynArray<T>& src = old[static_cast<std::size_t>(i)];
      const std::size_t n = std::min(src.size(), column.size());
      for (std::size_t j = 0; j < n; ++j) column[j] = src[j];
    }
    out.push_back(column);
  }
  return out;
}

template <class T>
DynArray<DynArray<T>> FilledMatrix(int cols, int rows, const T& fill) {
  // Every entry takes fill because the old matrix is empty.
  return ResizedMatrix(DynArray<DynArray<T>>(), cols, rows, fill);
}

}  // namespace

// ================================================================ display settings

std::int32_t SectionDisplaySettings::MarkColour(bool selected, bool fixed) const {
  // Each of the three low bytes is averaged. Example: 0x0000FF and 0x0000F1 give 0x0000F8. The -1
  // returned below means no mark.
  if (selected && fixed) {
    std::int32_t colour = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const int a = (SelectionColour >> shift) & 0xFF;
      const int b = (FixedColour >> shift) & 0xFF;
      colour |= static_cast<std::int32_t>(RoundHalfEven((a + b) / 2.0)) << shift;
    }
    return colour;
  }
  if (selected) return SelectionColour;
  if (fixed) return FixedColour;
  return -1;
}

// ================================================================ construction

TTModelSection2d::TTModelSection2d() = default;

// An unset handler is skipped.
void TTModelSection2d::Raise(const Notify& event) {
  if (event) event(*this);
}

void TTModelSection2d::Redraw() {
  if (OnRedraw) OnRedraw();
}

void TTModelSection2d::CellChanged(int i, int j) {
  if (OnCellChanged) OnCellChanged(i, j);
}

void TTModelSection2d::FillLayerWithHalfSpace(ararofdoubleM& layer) const {
  // Sized from LastCol and LastRow, so UpdateCounts must already match the nodes.
  layer = FilledMatrix<double>(LastCol + 1, LastRow + 1, HalfSpace);
}

void TTModelSection2d::AppendLayer() {
  ararofdoubleM layer;
  FillLayerWithHalfSpace(layer);
  Layers.push_back(layer);
  // The new layer becomes the one edited.
  CurrentLayer = Layers.Length() - 1;
}

void TTModelSection2d::CreateSecondArrays() {
  SecondValues = FilledMatrix<double>(LastCol + 1, LastRow + 1, ClampValue(SecondStart));
  SecondLimits = FilledMatrix<ComplexM>(LastCol + 1, LastRow + 1, ComplexM{});
}

void TTModelSection2d::UpdateCounts() {
  // Five nodes give four columns, so LastCol is 3. Fewer than two nodes leave it negative, and
  // CellCount becomes 0.
  LastCol = XNodes.Length() - 2;
  LastRow = ZNodes.Length() - 2;
  CellCount = (LastCol >= 0 && LastRow >= 0) ? (LastCol + 1) * (LastRow + 1) : 0;
}

bool TTModelSection2d::Initialise(const arofdoubleM& x, const arofdoubleM& z,
                                  const arofcomplexM& points, double v) {
  // Every check runs before any member changes, so refused input leaves the model as it was.
  // Topography x values must not decrease.
  if (!StrictlyIncreasingFinite(x) || !StrictlyIncreasingFinite(z) || !std::isfinite(v))
    return false;
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (!std::isfinite(points[k].re) || !std::isfinite(points[k].im)) return false;
    if (k > 0 && points[k].re < points[k - 1].re) return false;
  }
  const std::int64_t cells = static_cast<std::int64_t>(x.size() - 1) * (z.size() - 1);
  // The cell count must fit the 32-bit counts used elsewhere.
  if (cells > std::numeric_limits<std::int32_t>::max()) return false;

  // The inputs may share storage with members replaced below.
  const arofdoubleM newX = x.Copy();
  const arofdoubleM newZ = z.Copy();
  arofdoubleM topoX, topoZ;
  for (const ComplexM& p : points) {
    topoX.push_back(p.re);
    topoZ.push_back(p.im);
  }
  // A start value of 0 keeps the current half-space value.
  const double start = v != 0.0 ? ClampValue(v) : 0.0;

  ResetUndo();
  ToolMode = 1;
  TopoOn = false;
  TopoX = topoX;
  TopoZ = topoZ;
  CurrentCell = IntPoint{-1, -1};

  if (Layers.empty()) {
    // First model: the colour range brackets the start value by a decade.
    Scale.SetColourRange(start / 10.0, start * 10.0);
    if (start != 0.0) {
      HalfSpace = start;
      CursorValue = HalfSpace;
    }
  }

  XAnchored = arofboolM(newX.size(), false);
  ZAnchored = arofboolM(newZ.size(), false);
  Layers = arararofdoubleM();
  CurrentLayer = 0;

  ModelLeft = newX[0];
  ModelRight = newX.back();
  ModelTop = newZ[0];
  if (start != 0.0) HalfSpace = start;
  CursorValue = HalfSpace;

  XNodes = newX;
  // Relief is taken at the new XNodes, so they are assigned first. The bottom is lowered by the
  // largest relief so that the deepest plotted row still fits.
  RecomputeRelief();
  ModelBottom = newZ.back() + ReliefSpan;
  ZNodes = newZ;
  UpdateCounts();
  ModelWidth = ModelRight - ModelLeft;
  ModelHeight = ModelBottom - ModelTop;

  // The selection is cleared; fixed flags and bounds of surviving cells stay.
  Selected = FilledMatrix<bool>(LastCol + 1, LastRow + 1, false);
  // Flags and bounds follow the index (i, j), not the position, when the nodes move.
  Fixed = ResizedMatrix<bool>(Fixed, LastCol + 1, LastRow + 1, false);
  Limits = ResizedMatrix<ComplexM>(Limits, LastCol + 1, LastRow + 1, ComplexM{});
  if (HasSecond) CreateSecondArrays();

  // Layers was emptied above, so this appended layer is layer 0, at the new size.
  AppendLayer();
  Scale.UpdateSignedLogFactor();
  CurrentLayer = 0;

  // Listeners are told once the whole state is consistent.
  Raise(OnChangingGrid);  // column boundaries
  Raise(OnChangingGrid);  // row boundaries
  Raise(OnAfterChangingParameter);
  Redraw();
  // The undo ring was reset, so this snapshot is the first state it holds.
  PushSnapshot();
  return true;
}

void TTModelSection2d::SetAnchors(const arofdoubleM& xs, const arofdoubleM& zs) {
  // A node is flagged when any listed position lies within 1e-5 of it. Listed positions that match
  // no node are ignored.
  auto mark = [](const arofdoubleM& nodes, const arofdoubleM& list) {
    arofboolM flags(nodes.size(), false);
    for (std::size_t k = 0; k < nodes.size(); ++k)
      for (double p : list)
        if (std::fabs(nodes[k] - p) <= 1e-5) {
          flags[k] = true;
          break;
        }
    return flags;
  };
  XAnchored = mark(XNodes, xs);
  ZAnchored = mark(ZNodes, zs);
}

bool TTModelSection2d::LoadValues(const ararofdoubleM& values) {
  // All or nothing: any non-finite value is refused before layer 0 is written. There is no redraw
  // and no snapshot here.
  if (ReadOnly || !Initialised() || !HasShape(values, LastCol + 1, LastRow + 1)) return false;
  for (const auto& column : values)
    for (double v : column)
      if (!std::isfinite(v)) return false;
  ararofdoubleM& layer = Layers[0];
  for (int i = 0; i <= LastCol; ++i)
    for (int j = 0; j <= LastRow; ++j) layer[i][j] = ClampValue(values[i][j]);
  return true;
}

bool TTModelSection2d::ValidCell(int i, int j) const {
  return Initialised() && i >= 0 && i <= LastCol && j >= 0 && j <= LastRow &&
         CurrentLayer >= 0 && CurrentLayer < Layers.Length();
}

// ================================================================ geometry

void TTModelSection2d::RecomputeRelief() {
  // Each node's relief is the highest elevation minus its own elevation. Example: elevations 10,
  // 7, 4 give relief 0, 3, 6 and a span of 6.
  TopoOn = !TopoZ.empty();
  arofdoubleM relief(XNodes.size(), 0.0);
  double span = 0.0;
  if (TopoOn && !XNodes.empty()) {
    const arofdoubleM elevation = TableLookupMany(TopoX, TopoZ, XNodes);
    const double highest = *std::max_element(elevation.begin(), elevation.end());
    for (std::size_t k = 0; k < relief.size(); ++k) {
      relief[k] = highest - elevation[k];
      span = std::max(span, relief[k]);
    }
  }
  Relief = relief;
  ReliefSpan = span;
}

namespace {
// Slope of the first branch of the node mapping at a boundary with relief r.
// The column holding x (first i with XNodes[i] <= x <= XNodes[i+1]), or -1.
int ColumnOf(const arofdoubleM& nodes, double x) {
  // The first match wins, so an x on an inner node belongs to the column on its left.
  for (int i = 0; i + 1 < nodes.Length(); ++i)
    if (nodes[i] <= x && x <= nodes[i + 1]) return i;
  return -1;
}
}  // namespace

double TTModelSection2d::ElevationOfDepth(int i, double z) const {
  if (i < 0 || i >= XNodes.Length() || ZNodes.empty())
    return std::numeric_limits<double>::quiet_NaN();
  // Without topography, or with relief of the wrong size, depth maps to itself.
  if (!TopoOn || Relief.size() != XNodes.size()) return z;
  const double r = Relief[i];
  const double s = ReliefSpan;
  return SurfaceFollowingDepth(r, s, z, TopoCoefficient, ZNodes.back());
}

double TTModelSection2d::NodeElevation(int i, int j) const {
  if (j < 0 || j >= ZNodes.Length()) return std::numeric_limits<double>::quiet_NaN();
  return ElevationOfDepth(i, ZNodes[j]);
}

// The mapping is min(r + a*z, S + z). With a > 0 both branches rise with z,
// so the depth giving plotted depth y is the larger of the two branch inverses:
// at that depth one branch equals y and the other is at least y.
double TTModelSection2d::DepthAtNode(int i, double y) const {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (i < 0 || i >= XNodes.Length() || ZNodes.empty() || !std::isfinite(y)) return nan;
  if (!TopoOn || Relief.size() != XNodes.size()) return y;
  const double r = Relief[i];
  const double s = ReliefSpan;
  const double a = SurfaceStretch(TopoCoefficient, r, s, ZNodes.back());
  // Example: r 2, a 0.5, s 6, y 4 gives max(4, -2) = 4. Check: min(2 + 0.5*4, 6 + 4) = 4. A
  // non-positive stretch gives NaN.
  if (!(a > 0.0) || !std::isfinite(a)) return nan;
  return std::max((y - r) / a, y - s);
}

double TTModelSection2d::ElevationAt(double x, double z) const {
  const int c = ColumnOf(XNodes, x);
  if (c < 0) return std::numeric_limits<double>::quiet_NaN();
  // The mapped depth is interpolated linearly across the column.
  return LinearInterpolate(x, XNodes[c], XNodes[c + 1], ElevationOfDepth(c, z),
                           ElevationOfDepth(c + 1, z));
}

// Both boundary mappings bend at the same depth D / F (where r + a*z meets
// S + z), so their interpolation between the boundaries is again
// min(r' + a'*z, S + z) with r' and a' interpolated, and inverts the same way.
double TTModelSection2d::DepthAt(double x, double y) const {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (!std::isfinite(x) || !std::isfinite(y) || ZNodes.empty()) return nan;
  const int c = ColumnOf(XNodes, x);
  if (c < 0) return nan;
  if (!TopoOn || Relief.size() != XNodes.size()) return y;
  const double s = ReliefSpan;
  const double d = ZNodes.back();
  // t is the fraction of the way across the column; the midpoint gives 0.5, which weights both
  // boundaries equally.
  const double t = LinearInterpolate(x, XNodes[c], XNodes[c + 1], 0.0, 1.0);
  const double r = (1.0 - t) * Relief[c] + t * Relief[c + 1];
  const double a = (1.0 - t) * SurfaceStretch(TopoCoefficient, Relief[c], s, d) +
                   t * SurfaceStretch(TopoCoefficient, Relief[c + 1], s, d);
  if (!(a > 0.0) || !std::isfinite(a)) return nan;
  return std::max((y - r) / a, y - s);
}

std::optional<IntPoint> TTModelSection2d::CellAt(double x, double y) const {
  // A grid with a single column or row gives no cell.
  if (!Initialised() || LastCol < 1 || LastRow < 1 || !std::isfinite(x) || !std::isfinite(y))
    return std::nullopt;
  const int column = ColumnOf(XNodes, x);
  if (column < 0) return std::nullopt;
  const double x0 = XNodes[column];
  const double x1 = XNodes[column + 1];
  auto level = [&](int j) {
    return LinearInterpolate(x, x0, x1, NodeElevation(column, j), NodeElevation(column + 1, j));
  };
  // Rows are scanned downwards with their edges interpolated at x. A y on a shared edge goes to
  // the upper row.
  double top = level(0);
  for (int j = 0; j <= LastRow; ++j) {
    const double bottom = level(j + 1);
    if (top <= y && y <= bottom) return IntPoint{column, j};
    top = bottom;
  }
  return std::nullopt;
}

double TTModelSection2d::PlotDepth(double z, double x) const {
  if (Relief.empty()) return z;
  // The relief is looked up at x in the node table.
  return z + TableLookup(XNodes, Relief, x);
}

// ================================================================ values

double TTModelSection2d::VisibleValue(int i, int j) const {
  if (!ValidCell(i, j)) return std::numeric_limits<double>::quiet_NaN();
  const double v = Layers[CurrentLayer][i][j];
  // A floating-layer cell holding the half-space value is transparent: layer 0 shows through it.
  if (v == HalfSpace) return Layers[0][i][j];
  return v;
}

bool TTModelSection2d::SetCellValue(int i, int j, double v) {
  if (ReadOnly || !ValidCell(i, j) || !std::isfinite(v)) return false;
  v = ClampValue(v);
  if (Fixed[i][j]) {
    // A fixed cell's bounds are widened to contain its new value.
    ComplexM& bounds = Limits[i][j];
    if (bounds.re > v) bounds.re = v;
    // This also replaces an upper bound that is NaN.
    if (!(bounds.im >= v)) bounds.im = v;
  }
  double& cell = Layers[CurrentLayer][i][j];
  // The result reports a change after clamping, so an edit that clamps to the stored value reports
  // false.
  const bool changed = cell != v;
  cell = v;
  return changed;
}

bool TTModelSection2d::ApplyEdit(int i, int j, int operation, int percent) {
  if (ReadOnly || !ValidCell(i, j)) return false;
  // The edit starts from the value shown, so editing a floating layer starts from what the user
  // sees.
  const double w = VisibleValue(i, j);
  double target;
  switch (operation) {
    case 0:
      target = CursorValue;
      break;
    case 1:
      // Example: w 100 and percent 10 give 110 here and 90 for operation 2.
      target = w + w * percent / 100.0;
      break;
    case 2:
      target = w - w * percent / 100.0;
      break;
    default:
      return false;
  }
  const bool changed = SetCellValue(i, j, target);
  if (changed) CellChanged(i, j);
  return changed;
}

bool TTModelSection2d::ApplyEditToSelection(int operation, double skip) {
  if (ReadOnly || !Initialised() || operation < 0 || operation > 2) return false;
  bool any = false;
  for (int i = 0; i <= LastCol; ++i)
    for (int j = 0; j <= LastRow; ++j)
      if (Selected[i][j] && VisibleValue(i, j) != skip)
        any = ApplyEdit(i, j, operation, Display.ParameterStep) || any;
  return any;
}

bool TTModelSection2d::SetHalfSpace(double v) {
  if (ReadOnly || !std::isfinite(v)) return false;
  v = ClampValue(v);
  const double old = HalfSpace;
  // Cells still holding the old half-space value follow the new one, so transparent floating cells
  // stay transparent. There is no snapshot here; ColourBarSetHalfSpace pushes one.
  for (auto& layer : Layers)
    for (auto& column : layer)
      for (double& cell : column)
        if (SameBits(cell, old)) cell = v;
  HalfSpace = v;
  Scale.ColourMin = std::min(v, Scale.ColourMin);
  Scale.ColourMax = std::max(v, Scale.ColourMax);
  Raise(OnAfterChangingParameter);
  return true;
}

bool TTModelSection2d::ClearModel() {
  if (ReadOnly || !Initialised()) return false;
  // Only layer 0 is reset; a floating layer is kept.
  FillLayerWithHalfSpace(Layers[0]);
  Fixed = FilledMatrix<bool>(LastCol + 1, LastRow + 1, false);
  Selected = FilledMatrix<bool>(LastCol + 1, LastRow + 1, false);
  Limits = FilledMatrix<ComplexM>(LastCol + 1, LastRow + 1, ComplexM{});
  Redraw();
  PushSnapshot();
  return true;
}

bool TTModelSection2d::ClearValues() {
  if (ReadOnly || !Initialised()) return false;
  // Unlike ClearModel, this keeps the selection, the fixed flags and the bounds.
  FillLayerWithHalfSpace(Layers[0]);
  Redraw();
  PushSnapshot();
  return true;
}

// Only one floating layer is kept: the stack is layer 0 plus at most the
// layer a moved selection lies in.
bool TTModelSection2d::PushFloatingLayer() {
  if (ReadOnly || !Initialised() || Layers.size() >= 2) return false;
  AppendLayer();
  // The second-parameter arrays are created only when they are first needed.
  if (HasSecond && SecondValues.empty()) CreateSecondArrays();
  Redraw();
  Raise(OnAfterChangingParameter);
  return true;
}

bool TTModelSection2d::MergeLayers() {
  if (ReadOnly || !Initialised() || Layers.size() < 2) return false;
  ararofdoubleM& base = Layers[0];
  // VisibleValue reads the current layer, so each cell takes what was shown before the floating
  // layers are dropped.
  for (int i = 0; i <= LastCol; ++i)
    for (int j = 0; j <= LastRow; ++j) base[i][j] = VisibleValue(i, j);
  Layers.resize(1);
  CurrentLayer = 0;
  Raise(OnAfterChangingParameter);
  return true;
}

// ================================================================ undo ring

void TTModelSection2d::ResetUndo() {
  // A stamp of -1 marks an empty slot; larger stamps are newer.
  undo.stamps.fill(-1);
  undo.LastWasPush = false;
  undo.redo.clear();
}

int TTModelSection2d::UndoSlotsInUse() const {
  return static_cast<int>(std::count_if(undo.stamps.begin(), undo.stamps.end(),
                                        [](std::int32_t s) { return s >= 0; }));
}

void TTModelSection2d::SaveTo(undounit& u) const {
  // Every array is copied so that later edits do not reach the snapshot. CurrentLayer and the
  // counts are not stored; RestoreFrom derives them.
  u.XNodes = XNodes.Copy();
  u.ZNodes = ZNodes.Copy();
  u.ModelTop = ModelTop;
  u.ModelBottom = ModelBottom;
  u.ModelRight = ModelRight;
  u.Width = ModelWidth;
  u.Height = ModelHeight;
  u.ColourMin = Scale.ColourMin;
  u.ColourMax = Scale.ColourMax;
  u.Layers = Layers.DeepCopy();
  u.Selected = Selected.DeepCopy();
  u.Fixed = Fixed.DeepCopy();
  u.Limits = Limits.DeepCopy();
  u.ScaleMode = Scale.ScaleMode;
  u.SignedLogFactor = Scale.SignedLogFactor;
  u.TopoX = TopoX.Copy();
  u.TopoZ = TopoZ.Copy();
  u.LastCol = LastCol;
  u.LastRow = LastRow;
  u.CellValue = CellValue;
  u.Relief = Relief.Copy();
  u.XAnchored = XAnchored.Copy();
  u.ZAnchored = ZAnchored.Copy();
}

void TTModelSection2d::RestoreFrom(const undounit& u) {
  // The slot may be restored again later, so the live state gets its own copies.
  XNodes = u.XNodes.Copy();
  ZNodes = u.ZNodes.Copy();
  ModelTop = u.ModelTop;
  ModelBottom = u.ModelBottom;
  ModelRight = u.ModelRight;
  ModelWidth = u.Width;
  ModelHeight = u.Height;
  Scale.ColourMin = u.ColourMin;
  Scale.ColourMax = u.ColourMax;
  Layers = u.Layers.DeepCopy();
  Selected = u.Selected.DeepCopy();
  Fixed = u.Fixed.DeepCopy();
  Limits = u.Limits.DeepCopy();
  Scale.ScaleMode = u.ScaleMode;
  Scale.SignedLogFactor = u.SignedLogFactor;
  TopoX = u.TopoX.Copy();
  TopoZ = u.TopoZ.Copy();
  CellValue = u.CellValue;
  Relief = u.Relief.Copy();
  XAnchored = u.XAnchored.Copy();
  ZAnchored = u.ZAnchored.Copy();

  // Members derived from the restored ones.
  UpdateCounts();
  TopoOn = !TopoZ.empty();
  ReliefSpan = Relief.empty() ? 0.0 : std::max(0.0, *std::max_element(Relief.begin(), Relief.end()));
  // The top layer becomes the one edited.
  CurrentLayer = std::max(0, Layers.Length() - 1);
  // A current cell outside the restored grid is cleared.
  if (CurrentCell.x > LastCol || CurrentCell.y > LastRow) CurrentCell = IntPoint{-1, -1};
  // The second parameter is not in the snapshot; it is kept, fitted to the
  // restored grid so that every per-cell array keeps the grid's size.
  if (HasSecond || !SecondValues.empty()) {
    if (!HasShape(SecondValues, LastCol + 1, LastRow + 1))
      SecondValues = ResizedMatrix<double>(SecondValues, LastCol + 1, LastRow + 1,
                                           ClampValue(SecondStart));
    if (!HasShape(SecondLimits, LastCol + 1, LastRow + 1))
      SecondLimits = ResizedMatrix<ComplexM>(SecondLimits, LastCol + 1, LastRow + 1, ComplexM{});
  }
}

void TTModelSection2d::PushSnapshot() {
  // A new change: what was undone before it cannot be redone any more.
  undo.redo.clear();
  PushSnapshotKeepingRedo();
}

void TTModelSection2d::PushSnapshotKeepingRedo() {
  // This tells Undo that the newest slot equals the live state.
  undo.LastWasPush = true;
  auto& stamps = undo.stamps;
  int slot = -1;
  for (int k = 0; k < TUndoRing::kSlots; ++k)
    if (stamps[k] == -1) {
      slot = k;
      break;
    }
  // With no empty slot, the oldest snapshot is overwritten. Example: stamps {3, 5, 4} overwrite
  // slot 0, which gets stamp 6.
  if (slot < 0) slot = static_cast<int>(std::min_element(stamps.begin(), stamps.end()) - stamps.begin());
  std::int32_t largest = *std::max_element(stamps.begin(), stamps.end());
  if (largest == std::numeric_limits<std::int32_t>::max()) {
    // Renumber the ages 0, 1, ... in their order so they can keep growing.
    std::array<int, TUndoRing::kSlots> order{};
    for (int k = 0; k < TUndoRing::kSlots; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return stamps[a] < stamps[b]; });
    std::int32_t age = 0;
    for (int k : order)
      if (stamps[k] >= 0) stamps[k] = age++;
    largest = *std::max_element(stamps.begin(), stamps.end());
  }
  stamps[slot] = largest + 1;
  SaveTo(undo.units[slot]);
}

bool TTModelSection2d::Undo() {
  if (ReadOnly) return false;
  // Nothing is held to undo.
  if (*std::max_element(undo.stamps.begin(), undo.stamps.end()) < 0) {
    undo.LastWasPush = false;
    return false;
  }
  undounit current;
  // The live state is kept for Redo before any slot is restored.
  SaveTo(current);
  for (;;) {
    const auto newest = std::max_element(undo.stamps.begin(), undo.stamps.end());
    if (*newest < 0) {
      undo.LastWasPush = false;
      return false;
    }
    const int slot = static_cast<int>(newest - undo.stamps.begin());
    RestoreFrom(undo.units[slot]);
    // The oldest state held is never given up.
    if (UndoSlotsInUse() > 1) undo.stamps[slot] = -1;
    // Right after a push the newest snapshot is the current state, so the one
    // before it is restored too.
    if (!undo.LastWasPush) break;
    undo.LastWasPush = false;
  }
  // The restored state is pushed with LastWasPush set, so the next Undo skips over it to the one
  // before.
  undo.redo.push_back(std::move(current));
  PushSnapshotKeepingRedo();
  Redraw();
  return true;
}

bool TTModelSection2d::Redo() {
  if (ReadOnly || undo.redo.empty()) return false;
  // The most recently undone state is restored first.
  const undounit state = std::move(undo.redo.back());
  undo.redo.pop_back();
  RestoreFrom(state);
  PushSnapshotKeepingRedo();
  Redraw();
  return true;
}

// ================================================================ colour scale commands

bool TTModelSection2d::SetColourRangeAround(double f) {
  if (!std::isfinite(f) || f <= 0.0) return false;
  // Example: half-space 100 and f 10 give 10..1000.
  return Scale.SetColourRange(HalfSpace / f, HalfSpace * f);
}

namespace {
bool Finite(double v) { return std::isfinite(v); }
}  // namespace

bool TTModelSection2d::ColourBarSetMinimum(double v) {
  // The minimum may go to zero or below; a logarithmic scale is then drawn
  // as signed logarithmic.
  if (!Finite(v) || !(v < Scale.ColourMax)) return false;
  Scale.ColourMin = v;
  Redraw();
  Raise(OnAfterChangeCB);
  return true;
}

bool TTModelSection2d::ColourBarSetMaximum(double v) {
  if (!Finite(v)) return false;
  // Unlike the minimum, the maximum is clamped before it is compared.
  v = ClampValue(v);
  if (!(v > Scale.ColourMin)) return false;
  Scale.ColourMax = v;
  Redraw();
  Raise(OnAfterChangeCB);
  return true;
}

bool TTModelSection2d::ColourBarSetFactor(double f) {
  // The factor must lie strictly between 1 and 1000.
  if (!Finite(f) || !(f > 1.0 && f < 1000.0)) return false;
  if (!SetColourRangeAround(f)) return false;
  Redraw();
  Raise(OnAfterChangeCB);
  return true;
}

bool TTModelSection2d::ColourBarAutomatic() {
  if (!Initialised()) return false;
  // Only layer 0 is scanned. A constant model is widened a decade each way: 50 gives 5..500.
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (const auto& column : Layers[0])
    for (double v : column) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  if (lo == hi) {
    hi *= 10.0;
    lo /= 10.0;
  }
  if (!Scale.SetColourRange(lo, hi)) return false;
  Scale.UpdateSignedLogFactor();
  Redraw();
  Raise(OnAfterChangeCB);
  return true;
}

bool TTModelSection2d::ColourBarToggleLog() {
  // Any scale mode other than linear switches to linear.
  if (Scale.ScaleMode != ColourScale::Linear) {
    Scale.ScaleMode = ColourScale::Linear;
  } else {
    Scale.ScaleMode = ColourScale::Logarithmic;
    Scale.UpdateSignedLogFactor();
  }
  Redraw();
  Raise(OnAfterChangeCB);
  return true;
}

bool TTModelSection2d::ColourBarSetHalfSpace(double v) {
  // The upper limit is excluded.
  if (ReadOnly || !Finite(v) || !(v >= ValueFloor && v < ValueCeiling)) return false;
  SetHalfSpace(v);
  Redraw();
  PushSnapshot();
  Raise(OnAfterChangeCB);
  return true;
}

bool TTModelSection2d::ColourBarSetCursor(double v) {
  // The cursor must lie inside the current colour range, with the maximum excluded.
  if (ReadOnly || !Finite(v) || !(v >= Scale.ColourMin && v < Scale.ColourMax)) return false;
  CursorValue = v;
  Redraw();
  Raise(OnAfterChangeCB);
  return true;
}

// ================================================================ settings text

std::string TTModelSection2d::SettingsToText() const {
  const SectionDisplaySettings& d = Display;
  // Twenty integers in a fixed order, then the factor. SettingsFromText reads the same order.
  const long long numbers[20] = {Scale.MaxColour,   Scale.MinColour,   Scale.UpperColour,
                                 Scale.LowerColour, d.MarginLeft,      d.MarginRight,
                                 d.MarginTop,       d.MarginBottom,    d.MeshColour,
                                 d.BorderColour,    d.SelectionColour, d.FixedColour,
                                 d.BorderThreshold, d.WandTolerance,   d.ParameterStep,
                                 d.SelectionInverted ? 1 : 0,          d.ShowBorders ? 1 : 0,
                                 d.ShowMesh ? 1 : 0, d.ShowColourBar ? 1 : 0,
                                 Scale.ScaleMode};
  std::string text;
  for (long long n : numbers) {
    text += ' ';
    text += std::to_string(n);
  }
  text += ' ';
  text += FormatReal(0, true, Scale.SignedLogFactor);
  return text;
}

bool TTModelSection2d::SettingsFromText(const std::string& text) {
  const arofdoubleM r = ParseReals(text);
  // At least 21 numbers are needed, and extra ones are ignored. Every range is checked before any
  // member is set, so refused text changes nothing.
  if (r.size() < 21) return false;
  std::int64_t n[20];
  for (int k = 0; k < 20; ++k) {
    if (!std::isfinite(r[k])) return false;
    n[k] = RoundHalfEven(r[k]);
  }
  auto in = [](std::int64_t v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; };
  for (int k : {0, 1, 2, 3, 8, 9, 10, 11})
    if (!in(n[k], 0, 0xFFFFFF)) return false;
  for (int k : {4, 5, 6, 7})
    if (!in(n[k], 0, 100)) return false;
  for (int k : {12, 13, 14})
    if (!in(n[k], 0, 200)) return false;
  for (int k : {15, 16, 17, 18})
    if (!in(n[k], 0, 1)) return false;
  if (!in(n[19], 0, 2)) return false;
  // The factor must be positive.
  if (!std::isfinite(r[20]) || !(r[20] > 0.0)) return false;

  auto i32 = [](std::int64_t v) { return static_cast<std::int32_t>(v); };
  Scale.MaxColour = i32(n[0]);
  Scale.MinColour = i32(n[1]);
  Scale.UpperColour = i32(n[2]);
  Scale.LowerColour = i32(n[3]);
  SectionDisplaySettings& d = Display;
  d.MarginLeft = i32(n[4]);
  d.MarginRight = i32(n[5]);
  d.MarginTop = i32(n[6]);
  d.MarginBottom = i32(n[7]);
  d.MeshColour = i32(n[8]);
  d.BorderColour = i32(n[9]);
  d.SelectionColour = i32(n[10]);
  d.FixedColour = i32(n[11]);
  d.BorderThreshold = i32(n[12]);
  d.WandTolerance = i32(n[13]);
  d.ParameterStep = i32(n[14]);
  d.SelectionInverted = n[15] != 0;
  d.ShowBorders = n[16] != 0;
  d.ShowMesh = n[17] != 0;
  d.ShowColourBar = n[18] != 0;
  Scale.ScaleMode = static_cast<std::uint8_t>(n[19]);
  Scale.SignedLogFactor = r[20];
  // The palette is rebuilt from the newly read colours.
  Scale.RebuildPalette();
  return true;
}

// ================================================================ checks

bool TTModelSection2d::IsConsistent() const {
  // An uninitialised model is consistent only when it has no layers.
  if (LastCol < 0 && LastRow < 0) return Layers.empty();
  if (!StrictlyIncreasingFinite(XNodes) || !StrictlyIncreasingFinite(ZNodes)) return false;
  const int cols = XNodes.Length() - 1;
  const int rows = ZNodes.Length() - 1;
  if (LastCol != cols - 1 || LastRow != rows - 1 || CellCount != cols * rows) return false;
  if (XAnchored.Length() != cols + 1 || ZAnchored.Length() != rows + 1) return false;
  if (Relief.Length() != cols + 1) return false;
  if (Layers.empty() || CurrentLayer < 0 || CurrentLayer >= Layers.Length()) return false;
  for (const auto& layer : Layers)
    if (!HasShape(layer, cols, rows)) return false;
  if (!HasShape(Selected, cols, rows) || !HasShape(Fixed, cols, rows) ||
      !HasShape(Limits, cols, rows))
    return false;
  // The second-parameter arrays may be absent, but when present they must have the grid's size.
  if (!SecondValues.empty() && !HasShape(SecondValues, cols, rows)) return false;
  if (!SecondLimits.empty() && !HasShape(SecondLimits, cols, rows)) return false;
  return true;
}

}  // namespace xbr
