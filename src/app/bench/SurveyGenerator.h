// Deterministic synthetic cross-hole surveys for benchmarks: a surface line
// with boreholes standing on it, written as native ".xbr" text.
#pragma once

#include <string>
#include <vector>

namespace xbr::bench {

// Size of the benchmark survey.
inline constexpr int kBenchMeasurements = 10000;
inline constexpr int kBenchBoreholes = 3;
inline constexpr int kBenchElectrodesPerHole = 48;
inline constexpr int kBenchSurfaceElectrodes = 48;

// x of every borehole. Surface electrodes stand at x = 0, 1, ... (1 m apart)
// and the holes are spread evenly from the first to the last of them, rounded
// to whole metres so that every hole head coincides with a surface electrode.
// Without a surface line (fewer than two surface electrodes) the holes are
// 10 m apart.
std::vector<double> BoreholePositions(int boreholes, int surfaceElectrodes);

// A survey of exactly `measurements` data lines: cross-hole bipole-bipole
// measurements between every ordered pair of holes (dipoles of 1, 2 and 4
// electrode steps, potential dipole within a limited depth offset of the current
// dipole), surface-to-borehole pole-bipole measurements (C1 on the surface, no
// C2, P1-P2 adjacent in a hole) and surface dipole-dipole measurements. Hole
// electrodes stand at depths 1, 2, ... m. Each family is sampled evenly over its
// candidates; when all candidates are used the survey repeats them. The
// apparent resistivity is about 100 ohm-m (a mild low below the middle of the
// line plus a small deterministic scatter), weight 1, profile 0.
// With a non-zero inclination the holes lean: a hole electrode at depth z
// stands at x = head + inclination * z (coordinates are written with two
// decimals).
// Throws std::invalid_argument when the layout allows no measurement at all.
std::string GenerateCrossholeSurveyXbr(int measurements, int boreholes, int electrodesPerHole,
                                       int surfaceElectrodes, double inclination = 0.0);

// The benchmark survey (10,000 measurements, 3 holes of 48 electrodes, 48
// surface electrodes).
std::string GenerateCrossholeSurveyXbr();

}  // namespace xbr::bench
