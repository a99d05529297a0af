// Geometric factors, calculated apparent values and misfits.
#include "engine/Responses.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "base/Supermath2d.h"

namespace xbr {

namespace {

// 1/r + 1/r' for current point (cx, cz) and potential point (px, pz), r' being
// the distance to the current point's mirror image above the surface.
double PairTerm(double cx, double cz, double px, double pz) {
  double r = std::hypot(cx - px, cz - pz);
  double ri = std::hypot(cx - px, -cz - pz);
  // r is the direct distance and ri the distance to the mirror image at −cz. A zero distance
  // becomes 1e-5 so the reciprocal stays finite, for example when a surface potential point
  // coincides with the current point and r = ri = 0.
  if (r == 0.0) r = 1e-5;
  if (ri == 0.0) ri = 1e-5;
  return 1.0 / r + 1.0 / ri;
}

}  // namespace

void ComputeGeometricFactors(Asource& sources, bool signedResistances) {
  for (source& s : sources) {
    // A missing C2 (MissingValue in c2x) or a missing P2 zeroes every term that involves it, so g
    // reduces to g11 − g12, g11 − g21 or g11 alone.
    const bool hasC2 = s.c2x != MissingValue;
    const int n = s.ReceiverCount();
    for (int r = 0; r < n; ++r) {
      const ComplexM p1 = s.p1xz[r];
      const ComplexM p2 = s.p2xz[r];
      const bool hasP2 = p2.re != MissingValue;
      const double g11 = PairTerm(s.c1x, s.c1z, p1.re, p1.im);
      const double g21 = hasC2 ? PairTerm(s.c2x, s.c2z, p1.re, p1.im) : 0.0;
      const double g12 = hasP2 ? PairTerm(s.c1x, s.c1z, p2.re, p2.im) : 0.0;
      const double g22 = hasP2 && hasC2 ? PairTerm(s.c2x, s.c2z, p2.re, p2.im) : 0.0;
      // Worked case: a pole-pole pair with C1 at (0, 0) and P1 at (1, 0) gives r = ri = 1, so g11
      // = 2, g = 2/(4π) and k = 2π.
      double g = (g11 - g21 - (g12 - g22)) / (4.0 * std::numbers::pi);
      // A symmetric arrangement can make the terms cancel exactly. The zero is then replaced by
      // 1e-5, which makes k = 1e5 rather than infinite.
      if (g == 0.0) g = 1e-5;
      double k = 1.0 / g;
      // Coordinates, electrode indices and distances are swapped together so the receiver stays
      // consistent. Exchanging P1 and P2 negates g, so |k| is the factor of the swapped receiver.
      // A pole receiver has nothing to swap, and with signed resistances the negative k is kept.
      if (!signedResistances && k < 0.0 && hasP2) {
        std::swap(s.p1xz[r], s.p2xz[r]);
        std::swap(s.p1[r], s.p2[r]);
        std::swap(s.p1dist[r], s.p2dist[r]);
        k = std::fabs(k);
      }
      s.k[r] = k;
    }
  }
}

void ComputeResponse(source& s, int r, int parameterMode) {
  const double res = s.resCalc[r];
  double value = MissingValue;
  if (parameterMode == 1) {
    // resEtaCalc may be shorter than the receiver list; past its end the unpolarized response
    // counts as missing. Example: res = 100 and unpolarized 98 give 2 percent.
    const double unpolarized = r < s.resEtaCalc.Length() ? s.resEtaCalc[r] : MissingValue;
    if (res != 0.0 && std::isfinite(res) && unpolarized != MissingValue && std::isfinite(unpolarized))
      value = (res - unpolarized) / res * 100.0;
  } else {
    const double k = r < s.k.Length() ? s.k[r] : MissingValue;
    if (k != MissingValue) value = std::fabs(res * k);
  }
  s.roaCalc[r] = value;
}

bool MeasurementMisfit(const source& s, int r, int parameterMode, double& misfit) {
  // Availability is decided by the observed roa in both modes, even though polarizability mode
  // then compares res with resCalc.
  if (r >= s.roa.Length() || s.roa[r] == MissingValue) return false;
  const bool polarizability = parameterMode == 1;
  const arofdoubleM& observed = polarizability ? s.res : s.roa;
  const arofdoubleM& calculated = polarizability ? s.resCalc : s.roaCalc;
  if (r >= observed.Length() || r >= calculated.Length()) return false;
  const double o = observed[r], q = calculated[r];
  // The 1e-8 floor prevents division by zero when both values are zero. Example: o = 100, q = 90
  // gives 10/100 = 0.1.
  misfit = std::fabs(o - q) / std::max({std::fabs(o), std::fabs(q), 1e-8});
  return true;
}

MisfitSummary ComputeMisfitPercent(const Asource& sources, int parameterMode) {
  int profiles = 0;
  for (const source& s : sources)
    for (int r = 0; r < s.profileIndex.Length(); ++r) profiles = std::max(profiles, s.profileIndex[r] + 1);
  arofdoubleM sum(profiles, 0.0);
  arofintM count(profiles, 0);
  double total = 0.0;
  int n = 0;
  for (const source& s : sources)
    for (int r = 0; r < s.p1.Length(); ++r) {
      double e;
      if (!MeasurementMisfit(s, r, parameterMode, e)) continue;
      const double w = r < s.weight.Length() && s.weight[r] != MissingValue ? s.weight[r] : 1.0;
      e *= w;
      total += e;
      ++n;
      // A receiver without a profile index, or with a negative one, enters only the overall
      // percent.
      const int p = r < s.profileIndex.Length() ? s.profileIndex[r] : -1;
      if (p >= 0) {
        sum[p] += e;
        ++count[p];
      }
    }
  MisfitSummary out;
  // With no usable measurement the result is 0 rather than a division by zero.
  out.percent = n > 0 ? 100.0 * total / n : 0.0;
  out.perProfile = arofdoubleM(profiles, 0.0);
  for (int p = 0; p < profiles; ++p)
    if (count[p] > 0) out.perProfile[p] = 100.0 * sum[p] / count[p];
  return out;
}

arofdoubleM ComputeElectrodeMisfit(const Asource& sources, int electrodeCount, int parameterMode) {
  arofdoubleM sum(electrodeCount, 0.0);
  arofintM count(electrodeCount, 0);
  auto add = [&](int electrode, double e) {
    if (electrode < 0 || electrode >= electrodeCount) return;
    sum[electrode] += e;
    ++count[electrode];
  };
  for (const source& s : sources)
    for (int r = 0; r < s.p1.Length(); ++r) {
      double e;
      if (!MeasurementMisfit(s, r, parameterMode, e)) continue;
      // Indices outside [0, electrodeCount), such as those of absent electrodes, are dropped by
      // add. An electrode appearing in two roles of one measurement is counted twice.
      add(s.c1, e);
      add(s.c2, e);
      add(s.p1[r], e);
      if (r < s.p2.Length()) add(s.p2[r], e);
    }
  // The sums array is reused as the result.
  for (int i = 0; i < electrodeCount; ++i) sum[i] = count[i] > 0 ? 100.0 * sum[i] / count[i] : 0.0;
  return sum;
}

}  // namespace xbr
