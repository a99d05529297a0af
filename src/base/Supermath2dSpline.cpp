// Cubic interpolating splines through tabulated points.
//
// The end conditions make the spline's third derivative at each end equal to
// that of the cubic through the first (last) four points, so a spline through
// samples of any cubic reproduces that cubic exactly.
#include <algorithm>
#include <cstddef>

#include "base/Supermath2d.h"

namespace xbr {

SplineCoefficientsResult SplineCoefficients(const arofdoubleM& x, const arofdoubleM& y) {
  SplineCoefficientsResult r;
  const int n = std::min(x.Length(), y.Length());
  if (n < 2) return r;
  r.b = arofdoubleM(static_cast<std::size_t>(n));
  r.c = arofdoubleM(static_cast<std::size_t>(n));
  r.d = arofdoubleM(static_cast<std::size_t>(n));
  double* b = r.b.data();
  double* c = r.c.data();
  double* d = r.d.data();

  if (n == 2) {
    const double slope = (y[1] - y[0]) / (x[1] - x[0]);
    b[0] = b[1] = slope;
    return r;
  }

  // Tridiagonal system for sigma_i (a multiple of the second derivative):
  // b holds the diagonal, d the off-diagonal and c the right-hand side.
  const int last = n - 1;
  d[0] = x[1] - x[0];
  c[1] = (y[1] - y[0]) / d[0];
  for (int i = 1; i < last; ++i) {
    d[i] = x[i + 1] - x[i];
    b[i] = 2.0 * (d[i - 1] + d[i]);
    c[i + 1] = (y[i + 1] - y[i]) / d[i];
    c[i] = c[i + 1] - c[i];
  }

  // End conditions from the third divided differences of the end points;
  // with only three points they are zero.
  b[0] = -d[0];
  b[last] = -d[last - 1];
  c[0] = 0.0;
  c[last] = 0.0;
  if (n > 3) {
    c[0] = c[2] / (x[3] - x[1]) - c[1] / (x[2] - x[0]);
    c[last] = c[last - 1] / (x[last] - x[last - 2]) - c[last - 2] / (x[last - 1] - x[last - 3]);
    c[0] = c[0] * d[0] * d[0] / (x[3] - x[0]);
    c[last] = -c[last] * d[last - 1] * d[last - 1] / (x[last] - x[last - 3]);
  }

  // Forward elimination.
  for (int i = 1; i < n; ++i) {
    const double t = d[i - 1] / b[i - 1];
    b[i] -= t * d[i - 1];
    c[i] -= t * c[i - 1];
  }
  // Back substitution.
  c[last] /= b[last];
  for (int i = last - 1; i >= 0; --i) c[i] = (c[i] - d[i] * c[i + 1]) / b[i];

  // Polynomial coefficients of every interval; the last point carries the
  // derivatives of the last interval's cubic.
  b[last] = (y[last] - y[last - 1]) / d[last - 1] + d[last - 1] * (c[last - 1] + 2.0 * c[last]);
  for (int i = 0; i < last; ++i) {
    b[i] = (y[i + 1] - y[i]) / d[i] - d[i] * (c[i + 1] + 2.0 * c[i]);
    d[i] = (c[i + 1] - c[i]) / d[i];
    c[i] *= 3.0;
  }
  c[last] *= 3.0;
  d[last] = d[last - 1];
  return r;
}

double SplineValue(const arofdoubleM& x, const arofdoubleM& y, const arofdoubleM& b,
                   const arofdoubleM& c, const arofdoubleM& d, double s, int* interval) {
  const int n = x.Length();
  if (n < 2) return n == 1 ? y[0] : 0.0;

  // The caller's remembered interval is checked against this table before
  // use, so a stale one only costs a bisection.
  int i = interval ? *interval : 0;
  if (i < 1 || i > n - 1 || !(s >= x[i - 1] && s <= x[i])) {
    // Bisection; points beyond either end fall into the end interval.
    int lo = 0;
    int hi = n - 1;
    while (hi - lo > 1) {
      const int mid = (lo + hi) / 2;
      if (s < x[mid])
        hi = mid;
      else
        lo = mid;
    }
    i = hi;
    if (interval) *interval = i;
  }
  const int k = i - 1;
  const double t = s - x[k];
  return y[k] + t * (b[k] + t * (c[k] + t * d[k]));
}

double SplineInterpolate(const arofdoubleM& x, const arofdoubleM& y, double s) {
  const SplineCoefficientsResult k = SplineCoefficients(x, y);
  if (k.b.empty()) return x.Length() == 1 && y.Length() >= 1 ? y[0] : 0.0;
  return SplineValue(x, y, k.b, k.c, k.d, s);
}

}  // namespace xbr
