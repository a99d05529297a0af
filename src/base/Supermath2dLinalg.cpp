// Singular value decomposition and the least-squares solver built on it.
//
// The decomposition is the Golub-Reinsch algorithm: Householder reduction of
// the matrix to upper bidiagonal form, accumulation of the left and right
// transformations, then implicit shifted QR sweeps on the bidiagonal form until
// every super-diagonal element is negligible. Matrices are kept as arrays of
// rows, so the working matrix is addressed as u[row][column] throughout.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "base/Supermath2d.h"

namespace xbr {

namespace {

// sqrt(a^2 + b^2) without destructive overflow or underflow.
double Hypotenuse(double a, double b) {
  const double aa = std::fabs(a);
  const double ab = std::fabs(b);
  if (aa > ab) {
    const double r = ab / aa;
    return aa * std::sqrt(1.0 + r * r);
  }
  if (ab == 0.0) return 0.0;
  const double r = aa / ab;
  return ab * std::sqrt(1.0 + r * r);
}

// Sweeps allowed per singular value before the current estimate is accepted.
constexpr int kMaxSweeps = 75;

}  // namespace

void SvdDecompose(ararofdoubleM& a, arofdoubleM& w, ararofdoubleM& v) {
  const int rows = a.Length();
  const int n = rows > 0 ? a[0].Length() : 0;

  w.resize(static_cast<std::size_t>(n));
  std::fill(w.begin(), w.end(), 0.0);
  v = ararofdoubleM();
  v.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v.push_back(arofdoubleM(static_cast<std::size_t>(n)));
  if (n == 0) return;

  // Fewer equations than unknowns: complete the matrix to square with zero rows.
  for (int i = rows; i < n; ++i) a.push_back(arofdoubleM(static_cast<std::size_t>(n)));
  for (int i = 0; i < std::min(rows, n); ++i)
    if (a[i].Length() < n) a[i].resize(static_cast<std::size_t>(n));
  const int m = a.Length();

  // Row pointers: the arrays do not change size below.
  DynArray<double*> ur(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) ur[i] = a[i].data();
  DynArray<double*> vr(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) vr[i] = v[i].data();
  double* const* u = ur.data();
  double* const* vv = vr.data();

  arofdoubleM superDiag(static_cast<std::size_t>(n));  // super-diagonal of the bidiagonal form
  double* e = superDiag.data();

  // ---- Householder reduction to bidiagonal form.
  double g = 0.0, scale = 0.0, anorm = 0.0;
  for (int i = 0; i < n; ++i) {
    const int l = i + 1;
    e[i] = scale * g;
    g = 0.0;
    scale = 0.0;
    double s = 0.0;
    // Left reflection: zero column i below the diagonal.
    if (i < m) {
      for (int k = i; k < m; ++k) scale += std::fabs(u[k][i]);
      if (scale != 0.0) {
        for (int k = i; k < m; ++k) {
          u[k][i] /= scale;
          s += u[k][i] * u[k][i];
        }
        const double f = u[i][i];
        g = -SignTransfer(f, std::sqrt(s));
        const double h = f * g - s;
        u[i][i] = f - g;
        for (int j = l; j < n; ++j) {
          double dot = 0.0;
          for (int k = i; k < m; ++k) dot += u[k][i] * u[k][j];
          const double factor = dot / h;
          for (int k = i; k < m; ++k) u[k][j] += factor * u[k][i];
        }
        for (int k = i; k < m; ++k) u[k][i] *= scale;
      }
    }
    w[i] = scale * g;

    // Right reflection: zero row i right of the super-diagonal.
    g = 0.0;
    scale = 0.0;
    s = 0.0;
    if (i < m && i != n - 1) {
      for (int k = l; k < n; ++k) scale += std::fabs(u[i][k]);
      if (scale != 0.0) {
        for (int k = l; k < n; ++k) {
          u[i][k] /= scale;
          s += u[i][k] * u[i][k];
        }
        const double f = u[i][l];
        g = -SignTransfer(f, std::sqrt(s));
        const double h = f * g - s;
        u[i][l] = f - g;
        for (int k = l; k < n; ++k) e[k] = u[i][k] / h;
        for (int j = l; j < m; ++j) {
          double dot = 0.0;
          for (int k = l; k < n; ++k) dot += u[j][k] * u[i][k];
          for (int k = l; k < n; ++k) u[j][k] += dot * e[k];
        }
        for (int k = l; k < n; ++k) u[i][k] *= scale;
      }
    }
    anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(e[i]));
  }

  // ---- Accumulate the right-hand transformations into V.
  {
    int l = n;
    for (int i = n - 1; i >= 0; --i) {
      if (i < n - 1) {
        if (g != 0.0) {
          // Double division avoids a possible underflow.
          for (int j = l; j < n; ++j) vv[j][i] = (u[i][j] / u[i][l]) / g;
          for (int j = l; j < n; ++j) {
            double dot = 0.0;
            for (int k = l; k < n; ++k) dot += u[i][k] * vv[k][j];
            for (int k = l; k < n; ++k) vv[k][j] += dot * vv[k][i];
          }
        }
        for (int j = l; j < n; ++j) {
          vv[i][j] = 0.0;
          vv[j][i] = 0.0;
        }
      }
      vv[i][i] = 1.0;
      g = e[i];
      l = i;
    }
  }

