// Symmetric band storage, LDLᵀ factorisation and blocked substitutions.
//
// The inner kernels work on fixed-width groups of adjacent right-hand-side
// columns held in Eigen fixed-size arrays, which Eigen maps onto the baseline
// vector instructions and keeps in registers at any optimisation level. The
// block substitutions run over the rows once and, for each factor row, update
// every column group: the factor row stays in the first-level cache while it
// serves all right-hand sides, and the band window of the solution (band ×
// columns) stays in the second-level cache.
#include "engine/BandMatrix.h"

#include <Eigen/Core>
#include <algorithm>
#include <cassert>
#include <cmath>

namespace xbr {

namespace {

inline double Dot(const double* a, const double* b, int n) {
  if (n <= 0) return 0.0;
  return Eigen::Map<const Eigen::VectorXd>(a, n).dot(Eigen::Map<const Eigen::VectorXd>(b, n));
}

// y[0..n) -= a * x[0..n)
inline void Axpy(double* y, const double* x, double a, int n) {
  if (n <= 0) return;
  Eigen::Map<Eigen::VectorXd>(y, n) -= a * Eigen::Map<const Eigen::VectorXd>(x, n);
}

template <int M>
using Lane = Eigen::Array<double, M, 1>;

// One row of the forward substitution for M adjacent columns: x_i −= Σ_j l_ij x_j
// over j0 ≤ j < i. `row` is the stored factor row i, x points at column c0 of
// row 0 of a node-major block with leading dimension ld.
template <int M>
inline void ForwardRow(const double* row, int i, int j0, int w, double* x, std::size_t ld) {
  double* xi = x + i * ld;
  Lane<M> acc = Eigen::Map<const Lane<M>>(xi);
  for (int j = j0; j < i; ++j) acc -= row[j - i + w] * Eigen::Map<const Lane<M>>(x + j * ld);
  Eigen::Map<Lane<M>> out(xi);
  out = acc;
}

// One row of the back substitution: x_i = x_i / d_i − Σ_m l_mi x_m over
// i < m ≤ mEnd. The multipliers l_mi of column i lie w apart in the band.
template <int M>
inline void BackwardRow(const double* f, int i, int mEnd, int w, double* x, std::size_t ld) {
  double* xi = x + i * ld;
  const double dinv = f[static_cast<std::size_t>(i) * (w + 1) + w];
  Lane<M> acc = dinv * Eigen::Map<const Lane<M>>(xi);
  const double* l = f + static_cast<std::size_t>(i + 1) * w + i + w;  // l_{i+1, i}
  for (int m = i + 1; m <= mEnd; ++m, l += w) acc -= *l * Eigen::Map<const Lane<M>>(x + m * ld);
  Eigen::Map<Lane<M>> out(xi);
  out = acc;
}

// Y_i = Σ_j a_ij X_j over the whole band of row i of the symmetric matrix: the
// stored row left of the diagonal, the stored column (entries w apart) right of it.
template <int M>
inline void MultiplyRow(const double* a, int n, int i, int w, const double* x, double* y, std::size_t ld) {
  const double* row = a + static_cast<std::size_t>(i) * (w + 1);
  Lane<M> acc = row[w] * Eigen::Map<const Lane<M>>(x + i * ld);
  for (int j = std::max(0, i - w); j < i; ++j) acc += row[j - i + w] * Eigen::Map<const Lane<M>>(x + j * ld);
  const int mEnd = std::min(n - 1, i + w);
  const double* l = a + static_cast<std::size_t>(i + 1) * w + i + w;
  for (int m = i + 1; m <= mEnd; ++m, l += w) acc += *l * Eigen::Map<const Lane<M>>(x + m * ld);
  Eigen::Map<Lane<M>> out(y + i * ld);
  out = acc;
}

// The same when the lower band is non-zero only at the distances `offsets`.
template <int M>
inline void MultiplyStencilRow(const double* a, int n, int i, int w, std::span<const int> offsets,
                               const double* x, double* y, std::size_t ld) {
  const double* row = a + static_cast<std::size_t>(i) * (w + 1);
  Lane<M> acc = row[w] * Eigen::Map<const Lane<M>>(x + i * ld);
  for (const int o : offsets) {
    if (i - o >= 0) acc += row[w - o] * Eigen::Map<const Lane<M>>(x + (i - o) * ld);
    if (i + o < n)
      acc += a[static_cast<std::size_t>(i + o) * (w + 1) + (w - o)] * Eigen::Map<const Lane<M>>(x + (i + o) * ld);
  }
  Eigen::Map<Lane<M>> out(y + i * ld);
  out = acc;
}

// Columns of a block cut into groups of 16, 8, 4, 2 and 1 adjacent columns.
struct ColumnGroup {
  int first = 0;
  int width = 0;
  int start = 0;  // rows before this are zero in every column of the group
};

std::vector<ColumnGroup> Groups(int m, std::span<const int> columnStart, int rows) {
  std::vector<ColumnGroup> groups;
  int c = 0;
  for (const int width : {16, 8, 4, 2, 1})
    for (; c + width <= m; c += width) {
      int start = rows;
      for (int q = c; q < c + width; ++q)
        start = std::min(start, columnStart.empty() ? 0 : std::clamp(columnStart[q], 0, rows));
      groups.push_back({c, width, start});
    }
  return groups;
}

// Calls kernel.template operator()<W>(group) with the group's width as a
// compile-time constant.
template <class K>
inline void ForGroup(const ColumnGroup& g, K& kernel) {
  switch (g.width) {
    case 16: kernel.template operator()<16>(g); break;
    case 8: kernel.template operator()<8>(g); break;
    case 4: kernel.template operator()<4>(g); break;
    case 2: kernel.template operator()<2>(g); break;
    default: kernel.template operator()<1>(g); break;
  }
}

}  // namespace

void SymmetricBandMatrix::Resize(int rows, int halfBandwidth) {
  assert(rows >= 0 && halfBandwidth >= 0);
  rows_ = rows;
  w_ = halfBandwidth;
  data_.assign(static_cast<std::size_t>(rows) * (halfBandwidth + 1), 0.0);
}

void SymmetricBandMatrix::SetZero() { std::fill(data_.begin(), data_.end(), 0.0); }

double SymmetricBandMatrix::Entry(int r, int c) const {
  if (c > r) std::swap(r, c);
  if (r - c > w_) return 0.0;
  return At(r, c);
}

void SymmetricBandMatrix::Multiply(std::span<const double> x, std::span<double> y) const {
  assert(static_cast<int>(x.size()) >= rows_ && static_cast<int>(y.size()) >= rows_);
  std::fill(y.begin(), y.begin() + rows_, 0.0);
  for (int i = 0; i < rows_; ++i) {
    const double* row = Row(i);
    const int j0 = std::max(0, i - w_);
    const int len = i - j0;
    const double* a = row + (j0 - i + w_);
    // Lower part of row i, and its mirror image in column i.
    y[i] += Dot(a, x.data() + j0, len) + row[w_] * x[i];
    Axpy(y.data() + j0, a, -x[i], len);
  }
}

void SymmetricBandMatrix::MultiplyBlock(const double* x, double* y, int m,
                                        std::span<const int> lowerOffsets) const {
  const bool wholeBand = lowerOffsets.empty();
  // Distances beyond the band hold nothing; drop them and any repeats.
  std::vector<int> offsets;
  for (const int o : lowerOffsets)
    if (o > 0 && o <= w_ && std::find(offsets.begin(), offsets.end(), o) == offsets.end()) offsets.push_back(o);
  const double* a = data_.data();
  const std::size_t ld = static_cast<std::size_t>(m);
  const int n = rows_, w = w_;
  auto kernel = [&]<int W>(const ColumnGroup& g) {
    for (int i = 0; i < n; ++i) {
      if (wholeBand) MultiplyRow<W>(a, n, i, w, x + g.first, y + g.first, ld);
      else MultiplyStencilRow<W>(a, n, i, w, offsets, x + g.first, y + g.first, ld);
    }
  };
  for (const ColumnGroup& g : Groups(m, {}, n)) ForGroup(g, kernel);
}

FactorReport FactorBandLDLT(const SymmetricBandMatrix& matrix, SymmetricBandMatrix& factor) {
  if (&factor != &matrix) factor = matrix;  // reuses factor's storage when the shape is the same
  const int n = factor.Rows();
  const int w = factor.HalfBandwidth();
  FactorReport report;

  double largestDiagonal = 0.0;
  for (int i = 0; i < n; ++i)
    if (std::isfinite(factor.Row(i)[w]))
      largestDiagonal = std::max(largestDiagonal, std::fabs(factor.Row(i)[w]));

  for (int i = 0; i < n; ++i) {
    double* ri = factor.Row(i);
    const int lo = std::max(0, i - w);
    const double aii = ri[w];
    // t_ij = a_ij − Σ_m t_im l_jm: row i still holds the unscaled t_im = l_im d_m
    // for m < j, row j is finished.
    for (int j = lo; j < i; ++j) {
      const double* rj = factor.Row(j);
      const int m0 = std::max(lo, j - w);
      ri[j - i + w] -= Dot(ri + (m0 - i + w), rj + (m0 - j + w), j - m0);
    }
    // l_ij = t_ij / d_j and d_i = a_ii − Σ_j t_ij l_ij.
    double d = aii;
    for (int j = lo; j < i; ++j) {
      const double t = ri[j - i + w];
      const double l = t * factor.Row(j)[w];  // the diagonal holds 1/d_j
      d -= t * l;
      ri[j - i + w] = l;
    }
    const double scale = aii != 0.0 && std::isfinite(aii) ? std::fabs(aii) : largestDiagonal;
    const double threshold = 1e-14 * scale;
    if (!std::isfinite(d) || std::fabs(d) <= threshold) {
      if (report.zeroPivots++ == 0) report.firstZeroRow = i;
      const double tiny = threshold > 0.0 ? threshold : 1.0;
      d = std::isfinite(d) && d < 0.0 ? -tiny : tiny;
    }
    ri[w] = 1.0 / d;
  }
  return report;
}

void SolveBandLDLT(const SymmetricBandMatrix& factor, std::span<const double> b,
                   std::span<double> x, int start) {
  const int n = factor.Rows();
  const int w = factor.HalfBandwidth();
  assert(static_cast<int>(b.size()) >= n && static_cast<int>(x.size()) >= n);
  start = std::clamp(start, 0, n);
  if (x.data() != b.data()) std::copy(b.begin(), b.begin() + n, x.begin());
  std::fill(x.begin(), x.begin() + start, 0.0);
  // Forward: y_i = b_i − Σ_j l_ij y_j over the contiguous part of row i.
  for (int i = start; i < n; ++i) {
    const int j0 = std::max(start, i - w);
    x[i] -= Dot(factor.Row(i) + (j0 - i + w), x.data() + j0, i - j0);
  }
  for (int i = 0; i < n; ++i) x[i] *= factor.Row(i)[w];
  // Backward, column-oriented: once x_i is final, remove its contribution from
  // the rows above it (row i of the factor is contiguous).
  for (int i = n - 1; i > 0; --i) {
    const double* row = factor.Row(i);
    const int j0 = std::max(0, i - w);
    Axpy(x.data() + j0, row + (j0 - i + w), x[i], i - j0);
  }
}

void SolveBandLDLTBlock(const SymmetricBandMatrix& factor, double* x, int m, std::span<const int> columnStart) {
  const int n = factor.Rows();
  const int w = factor.HalfBandwidth();
  const double* f = factor.Storage().data();
  const std::size_t ld = static_cast<std::size_t>(m);
  const std::vector<ColumnGroup> groups = Groups(m, columnStart, n);
  int first = n;
  for (const ColumnGroup& g : groups) first = std::min(first, g.start);

  for (int i = first; i < n; ++i) {
    const double* row = f + static_cast<std::size_t>(i) * (w + 1);
    auto forward = [&]<int W>(const ColumnGroup& g) {
      ForwardRow<W>(row, i, std::max(g.start, i - w), w, x + g.first, ld);
    };
    for (const ColumnGroup& g : groups)
      if (i >= g.start) ForGroup(g, forward);
  }
  for (int i = n - 1; i >= 0; --i) {
    const int mEnd = std::min(n - 1, i + w);
    auto backward = [&]<int W>(const ColumnGroup& g) { BackwardRow<W>(f, i, mEnd, w, x + g.first, ld); };
    for (const ColumnGroup& g : groups) ForGroup(g, backward);
  }
}

}  // namespace xbr
