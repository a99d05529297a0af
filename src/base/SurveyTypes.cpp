#include "base/SurveyTypes.h"

#include "base/Supermath2d.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace xbr {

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

}  // namespace xbr
