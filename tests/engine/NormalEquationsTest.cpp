// The prepared normal equations against direct solves of (A0 + λR) x = b0 − λg.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Sparse>
#include <random>

#include "engine/NormalEquations.h"

namespace xbr {
namespace {

// A grid Laplacian plus 0.01·I on cols × rows cells, as the flatness filter
// builds it, with uneven coupling weights.
Eigen::SparseMatrix<double> GridRoughness(int cols, int rows, std::mt19937& rng) {
  std::uniform_real_distribution<double> weight(0.3, 3.0);
  const int P = cols * rows;
  std::vector<Eigen::Triplet<double>> t;
  Eigen::VectorXd diag = Eigen::VectorXd::Constant(P, 0.01);
  const auto couple = [&](int a, int b) {
    const double w = weight(rng);
    t.emplace_back(a, b, -w);
    t.emplace_back(b, a, -w);
    diag[a] += w;
    diag[b] += w;
  };
  for (int c = 0; c < cols; ++c)
    for (int r = 0; r < rows; ++r) {
      const int i = c * rows + r;
      if (c + 1 < cols) couple(i, i + rows);
      if (r + 1 < rows) couple(i, i + 1);
    }
  for (int i = 0; i < P; ++i) t.emplace_back(i, i, diag[i]);
  Eigen::SparseMatrix<double> R(P, P);
  R.setFromTriplets(t.begin(), t.end());
  return R;
}

struct Problem {
  Eigen::MatrixXd J;  // weighted Jacobian, N × P
  Eigen::SparseMatrix<double> R;
  Eigen::VectorXd b0, g;
  Eigen::MatrixXd A0() const { return J.transpose() * J; }
};

// A smoothing Jacobian whose singular values fall over decades, as a
// resistivity Jacobian's do, so small factors make the system ill-conditioned.
Problem MakeProblem(int cols, int rows, int N, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  Problem p;
  const int P = cols * rows;
  p.R = GridRoughness(cols, rows, rng);
  p.J.resize(N, P);
  for (int j = 0; j < N; ++j)
    for (int l = 0; l < P; ++l) p.J(j, l) = gauss(rng) * std::exp(-0.15 * (l % rows)) / (1.0 + 0.05 * j);
  p.b0 = Eigen::VectorXd::NullaryExpr(P, [&] { return gauss(rng); });
  p.g = Eigen::VectorXd::NullaryExpr(P, [&] { return gauss(rng); });
  return p;
}

double RelativeError(const Eigen::VectorXd& x, const Eigen::VectorXd& reference) {
  return (x - reference).norm() / reference.norm();
}

// One reduction serves every factor: each trial step equals the direct
// Cholesky solve of its own system, with and without the model term, and the
// upper triangle of A0 is never read.
TEST(NormalEquations, DenseReductionMatchesDirectSolveForEveryFactor) {
  const Problem p = MakeProblem(9, 7, 150, 17);
  const Eigen::MatrixXd A0 = p.A0(), R = Eigen::MatrixXd(p.R);
  Eigen::MatrixXd A0lower = A0;
  A0lower.triangularView<Eigen::StrictlyUpper>().setConstant(1e6);
  for (const bool withGradient : {false, true}) {
    const Eigen::VectorXd g = withGradient ? p.g : Eigen::VectorXd::Zero(p.g.size());
    DenseFactorSystem system;
    ASSERT_TRUE(system.Prepare(A0lower, p.R, p.b0, g));
    for (const double lambda : {1e-6, 1e-3, 0.1, 1.0, 37.0, 1e4}) {
      const Eigen::VectorXd direct = (A0 + lambda * R).llt().solve(p.b0 - lambda * g);
      Eigen::VectorXd x;
      ASSERT_TRUE(system.Solve(lambda, x)) << lambda;
      EXPECT_LT(RelativeError(x, direct), 1e-8) << "λ " << lambda << " gradient " << withGradient;
    }
  }
  // Identity regulariser (the damped styles).
  DenseFactorSystem damped;
  Eigen::SparseMatrix<double> Is(A0.rows(), A0.cols());
  Is.setIdentity();
  const Eigen::MatrixXd I = Eigen::MatrixXd(Is);
  ASSERT_TRUE(damped.Prepare(A0, Is, p.b0, Eigen::VectorXd::Zero(p.b0.size())));
  Eigen::VectorXd x;
  ASSERT_TRUE(damped.Solve(0.5, x));
  EXPECT_LT(RelativeError(x, (A0 + 0.5 * I).llt().solve(p.b0)), 1e-8);
}

TEST(NormalEquations, RefusesWhatIsNotPositiveDefinite) {
  const Problem p = MakeProblem(4, 3, 20, 3);
  const Eigen::MatrixXd A0 = p.A0();
  Eigen::SparseMatrix<double> R = p.R;
  R.coeffRef(2, 2) = -1.0;
  DenseFactorSystem system;
  EXPECT_FALSE(system.Prepare(A0, R, p.b0, p.g));
  Eigen::VectorXd x;
  EXPECT_FALSE(system.Solve(1.0, x));
  // A negative factor makes A0 + λR indefinite: refused, not a wrong step.
  ASSERT_TRUE(system.Prepare(A0, p.R, p.b0, p.g));
  EXPECT_FALSE(system.Solve(-1e3, x));
}

// The matrix-free path: A0 only through products with J. Without a residual
// target the space grows until it holds the whole space and every step is
// exact; with the default target every step meets it; a space held smaller
// still gives the dense step closely for the factors an inversion uses (the
// scale of A0 against R and above).
TEST(NormalEquations, MatrixFreeKrylovMatchesDense) {
  const Problem p = MakeProblem(10, 8, 60, 5);
  const Eigen::MatrixXd A0 = p.A0(), R = Eigen::MatrixXd(p.R);
  int products = 0;
  const NormalProduct apply = [&](const Eigen::MatrixXd& in, Eigen::MatrixXd& out) {
    out = p.J.transpose() * (p.J * in);
    ++products;
  };
  const double scale = A0.trace() / R.trace();
  struct Case {
    int space;
    double residual, smallestFactor, tolerance;
  };
  for (const Case c : {Case{80, 0.0, 1e-2, 1e-8}, Case{80, kKrylovResidual, 1e-2, 1e-3},
                       Case{40, 0.0, 0.1, 1e-2}}) {
    KrylovFactorSystem system;
    products = 0;
    ASSERT_TRUE(system.Prepare(apply, p.R, p.b0, p.g, c.space, 1e-10, c.residual));
    for (const double f : {10.0, 1.0, 0.1, 1e-2}) {
      if (f < c.smallestFactor) continue;
      const double lambda = f * scale;
      const Eigen::VectorXd direct = (A0 + lambda * R).llt().solve(p.b0 - lambda * p.g);
      Eigen::VectorXd x;
      ASSERT_TRUE(system.Solve(lambda, x));
      EXPECT_EQ(system.Products(), products);
      EXPECT_LE(system.SpaceSize(), c.space);
      EXPECT_LT(RelativeError(x, direct), c.tolerance)
          << "space " << c.space << " residual " << c.residual << " λ/scale " << f;
    }
  }
}

// The space grows only as far as the factors tried need: a large factor is
// solved from a small space, a small one grows it, and solving the large one
// again afterwards costs no product.
TEST(NormalEquations, MatrixFreeSpaceGrowsWithTheFactorsTried) {
  const Problem p = MakeProblem(10, 8, 60, 5);
  const Eigen::MatrixXd A0 = p.A0(), R = Eigen::MatrixXd(p.R);
  const NormalProduct apply = [&](const Eigen::MatrixXd& in, Eigen::MatrixXd& out) {
    out = p.J.transpose() * (p.J * in);
  };
  const double scale = A0.trace() / R.trace();
  KrylovFactorSystem system;
  ASSERT_TRUE(system.Prepare(apply, p.R, p.b0, p.g, 80));
  Eigen::VectorXd x;
  ASSERT_TRUE(system.Solve(10.0 * scale, x));
  const int large = system.SpaceSize(), afterLarge = system.Products();
  ASSERT_TRUE(system.Solve(1e-2 * scale, x));
  const int small = system.SpaceSize(), afterSmall = system.Products();
  EXPECT_LT(large, small);
  EXPECT_LT(large, 40);
  ASSERT_TRUE(system.Solve(10.0 * scale, x));
  EXPECT_EQ(system.Products(), afterSmall);
  EXPECT_GT(afterSmall, afterLarge);
  const double lambda = 10.0 * scale;
  EXPECT_LT(RelativeError(x, (A0 + lambda * R).llt().solve(p.b0 - lambda * p.g)), 1e-4);
}

}  // namespace
}  // namespace xbr
