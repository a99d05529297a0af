/*
 * Geometry helpers over the source and electrode tables: half-space potential terms between
 * electrode pairs, the sorted distinct current-to-potential spacings, and detection of remote
 * electrodes by distance from the median position, which CoreElectrodeBox uses to bound the
 * others. An electrode index that is negative or past the table is skipped and never read.
 */
#include "base/SurveyTypes.h"

#include "base/Supermath2d.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace xbr {

namespace {

// Median (the mean of the two middle values for an even count); the values
// are passed by copy because they are reordered.
double MedianOf(std::vector<double> v) {
  const std::size_t n = v.size(), m = n / 2;
  // For an even count, nth_element leaves the upper middle at m and only values no larger before
  // it, so their maximum is the lower middle: {4,1,3,2} gives 3 and 2, median 2.5.
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(m), v.end());
  if (n % 2 == 1) return v[m];
  const double upper = v[m];
  return 0.5 * (upper + *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(m)));
}

}  // namespace

double HalfSpaceTerm(const ElectrodeRecord& c, const ElectrodeRecord& p) {
  // The 1e-5 floor keeps coincident electrodes from dividing by zero; for a surface C the image
  // term equals the direct one, so the sum is 1/r.
  const double r = std::max(std::hypot(c.x - p.x, c.zRef - p.zRef), 1e-5);
  const double image = c.surface ? r : std::max(std::hypot(c.x - p.x, c.zImage - p.zRef), 1e-5);
  return 0.5 / r + 0.5 / image;
}

double UncancelledTerms(const source& s, int r, const elecarray& electrodes) {
  const int n = electrodes.Length();
  const auto term = [&](int c, int p) {
    return c >= 0 && p >= 0 && c < n && p < n ? HalfSpaceTerm(electrodes[c], electrodes[p]) : 0.0;
  };
  // A receiver index past the p1 or p2 array counts as a missing electrode, like -1.
  const int p1 = r < s.p1.Length() ? s.p1[r] : -1;
  const int p2 = r < s.p2.Length() ? s.p2[r] : -1;
  double sum = 0.0;
  for (const int c : {s.c1, s.c2}) sum += term(c, p1) + term(c, p2);
  return sum / (2.0 * std::numbers::pi);
}

arofdoubleM DistinctSpacings(const Asource& sources, const elecarray& electrodes) {
  std::vector<double> d;
  const auto add = [&](int c, int p) {
    if (c < 0 || p < 0 || c >= electrodes.Length() || p >= electrodes.Length()) return;
    const ElectrodeRecord& a = electrodes[c];
    const ElectrodeRecord& b = electrodes[p];
    d.push_back(std::hypot(a.x - b.x, a.zRef - b.zRef));
  };
  for (const source& s : sources)
    for (int r = 0; r < s.p1.Length(); ++r)
      for (const int c : {s.c1, s.c2}) {
        add(c, s.p1[r]);
        if (r < s.p2.Length()) add(c, s.p2[r]);
      }
  std::sort(d.begin(), d.end());
  arofdoubleM out;
  for (const double v : d)
    if (v > 0.0 && std::isfinite(v) && (out.empty() || v - out.back() >= 1e-5)) out.push_back(v);
  return out;
}

double LargestMagnitude(const Asource& sources, arofdoubleM source::*values) {
  double largest = 0.0;
  for (const source& s : sources)
    for (const double v : s.*values)
      if (v != MissingValue && std::isfinite(v)) largest = std::max(largest, std::fabs(v));
  return largest;
}

std::vector<bool> RemoteElectrodes(const elecarray& electrodes) {
  std::vector<bool> remote(electrodes.size(), false);
  std::vector<std::size_t> usable;
  std::vector<double> xs, zs;
  for (std::size_t i = 0; i < electrodes.size(); ++i)
    if (std::isfinite(electrodes[i].x) && std::isfinite(electrodes[i].z)) {
      usable.push_back(i);
      xs.push_back(electrodes[i].x);
      zs.push_back(electrodes[i].z);
    }
  if (usable.size() < 3) return remote;
  const double cx = MedianOf(xs), cz = MedianOf(zs);
  std::vector<double> distance;
  for (std::size_t k = 0; k < usable.size(); ++k) distance.push_back(std::hypot(xs[k] - cx, zs[k] - cz));
  // With a median distance of 10 m, only electrodes beyond 80 m from the median position are
  // remote.
  const double reach = kRemoteElectrodeReach * MedianOf(distance);
  std::size_t far = 0;
  for (std::size_t k = 0; k < usable.size(); ++k)
    if (distance[k] > reach) {
      remote[usable[k]] = true;
      ++far;
    }
  // With 9 usable electrodes, 3 far ones stay remote (9 is not above 9), but 4 clear every flag.
  if (3 * far > usable.size()) remote.assign(electrodes.size(), false);
  return remote;
}

ElectrodeBox CoreElectrodeBox(const elecarray& electrodes) {
  const std::vector<bool> remote = RemoteElectrodes(electrodes);
  ElectrodeBox box;
  for (std::size_t i = 0; i < electrodes.size(); ++i) {
    const ElectrodeRecord& e = electrodes[i];
    if (remote[i]) {
      ++box.remote;
      continue;
    }
    if (!std::isfinite(e.x) || !std::isfinite(e.z)) continue;
    ++box.inside;
    box.xMin = std::min(box.xMin, e.x);
    box.xMax = std::max(box.xMax, e.x);
    box.zMin = std::min(box.zMin, e.z);
    box.zMax = std::max(box.zMax, e.z);
  }
  return box;
}

}  // namespace xbr
