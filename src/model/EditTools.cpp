// Model editing tools: status texts, selection moves, boundary under the pointer.
#include "model/EditTools.h"

#include <cmath>
#include <limits>
#include <utility>

#include "base/Supermath2d.h"

namespace xbr {

std::string ToolStatusText(int tool) {
  switch (tool) {
    case ToolEdit: return "Editing";
    case ToolFreeForm: return "Free-form selection";
    case ToolMagicWand: return "MagicWand";
    case ToolEllipse: return "Elleptic selection";
    case ToolRectangle: return "Rect selection";
    case ToolMoveSelection: return "Moving selection";
    case ToolAddBoundary: return "Add col/row";
    case ToolRemoveBoundary: return "Remove col/row";
    case ToolResizeBoundary: return "Resize col/row";
    default: return {};
  }
}

std::array<std::string, 3> ModelStatusTexts(const TTModelSection2d& s, double x, double y) {
  std::array<std::string, 3> texts;
  // Status texts describe CurrentCell, not the pointer's cell.
  const IntPoint c = s.CurrentCell;
  if (s.ValidCell(c.x, c.y)) {
    // Cell numbers are shown counted from 1.
    texts[0] = "X:" + FormatReal(0, true, x) + " Z:" + FormatReal(0, true, y) +
               " cellX:" + std::to_string(c.x + 1) + " cellZ:" + std::to_string(c.y + 1);
    std::string value = FormatReal(0, true, s.CellValue);
    if (s.Fixed[c.x][c.y]) value.append(", fix ");
    const ComplexM bounds = s.Limits[c.x][c.y];
    // Bounds are shown only when they form an interval, lower in re and upper in im.
    if (bounds.re < bounds.im)
      value.append("(")
          .append(FormatReal(0, true, bounds.re))
          .append(", ")
          .append(FormatReal(0, true, bounds.im))
          .append(")");
    texts[1] = std::move(value);
  }
  // The tool text is set even without a valid current cell.
  texts[2] = ToolStatusText(s.ToolMode);
  return texts;
}

std::vector<LiftedCell> LiftSelection(TTModelSection2d& s, bool clear) {
  std::vector<LiftedCell> lifted;
  // In that case nothing is cleared and no floating layer is pushed.
  if (s.ReadOnly || !s.Initialised()) return lifted;
  // Values are read from CurrentLayer before the floating layer is pushed.
  ararofdoubleM& layer = s.Layers[s.CurrentLayer];
  for (int i = 0; i <= s.LastCol; ++i)
    for (int j = 0; j <= s.LastRow; ++j)
      if (s.Selected[i][j]) lifted.push_back({i, j, layer[i][j]});
  if (clear) {
    for (const LiftedCell& c : lifted) {
      layer[c.column][c.row] = s.HalfSpace;
      if (s.OnCellChanged) s.OnCellChanged(c.column, c.row);
    }
  }
  // MoveLiftedCells refuses to work unless the current layer is not layer 0 and at least two
  // layers exist.
  s.PushFloatingLayer();
  return lifted;
}

int MoveLiftedCells(TTModelSection2d& s, const std::vector<LiftedCell>& lifted, int dc, int dr) {
  if (s.ReadOnly || !s.Initialised() || s.Layers.Length() < 2 || s.CurrentLayer == 0) return 0;
  const int cols = s.LastCol + 1;
  const int rows = s.LastRow + 1;
  // Column-major flat index. Example: with 5 rows, cell (2, 3) maps to 13.
  auto index = [rows](int i, int j) { return static_cast<std::size_t>(i) * rows + j; };
  auto inside = [&](int i, int j) { return i >= 0 && i < cols && j >= 0 && j < rows; };

  // Destinations inside the grid, and their values.
  std::vector<char> marked(static_cast<std::size_t>(cols) * rows, 0);
  // Destinations are marked first, so the clearing pass below leaves cells that are about to be
  // refilled.
  for (const LiftedCell& c : lifted)
    if (inside(c.column + dc, c.row + dr)) marked[index(c.column + dc, c.row + dr)] = 1;

  ararofdoubleM& floating = s.Layers[s.CurrentLayer];
  std::vector<IntPoint> changed;
  // Each cell's state before this move, taken the first time it is touched.
  std::vector<char> touched(marked.size(), 0);
  std::vector<std::pair<double, bool>> before(marked.size());
  auto touch = [&](int i, int j) {
    const std::size_t k = index(i, j);
    // Only the first touch records the state, so later writes in the same move cannot hide the
    // original.
    if (touched[k]) return;
    touched[k] = 1;
    before[k] = {floating[i][j], s.Selected[i][j]};
    changed.push_back({i, j});
  };

  // Clearing pass: selected cells left without a lifted cell become transparent and unselected.
  for (int i = 0; i < cols; ++i)
    for (int j = 0; j < rows; ++j)
      if (s.Selected[i][j] && !marked[index(i, j)]) {
        touch(i, j);
        floating[i][j] = s.HalfSpace;
        s.Selected[i][j] = false;
      }
  // Distinct lifted cells shifted by one offset reach distinct destinations, so no destination is
  // written twice.
  for (const LiftedCell& c : lifted) {
    const int i = c.column + dc;
    const int j = c.row + dr;
    if (!inside(i, j)) continue;
    touch(i, j);
    s.Selected[i][j] = true;
    floating[i][j] = c.value;
  }

  int redrawn = 0;
  for (const IntPoint& p : changed) {
    const auto& [value, selected] = before[index(p.x, p.y)];
    // A cell that ends in the state it started with is neither counted nor redrawn.
    if (value == floating[p.x][p.y] && selected == s.Selected[p.x][p.y]) continue;
    ++redrawn;
    if (s.OnCellChanged) s.OnCellChanged(p.x, p.y);
  }
  return redrawn;
}

std::optional<BoundaryHit> BoundaryUnderPointer(const TTModelSection2d& s, int tool, double x,
                                                double y, const PixelMapping& mapping) {
  if (!s.Initialised() || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  constexpr double kInfinite = std::numeric_limits<double>::infinity();
  const bool protectAnchors = tool == ToolRemoveBoundary || tool == ToolResizeBoundary;

  int column = -1;
  double dc = kInfinite;
  double best = kInfinite;
  // Nearest column boundary by world x, skipping protected anchors.
  for (int i = 0; i < s.XNodes.Length(); ++i) {
    if (protectAnchors && i < s.XAnchored.Length() && s.XAnchored[i]) continue;
    const double d = std::fabs(s.XNodes[i] - x);
    if (d < best) {
      best = d;
      column = i;
    }
  }
  // Converted to picture pixels; with no candidate column the distance stays infinite.
  if (column >= 0) dc = std::fabs(best * mapping.xScale);

  // Row depths along the column under the pointer.
  int c = -1;
  for (int i = 0; i + 1 < s.XNodes.Length(); ++i)
    if (s.XNodes[i] <= x && x <= s.XNodes[i + 1]) {
      c = i;
      break;
    }
  // A pointer left of the grid uses the first column; one right of it uses the last.
  if (c < 0) c = x < s.XNodes[0] ? 0 : s.LastCol;
  int row = -1;
  best = kInfinite;
  for (int j = 0; j < s.ZNodes.Length(); ++j) {
    // Row boundaries follow the node elevations, so each one is interpolated at x between the
    // column's two edges.
    const double plotted = LinearInterpolate(x, s.XNodes[c], s.XNodes[c + 1],
                                             s.NodeElevation(c, j), s.NodeElevation(c + 1, j));
    const double d = std::fabs(plotted - y);
    if (d < best) {
      best = d;
      row = j;
    }
  }
  const double dr = row >= 0 ? std::fabs(best * mapping.yScale) : kInfinite;

  // Equal column and row distances return nothing. Example: dc 1.5 and dr 1.0 give the row.
  if (column >= 0 && dc < dr && dc <= 2.0) return BoundaryHit{0, column};
  if (row >= 0 && dr < dc && dr < 3.0) return BoundaryHit{1, row};
  return std::nullopt;
}

}  // namespace xbr
