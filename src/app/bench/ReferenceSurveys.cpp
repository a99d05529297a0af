// Reference surveys and analytic potentials for the forward-engine accuracy
// benchmark.
#include "ReferenceSurveys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>

namespace xbr::bench {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRelativeTermLimit = 1e-12;

RefMeasurement Make(double c1x, double c1z, double c2x, double c2z, double p1x, double p1z,
                    double p2x, double p2z) {
  return RefMeasurement{c1x, c1z, c2x, c2z, p1x, p1z, p2x, p2z};
}

// Bipole-bipole between two holes: C1 C2 neighbouring electrodes of hole `from`,
// P1 P2 neighbouring electrodes of hole `to`, every combination.
void AddCrossHole(std::vector<RefMeasurement>& out, double from, double to,
                  const std::vector<double>& depths) {
  for (std::size_t c = 0; c + 1 < depths.size(); ++c)
    for (std::size_t p = 0; p + 1 < depths.size(); ++p)
      out.push_back(Make(from, depths[c], from, depths[c + 1], to, depths[p], to, depths[p + 1]));
}

std::vector<double> Depths(int count, double step) {
  std::vector<double> z(count);
  for (int i = 0; i < count; ++i) z[i] = step * (i + 1);
  return z;
}

double Distance(double ax, double az, double bx, double bz) { return std::hypot(ax - bx, az - bz); }

// 1/r + 1/r' from current electrode C to potential electrode P; r' from P to
// the mirror point of C above the insulating surface.
double MirrorKernel(double cx, double cz, double px, double pz) {
  return 1.0 / Distance(cx, cz, px, pz) + 1.0 / Distance(cx, -cz, px, pz);
}

// Nine significant digits: analytic values are far more accurate than any
// numerical model they are compared with. Measurements with a large geometric
// factor lose about eight digits to cancellation (a half-space value comes out
// as 100.00000004), and that must not reach the text.
std::string Number(double v) {
  if (v == MissingValue) return "*";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------- surveys

std::vector<RefMeasurement> XhM() {
  const double holes[2] = {0.0, 15.0};
  const std::vector<double> z = Depths(24, 1.0);
  std::vector<RefMeasurement> out;
  AddCrossHole(out, holes[0], holes[1], z);
  AddCrossHole(out, holes[1], holes[0], z);
  // In-hole dipole-dipole: C2 above C1 so that C1 is the current electrode next
  // to the potential dipole below it (positive geometric factor).
  for (double x : holes)
    for (int n = 2; n <= 8; ++n)
      for (int d = 0; d + n + 1 < static_cast<int>(z.size()); ++d)
        out.push_back(Make(x, z[d + 1], x, z[d], x, z[d + n], x, z[d + n + 1]));
  // Surface-to-hole pole-dipole.
  for (int s = 0; s <= 15; ++s)
    for (double x : holes)
      for (std::size_t p = 0; p + 1 < z.size(); ++p)
        out.push_back(Make(s, 0.0, MissingValue, MissingValue, x, z[p], x, z[p + 1]));
  return out;
}

std::vector<RefMeasurement> XhL() {
  const double holes[3] = {0.0, 20.0, 40.0};
  const std::vector<double> z = Depths(48, 0.5);
  std::vector<RefMeasurement> out;
  for (int h = 0; h + 1 < 3; ++h) {
    AddCrossHole(out, holes[h], holes[h + 1], z);
    AddCrossHole(out, holes[h + 1], holes[h], z);
  }
  return out;
}

std::vector<RefNode> XhLSurfaceNodes() {
  std::vector<RefNode> nodes;
  for (int x = 0; x <= 40; ++x) nodes.emplace_back(x, 0.0);
  return nodes;
}

std::vector<RefMeasurement> SurfaceLine() {
  constexpr int last = 40;  // electrodes at x = 0 .. 40
  std::vector<RefMeasurement> out;
  for (int a = 1; 3 * a <= last; ++a)
    for (int x = 0; x + 3 * a <= last; ++x)
      out.push_back(Make(x, 0, x + 3 * a, 0, x + a, 0, x + 2 * a, 0));
  for (int a = 1; a <= 3; ++a)
    for (int n = 1; n <= 6; ++n)
      for (int x = 0; x + (n + 2) * a <= last; ++x)
        out.push_back(Make(x + a, 0, x, 0, x + a + n * a, 0, x + 2 * a + n * a, 0));
  return out;
}

std::vector<double> DistinctSpacings(const std::vector<RefMeasurement>& ms) {
  std::vector<double> all;
  all.reserve(ms.size() * 4);
  for (const RefMeasurement& m : ms) {
    all.push_back(Distance(m.c1x, m.c1z, m.p1x, m.p1z));
    if (m.hasP2()) all.push_back(Distance(m.c1x, m.c1z, m.p2x, m.p2z));
    if (m.hasC2()) {
      all.push_back(Distance(m.c2x, m.c2z, m.p1x, m.p1z));
      if (m.hasP2()) all.push_back(Distance(m.c2x, m.c2z, m.p2x, m.p2z));
    }
  }
  std::sort(all.begin(), all.end());
  std::vector<double> out;
  for (double d : all)
    if (out.empty() || std::fabs(d - out.back()) >= 1e-5) out.push_back(d);
  return out;
}

// ---------------------------------------------------------------- analytic potentials

double HalfSpacePotential(double rho, double cx, double cz, double px, double pz) {
  return rho / (4.0 * kPi) * MirrorKernel(cx, cz, px, pz);
}

// Images of the source at depth c: the insulating surface mirrors every source
// with strength 1, the interface at h mirrors with strength k. Starting from c
// and its surface image -c, alternate reflections give the sources c + 2nh and
// -c + 2nh with strength k^|n| for every integer n, all outside the layer
// except the source itself.
double TwoLayerPotential(double rho1, double rho2, double h, double cx, double cz, double px,
                         double pz, int maxOrder) {
  const auto inLayer = [h](double z) { return z >= 0.0 && z < h; };
  if (!(rho1 > 0.0) || !(rho2 > 0.0) || !(h > 0.0) || !std::isfinite(rho1) ||
      !std::isfinite(rho2) || !std::isfinite(h) || !inLayer(cz) || !inLayer(pz) ||
      !std::isfinite(cx) || !std::isfinite(px))
    return std::numeric_limits<double>::quiet_NaN();

  const double k = (rho2 - rho1) / (rho2 + rho1);
  const double dx2 = (px - cx) * (px - cx);
  const auto inv = [dx2](double d) { return 1.0 / std::sqrt(dx2 + d * d); };
  const double a = pz - cz, b = pz + cz;

  double sum = inv(a) + inv(b);
  double kn = 1.0;
  double partialLog = 0.0;  // sum_{n <= order} k^n / n
  bool converged = k == 0.0;
  for (int n = 1; n <= maxOrder && !converged; ++n) {
    kn *= k;
    const double s = 2.0 * n * h;
    const double term = kn * (inv(a + s) + inv(a - s) + inv(b + s) + inv(b - s));
    sum += term;
    partialLog += kn / n;
    converged = std::fabs(term) <= kRelativeTermLimit * std::fabs(sum);
  }
  // Far images lie at about 2nh in all four families, so the remaining orders
  // add (2/h) sum_{n > N} k^n / n, which has a closed form.
  if (!converged) sum += 2.0 / h * (-std::log1p(-k) - partialLog);
  return rho1 / (4.0 * kPi) * sum;
}

PotentialFunction HalfSpaceModel(double rho) {
  return [rho](double cx, double cz, double px, double pz) {
    return HalfSpacePotential(rho, cx, cz, px, pz);
  };
}

PotentialFunction TwoLayerModel(double rho1, double rho2, double h) {
  return [rho1, rho2, h](double cx, double cz, double px, double pz) {
    return TwoLayerPotential(rho1, rho2, h, cx, cz, px, pz);
  };
}

// ---------------------------------------------------------------- measurements

double GeometricFactor(const RefMeasurement& m) {
  double g = MirrorKernel(m.c1x, m.c1z, m.p1x, m.p1z);
  if (m.hasC2()) g -= MirrorKernel(m.c2x, m.c2z, m.p1x, m.p1z);
  if (m.hasP2()) {
    g -= MirrorKernel(m.c1x, m.c1z, m.p2x, m.p2z);
    if (m.hasC2()) g += MirrorKernel(m.c2x, m.c2z, m.p2x, m.p2z);
  }
  return 4.0 * kPi / g;
}

double ApparentResistivity(const RefMeasurement& m, const PotentialFunction& potential) {
  double v = potential(m.c1x, m.c1z, m.p1x, m.p1z);
  if (m.hasC2()) v -= potential(m.c2x, m.c2z, m.p1x, m.p1z);
  if (m.hasP2()) {
    v -= potential(m.c1x, m.c1z, m.p2x, m.p2z);
    if (m.hasC2()) v += potential(m.c2x, m.c2z, m.p2x, m.p2z);
  }
  return GeometricFactor(m) * v;
}

// ---------------------------------------------------------------- files

std::string ToXbr(const std::vector<RefMeasurement>& ms,
                  const std::function<double(const RefMeasurement&)>& roa,
                  const std::vector<RefNode>& extraNodes) {
  std::string out = "prof  C1x  C2x P1x  P2x C1z  C2z  P1z  P2z  ro_a  weight\n";
  out.reserve(out.size() + ms.size() * 48 + extraNodes.size() * 16);
  for (const RefMeasurement& m : ms) {
    out += "0";
    for (double v : {m.c1x, m.c2x, m.p1x, m.p2x, m.c1z, m.c2z, m.p1z, m.p2z, roa(m)}) {
      out += ' ';
      out += Number(v);
    }
    out += " 1\n";
  }
  for (const auto& [x, z] : extraNodes) out += "*** " + Number(x) + " " + Number(z) + "\n";
  return out;
}

std::vector<ReferenceSurveyFile> ReferenceSurveyFiles() {
  const PotentialFunction halfSpace = HalfSpaceModel(100.0);
  const auto roa = [&halfSpace](const RefMeasurement& m) {
    return ApparentResistivity(m, halfSpace);
  };
  return {{"xh-m.xbr", ToXbr(XhM(), roa)},
          {"xh-l.xbr", ToXbr(XhL(), roa, XhLSurfaceNodes())},
          {"surface-line.xbr", ToXbr(SurfaceLine(), roa)}};
}

bool WriteReferenceSurveyFiles(const std::string& directory) {
  namespace fs = std::filesystem;
  for (const ReferenceSurveyFile& f : ReferenceSurveyFiles()) {
    const fs::path target = fs::path(directory) / f.name;
    fs::path temporary = target;
    temporary += ".tmp";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << f.text;
      if (!out.flush()) return false;
    }
    std::error_code ec;
    fs::rename(temporary, target, ec);
    if (ec) {
      fs::remove(temporary, ec);
      return false;
    }
  }
  return true;
}

}  // namespace xbr::bench
