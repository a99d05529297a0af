// Exact point-source potentials: inclined half-space, vertical contact and the
// two-layer earth by Hankel transform.
#include "ExactSolutions.h"

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

#include <Eigen/Core>
#include <unsupported/Eigen/SpecialFunctions>

namespace xbr::bench {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kFourPi = 4.0 * kPi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double InverseSum(double dx, double a, double b) { return 1.0 / std::hypot(dx, a) + 1.0 / std::hypot(dx, b); }

// ---------------------------------------------------------------- two-layer kernel

// 8-point Gauss-Legendre rule on [-1, 1].
constexpr std::array<double, 8> kGaussX = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                                           -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                                           0.7966664774136267,  0.9602898564975363};
constexpr std::array<double, 8> kGaussW = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                                           0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                                           0.2223810344533745, 0.1012285362903763};

// Solves the 5 x 5 system a x = b in place by Gaussian elimination with
// partial pivoting.
std::array<double, 5> Solve5(std::array<std::array<double, 5>, 5> a, std::array<double, 5> b) {
  for (int c = 0; c < 5; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 5; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    std::swap(a[c], a[pivot]);
    std::swap(b[c], b[pivot]);
    for (int r = c + 1; r < 5; ++r) {
      const double f = a[r][c] / a[c][c];
      if (f == 0.0) continue;
      for (int k = c; k < 5; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  std::array<double, 5> x{};
  for (int r = 4; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < 5; ++k) s -= a[r][k] * x[k];
    x[r] = s / a[r][r];
  }
  return x;
}

// A term c e^{-lambda v} / lambda of the kernel, whose transform is c / sqrt(r^2 + v^2).
struct AnalyticTerm {
  double c, v;
};

class TwoLayerHankel {
 public:
  TwoLayerHankel(double rho1, double rho2, double h, double rmax)
      : s1_(1.0 / rho1), s2_(1.0 / rho2), h_(h), rmax_(rmax) {
    k_ = (s1_ - s2_) / (s1_ + s2_);
    const double lamMax = 40.0 / (2.0 * h);
    const double panel = std::min(kPi / (2.0 * rmax), lamMax / 200.0);
    const int panels = static_cast<int>(std::ceil(lamMax / panel));
    const double width = lamMax / panels;
    for (int p = 0; p < panels; ++p) {
      const double mid = (p + 0.5) * width, half = 0.5 * width;
      for (int g = 0; g < 8; ++g) {
        lam_.push_back(mid + half * kGaussX[g]);
        wts_.push_back(half * kGaussW[g]);
      }
    }
    lamArray_ = Eigen::Map<const Eigen::ArrayXd>(lam_.data(), static_cast<Eigen::Index>(lam_.size()));
  }

  double operator()(double cx, double cz, double px, double pz) {
    if (cz == h_ || !(cz >= 0.0) || !(pz >= 0.0)) return kNaN;
    const double r = std::fabs(cx - px);
    if (!(r <= rmax_)) return kNaN;
    // Surveys repeat the same depths and distances many times over.
    const std::array<long long, 3> key{std::llround(cz * 1e9), std::llround(pz * 1e9), std::llround(r * 1e9)};
    const auto known = values_.find(key);
    if (known != values_.end()) return known->second;
    const std::vector<double>& kern = Kernel(cz, pz);
    const Eigen::ArrayXd j0 = Eigen::bessel_j0((lamArray_ * r).eval());
    const double num = (Eigen::Map<const Eigen::ArrayXd>(kern.data(), static_cast<Eigen::Index>(kern.size())) * j0).sum();
    double ana = 0.0;
    for (const AnalyticTerm& t : AnalyticParts(cz, pz)) ana += t.c / std::hypot(r, t.v);
    return values_[key] = num + ana;
  }

 private:
  // The singular parts of g(lambda, z) for a source at zs.
  std::vector<AnalyticTerm> AnalyticParts(double zs, double z) const {
    const bool upperSource = zs < h_, upperReceiver = z < h_;
    if (upperSource && upperReceiver) {
      const double c = 1.0 / (kFourPi * s1_);
      return {{c, std::fabs(z - zs)}, {c, z + zs}, {c * k_, 2 * h_ - z - zs},
              {c * k_, 2 * h_ + z - zs}, {c * k_, 2 * h_ - z + zs}};
    }
    if (!upperSource && !upperReceiver) {
      const double c = 1.0 / (kFourPi * s2_);
      return {{c, std::fabs(z - zs)}, {-c * k_, z + zs - 2 * h_}};
    }
    const double c = 1.0 / (2.0 * kPi * (s1_ + s2_));
    return {{c, std::fabs(z - zs)}, {c, z + zs}};
  }

  // Coefficients of g on the regions [0, a], [a, b], [b, inf), a = min(zs, h),
  // b = max(zs, h), in bases of bounded exponentials: e^{-L z}, e^{-L (a - z)};
  // e^{-L (z - a)}, e^{-L (b - z)}; e^{-L (z - b)}. Continuity of g and of
  // sigma g' at the interface, the source jump sigma (g'(zs+) - g'(zs-)) =
  // -1/(2 pi) and g'(0) = 0 give a 5 x 5 system per lambda.
  const std::vector<std::array<double, 5>>& Coefficients(double zs) {
    const long long key = std::llround(zs * 1e9);
    auto it = coefs_.find(key);
    if (it != coefs_.end()) return it->second;
    const double a = std::min(zs, h_), b = std::max(zs, h_);
    const bool upper = zs < h_;
    const double sA = s1_, sB = upper ? s1_ : s2_, sC = s2_;
    std::vector<std::array<double, 5>> out(lam_.size());
    for (std::size_t i = 0; i < lam_.size(); ++i) {
      const double L = lam_[i];
      const double ea = std::exp(-L * a), eab = std::exp(-L * (b - a));
      std::array<std::array<double, 5>, 5> m{};
      std::array<double, 5> rhs{};
      m[0][0] = -L, m[0][1] = L * ea;                               // g_A'(0) = 0
      m[1][0] = ea, m[1][1] = 1, m[1][2] = -1, m[1][3] = -eab;      // g_A(a) = g_B(a)
      m[2][0] = sA * L * ea, m[2][1] = -sA * L;                     // sB g_B'(a) - sA g_A'(a)
      m[2][2] = -sB * L, m[2][3] = sB * L * eab;
      m[3][2] = eab, m[3][3] = 1, m[3][4] = -1;                     // g_B(b) = g_C(b)
      m[4][2] = sB * L * eab, m[4][3] = -sB * L, m[4][4] = -sC * L;  // sC g_C'(b) - sB g_B'(b)
      rhs[upper ? 2 : 4] = -1.0 / (2.0 * kPi);
      out[i] = Solve5(m, rhs);
    }
    return coefs_.emplace(key, std::move(out)).first->second;
  }

  // (g - analytic parts) lambda w at every quadrature point.
  const std::vector<double>& Kernel(double zs, double z) {
    const std::pair<long long, long long> key{std::llround(zs * 1e9), std::llround(z * 1e9)};
    auto it = kernels_.find(key);
    if (it != kernels_.end()) return it->second;
    const std::vector<std::array<double, 5>>& coef = Coefficients(zs);
    const double a = std::min(zs, h_), b = std::max(zs, h_);
    const std::vector<AnalyticTerm> parts = AnalyticParts(zs, z);
    std::vector<double> out(lam_.size());
    for (std::size_t i = 0; i < lam_.size(); ++i) {
      const double L = lam_[i];
      const std::array<double, 5>& c = coef[i];
      double g;
      if (z <= a)
        g = c[0] * std::exp(-L * z) + c[1] * std::exp(-L * (a - z));
      else if (z <= b)
        g = c[2] * std::exp(-L * (z - a)) + c[3] * std::exp(-L * (b - z));
      else
        g = c[4] * std::exp(-L * (z - b));
      for (const AnalyticTerm& t : parts) g -= t.c * std::exp(-L * t.v) / L;
      out[i] = g * L * wts_[i];
    }
    return kernels_.emplace(key, std::move(out)).first->second;
  }

  double s1_, s2_, h_, rmax_, k_ = 0.0;
  std::vector<double> lam_, wts_;
  Eigen::ArrayXd lamArray_;
  std::map<std::array<long long, 3>, double> values_;
  std::map<long long, std::vector<std::array<double, 5>>> coefs_;
  std::map<std::pair<long long, long long>, std::vector<double>> kernels_;
};

}  // namespace

std::pair<double, double> InclinedPlanePosition(double thetaDegrees, double x0, double e0, double x,
                                                double depth) {
  const double t = thetaDegrees * kPi / 180.0;
  return {x, e0 - (x - x0) * std::tan(t) - depth};
}

PotentialFunction InclinedPlaneModel(double rho, double thetaDegrees, double x0, double e0) {
  const double t = thetaDegrees * kPi / 180.0;
  // Unit normal of the plane pointing up out of the ground, in (x, elevation).
  const double nx = std::sin(t), ne = std::cos(t);
  return [=](double cx, double cz, double px, double pz) {
    const auto [sx, se] = InclinedPlanePosition(thetaDegrees, x0, e0, cx, cz);
    const auto [rx, re] = InclinedPlanePosition(thetaDegrees, x0, e0, px, pz);
    // Signed distance of the source from the plane along the normal (<= 0 in the ground).
    const double hn = (sx - x0) * nx + (se - e0) * ne;
    const double ix = sx - 2 * hn * nx, ie = se - 2 * hn * ne;
    return rho / kFourPi * (1.0 / std::hypot(sx - rx, se - re) + 1.0 / std::hypot(ix - rx, ie - re));
  };
}

PotentialFunction ContactModel(double rho1, double rho2, double x0) {
  const double k1 = (rho2 - rho1) / (rho2 + rho1);
  const double transmitted = 2.0 * rho1 * rho2 / (rho1 + rho2);
  const auto side = [x0](double x) { return x < x0 ? 1 : (x > x0 ? 2 : 0); };
  return [=](double cx, double cz, double px, double pz) {
    int ss = side(cx);
    const int sr = side(px);
    if (ss == 0) ss = sr != 0 ? sr : 1;  // source on the contact: either formula
    const double dx = cx - px;
    const double direct = InverseSum(dx, cz - pz, cz + pz);
    if (sr != 0 && sr != ss) return transmitted / kFourPi * direct;
    const double rho = ss == 1 ? rho1 : rho2, k = ss == 1 ? k1 : -k1;
    const double dxc = 2 * x0 - cx - px;
    return rho / kFourPi * (direct + k * InverseSum(dxc, cz - pz, cz + pz));
  };
}

PotentialFunction TwoLayerHankelModel(double rho1, double rho2, double h, double rmax) {
  auto solver = std::make_shared<TwoLayerHankel>(rho1, rho2, h, rmax);
  return [solver](double cx, double cz, double px, double pz) { return (*solver)(cx, cz, px, pz); };
}

double TransferResistance(const RefMeasurement& m, const PotentialFunction& potential) {
  const auto v = [&](double px, double pz) {
    double out = potential(m.c1x, m.c1z, px, pz);
    if (m.hasC2()) out -= potential(m.c2x, m.c2z, px, pz);
    return out;
  };
  double u = v(m.p1x, m.p1z);
  if (m.hasP2()) u -= v(m.p2x, m.p2z);
  return u;
}

double Cancellation(const RefMeasurement& m, const PotentialFunction& potential) {
  double sum = 0.0, magnitude = 0.0;
  const auto add = [&](double sign, double cx, double cz, double px, double pz) {
    const double t = sign * potential(cx, cz, px, pz);
    sum += t;
    magnitude += std::fabs(t);
  };
  add(1, m.c1x, m.c1z, m.p1x, m.p1z);
  if (m.hasP2()) add(-1, m.c1x, m.c1z, m.p2x, m.p2z);
  if (m.hasC2()) {
    add(-1, m.c2x, m.c2z, m.p1x, m.p1z);
    if (m.hasP2()) add(1, m.c2x, m.c2z, m.p2x, m.p2z);
  }
  return sum != 0.0 ? magnitude / std::fabs(sum) : std::numeric_limits<double>::infinity();
}

}  // namespace xbr::bench
