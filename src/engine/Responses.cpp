// Geometric factors of four-electrode measurements.
#include "engine/Responses.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "engine/Supermath2d.h"

namespace xbr {

namespace {

// 1/r + 1/r' for current point (cx, cz) and potential point (px, pz), r' being
// the distance to the current point's mirror image above the surface.
double PairTerm(double cx, double cz, double px, double pz) {
  double r = std::hypot(cx - px, cz - pz);
  double ri = std::hypot(cx - px, -cz - pz);
  if (r == 0.0) r = 1e-5;
  if (ri == 0.0) ri = 1e-5;
  return 1.0 / r + 1.0 / ri;
}

}  // namespace

void ComputeGeometricFactors(Asource& sources, bool signedResistances) {
  for (source& s : sources) {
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
      double g = (g11 - g21 - (g12 - g22)) / (4.0 * std::numbers::pi);
      if (g == 0.0) g = 1e-5;
      double k = 1.0 / g;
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

}  // namespace xbr
