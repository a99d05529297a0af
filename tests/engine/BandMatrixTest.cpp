// Band LDLᵀ factorisation and substitutions against Eigen's dense solvers.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>
#include <vector>

#include "engine/BandMatrix.h"

namespace xbr {
namespace {

Eigen::MatrixXd Dense(const SymmetricBandMatrix& a) {
  const int n = a.Rows();
  Eigen::MatrixXd d(n, n);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) d(r, c) = a.Entry(r, c);
  return d;
}

// Random symmetric band matrix shifted so that its smallest eigenvalue is 0.05
// of its spread: positive definite but far from diagonally dominant.
SymmetricBandMatrix RandomSpdBand(int n, int w, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  SymmetricBandMatrix a(n, w);
  for (int r = 0; r < n; ++r)
    for (int c = std::max(0, r - w); c <= r; ++c) a.At(r, c) = u(rng);
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(Dense(a));
  const double lo = eig.eigenvalues().minCoeff(), hi = eig.eigenvalues().maxCoeff();
  const double shift = -lo + 0.05 * (hi - lo) + 1e-3;
  for (int r = 0; r < n; ++r) a.At(r, r) += shift;
  return a;
}

Eigen::MatrixXd RandomBlock(int n, int m, int start, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Eigen::MatrixXd b = Eigen::MatrixXd::Zero(n, m);
  for (int r = start; r < n; ++r)
    for (int c = 0; c < m; ++c) b(r, c) = u(rng);
  return b;
}

struct Shape {
  int n, w;
};

TEST(BandMatrix, FactorAndSolvesMatchDenseLdlt) {
  std::mt19937 rng(7);
  // Narrow, wide, band wider than the matrix, diagonal only, and one row.
  for (const Shape s : {Shape{40, 3}, Shape{120, 17}, Shape{25, 40}, Shape{30, 0}, Shape{1, 4}}) {
    SCOPED_TRACE(testing::Message() << "n=" << s.n << " w=" << s.w);
    const SymmetricBandMatrix a = RandomSpdBand(s.n, s.w, rng);
    const Eigen::MatrixXd dense = Dense(a);
    const Eigen::LDLT<Eigen::MatrixXd> reference(dense);

    SymmetricBandMatrix f;
    const FactorReport report = FactorBandLDLT(a, f);
    EXPECT_EQ(report.zeroPivots, 0);

    // L D Lᵀ rebuilt from the stored factor reproduces A.
    Eigen::MatrixXd l = Eigen::MatrixXd::Identity(s.n, s.n);
    Eigen::VectorXd d(s.n);
    for (int r = 0; r < s.n; ++r) {
      d(r) = 1.0 / f.At(r, r);
      for (int c = std::max(0, r - s.w); c < r; ++c) l(r, c) = f.At(r, c);
    }
    EXPECT_LT((l * d.asDiagonal() * l.transpose() - dense).norm(), 1e-11 * dense.norm());

    // Single right-hand side, from row 0 and from a later start row.
    for (const int start : {0, s.n / 3}) {
      const Eigen::VectorXd b = RandomBlock(s.n, 1, start, rng).col(0);
      const Eigen::VectorXd expected = reference.solve(b);
      std::vector<double> x(s.n);
      SolveBandLDLT(f, std::span<const double>(b.data(), s.n), x, start);
      EXPECT_LT((Eigen::Map<Eigen::VectorXd>(x.data(), s.n) - expected).norm(),
                1e-10 * expected.norm());
    }

    // Blocks whose widths exercise every kernel width (16, 8, 4, 2, 1), with
    // one start row for all columns and with a start row of its own per column.
    for (const int m : {1, 3, 16, 31}) {
      const int start = s.n / 2;
      Eigen::MatrixXd b = RandomBlock(s.n, m, start, rng);
      Eigen::MatrixXd expected = reference.solve(b);
      // Node-major storage: row i of all columns side by side.
      Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> x = b;
      SolveBandLDLTBlock(f, x.data(), m, start);
      EXPECT_LT((Eigen::MatrixXd(x) - expected).norm(), 1e-10 * expected.norm()) << "m=" << m;

      std::vector<int> starts(m);
      for (int c = 0; c < m; ++c) {
        starts[c] = (7 * c) % s.n;
        b.col(c).head(starts[c]).setZero();
      }
      expected = reference.solve(b);
      x = b;
      SolveBandLDLTBlock(f, x.data(), m, starts);
      EXPECT_LT((Eigen::MatrixXd(x) - expected).norm(), 1e-10 * expected.norm()) << "m=" << m;
    }
  }
}

TEST(BandMatrix, InPlaceFactorEqualsCopy) {
  std::mt19937 rng(3);
  SymmetricBandMatrix a = RandomSpdBand(60, 9, rng);
  SymmetricBandMatrix copy;
  FactorBandLDLT(a, copy);
  FactorBandLDLT(a, a);
  for (std::size_t i = 0; i < a.Storage().size(); ++i)
    ASSERT_EQ(a.Storage()[i], copy.Storage()[i]);
}

TEST(BandMatrix, MultiplyMatchesDense) {
  std::mt19937 rng(11);
  const SymmetricBandMatrix a = RandomSpdBand(50, 6, rng);
  const Eigen::MatrixXd dense = Dense(a);
  const int m = 5;
  const Eigen::MatrixXd x = RandomBlock(50, m, 0, rng);
  const Eigen::MatrixXd expected = dense * x;

  std::vector<double> y(50);
  const Eigen::VectorXd x0 = x.col(0);
  a.Multiply(std::span<const double>(x0.data(), 50), y);
  EXPECT_LT((Eigen::Map<Eigen::VectorXd>(y.data(), 50) - expected.col(0)).norm(),
            1e-13 * expected.norm());

  Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> xr = x, yr(50, m);
  a.MultiplyBlock(xr.data(), yr.data(), m);
  EXPECT_LT((Eigen::MatrixXd(yr) - expected).norm(), 1e-13 * expected.norm());

  // A matrix with a 9-point-like stencil: only the listed distances are read.
  SymmetricBandMatrix s(50, 6);
  for (int r = 0; r < 50; ++r) {
    s.At(r, r) = 4.0 + r;
    for (const int o : {1, 5, 6})
      if (r - o >= 0) s.At(r, r - o) = 0.1 * (r + o);
  }
  const Eigen::MatrixXd sx = Dense(s) * x;
  a.MultiplyBlock(xr.data(), yr.data(), m);  // reuse yr
  s.MultiplyBlock(xr.data(), yr.data(), m, std::vector<int>{1, 5, 6, 7, 6});
  EXPECT_LT((Eigen::MatrixXd(yr) - sx).norm(), 1e-13 * sx.norm());
}

// A node that belongs to no element leaves an empty row and column: its pivot
// vanishes. It is replaced, counted, and the other unknowns still solve the
// remaining system.
TEST(BandMatrix, EmptyRowGivesCountedPivotAndFiniteSolution) {
  std::mt19937 rng(5);
  const int n = 12, w = 2, hole = 4;
  SymmetricBandMatrix a = RandomSpdBand(n, w, rng);
  for (int c = 0; c < n; ++c)
    if (std::abs(c - hole) <= w) a.At(std::max(c, hole), std::min(c, hole)) = 0.0;

  SymmetricBandMatrix f;
  const FactorReport report = FactorBandLDLT(a, f);
  EXPECT_EQ(report.zeroPivots, 1);
  EXPECT_EQ(report.firstZeroRow, hole);

  Eigen::VectorXd b = RandomBlock(n, 1, 0, rng).col(0);
  b(hole) = 0.0;
  std::vector<double> x(n);
  SolveBandLDLT(f, std::span<const double>(b.data(), n), x);
  for (double v : x) ASSERT_TRUE(std::isfinite(v));
  EXPECT_EQ(x[hole], 0.0);
  const Eigen::VectorXd residual = Dense(a) * Eigen::Map<Eigen::VectorXd>(x.data(), n) - b;
  EXPECT_LT(residual.norm(), 1e-10 * b.norm());
}

// A singular system (a chain with free ends: rows sum to zero) loses its last
// pivot to rounding. The replacement keeps the solution finite and it still
// satisfies a consistent right-hand side.
TEST(BandMatrix, SingularLaplacianStaysFinite) {
  const int n = 30;
  SymmetricBandMatrix a(n, 1);
  for (int i = 0; i < n; ++i) {
    a.At(i, i) = (i == 0 || i == n - 1) ? 1.0 : 2.0;
    if (i > 0) a.At(i, i - 1) = -1.0;
  }
  SymmetricBandMatrix f;
  const FactorReport report = FactorBandLDLT(a, f);
  EXPECT_EQ(report.zeroPivots, 1);
  EXPECT_EQ(report.firstZeroRow, n - 1);

  Eigen::VectorXd b = Eigen::VectorXd::Zero(n);
  b(3) = 1.0;
  b(20) = -1.0;
  std::vector<double> x(n);
  SolveBandLDLT(f, std::span<const double>(b.data(), n), x);
  for (double v : x) ASSERT_TRUE(std::isfinite(v));
  const Eigen::VectorXd residual = Dense(a) * Eigen::Map<Eigen::VectorXd>(x.data(), n) - b;
  EXPECT_LT(residual.norm(), 1e-6);
}

}  // namespace
}  // namespace xbr
