// Modified Bessel functions I0, I1, K0 and K1 of real argument.
//
// Polynomial approximations of Abramowitz & Stegun, 9.8.1 to 9.8.8: a power
// series in (x/3.75)^2 or (x/2)^2 near the origin and an exponentially scaled
// polynomial in the reciprocal argument elsewhere. Their errors are a few
// parts in 10^7, ample for the wavenumber-domain point-source potential.
#include <cmath>

#include "base/Supermath2d.h"

namespace xbr {

namespace {

// c[0] + c[1] t + ... + c[N-1] t^(N-1) by Horner's rule.
template <int N>
double Poly(const double (&c)[N], double t) {
  double s = c[N - 1];
  for (int i = N - 2; i >= 0; --i) s = s * t + c[i];
  return s;
}

// 9.8.1: I0(x), |x| <= 3.75, in t = (x / 3.75)^2.
constexpr double kI0Small[] = {1.0,       3.5156229, 3.0899424, 1.2067492,
                               0.2659732, 0.0360768, 0.0045813};
// 9.8.2: sqrt(x) e^-x I0(x), x >= 3.75, in 3.75 / x.
constexpr double kI0Large[] = {0.39894228,  0.01328592, 0.00225319,
                               -0.00157565, 0.00916281, -0.02057706,
                               0.02635537,  -0.01647633, 0.00392377};
// 9.8.3: I1(x) / x, |x| <= 3.75, in t = (x / 3.75)^2.
constexpr double kI1Small[] = {0.5,        0.87890594, 0.51498869, 0.15084934,
                               0.02658733, 0.00301532, 0.00032411};
// 9.8.4: sqrt(x) e^-x I1(x), x >= 3.75, in 3.75 / x.
constexpr double kI1Large[] = {0.39894228,  -0.03988024, -0.00362018,
                               0.00163801,  -0.01031555, 0.02282967,
                               -0.02895312, 0.01787654,  -0.00420059};
// 9.8.5: K0(x) + ln(x/2) I0(x), 0 < x <= 2, in (x / 2)^2.
constexpr double kK0Small[] = {-0.57721566, 0.42278420, 0.23069756, 0.03488590,
                               0.00262698,  0.00010750, 0.00000740};
// 9.8.6: sqrt(x) e^x K0(x), x >= 2, in 2 / x.
constexpr double kK0Large[] = {1.25331414, -0.07832358, 0.02189568, -0.01062446,
                               0.00587872, -0.00251540, 0.00053208};
// 9.8.7: x K1(x) - x ln(x/2) I1(x), 0 < x <= 2, in (x / 2)^2.
constexpr double kK1Small[] = {1.0,         0.15443144,  -0.67278579, -0.18156897,
                               -0.01919402, -0.00110404, -0.00004686};
// 9.8.8: sqrt(x) e^x K1(x), x >= 2, in 2 / x.
constexpr double kK1Large[] = {1.25331414, 0.23498619,  -0.03655620, 0.01504268,
                               -0.00780353, 0.00325614, -0.00068245};

}  // namespace

double BesselI0(double x) {
  const double ax = std::fabs(x);
  if (ax < 3.75) {
    const double t = x / 3.75;
    return Poly(kI0Small, t * t);
  }
  return std::exp(ax) / std::sqrt(ax) * Poly(kI0Large, 3.75 / ax);
}

double BesselI1(double x) {
  const double ax = std::fabs(x);
  if (ax < 3.75) {
    const double t = x / 3.75;
    return x * Poly(kI1Small, t * t);
  }
  const double r = std::exp(ax) / std::sqrt(ax) * Poly(kI1Large, 3.75 / ax);
  return x < 0.0 ? -r : r;
}

double BesselK0(double x) {
  if (x <= 2.0) {
    const double t = x / 2.0;
    return -std::log(t) * BesselI0(x) + Poly(kK0Small, t * t);
  }
  return std::exp(-x) / std::sqrt(x) * Poly(kK0Large, 2.0 / x);
}

double BesselK1(double x) {
  if (x <= 2.0) {
    const double t = x / 2.0;
    return std::log(t) * BesselI1(x) + Poly(kK1Small, t * t) / x;
  }
  return std::exp(-x) / std::sqrt(x) * Poly(kK1Large, 2.0 / x);
}

}  // namespace xbr
