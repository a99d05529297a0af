#include "SurveyGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace xbr::bench {
namespace {

struct Point {
  double x = 0, z = 0;
  bool present = true;
};

struct Measurement {
  Point c1, c2, p1, p2;
};

constexpr Point kAbsent{0, 0, false};

// Dipole lengths (in electrode steps) of the borehole and surface bipoles.
constexpr int kHoleDipoles[] = {1, 2, 4};
constexpr int kSurfaceDipoles[] = {1, 2, 3};
constexpr int kMaxDipoleSeparation = 6;  // the "n" of dipole-dipole

// x of a hole electrode at a depth: the hole leans by `inclination` metres
// per metre of depth.
double HoleX(double head, double depth, double inclination) { return head + inclination * depth; }

std::vector<Measurement> CrossholeCandidates(const std::vector<double>& holes, int electrodes,
                                             double inc) {
  // Potential dipoles more than this many electrodes above or below the
  // current dipole see too small a signal and are usually not measured.
  const int maxOffset = std::max(4, electrodes / 4);
  std::vector<Measurement> out;
  const int nh = static_cast<int>(holes.size());
  for (const int len : kHoleDipoles)
    for (int a = 0; a < nh; ++a)
      for (int b = 0; b < nh; ++b) {
        if (a == b) continue;
        for (int d = 1; d + len <= electrodes; ++d)
          for (int e = std::max(1, d - maxOffset); e + len <= electrodes && e <= d + maxOffset;
               ++e)
            out.push_back({{HoleX(holes[a], d, inc), double(d)},
                           {HoleX(holes[a], d + len, inc), double(d + len)},
                           {HoleX(holes[b], e, inc), double(e)},
                           {HoleX(holes[b], e + len, inc), double(e + len)}});
      }
  return out;
}

std::vector<Measurement> SurfaceToHoleCandidates(const std::vector<double>& holes, int electrodes,
                                                 int surface, double inc) {
  std::vector<Measurement> out;
  for (const double hx : holes)
    for (int s = 0; s < surface; ++s)
      for (int e = 1; e + 1 <= electrodes; ++e)
        out.push_back({{double(s), 0.0},
                       kAbsent,
                       {HoleX(hx, e, inc), double(e)},
                       {HoleX(hx, e + 1, inc), double(e + 1)}});
  return out;
}

std::vector<Measurement> SurfaceCandidates(int surface) {
  std::vector<Measurement> out;
  for (const int a : kSurfaceDipoles)
    for (int n = 1; n <= kMaxDipoleSeparation; ++n)
      for (int x = 0; x + a * (n + 2) <= surface - 1; ++x)
        out.push_back({{double(x), 0.0},
                       {double(x + a), 0.0},
                       {double(x + a * (n + 1)), 0.0},
                       {double(x + a * (n + 2)), 0.0}});
  return out;
}

// `count` candidates spread evenly over the list (repeating it when it is too
// short), in list order.
void TakeEvenly(const std::vector<Measurement>& from, long long count,
                std::vector<Measurement>& to) {
  const long long n = static_cast<long long>(from.size());
  if (n == 0 || count <= 0) return;
  for (long long i = 0; i < count; ++i) {
    const long long index = count <= n ? i * n / count : i % n;
    to.push_back(from[static_cast<std::size_t>(index)]);
  }
}

void AppendCoordinate(std::string& line, const Point& p, bool x) {
  if (!p.present) {
    line += "* ";
    return;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f ", x ? p.x : p.z);
  line += buf;
}

}  // namespace

std::vector<double> BoreholePositions(int boreholes, int surfaceElectrodes) {
  std::vector<double> out;
  if (boreholes <= 0) return out;
  const double length = surfaceElectrodes >= 2 ? surfaceElectrodes - 1 : 10.0 * (boreholes - 1);
  for (int h = 0; h < boreholes; ++h) {
    const double at = boreholes == 1 ? length / 2 : length * h / (boreholes - 1);
    out.push_back(std::floor(at + 0.5));
  }
  return out;
}

std::string GenerateCrossholeSurveyXbr(int measurements, int boreholes, int electrodesPerHole,
                                       int surfaceElectrodes, double inclination) {
  const long long wanted = std::max(0, measurements);
  const int electrodes = std::max(0, electrodesPerHole);
  const int surface = std::max(0, surfaceElectrodes);
  const std::vector<double> holes = BoreholePositions(boreholes, surface);

  // About 12 % surface dipole-dipole and 18 % surface-to-hole, the rest
  // cross-hole. A family with fewer candidates than its share passes the rest
  // on to the next; the last family that has candidates takes what is left,
  // repeating its candidates if it must.
  const std::vector<Measurement> families[3] = {SurfaceCandidates(surface),
                                                SurfaceToHoleCandidates(holes, electrodes, surface, inclination),
                                                CrossholeCandidates(holes, electrodes, inclination)};
  const long long shares[3] = {wanted * 12 / 100, wanted * 18 / 100, 0};
  std::vector<Measurement> chosen[3];
  long long left = wanted;
  long long carried = 0;
  int lastNonEmpty = -1;
  for (int f = 0; f < 3; ++f)
    if (!families[f].empty()) lastNonEmpty = f;
  if (lastNonEmpty < 0 && wanted > 0)
    throw std::invalid_argument("survey layout allows no measurement");
  for (int f = 0; f < 3 && left > 0; ++f) {
    const long long size = static_cast<long long>(families[f].size());
    const long long want = f == lastNonEmpty ? left : std::min(shares[f] + carried, left);
    const long long take = f == lastNonEmpty ? left : std::min(want, size);
    carried = want - take;
    TakeEvenly(families[f], take, chosen[f]);
    left -= take;
  }

  std::string out = "prof  C1x  C2x P1x  P2x C1z  C2z  P1z  P2z  ro_a  weight\n";
  out.reserve(out.size() + static_cast<std::size_t>(wanted) * 64);
  const double centreX = holes.empty() ? (surface - 1) / 2.0 : (holes.front() + holes.back()) / 2;
  const double centreZ = electrodes / 2.0;
  const double sigma = std::max(3.0, electrodes / 6.0);
  std::uint32_t seed = 12345u;
  // Data lines in the order cross-hole, surface-to-hole, surface.
  for (int f = 2; f >= 0; --f)
    for (const Measurement& m : chosen[f]) {
      std::string line = "0 ";
      AppendCoordinate(line, m.c1, true);
      AppendCoordinate(line, m.c2, true);
      AppendCoordinate(line, m.p1, true);
      AppendCoordinate(line, m.p2, true);
      AppendCoordinate(line, m.c1, false);
      AppendCoordinate(line, m.c2, false);
      AppendCoordinate(line, m.p1, false);
      AppendCoordinate(line, m.p2, false);
      // A conductive body below the middle of the line lowers the apparent
      // resistivity of measurements centred near it; a small scatter on top.
      double sx = 0, sz = 0;
      int n = 0;
      for (const Point* p : {&m.c1, &m.c2, &m.p1, &m.p2})
        if (p->present) {
          sx += p->x;
          sz += p->z;
          ++n;
        }
      const double dx = sx / n - centreX;
      const double dz = sz / n - centreZ;
      const double anomaly = 0.15 * std::exp(-(dx * dx + dz * dz) / (2 * sigma * sigma));
      seed = seed * 1664525u + 1013904223u;
      const double scatter = (static_cast<double>(seed >> 8) / 16777216.0) * 2.0 - 1.0;
      char buf[48];
      std::snprintf(buf, sizeof buf, "%.3f 1\n", 100.0 * (1.0 - anomaly) * (1.0 + 0.03 * scatter));
      line += buf;
      out += line;
    }
  return out;
}

std::string GenerateCrossholeSurveyXbr() {
  return GenerateCrossholeSurveyXbr(kBenchMeasurements, kBenchBoreholes, kBenchElectrodesPerHole,
                                    kBenchSurfaceElectrodes);
}

}  // namespace xbr::bench
