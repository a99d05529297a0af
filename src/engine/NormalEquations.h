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
// under a shift by λI, so the one space serves every λ (Rayleigh–Ritz on it).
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

class KrylovFactorSystem final : public FactorSystem {
 public:
  // R symmetric positive definite (both triangles stored). The space grows by
  // one block per step up to maxSize vectors, and stops early once it is
  // invariant to within `tolerance` (relative to the largest eigenvalue).
  bool Prepare(const NormalProduct& applyA0, const Eigen::SparseMatrix<double>& R,
               const Eigen::VectorXd& b0, const Eigen::VectorXd& g, int maxSize,
               double tolerance = 1e-10);
  bool Solve(double lambda, Eigen::VectorXd& x) const override;
  int SpaceSize() const { return static_cast<int>(d_.size()); }
  int Products() const { return products_; }

 private:
  Eigen::SimplicialLLT<Eigen::SparseMatrix<double>> llt_;
  Eigen::MatrixXd T_;  // L⁻ᵀ Q U: the Ritz vectors in the model variables
  Eigen::VectorXd d_;  // Ritz values
  Eigen::VectorXd tb_, tg_;
  int products_ = 0;
};

// Bytes the dense path needs for P parameters and N measurements (its P × P
// matrices and the Jacobian in single and weighted double precision), and the
// matrix-free path (the single-precision Jacobian, the Krylov basis and the
// sparse factor of R).
double DenseNormalBytes(double parameters, double measurements);
double MatrixFreeNormalBytes(double parameters, double measurements);

// Largest Krylov space of the matrix-free path.
inline constexpr int kKrylovSpace = 200;

}  // namespace xbr