  // ---- Accumulate the left-hand transformations into U (in place).
  for (int i = std::min(m, n) - 1; i >= 0; --i) {
    const int l = i + 1;
    double gi = w[i];
    for (int j = l; j < n; ++j) u[i][j] = 0.0;
    if (gi != 0.0) {
      gi = 1.0 / gi;
      for (int j = l; j < n; ++j) {
        double dot = 0.0;
        for (int k = l; k < m; ++k) dot += u[k][i] * u[k][j];
        const double factor = (dot / u[i][i]) * gi;
        for (int k = i; k < m; ++k) u[k][j] += factor * u[k][i];
      }
      for (int j = i; j < m; ++j) u[j][i] *= gi;
    } else {
      for (int j = i; j < m; ++j) u[j][i] = 0.0;
    }
    u[i][i] += 1.0;
  }

  // ---- Diagonalise the bidiagonal form: implicit shifted QR, last value first.
  const double tol = std::numeric_limits<double>::epsilon() * anorm;
  for (int k = n - 1; k >= 0; --k) {
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
      // Find the top l of the unreduced block ending at k. If a diagonal value
      // above it is negligible, the super-diagonal element e[l] is chased out
      // by Givens rotations first so that the block splits.
      int l = k;
      bool cancel = true;
      for (; l >= 0; --l) {
        if (l == 0 || std::fabs(e[l]) <= tol) {
          cancel = false;
          break;
        }
        if (std::fabs(w[l - 1]) <= tol) break;
      }
      if (cancel) {
        const int nm = l - 1;
        double c = 0.0, s = 1.0;
        for (int i = l; i <= k; ++i) {
          const double f = s * e[i];
          e[i] = c * e[i];
          if (std::fabs(f) <= tol) break;
          const double gg = w[i];
          double h = Hypotenuse(f, gg);
          w[i] = h;
          h = 1.0 / h;
          c = gg * h;
          s = -f * h;
          for (int j = 0; j < m; ++j) {
            const double y = u[j][nm];
            const double z = u[j][i];
            u[j][nm] = y * c + z * s;
            u[j][i] = z * c - y * s;
          }
        }
      }

      double z = w[k];
      if (l == k) {
        // Converged; singular values are made non-negative.
        if (z < 0.0) {
          w[k] = -z;
          for (int j = 0; j < n; ++j) vv[j][k] = -vv[j][k];
        }
        break;
      }
      if (sweep == kMaxSweeps - 1) break;  // accept the current estimate

      // Shift from the bottom 2 x 2 minor.
      double x = w[l];
      double y = w[k - 1];
      double gg = e[k - 1];
      double h = e[k];
      double f = ((y - z) * (y + z) + (gg - h) * (gg + h)) / (2.0 * h * y);
      gg = Hypotenuse(f, 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + SignTransfer(f, gg))) - h)) / x;

      // Next QR transformation.
      double c = 1.0, s = 1.0;
      for (int j = l; j <= k - 1; ++j) {
        const int i = j + 1;
        gg = e[i];
        y = w[i];
        h = s * gg;
        gg = c * gg;
        z = Hypotenuse(f, h);
        e[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + gg * s;
        gg = gg * c - x * s;
        h = y * s;
        y *= c;
        for (int jj = 0; jj < n; ++jj) {
          const double vx = vv[jj][j];
          const double vz = vv[jj][i];
          vv[jj][j] = vx * c + vz * s;
          vv[jj][i] = vz * c - vx * s;
        }
        z = Hypotenuse(f, h);
        w[j] = z;
        // The rotation may be arbitrary when z is zero.
        if (z != 0.0) {
          z = 1.0 / z;
          c = f * z;
          s = h * z;
        }
        f = c * gg + s * y;
        x = c * y - s * gg;
        for (int jj = 0; jj < m; ++jj) {
          const double uy = u[jj][j];
          const double uz = u[jj][i];
          u[jj][j] = uy * c + uz * s;
          u[jj][i] = uz * c - uy * s;
        }
      }
      e[l] = 0.0;
      e[k] = f;
      w[k] = x;
    }
  }
}

arofdoubleM SvdBackSubstitute(const ararofdoubleM& u, const arofdoubleM& w,
                              const ararofdoubleM& v, const arofdoubleM& b) {
  const std::size_t n = w.size();
  // Equations beyond the right-hand side (zero rows added to a short matrix)
  // have a zero right-hand side and contribute nothing.
  const std::size_t m = std::min(u.size(), b.size());
  arofdoubleM tmp(n);
  for (std::size_t j = 0; j < n; ++j) {
    if (w[j] == 0.0) continue;
    double s = 0.0;
    for (std::size_t i = 0; i < m; ++i) s += u[i][j] * b[i];
    tmp[j] = s / w[j];
  }
  arofdoubleM x(n);
  for (std::size_t j = 0; j < n; ++j) {
    const arofdoubleM& row = v[j];
    double s = 0.0;
    for (std::size_t k = 0; k < n; ++k) s += row[k] * tmp[k];
    x[j] = s;
  }
  return x;
}

arofdoubleM SvdSolve(const ararofdoubleM& a, const arofdoubleM& b) {
  ararofdoubleM u = CopyMatrix(a);
  arofdoubleM w;
  ararofdoubleM v;
  SvdDecompose(u, w, v);
  double wmax = 0.0;
  for (double s : w) wmax = std::max(wmax, s);
  const double threshold = 1e-8 * wmax;
  for (double& s : w)
    if (s < threshold) s = 0.0;
  return SvdBackSubstitute(u, w, v, b);
}

}  // namespace xbr
