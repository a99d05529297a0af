// The regularised normal equations prepared once per iteration for every trial
// smoothing factor: a dense Cholesky-and-tridiagonal reduction, or a Krylov
// space of the matrix-free operator.
#include "engine/NormalEquations.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace xbr {

namespace {

// y of (T + λI) y = r for the symmetric tridiagonal T (diagonal a, off-diagonal
// e) by its LDLᵀ factorisation; false when a pivot is not positive.
bool SolveShiftedTridiagonal(const Eigen::VectorXd& a, const Eigen::VectorXd& e, double lambda,
                             Eigen::VectorXd& y) {
  const Eigen::Index n = a.size();
  Eigen::VectorXd d(n), l(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    double di = a[i] + lambda;
    if (i > 0) {
      l[i] = e[i - 1] / d[i - 1];
      di -= l[i] * e[i - 1];
      y[i] -= l[i] * y[i - 1];
    }
    if (!(di > 0.0) || !std::isfinite(di)) return false;
    d[i] = di;
  }
  y[n - 1] /= d[n - 1];
  for (Eigen::Index i = n - 2; i >= 0; --i) y[i] = y[i] / d[i] - l[i + 1] * y[i + 1];
  return y.allFinite();
}

}  // namespace

// ---------------------------------------------------------------- dense

struct DenseFactorSystem::Reduction {
  Eigen::SimplicialLLT<Eigen::SparseMatrix<double>> llt;  // Pm R Pmᵀ = L Lᵀ
  Eigen::Tridiagonalization<Eigen::MatrixXd> tri;  // L⁻¹A0L⁻ᵀ = Q T Qᵀ
};

DenseFactorSystem::DenseFactorSystem() = default;
DenseFactorSystem::~DenseFactorSystem() = default;

bool DenseFactorSystem::Prepare(const Eigen::MatrixXd& A0, const Eigen::SparseMatrix<double>& R,
                                const Eigen::VectorXd& b0, const Eigen::VectorXd& g) {
  red_ = std::make_unique<Reduction>();
  red_->llt.compute(R);
  if (red_->llt.info() != Eigen::Success) {
    red_.reset();
    return false;
  }
  {
    // R's factor is sparse (R couples neighbouring cells only), so the two
    // triangular solves cost P·nnz(L) each instead of P³.
    Eigen::MatrixXd C = A0.selfadjointView<Eigen::Lower>();
    C = red_->llt.permutationP() * C;
    C = C * red_->llt.permutationP().transpose();
    const auto L = red_->llt.matrixL();
    L.solveInPlace(C);  // L⁻¹ Pm A0 Pmᵀ
    C.transposeInPlace();
    L.solveInPlace(C);  // L⁻¹ Pm A0 Pmᵀ L⁻ᵀ
    if (!C.allFinite()) {
      red_.reset();
      return false;
    }
    red_->tri.compute(C);
  }
  a_ = red_->tri.diagonal();
  e_ = red_->tri.subDiagonal();
  qb_ = red_->llt.permutationP() * b0;
  qg_ = red_->llt.permutationP() * g;
  red_->llt.matrixL().solveInPlace(qb_);
  red_->llt.matrixL().solveInPlace(qg_);
  qb_ = red_->tri.matrixQ().adjoint() * qb_;
  qg_ = red_->tri.matrixQ().adjoint() * qg_;
  return qb_.allFinite() && qg_.allFinite();
}

bool DenseFactorSystem::Solve(double lambda, Eigen::VectorXd& x) const {
  if (!red_) return false;
  Eigen::VectorXd y = qb_ - lambda * qg_;
  if (!SolveShiftedTridiagonal(a_, e_, lambda, y)) return false;
  Eigen::VectorXd v = red_->tri.matrixQ() * y;
  red_->llt.matrixU().solveInPlace(v);
  x = red_->llt.permutationPinv() * v;
  return x.allFinite();
}

// ---------------------------------------------------------------- matrix-free

bool KrylovFactorSystem::Prepare(const NormalProduct& applyA0, const Eigen::SparseMatrix<double>& R,
                                 const Eigen::VectorXd& b0, const Eigen::VectorXd& g, int maxSize,
                                 double tolerance, double residual) {
  products_ = 0;
  k_ = blockStart_ = blockSize_ = 0;
  complete_ = broken_ = false;
  scale_ = 0.0;
  apply_ = applyA0;
  tolerance_ = tolerance;
  residual_ = residual;
  llt_.compute(R);
  if (llt_.info() != Eigen::Success) return false;
  const Eigen::Index P = R.rows();
  limit_ = static_cast<int>(std::min<Eigen::Index>(maxSize, P));
  if (limit_ < 1) return false;
  Q_.resize(P, limit_);
  W_.resize(P, limit_);
  H_.resize(limit_, limit_);
  c0_ = ToSpace(b0);
  c1_ = ToSpace(g);
  Eigen::MatrixXd start(P, 2);
  start.col(0) = c0_;
  start.col(1) = c1_;
  if (!start.allFinite()) return false;
  const int added = Extend(start, 0.0);
  if (added == 0) {
    complete_ = true;  // b0 = g = 0: the solution is 0 for every factor
    return true;
  }
  if (!Multiply(0, added)) return false;
  if (k_ >= limit_) complete_ = true;
  return true;
}

