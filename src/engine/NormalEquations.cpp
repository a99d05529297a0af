// The regularised normal equations prepared once per iteration for every trial
// smoothing factor: a dense Cholesky-and-tridiagonal reduction, or a Krylov
// space of the matrix-free operator.
#include "engine/NormalEquations.h"

#include <Eigen/Eigenvalues>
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
                                 double tolerance) {
  products_ = 0;
  d_.resize(0);
  llt_.compute(R);
  if (llt_.info() != Eigen::Success) return false;
  const Eigen::Index P = R.rows();
  // C = L⁻¹ Pm A0 Pmᵀ L⁻ᵀ with the fill-reducing permutation Pm of the factor:
  // R = Pmᵀ L Lᵀ Pm.
  const auto toSpace = [&](const Eigen::VectorXd& v) -> Eigen::VectorXd {
    Eigen::VectorXd p = llt_.permutationP() * v;
    return llt_.matrixL().solve(p);
  };
  const auto fromSpace = [&](const Eigen::VectorXd& y) -> Eigen::VectorXd {
    Eigen::VectorXd p = llt_.matrixU().solve(y);
    return llt_.permutationPinv() * p;
  };
  const auto applyC = [&](const Eigen::MatrixXd& Y, Eigen::MatrixXd& out) {
    Eigen::MatrixXd X(P, Y.cols()), AX;
    for (Eigen::Index c = 0; c < Y.cols(); ++c) X.col(c) = fromSpace(Y.col(c));
    applyA0(X, AX);
    ++products_;
    out.resize(P, Y.cols());
    for (Eigen::Index c = 0; c < Y.cols(); ++c) out.col(c) = toSpace(AX.col(c));
  };

  const int limit = static_cast<int>(std::min<Eigen::Index>(maxSize, P));
  Eigen::MatrixXd Q(P, limit), W(P, limit);  // basis and C times it
  int k = 0;
  // Adds the columns of `block` orthogonalised against the basis (twice, for
  // the loss of orthogonality of Gram–Schmidt); returns how many were kept.
  double scale = 0.0;
  const auto extend = [&](Eigen::MatrixXd block, double floor) {
    const int first = k;
    for (Eigen::Index c = 0; c < block.cols() && k < limit; ++c) {
      Eigen::VectorXd v = block.col(c);
      const double before = v.norm();
      for (int pass = 0; pass < 2; ++pass) {
        if (k > 0) v -= Q.leftCols(k) * (Q.leftCols(k).transpose() * v);
      }
      const double after = v.norm();
      if (!(after > floor) || !(after > 1e-10 * before)) continue;
      Q.col(k++) = v / after;
    }
    return k - first;
  };
  const Eigen::VectorXd c0 = toSpace(b0), c1 = toSpace(g);
  Eigen::MatrixXd start(P, 2);
  start.col(0) = c0;
  start.col(1) = c1;
  if (!start.allFinite()) return false;
  int first = 0;
  int added = extend(start, 0.0);
  while (added > 0) {
    Eigen::MatrixXd CW;
    applyC(Q.middleCols(first, added), CW);
    if (!CW.allFinite()) return false;
    W.middleCols(first, added) = CW;
    for (Eigen::Index c = 0; c < CW.cols(); ++c) scale = std::max(scale, CW.col(c).norm());
    if (k >= limit) break;
    first = k;
    added = extend(CW, tolerance * scale);
  }
  // Rayleigh–Ritz on the space: H = QᵀCQ = U Θ Uᵀ.
  Eigen::MatrixXd H = Q.leftCols(k).transpose() * W.leftCols(k);
  H = 0.5 * (H + H.transpose()).eval();
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(H);
  if (es.info() != Eigen::Success) return false;
  d_ = es.eigenvalues();
  const Eigen::MatrixXd QU = Q.leftCols(k) * es.eigenvectors();
  tb_ = QU.transpose() * c0;
  tg_ = QU.transpose() * c1;
  T_.resize(P, k);
  for (int c = 0; c < k; ++c) T_.col(c) = fromSpace(QU.col(c));
  return T_.allFinite();
}

bool KrylovFactorSystem::Solve(double lambda, Eigen::VectorXd& x) const {
  if (d_.size() == 0) return false;
  Eigen::VectorXd z(d_.size());
  for (Eigen::Index i = 0; i < d_.size(); ++i) {
    const double s = d_[i] + lambda;
    if (!(s > 0.0)) return false;
    z[i] = (tb_[i] - lambda * tg_[i]) / s;
  }
  x = T_ * z;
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
