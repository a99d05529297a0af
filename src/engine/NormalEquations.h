// The regularised normal equations of one inversion iteration,
//   (A0 + λR) x = b0 − λ g,   A0 = JᵀW²J,
// prepared once so that every trial smoothing factor λ costs O(P²) (dense)
// or O(P·k) (matrix-free) instead of a factorisation or an iterative solve.
//
// Dense: R = L Lᵀ (sparse Cholesky, with its fill-reducing permutation) and
// L⁻¹A0L⁻ᵀ = Q T Qᵀ (Householder reduction to a symmetric tridiagonal T), so
// A0 + λR = L Q (T + λI) Qᵀ Lᵀ: a trial costs a tridiagonal solve, one
// application of Q and one sparse triangular solve.
// Matrix-free, for models whose P × P matrices do not fit: the same
// transformation with the sparse Cholesky factor of R, and a block Krylov
// space of L⁻¹A0L⁻ᵀ started from L⁻¹b0 and L⁻¹g. Krylov spaces do not change
// under a shift by λI, so the one space serves every λ (a Galerkin solve on
// it); it grows only as far as the factors actually tried need, which for
// the large factors of the first iterations is a few dozen vectors.
// A0 is then applied as two products with the single-precision Jacobian.
#pragma once

#include <Eigen/Dense>
#include <Eigen/Sparse>
#include <functional>
#include <memory>
#include <vector>

namespace xbr {

class FactorSystem {
 public:
  virtual ~FactorSystem() = default;
  // x of (A0 + λR) x = b0 − λ g; false when the system is not positive definite
  // for this λ or the result is not finite.
  virtual bool Solve(double lambda, Eigen::VectorXd& x) const = 0;
};

// A0 is read from its lower triangle (the upper one may hold anything); R,
// sparse and symmetric, must be positive definite.
class DenseFactorSystem final : public FactorSystem {
 public:
  DenseFactorSystem();
  ~DenseFactorSystem() override;
  bool Prepare(const Eigen::MatrixXd& A0, const Eigen::SparseMatrix<double>& R,
               const Eigen::VectorXd& b0, const Eigen::VectorXd& g);
  bool Solve(double lambda, Eigen::VectorXd& x) const override;

 private:
  struct Reduction;  // the Cholesky factor of R and Q of L⁻¹A0L⁻ᵀ = Q T Qᵀ
  std::unique_ptr<Reduction> red_;
  Eigen::VectorXd a_, e_;    // diagonal and off-diagonal of T
  Eigen::VectorXd qb_, qg_;  // QᵀL⁻¹b0, QᵀL⁻¹g
};

// Applies A0 to the columns of a block: out = A0 · in (both P × m).
using NormalProduct = std::function<void(const Eigen::MatrixXd& in, Eigen::MatrixXd& out)>;

// Largest Krylov space of the matrix-free path, and the relative residual
// at which a solve stops growing it.
inline constexpr int kKrylovSpace = 200;
inline constexpr double kKrylovResidual = 1e-6;

class KrylovFactorSystem final : public FactorSystem {
 public:
  // R symmetric positive definite (both triangles stored). Prepare factors R
  // and starts the space from L⁻¹b0 and L⁻¹g; each Solve grows it by one
  // block at a time, up to maxSize vectors, until the residual of its system
  // in the full space is below `residual` times its right-hand side, or the
  // space is invariant to within `tolerance` (relative to the largest
  // eigenvalue). Large factors are so served by a few products; the space
  // only grows, so the smallest factor tried sets its size.
  bool Prepare(const NormalProduct& applyA0, const Eigen::SparseMatrix<double>& R,
               const Eigen::VectorXd& b0, const Eigen::VectorXd& g, int maxSize,
               double tolerance = 1e-10, double residual = kKrylovResidual);
  bool Solve(double lambda, Eigen::VectorXd& x) const override;
  int SpaceSize() const { return k_; }
  int Products() const { return products_; }
  // Time spent growing the space inside Solve over this object's life.
  double GrowthSeconds() const { return growthSeconds_; }

 private:
  // Adds the next block (C times the last one, orthogonalised) and its
  // products; false when the space is complete or a product is not finite.
  bool Grow() const;
  // Orthogonalises the columns of `block` against the basis (twice, for the
  // loss of orthogonality of Gram–Schmidt) and appends those above `floor`.
  int Extend(const Eigen::MatrixXd& block, double floor) const;
  // C times the basis columns [first, first + count), with H updated.
  bool Multiply(int first, int count) const;
  // Model variables to the variables of C (L⁻¹ Pm v) and back (Pmᵀ L⁻ᵀ u).
  Eigen::VectorXd ToSpace(const Eigen::VectorXd& v) const;
  Eigen::VectorXd FromSpace(const Eigen::VectorXd& u) const;

  NormalProduct apply_;
  Eigen::SimplicialLLT<Eigen::SparseMatrix<double>> llt_;
  Eigen::VectorXd c0_, c1_;  // L⁻¹b0, L⁻¹g (permuted)
  int limit_ = 0;
  double tolerance_ = 1e-10, residual_ = 0.0;
  // The growing space: basis Q, W = C Q and H = QᵀCQ over its first k_ columns.
  mutable Eigen::MatrixXd Q_, W_, H_;
  mutable int k_ = 0, blockStart_ = 0, blockSize_ = 0;
  mutable bool complete_ = false, broken_ = false;
  mutable double scale_ = 0.0;
  mutable int products_ = 0;
  mutable double growthSeconds_ = 0.0;
};

// Bytes the dense path needs for P parameters and N measurements (its P × P
// matrices and the Jacobian in single and weighted double precision), and the
// matrix-free path (the single-precision Jacobian, the Krylov basis and the
// sparse factor of R).
double DenseNormalBytes(double parameters, double measurements);
double MatrixFreeNormalBytes(double parameters, double measurements);


}  // namespace xbr
