// Summarize: "Blocks" and "Smooth" simplification of a model's value grid
// (see Summarize.h).
#include "model/Summarize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/Supermath2d.h"

namespace xbr {
namespace {

// A value grid flattened column by column: cell (c, r) at c * rows + r.
struct Flat {
  std::size_t cols = 0, rows = 0;
  std::vector<double> v;
  std::size_t At(std::size_t c, std::size_t r) const { return c * rows + r; }
};

template <class Grid>
bool Rectangular(const Grid& g, std::size_t& cols, std::size_t& rows) {
  cols = g.size();
  if (cols == 0) return false;
  rows = g[0].size();
  if (rows == 0) return false;
  for (std::size_t c = 1; c < cols; ++c)
    if (g[c].size() != rows) return false;
  return true;
}

// Reads a rectangular grid of finite values; false when it is not one.
bool Flatten(const ararofdoubleM& grid, Flat& out) {
  if (!Rectangular(grid, out.cols, out.rows)) return false;
  out.v.resize(out.cols * out.rows);
  for (std::size_t c = 0; c < out.cols; ++c)
    for (std::size_t r = 0; r < out.rows; ++r) {
      const double x = grid[c][r];
      if (!std::isfinite(x)) return false;
      out.v[out.At(c, r)] = x;
    }
  return true;
}

// The keep mask flattened like the grid (all false when no mask is given).
bool FlattenKeep(const ararofboolM& keep, const Flat& grid, std::vector<char>& out) {
  out.assign(grid.v.size(), 0);
  if (keep.empty()) return true;
  std::size_t cols = 0, rows = 0;
  if (!Rectangular(keep, cols, rows) || cols != grid.cols || rows != grid.rows) return false;
  for (std::size_t c = 0; c < cols; ++c)
    for (std::size_t r = 0; r < rows; ++r) out[grid.At(c, r)] = keep[c][r] ? 1 : 0;
  return true;
}

bool AllEqual(const std::vector<double>& v) {
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return *lo == *hi;
}

// Transformed values; false when one is not finite.
bool ToDomain(const std::vector<double>& v, const ValueTransform& t, std::vector<double>& u) {
  u.resize(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    u[i] = t(v[i]);
    if (!std::isfinite(u[i])) return false;
  }
  return true;
}

ararofdoubleM Unflatten(const Flat& g) {
  ararofdoubleM out(g.cols);
  for (std::size_t c = 0; c < g.cols; ++c) {
    arofdoubleM col(g.rows);
    for (std::size_t r = 0; r < g.rows; ++r) col[r] = g.v[g.At(c, r)];
    out[c] = col;
  }
  return out;
}

std::size_t ClampLayer(int layer, std::size_t rows) {
  return layer <= 0 ? 0 : std::min(static_cast<std::size_t>(layer), rows);
}

// Classes of the flattened grid in the transformed domain. Returns false when
// the grid is refused; `none` is set when there are no classes to form because
// every value is the same in the domain.
bool Classes(const Flat& g, int contrastFactor, const ValueTransform& t,
             std::vector<std::int32_t>& classes, std::vector<double>& u, bool& none) {
  none = false;
  if (contrastFactor < 1 || !t || !ToDomain(g.v, t, u)) return false;
  const auto [lo, hi] = std::minmax_element(u.begin(), u.end());
  const double step = (*hi - *lo) / contrastFactor;
  if (!(step > 0.0) || !std::isfinite(step)) {
    none = true;
    return true;
  }
  std::vector<std::int64_t> raw(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) raw[i] = RoundHalfEven(u[i] / step);
  const auto [cmin, cmax] = std::minmax_element(raw.begin(), raw.end());
  if (*cmax - *cmin > std::numeric_limits<std::int32_t>::max()) return false;
  classes.resize(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i)
    classes[i] = static_cast<std::int32_t>(raw[i] - *cmin);
  return true;
}

// Block number of every cell; returns the number of blocks. The flood fill
// keeps its own stack, so large blocks cannot exhaust the call stack.
int Label(const std::vector<std::int32_t>& cls, std::size_t cols, std::size_t rows,
          std::vector<std::int32_t>& labels) {
  labels.assign(cls.size(), -1);
  std::vector<std::size_t> stack;
  int count = 0;
  for (std::size_t start = 0; start < cls.size(); ++start) {
    if (labels[start] >= 0) continue;
    const std::int32_t k = cls[start];
    labels[start] = count;
    stack.push_back(start);
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      const std::size_t c = i / rows, r = i % rows;
      const auto visit = [&](std::size_t j) {
        if (labels[j] < 0 && cls[j] == k) {
          labels[j] = count;
          stack.push_back(j);
        }
      };
      if (c > 0) visit(i - rows);
      if (c + 1 < cols) visit(i + rows);
      if (r > 0) visit(i - 1);
      if (r + 1 < rows) visit(i + 1);
    }
    ++count;
  }
  return count;
}

}  // namespace

int SummaryTransformMode(int scaleMode, double lowest, int previousMode) {
  if (scaleMode == 0) return 0;
  if (scaleMode == 1) return lowest > 0.0 ? 1 : 2;
  return previousMode;
}

SummaryTransform MakeSummaryTransform(int mode, double signedLogFactor) {
  switch (mode) {
    case 1:
      return {[](double v) { return std::log(v); }, [](double u) { return std::exp(u); }};
    case 2:
      return {[a = signedLogFactor](double v) { return SignedLog(v, a); },
              [a = signedLogFactor](double u) { return SignedLogInverse(u, a); }};
    default:
      return {[](double v) { return v; }, [](double u) { return u; }};
  }
}