// The system in the variables of C = L⁻¹ Pm A0 Pmᵀ L⁻ᵀ, with the
// fill-reducing permutation Pm of the factor: R = Pmᵀ L Lᵀ Pm.
Eigen::VectorXd KrylovFactorSystem::ToSpace(const Eigen::VectorXd& v) const {
  Eigen::VectorXd p = llt_.permutationP() * v;
  return llt_.matrixL().solve(p);
}

Eigen::VectorXd KrylovFactorSystem::FromSpace(const Eigen::VectorXd& u) const {
  Eigen::VectorXd p = llt_.matrixU().solve(u);
  return llt_.permutationPinv() * p;
}

int KrylovFactorSystem::Extend(const Eigen::MatrixXd& block, double floor) const {
  const int first = k_;
  for (Eigen::Index c = 0; c < block.cols() && k_ < limit_; ++c) {
    Eigen::VectorXd v = block.col(c);
    const double before = v.norm();
    for (int pass = 0; pass < 2; ++pass) {
      if (k_ > 0) v -= Q_.leftCols(k_) * (Q_.leftCols(k_).transpose() * v);
    }
    const double after = v.norm();
    if (!(after > floor) || !(after > 1e-10 * before)) continue;
    Q_.col(k_++) = v / after;
  }
  return k_ - first;
}

bool KrylovFactorSystem::Multiply(int first, int count) const {
  const Eigen::Index P = Q_.rows();
  Eigen::MatrixXd X(P, count), AX;
  for (int c = 0; c < count; ++c) X.col(c) = FromSpace(Q_.col(first + c));
  apply_(X, AX);
  ++products_;
  for (int c = 0; c < count; ++c) W_.col(first + c) = ToSpace(AX.col(c));
  if (!W_.middleCols(first, count).allFinite()) {
    broken_ = complete_ = true;
    return false;
  }
  for (int c = 0; c < count; ++c) scale_ = std::max(scale_, W_.col(first + c).norm());
  // H = QᵀCQ: the new columns, mirrored into the new rows.
  const int k = first + count;
  const Eigen::MatrixXd h = Q_.leftCols(k).transpose() * W_.middleCols(first, count);
  H_.block(0, first, k, count) = h;
  H_.block(first, 0, count, first) = h.topRows(first).transpose();
  const Eigen::MatrixXd d = H_.block(first, first, count, count);
  H_.block(first, first, count, count) = 0.5 * (d + d.transpose());
  blockStart_ = first;
  blockSize_ = count;
  return true;
}

bool KrylovFactorSystem::Grow() const {
  if (complete_) return false;
  const Eigen::MatrixXd next = W_.middleCols(blockStart_, blockSize_);
  const int first = k_;
  const int added = Extend(next, tolerance_ * scale_);
  if (added == 0) {
    complete_ = true;  // invariant: the space holds every solution
    return false;
  }
  if (!Multiply(first, added)) return false;
  if (k_ >= limit_) complete_ = true;
  return true;
}

bool KrylovFactorSystem::Solve(double lambda, Eigen::VectorXd& x) const {
  if (broken_ || !(lambda >= 0.0) || !std::isfinite(lambda)) return false;
  const Eigen::VectorXd rhs = c0_ - lambda * c1_;
  const double target = residual_ * rhs.norm();
  if (k_ == 0) {
    x = Eigen::VectorXd::Zero(llt_.rows());
    return true;
  }
  Eigen::VectorXd u;  // the solution in the variables of C
  for (;;) {
    const int k = k_;
    // Galerkin: (H + λI) y = Qᵀ rhs on the space.
    Eigen::MatrixXd M = H_.topLeftCorner(k, k);
    M.diagonal().array() += lambda;
    const Eigen::LLT<Eigen::MatrixXd> f(M);
    if (f.info() != Eigen::Success) return false;
    const Eigen::VectorXd y = f.solve(Q_.leftCols(k).transpose() * rhs);
    u = Q_.leftCols(k) * y;
    if (complete_) break;
    // The residual in the full space: (C + λI) Q y − rhs.
    if ((W_.leftCols(k) * y + lambda * u - rhs).norm() <= target) break;
    const auto t0 = std::chrono::steady_clock::now();
    const bool grown = Grow();
    growthSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!grown && broken_) return false;
  }
  x = FromSpace(u);
  return x.allFinite();
}

// ---------------------------------------------------------------- memory

double DenseNormalBytes(double P, double N) {
  // A0, R, its factor, the reduced matrix and its Householder vectors, the
  // trial system (P × P doubles); the Jacobian in single precision and its
  // weighted double copy.
  return 6.0 * 8.0 * P * P + 12.0 * N * P;
}

double MatrixFreeNormalBytes(double P, double N) {
  // The Jacobian in single precision, the basis, its image and the Ritz
  // vectors, and a generous allowance for the sparse factor of R.
  return 4.0 * N * P + 3.0 * 8.0 * kKrylovSpace * P + 8.0 * 400.0 * P;
}

}  // namespace xbr
