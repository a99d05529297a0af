// Symmetric band matrices and their root-free Cholesky (LDLᵀ) factorisation.
//
// Only the lower band is stored, row-major: row i holds the columns
// i − w … i in positions 0 … w, the diagonal last, so a row and the rows above
// it are contiguous and the inner loops of the factorisation and of the
// substitutions run over adjacent memory. w is the half-bandwidth (number of
// sub-diagonals). The factor keeps the multipliers l_ij in the off-diagonal
// positions and 1/d_i on the diagonal.
//
// Blocks of right-hand sides are stored node-major: the m values of one row sit
// side by side (X[i * m + c] is row i of column c), so one pass over the factor
// serves all m columns and the inner loops are vector updates of adjacent columns.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace xbr {

class SymmetricBandMatrix {
 public:
  SymmetricBandMatrix() = default;
  SymmetricBandMatrix(int rows, int halfBandwidth) { Resize(rows, halfBandwidth); }

  // Sets the shape; the contents are zero afterwards.
  void Resize(int rows, int halfBandwidth);
  void SetZero();

  int Rows() const { return rows_; }
  int HalfBandwidth() const { return w_; }
  int RowLength() const { return w_ + 1; }

  // Stored row i: position p holds column i − w + p (p = w is the diagonal).
  double* Row(int i) { return data_.data() + static_cast<std::size_t>(i) * (w_ + 1); }
  const double* Row(int i) const { return data_.data() + static_cast<std::size_t>(i) * (w_ + 1); }

  // Entry (r, c) of the lower band, c ≤ r ≤ c + w.
  double& At(int r, int c) { return Row(r)[w_ - (r - c)]; }
  double At(int r, int c) const { return Row(r)[w_ - (r - c)]; }
  // Entry (r, c) of the full symmetric matrix; 0 outside the band.
  double Entry(int r, int c) const;

  std::span<double> Storage() { return data_; }
  std::span<const double> Storage() const { return data_; }

  // y = A x with the full symmetric matrix.
  void Multiply(std::span<const double> x, std::span<double> y) const;
  // Y = A X for a node-major block of m columns. When the non-zeros of the
  // lower band lie only at the given distances below the diagonal (a mesh
  // stencil), only those are visited; an empty list means the whole band.
  void MultiplyBlock(const double* x, double* y, int m, std::span<const int> lowerOffsets = {}) const;

 private:
  int rows_ = 0;
  int w_ = 0;
  std::vector<double> data_;
};

struct FactorReport {
  int zeroPivots = 0;    // pivots that vanished (or lost all significance) and were replaced
  int firstZeroRow = -1;  // row of the first of them
};

// Root-free Cholesky factorisation A = L D Lᵀ without pivoting, row by row.
// `factor` may be the same object as `matrix` (in-place); otherwise it is
// reshaped to match. A pivot d_i with |d_i| ≤ 1e-14 |a_ii| (or a non-finite
// one) is replaced by 1e-14 |a_ii| (1e-14 times the largest diagonal magnitude
// when a_ii is 0) so that no division by zero occurs; such pivots are counted.
FactorReport FactorBandLDLT(const SymmetricBandMatrix& matrix, SymmetricBandMatrix& factor);

// Solves L D Lᵀ x = b. Rows of b before `start` must be zero; the forward
// substitution begins there. x and b may be the same storage.
void SolveBandLDLT(const SymmetricBandMatrix& factor, std::span<const double> b,
                   std::span<double> x, int start = 0);

// Solves in place for a node-major block of m columns (m ≥ 1). columnStart,
// when given, holds one row per column before which that column is zero (the
// forward substitution skips those rows); empty means row 0 for all.
void SolveBandLDLTBlock(const SymmetricBandMatrix& factor, double* x, int m,
                        std::span<const int> columnStart = {});
// The same with one start row for every column.
inline void SolveBandLDLTBlock(const SymmetricBandMatrix& factor, double* x, int m, int start) {
  const std::vector<int> starts(static_cast<std::size_t>(m > 0 ? m : 0), start);
  SolveBandLDLTBlock(factor, x, m, starts);
}

}  // namespace xbr
