// Survey record types shared by the dataset and the engine: a source (one
// current-electrode pair with its receivers) and an electrode of the table of
// distinct electrode positions. The engine may include this header; it never
// includes the dataset preparation, readers or writers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/DynArray.h"

namespace xbr {

// Column layout of a raw measurement row (DataRows): 13 reals.
namespace row {
inline constexpr int C1x = 0;
inline constexpr int C1z = 1;
inline constexpr int C2x = 2;
inline constexpr int C2z = 3;
inline constexpr int P1x = 4;
inline constexpr int P1z = 5;
inline constexpr int P2x = 6;
inline constexpr int P2z = 7;
inline constexpr int Res = 8;
inline constexpr int Roa = 9;
inline constexpr int Weight = 10;
inline constexpr int Eta = 11;
inline constexpr int Profile = 12;
inline constexpr int Count = 13;
}  // namespace row

// One current-electrode pair and every per-receiver quantity, each array
// indexed by receiver (all have the receiver count as length).
struct source {
  std::int32_t c1 = -1;  // index into Electrodes
  std::int32_t c2 = -1;  // -1 when there is no C2
  arofintM p1;
  arofintM p2;  // -1 when there is no P2
  double c1x = 0, c1z = 0, c2x = 0, c2z = 0;
  arofcomplexM p1xz;
  arofcomplexM p2xz;
  double c1dist = 0, c2dist = 0;
  arofdoubleM p1dist, p2dist;
  arofdoubleM sumC1, sumC2;  // forward-calculation accumulators
  arofdoubleM res, resCalc, resEta, resEtaCalc;
  arofdoubleM roa, roaCalc, etaa, etaaCalc;
  arofdoubleM weight;
  arofdoubleM k;
  arofdoubleM posX;
  arofdoubleM logK;
  arofintM posIndex, levelIndex;
  arofintM group;
  arofintM profile, profileIndex;
  arofcomplexM midXZ;
  arofdoubleM posAlong;
  arofdoubleM posZ;
  arPoints coincident;  // (source, receiver) of measurements hidden behind this one
  arofboolM visible;

  int ReceiverCount() const { return res.Length(); }
};

using Asource = DynArray<source>;

// One distinct electrode position.
struct ElectrodeRecord {
  double x = 0;
  double reserved = 0;
  double z = 0;       // as read from the file
  double zTopo = 0;   // z plus the topography at x
  double zRef = 0;    // depth below the highest topography level
  double zImage = 0;  // zRef of the mirror image across the surface above (geometric factor)
  std::array<std::int32_t, 4> engineSlots{};  // filled by the forward mesh
  bool surface = false;                       // z <= 0
};

using elecarray = DynArray<ElectrodeRecord>;

// The distinct current-to-potential distances of a survey, ascending and
// positive, distances closer than 1e-5 m counted once: between the electrodes'
// true positions (x and zRef, one frame for every electrode). The dataset
// stores them and the forward engine fits its wavenumbers to them.
arofdoubleM DistinctSpacings(const Asource& sources, const elecarray& electrodes);

// Potential term of one current electrode C at one potential electrode P in a
// half-space bounded by the surface above C: 1/(2r) + 1/(2r'), r between the
// true positions (x, zRef), r' from C's mirror image (zImage; C itself when it
// is on the surface). Times ρ/(2π) it is the potential of a unit current; the
// signed sum of a measurement's terms over 2π is one over its geometric factor.
double HalfSpaceTerm(const ElectrodeRecord& c, const ElectrodeRecord& p);

// The four terms of measurement r of `s` without their signs, over 2π (1/m):
// the resistance of a homogeneous ground of 1 ohm-m if no term cancelled
// another. Missing electrodes add nothing; a coincident pair counts at 1e-5 m.
double UncancelledTerms(const source& s, int r, const elecarray& electrodes);

// Remote electrodes: the current return or potential reference of pole
// arrays, set far from the others so that they hardly take part in the
// measurement. An electrode is remote when its distance from the median
// electrode position (median x, median z) exceeds kRemoteElectrodeReach times
// the median of those distances; with more than a third of the electrodes
// that far, none is. None among fewer than three usable electrodes; an
// electrode with a non-finite coordinate is not one. Flags in electrode order.
inline constexpr double kRemoteElectrodeReach = 8.0;
std::vector<bool> RemoteElectrodes(const elecarray& electrodes);

// The box (x, z as read) of the usable electrodes that are not remote, with
// the count of each kind; min > max when no such electrode is left.
struct ElectrodeBox {
  double xMin = 1e300, xMax = -1e300, zMin = 1e300, zMax = -1e300;
  std::size_t inside = 0;  // usable electrodes that are not remote
  std::size_t remote = 0;  // remote electrodes left out
};
ElectrodeBox CoreElectrodeBox(const elecarray& electrodes);

// The largest magnitude among the finite values of one array of every source
// that are not MissingValue (0 when there is none), e.g. of &source::etaa.
double LargestMagnitude(const Asource& sources, arofdoubleM source::*values);

}  // namespace xbr