ararofintM ValueClasses(const ararofdoubleM& values, int contrastFactor,
                        const ValueTransform& toDomain) {
  Flat g;
  if (!Flatten(values, g)) return {};
  std::vector<std::int32_t> cls;
  std::vector<double> u;
  bool none = false;
  if (!Classes(g, contrastFactor, toDomain, cls, u, none) || none) return {};
  ararofintM out(g.cols);
  for (std::size_t c = 0; c < g.cols; ++c) {
    arofintM col(g.rows);
    for (std::size_t r = 0; r < g.rows; ++r) col[r] = cls[g.At(c, r)];
    out[c] = col;
  }
  return out;
}

int LabelBlocks(const ararofintM& classes, ararofintM& labels) {
  labels = ararofintM();
  std::size_t cols = 0, rows = 0;
  if (!Rectangular(classes, cols, rows)) return 0;
  std::vector<std::int32_t> cls(cols * rows), lab;
  for (std::size_t c = 0; c < cols; ++c)
    for (std::size_t r = 0; r < rows; ++r) cls[c * rows + r] = classes[c][r];
  const int count = Label(cls, cols, rows, lab);
  labels.resize(cols);
  for (std::size_t c = 0; c < cols; ++c) {
    arofintM col(rows);
    for (std::size_t r = 0; r < rows; ++r) col[r] = lab[c * rows + r];
    labels[c] = col;
  }
  return count;
}

ararofdoubleM SummarizeBlocks(const ararofdoubleM& values, int contrastFactor, int startLayer,
                              const SummaryTransform& transform, const ararofboolM& keep) {
  Flat g;
  std::vector<char> kept;
  if (!Flatten(values, g) || !FlattenKeep(keep, g, kept) || contrastFactor < 1 ||
      !transform.toDomain || !transform.fromDomain)
    return {};
  if (AllEqual(g.v)) return values.DeepCopy();
  std::vector<std::int32_t> cls, labels;
  std::vector<double> u;
  bool none = false;
  if (!Classes(g, contrastFactor, transform.toDomain, cls, u, none)) return {};
  if (none) return values.DeepCopy();

  const int blocks = Label(cls, g.cols, g.rows, labels);
  // Mean in the domain per block. A block whose cells all hold one value keeps
  // that value exactly rather than its round trip through the transform.
  std::vector<double> sum(static_cast<std::size_t>(blocks), 0.0);
  std::vector<std::size_t> count(static_cast<std::size_t>(blocks), 0);
  std::vector<double> first(static_cast<std::size_t>(blocks), 0.0);
  std::vector<char> uniform(static_cast<std::size_t>(blocks), 1);
  for (std::size_t i = 0; i < u.size(); ++i) {
    const std::size_t b = static_cast<std::size_t>(labels[i]);
    if (count[b] == 0)
      first[b] = g.v[i];
    else if (g.v[i] != first[b])
      uniform[b] = 0;
    sum[b] += u[i];
    ++count[b];
  }
  std::vector<double> mean(static_cast<std::size_t>(blocks));
  for (std::size_t b = 0; b < mean.size(); ++b)
    mean[b] = uniform[b] ? first[b]
                         : transform.fromDomain(sum[b] / static_cast<double>(count[b]));

  const std::size_t s = ClampLayer(startLayer, g.rows);
  Flat out = g;
  for (std::size_t c = 0; c < g.cols; ++c)
    for (std::size_t r = s; r < g.rows; ++r) {
      const std::size_t i = g.At(c, r);
      if (!kept[i]) out.v[i] = mean[static_cast<std::size_t>(labels[i])];
    }
  return Unflatten(out);
}

ararofdoubleM SummarizeSmooth(const ararofdoubleM& values, int passes, int endLayer,
                              const SummaryTransform& transform, const ararofboolM& keep) {
  Flat g;
  std::vector<char> kept;
  if (!Flatten(values, g) || !FlattenKeep(keep, g, kept) || passes < 1 || !transform.toDomain ||
      !transform.fromDomain)
    return {};
  const std::size_t e = ClampLayer(endLayer, g.rows);
  if (e == 0 || AllEqual(g.v)) return values.DeepCopy();

  std::vector<double> u, next;
  if (!ToDomain(g.v, transform.toDomain, u)) return {};
  // The passes stay in the domain: transforming back and forth between passes
  // gives the same values, only with extra rounding.
  next = u;
  const std::size_t cols = g.cols, rows = g.rows;
  for (int p = 0; p < passes; ++p) {
    for (std::size_t c = 0; c < cols; ++c) {
      const std::size_t base = c * rows;
      for (std::size_t r = 0; r < e; ++r) {
        const std::size_t i = base + r;
        if (kept[i]) continue;
        double total = u[i];
        int n = 1;
        if (c > 0) total += u[i - rows], ++n;
        if (c + 1 < cols) total += u[i + rows], ++n;
        if (r > 0) total += u[i - 1], ++n;
        if (r + 1 < rows) total += u[i + 1], ++n;
        next[i] = total / n;
      }
    }
    u.swap(next);
    // Cells outside the smoothed rows and kept cells hold the same value in
    // both buffers, so only the smoothed cells needed writing.
  }

  Flat out = g;
  for (std::size_t c = 0; c < cols; ++c)
    for (std::size_t r = 0; r < e; ++r) {
      const std::size_t i = g.At(c, r);
      if (!kept[i]) out.v[i] = transform.fromDomain(u[i]);
    }
  return Unflatten(out);
}

}  // namespace xbr
