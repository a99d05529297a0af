// The forward engine judged by physics: the homogeneous half-space and a
// two-layer earth against their analytic potentials, reciprocity, independence
// of the thread count, polarizability responses, stopping, refusals, potential
// fields, and the misfits built on the calculated values.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "data/SurveyDataset.h"
#include "engine/RES2dFEM.h"
#include "engine/Responses.h"

namespace xbr {
namespace {

constexpr double M = MissingValue;
constexpr double Pi = std::numbers::pi;

struct Pt {
  double x = M, z = M;
};
struct Meas {
  Pt c1, c2, p1, p2;
  const char* name = "";
};

arofdoubleM Lines(double from, double to, double step) {
  arofdoubleM out;
  const int n = static_cast<int>(std::lround((to - from) / step));
  for (int i = 0; i <= n; ++i) out.push_back(from + i * step);
  return out;
}

ararofdoubleM Uniform(const arofdoubleM& x, const arofdoubleM& z, double v) {
  ararofdoubleM g(x.Length() - 1);
  for (arofdoubleM& c : g) c = arofdoubleM(z.Length() - 1, v);
  return g;
}

// The mesh constructor's default layout: every interval between neighbouring
// electrode positions split in two, then ("Regular mesh") every gap g longer
// than the typical one divided into round(g / d) parts, d = 0.8 × median gap.
arofdoubleM DefaultLines(const arofdoubleM& e) {
  std::vector<double> lines;
  for (int m = 0; m + 1 < e.Length(); ++m) {
    lines.push_back(e[m]);
    lines.push_back(0.5 * (e[m] + e[m + 1]));
  }
  lines.push_back(e.back());
  std::vector<double> gaps;
  for (std::size_t i = 1; i < lines.size(); ++i) gaps.push_back(lines[i] - lines[i - 1]);
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  const double d = 0.8 * gaps[gaps.size() / 2];
  arofdoubleM out;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const double g = lines[i + 1] - lines[i];
    const int parts = std::max(1, static_cast<int>(std::nearbyint(g / d)));
    for (int q = 0; q < parts; ++q) out.push_back(lines[i] + g * q / parts);
  }
  out.push_back(lines.back());
  return out;
}

// A survey prepared the way the program prepares one, on a uniform model of
// resistivity rho over a grid with one intermediate boundary between
// neighbouring electrode positions. Extra nodes widen the grid.
struct Survey {
  SurveyDataset ds;
  ResForwardInvers engine;
  std::vector<std::string> warnings;

  Survey(const std::vector<Meas>& ms, const std::vector<Pt>& extraNodes = {}, double rho = 100.0) {
    for (const Meas& m : ms) {
      arofdoubleM row(row::Count, M);
      const Pt pts[4] = {m.c1, m.c2, m.p1, m.p2};
      for (int i = 0; i < 4; ++i) {
        row[2 * i] = pts[i].x;
        row[2 * i + 1] = pts[i].z;
      }
      row[row::Roa] = rho;
      row[row::Weight] = 1.0;
      row[row::Profile] = 0.0;
      ds.DataRows.push_back(row);
    }
    for (const Pt& p : extraNodes) ds.ExtraNodes.push_back({p.x, p.z});
    ds.PrepareDataset(ReadOptions{}, 1);
    ForwardInputs in;
    in.Electrodes = ds.Electrodes;
    in.Spacings = ds.Spacings;
    in.XNodes = DefaultLines(ds.SurveyXNodes);
    in.ZNodes = DefaultLines(ds.SurveyZNodes);
    in.Model = Uniform(in.XNodes, in.ZNodes, rho);
    in.backgroundConductivity = 1.0 / rho;
    in.Sources = ds.Sources;
    engine.SetForwardInputs(in);
    engine.OnWarning = [this](const std::string& w) { warnings.push_back(w); };
  }

  // Each cell gets f(x, z) of its centre.
  template <class F>
  void SetModel(F f) {
    for (int c = 0; c < engine.Model.Length(); ++c)
      for (int r = 0; r < engine.Model[c].Length(); ++r)
        engine.Model[c][r] = f(0.5 * (engine.XNodes[c] + engine.XNodes[c + 1]),
                               0.5 * (engine.ZNodes[r] + engine.ZNodes[r + 1]));
  }
  // Locates measurement m of the input list among the prepared sources.
  std::pair<int, int> Find(const Meas& m) const {
    const auto same = [](ComplexM a, Pt b) {
      return (a.re == M && b.x == M) || (std::fabs(a.re - b.x) < 1e-5 && std::fabs(a.im - b.z) < 1e-5);
    };
    for (int s = 0; s < engine.Sources.Length(); ++s) {
      const source& so = engine.Sources[s];
      if (!same({so.c1x, so.c1z}, m.c1) || !same({so.c2x, so.c2z}, m.c2)) continue;
      for (int r = 0; r < so.p1.Length(); ++r)
        if ((same(so.p1xz[r], m.p1) && same(so.p2xz[r], m.p2)) ||
            (same(so.p1xz[r], m.p2) && same(so.p2xz[r], m.p1)))
          return {s, r};
    }
    ADD_FAILURE() << "measurement " << m.name << " not found";
    return {0, 0};
  }
  // Calculated resistance of m in the orientation given (the geometric-factor
  // pass may have exchanged P1 and P2).
  double Resistance(const Meas& m) const {
    const auto [s, r] = Find(m);
    const source& so = engine.Sources[s];
    const bool swapped = std::fabs(so.p1xz[r].re - m.p1.x) + std::fabs(so.p1xz[r].im - m.p1.z) > 1e-5;
    return swapped ? -so.resCalc[r] : so.resCalc[r];
  }
  double ApparentResistivity(const Meas& m) const {
    const auto [s, r] = Find(m);
    return engine.Sources[s].roaCalc[r];
  }
};

// Potential of a point current of 1 at c in a two-layer earth (resistivity
// rho1 down to depth h, rho2 below; an insulating surface) at p in the upper
// layer: the image series with reflection coefficient (rho2 − rho1)/(rho2 + rho1).
double TwoLayerPotential(double rho1, double rho2, double h, Pt c, Pt p) {
  const double k = (rho2 - rho1) / (rho2 + rho1);
  const double dx = p.x - c.x;
  const auto inv = [&](double dz) { return 1.0 / std::sqrt(dx * dx + dz * dz); };
  double v = inv(p.z - c.z) + inv(p.z + c.z), kn = 1.0;
  for (int n = 1; n < 10000; ++n) {
    kn *= k;
    const double t = kn * (inv(p.z - c.z + 2 * n * h) + inv(p.z + c.z + 2 * n * h) +
                           inv(p.z - c.z - 2 * n * h) + inv(p.z + c.z - 2 * n * h));
    v += t;
    if (std::fabs(t) < 1e-15 * std::fabs(v)) break;
  }
  return rho1 / (4 * Pi) * v;
}

double TwoLayerResistance(double rho1, double rho2, double h, const Meas& m) {
  const auto v = [&](Pt c) {
    double u = TwoLayerPotential(rho1, rho2, h, c, m.p1);
    if (m.p2.x != M) u -= TwoLayerPotential(rho1, rho2, h, c, m.p2);
    return u;
  };
  return m.c2.x != M ? v(m.c1) - v(m.c2) : v(m.c1);
}

// Half-space fixture: a surface line x = 0 … 20 and boreholes at x = 4 and 16
// down to 10 m; the arrangements avoid extreme geometric factors.
const std::vector<Pt> kFrame = {{0, 0}, {20, 0}, {4, 10}, {16, 10}};
const std::vector<Meas> kArrangements = {
    {{2, 0}, {}, {7, 0}, {}, "surface pole-pole"},
    {{2, 0}, {}, {5, 0}, {6, 0}, "surface pole-dipole"},
    {{4, 0}, {3, 0}, {6, 0}, {7, 0}, "surface dipole-dipole n=2"},
    {{6, 0}, {15, 0}, {9, 0}, {12, 0}, "surface Wenner a=3"},
    {{4, 5}, {}, {16, 5}, {}, "cross-hole pole-pole"},
    {{4, 3}, {}, {16, 4}, {16, 5}, "cross-hole pole-dipole"},
    {{4, 2}, {4, 3}, {4, 5}, {4, 6}, "in-hole dipole-dipole"},
    {{4, 4}, {4, 6}, {16, 4}, {16, 6}, "cross-hole bipole-bipole"},
    {{10, 0}, {}, {16, 6}, {16, 7}, "surface-to-hole pole-dipole"},
};

// A wavenumber set that integrates K0(k r) over k to about 1e-6 for
// 0.5 m < r < 60 m: the trapezoidal rule in ln k (spectrally accurate for this
// smooth, fast-decaying integrand).
WaveSet AccurateWaves() {
  WaveSet w;
  const double h = 0.4;
  for (double u = std::log(1e-9); u <= std::log(60.0); u += h) {
    w.wavenumbers.push_back(std::exp(u));
    w.waveWeights.push_back(h * std::exp(u));
  }
  w.waveCount = w.wavenumbers.Length();
  return w;
}

// In a uniform half-space the secondary scheme is exact up to the wavenumber
// quadrature, whether the background equals the model (no secondary solve) or
// not (a full secondary solve whose result must still be the half-space); it
// is judged with an accurate quadrature so that only the engine is tested.
// The total scheme, with the engine's own wavenumber choice, carries the
// discretisation error of the point source.
TEST(ForwardHalfSpace, ArrangementsInBothSchemes) {
  struct Case {
    bool secondary;
    double background;  // ohm-m
    double tolerance;   // percent
  };
  for (const Case cs : {Case{true, 100.0, 0.1}, Case{true, 30.0, 0.1}, Case{false, 100.0, 4.0}}) {
    Survey sv(kArrangements, kFrame);
    sv.engine.secondaryScheme = cs.secondary;
    sv.engine.backgroundConductivity = 1.0 / cs.background;
    if (cs.secondary) {
      sv.engine.waves = AccurateWaves();
      sv.engine.waveChoiceRequested = false;
    }
    ASSERT_TRUE(sv.engine.ForwardCalculation(true)) << sv.engine.lastError;
    EXPECT_TRUE(sv.warnings.empty());
    for (const Meas& m : kArrangements)
      EXPECT_NEAR(sv.ApparentResistivity(m), 100.0, cs.tolerance)
          << m.name << (cs.secondary ? " secondary" : " total") << ", background " << cs.background;
    EXPECT_NEAR(sv.engine.MisfitPercent, 0.0, cs.tolerance);
  }
}

// With the background equal to the model the secondary potential vanishes and
// the primary potential is added in closed form, so every resistance is the
// exact half-space value (1/r + 1/r') / (4π σ), whatever the quality of the
// wavenumber set.
TEST(ForwardHalfSpace, SecondarySchemeIsExactForTheBackground) {
  Survey sv(kArrangements, kFrame);
  ASSERT_TRUE(sv.engine.ForwardCalculation(true));
  const auto potential = [&](Pt c, Pt p) {
    const double r = std::hypot(p.x - c.x, p.z - c.z), ri = std::hypot(p.x - c.x, p.z + c.z);
    return (1.0 / r + 1.0 / ri) * 100.0 / (4.0 * Pi);
  };
  for (const Meas& m : kArrangements) {
    const auto v = [&](Pt c) { return potential(c, m.p1) - (m.p2.x != M ? potential(c, m.p2) : 0.0); };
    const double expected = m.c2.x != M ? v(m.c1) - v(m.c2) : v(m.c1);
    EXPECT_NEAR(sv.Resistance(m), expected, 1e-9 * std::fabs(expected)) << m.name;
  }
}

// Two-layer earth (100 ohm-m over 10 ohm-m at 8 m), electrodes in the upper
// layer, the background deliberately unlike either layer: the secondary solve
// carries the whole effect of the layering. Reciprocal pairs are included.
TEST(ForwardTwoLayer, SecondarySchemeMatchesImageSeries) {
  const double h = 8.0;
  std::vector<Meas> ms;
  for (int d = 1; d <= 6; ++d) ms.push_back({{4, double(d)}, {}, {12, double(7 - d)}, {}, "cross-hole pole-pole"});
  ms.push_back({{4, 2}, {4, 3}, {12, 5}, {12, 6}, "cross-hole bipole-bipole"});
  ms.push_back({{12, 5}, {12, 6}, {4, 2}, {4, 3}, "its reciprocal"});
  ms.push_back({{2, 0}, {3, 0}, {5, 0}, {6, 0}, "surface dipole-dipole"});
  ms.push_back({{16, 0}, {}, {12, 5}, {12, 6}, "surface-to-hole pole-dipole"});
  ms.push_back({{0, 0}, {}, {8, 0}, {}, "surface pole-pole"});
  std::vector<Pt> frame = {{20, 0}};
  for (int z = 7; z <= 12; ++z) frame.push_back({4, double(z)});  // rows down to 12 m
  Survey sv(ms, frame);
  sv.SetModel([&](double, double z) { return z < h ? 100.0 : 10.0; });
  sv.engine.backgroundConductivity = 1.0 / 40.0;
  // The secondary potential is large here and goes through the wavenumber
  // sum; an accurate quadrature leaves the discretisation to be judged.
  sv.engine.waves = AccurateWaves();
  sv.engine.waveChoiceRequested = false;
  ASSERT_TRUE(sv.engine.ForwardCalculation(true)) << sv.engine.lastError;
  for (const Meas& m : ms) {
    const double expected = TwoLayerResistance(100.0, 10.0, h, m);
    EXPECT_NEAR(sv.Resistance(m), expected, 3e-3 * std::fabs(expected)) << m.name;
  }
  // The secondary scheme treats the source analytically and the receiver
  // discretely, so reciprocity holds to the discretisation error only.
  const double forward = sv.Resistance(ms[6]), backward = sv.Resistance(ms[7]);
  EXPECT_NEAR(forward, backward, 5e-4 * std::fabs(forward));
}

// The discrete problem of the total scheme is symmetric, so exchanging the
// current and potential electrodes gives the same resistance to rounding, in
// any model.
TEST(ForwardReciprocity, TotalSchemeExchangesCurrentAndPotential) {
  const std::vector<Meas> pairs = {
      {{4, 2}, {4, 3}, {16, 5}, {16, 6}, "bipole-bipole"}, {{16, 5}, {16, 6}, {4, 2}, {4, 3}, "reciprocal"},
      {{2, 0}, {}, {16, 7}, {}, "pole-pole"},              {{16, 7}, {}, {2, 0}, {}, "reciprocal"},
      {{9, 0}, {}, {4, 8}, {4, 9}, "pole-dipole"},         {{4, 8}, {4, 9}, {9, 0}, {}, "reciprocal"},
  };
  Survey sv(pairs, kFrame);
  sv.SetModel([](double x, double z) { return 100.0 * std::exp(1.5 * std::sin(0.7 * x) * std::cos(1.1 * z)); });
  sv.engine.secondaryScheme = false;
  ASSERT_TRUE(sv.engine.ForwardCalculation(true));
  for (int i = 0; i < 6; i += 2) {
    const double a = sv.Resistance(pairs[i]), b = sv.Resistance(pairs[i + 1]);
    EXPECT_NEAR(a, b, 1e-9 * std::fabs(a)) << pairs[i].name;
  }
}

// Wavenumbers are spread over the workers but summed in their own order: the
// results are bit for bit the same for any number of threads, and the step
// notifications arrive on the calling thread, one per wavenumber.
TEST(ForwardThreads, ResultsIndependentOfThreadCount) {
  std::vector<double> reference;
  for (const int threads : {1, 2, 3}) {
    Survey sv(kArrangements, kFrame);
    sv.SetModel([](double x, double z) { return 50.0 + 40.0 * std::sin(0.5 * x + z); });
    sv.engine.threadCount = threads;
    int steps = 0;
    bool elsewhere = false;
    const auto caller = std::this_thread::get_id();
    sv.engine.OnAfterCalcStep = [&] {
      ++steps;
      elsewhere = elsewhere || std::this_thread::get_id() != caller;
    };
    ASSERT_TRUE(sv.engine.ForwardCalculation(true));
    EXPECT_EQ(steps, sv.engine.waves.waveCount);
    EXPECT_FALSE(elsewhere);
    std::vector<double> res;
    for (const source& s : sv.engine.Sources)
      for (const double v : s.resCalc) res.push_back(v);
    if (reference.empty()) reference = res;
    else EXPECT_EQ(res, reference) << threads << " threads";
  }
}

// A stop request is honoured between wavenumbers: the calculation returns
// false and leaves the calculated values of the survey as they were.
TEST(ForwardStop, StopRequestEndsTheCalculation) {
  Survey sv(kArrangements, kFrame);
  // Twelve wavenumbers, so that a stop after the first leaves work undone.
  WaveSet& w = sv.engine.waves;
  w.wavenumbers = arofdoubleM();
  w.waveWeights = arofdoubleM();
  for (int i = 0; i < 12; ++i) {
    w.wavenumbers.push_back(0.01 * std::pow(2.0, i));
    w.waveWeights.push_back(0.007 * std::pow(2.0, i));
  }
  w.waveCount = 12;
  sv.engine.waveChoiceRequested = false;
  for (source& s : sv.engine.Sources) FillReals(s.resCalc, -7.0);
  const auto untouched = [&] {
    for (const source& s : sv.engine.Sources)
      for (const double v : s.resCalc)
        if (v != -7.0) return false;
    return true;
  };
  bool finished = false;
  sv.engine.OnAfterCalc = [&] { finished = true; };

  // Requested from the step notification (single worker: exactly one step).
  sv.engine.threadCount = 1;
  int steps = 0;
  sv.engine.OnAfterCalcStep = [&] {
    ++steps;
    sv.engine.StopRequested = true;
  };
  EXPECT_FALSE(sv.engine.ForwardCalculation(true));
  EXPECT_EQ(steps, 1);
  EXPECT_NE(sv.engine.lastError.find("stopped"), std::string::npos);
  EXPECT_FALSE(finished);
  EXPECT_TRUE(untouched());

  // Inside an inversion the request is the inversion's: already set, it stops
  // every worker before the first wavenumber.
  sv.engine.threadCount = 2;
  sv.engine.Busy = true;
  steps = 0;
  EXPECT_FALSE(sv.engine.ForwardCalculation(false));
  EXPECT_EQ(steps, 0);
  EXPECT_TRUE(untouched());

  // A standalone calculation clears the request and runs to the end.
  sv.engine.Busy = false;
  sv.engine.OnAfterCalcStep = nullptr;
  EXPECT_TRUE(sv.engine.ForwardCalculation(false));
  EXPECT_TRUE(finished);
  EXPECT_FALSE(untouched());
}

// Polarizability mode: the polarized medium has conductivity (1 − η/100)/ρ.
// With η = 0 the response equals the unpolarized one (apparent polarizability
// 0); a uniform η of 10 % scales every resistance by 1/0.9, so the apparent
// polarizability is exactly 10 % — in both schemes.
TEST(ForwardPolarizability, UniformPolarizabilityIsReproduced) {
  for (const bool secondary : {true, false}) {
    Survey sv(kArrangements, kFrame);
    sv.engine.secondaryScheme = secondary;
    ASSERT_TRUE(sv.engine.ForwardCalculation(true));
    // The mode switch keeps the unpolarized responses in resEtaCalc.
    for (source& s : sv.engine.Sources)
      for (int r = 0; r < s.p1.Length(); ++r) s.resEtaCalc[r] = s.resCalc[r];
    sv.engine.ParameterMode = 1;
    sv.engine.ResistivityGrid = CopyMatrix(sv.engine.Model);
    // Whatever the start value the background conductivity comes from.
    for (const double eta : {0.0, 10.0})
      for (const double start : {eta, 1.0, 50.0}) {
        sv.engine.Model = Uniform(sv.engine.XNodes, sv.engine.ZNodes, eta);
        sv.engine.backgroundConductivity = (1.0 - start / 100.0) / 100.0;
        ASSERT_TRUE(sv.engine.ForwardCalculation(false)) << sv.engine.lastError;
        for (const Meas& m : kArrangements)
          EXPECT_NEAR(sv.ApparentResistivity(m), eta, start == eta ? 1e-7 : 0.01)
              << m.name << " eta " << eta << " start " << start;
      }
  }
}

// Over ground whose resistivity changes twentyfold between the holes, the
// secondary scheme weights the two reciprocal estimates by the ground at
// their electrodes. A polarizability found on one side only must not change
// that weighting: the apparent polarizability is the difference of the
// polarized and the unpolarized calculation and would carry it.
TEST(ForwardPolarizability, EstimatesWeightedAsInTheUnpolarizedGround) {
  Survey sv(kArrangements, kFrame);
  sv.SetModel([](double x, double) { return x < 10.0 ? 100.0 : 5.0; });
  ASSERT_TRUE(sv.engine.ForwardCalculation(true)) << sv.engine.lastError;
  const auto unpolarized = sv.engine.EstimateFactors;
  ASSERT_EQ(unpolarized.size(), kArrangements.size());
  EXPECT_TRUE(std::any_of(unpolarized.begin(), unpolarized.end(),
                          [](const std::array<double, 2>& f) { return std::fabs(f[0] - f[1]) > 0.5; }));
  for (source& s : sv.engine.Sources)
    for (int r = 0; r < s.p1.Length(); ++r) s.resEtaCalc[r] = s.resCalc[r];
  sv.engine.ParameterMode = 1;
  sv.engine.ResistivityGrid = CopyMatrix(sv.engine.Model);
  sv.SetModel([](double x, double) { return x < 10.0 ? 0.0 : 30.0; });
  ASSERT_TRUE(sv.engine.ForwardCalculation(false)) << sv.engine.lastError;
  ASSERT_EQ(sv.engine.EstimateFactors.size(), unpolarized.size());
  for (std::size_t j = 0; j < unpolarized.size(); ++j)
    for (int e = 0; e < 2; ++e)
      EXPECT_NEAR(sv.engine.EstimateFactors[j][e], unpolarized[j][e], 1e-12) << kArrangements[j].name;
}

TEST(ForwardInputs, InconsistentGridsAreRefused) {
  struct Case {
    const char* what;
    void (*spoil)(ResForwardInvers&);
  };
  const Case cases[] = {
      {"one column", [](ResForwardInvers& e) {
         e.XNodes = arofdoubleM{0.0, 20.0};
         e.Model = Uniform(e.XNodes, e.ZNodes, 100.0);
       }},
      {"one row", [](ResForwardInvers& e) {
         e.ZNodes = arofdoubleM{0.0, 10.0};
         e.Model = Uniform(e.XNodes, e.ZNodes, 100.0);
       }},
      {"values of another grid", [](ResForwardInvers& e) { e.Model = Uniform(Lines(0, 5, 1), e.ZNodes, 100.0); }},
      {"descending boundaries", [](ResForwardInvers& e) { std::swap(e.XNodes[3], e.XNodes[4]); }},
      {"polarizability without resistivities", [](ResForwardInvers& e) { e.ParameterMode = 1; }},
      {"relief of another grid", [](ResForwardInvers& e) { e.Relief = arofdoubleM{0.0, 1.0}; }},
  };
  for (const Case& c : cases) {
    // A good calculation first: the refused one must not reuse its mesh.
    Survey sv(kArrangements, kFrame);
    ASSERT_TRUE(sv.engine.ForwardCalculation(true));
    for (source& s : sv.engine.Sources) FillReals(s.resCalc, -7.0);
    c.spoil(sv.engine);
    EXPECT_FALSE(sv.engine.ForwardCalculation(false)) << c.what;
    EXPECT_FALSE(sv.engine.lastError.empty()) << c.what;
    ASSERT_FALSE(sv.warnings.empty()) << c.what;
    EXPECT_EQ(sv.warnings.back(), sv.engine.lastError) << c.what;
    for (const source& s : sv.engine.Sources)
      for (const double v : s.resCalc) EXPECT_EQ(v, -7.0) << c.what;
  }
}

// Values that are not numbers or lie outside 1e-6 … 1e9 ohm-m are clamped
// before assembly (a value that is not a number counts as the insulating end),
// with one warning; the result is that of the clamped model.
TEST(ForwardInputs, CellValuesAreClamped) {
  const double bad[] = {std::nan(""), -5.0, 0.0, INFINITY, 1e12};
  const double clamped[] = {1e9, 1e-6, 1e-6, 1e9, 1e9};
  std::vector<double> results[2];
  for (int pass = 0; pass < 2; ++pass) {
    Survey sv(kArrangements, kFrame);
    for (int i = 0; i < 5; ++i) sv.engine.Model[10 + 3 * i][4] = pass == 0 ? bad[i] : clamped[i];
    ASSERT_TRUE(sv.engine.ForwardCalculation(true));
    EXPECT_EQ(sv.engine.clampedCellCount, pass == 0 ? 5 : 0);
    EXPECT_EQ(sv.warnings.size(), pass == 0 ? 1u : 0u);
    for (const source& s : sv.engine.Sources)
      for (const double v : s.resCalc) {
        EXPECT_TRUE(std::isfinite(v));
        results[pass].push_back(v);
      }
  }
  EXPECT_EQ(results[0], results[1]);
}

// The model section anchors a column boundary at every electrode; when one is
// missing the forward mesh gets a line of its own at the electrode, so the
// electrode keeps its true position and the half-space is still reproduced.
TEST(ForwardInputs, ElectrodeOffTheGridGetsAMeshLine) {
  Survey sv(kArrangements, kFrame);
  const int e = FindElectrode(sv.engine.Electrodes, 7.0, 0.0);
  ASSERT_GE(e, 0);
  arofdoubleM x;
  for (const double v : sv.engine.XNodes)
    if (std::fabs(v - 7.0) > 1e-9) x.push_back(v);
  sv.engine.XNodes = x;  // lines at 6.5 and 7.5 remain
  sv.engine.Model = Uniform(sv.engine.XNodes, sv.engine.ZNodes, 100.0);
  ASSERT_TRUE(sv.engine.ForwardCalculation(true));
  EXPECT_TRUE(sv.warnings.empty());
  const int column = sv.engine.Electrodes[e].engineSlots[SlotMeshColumn];
  EXPECT_EQ(sv.engine.mesh.meshX[column], 7.0);
  for (const Meas& m : kArrangements) EXPECT_NEAR(sv.ApparentResistivity(m), 100.0, 1e-6) << m.name;
}

// The electrodes of a borehole leaning by 3 cm per metre each have an x of
// their own, none on a column boundary. Close beside a mesh line they are tied
// to it (their nodes move onto them) instead of each getting a line, so the
// mesh stays about as small as for a vertical hole; every electrode keeps its
// true position, and the half-space is reproduced about as well as with a
// line for each.
TEST(ForwardInputs, InclinedHoleElectrodesShareMeshLines) {
  const auto hole = [](double z) { return Pt{4.0 + 0.03 * z, z}; };
  std::vector<Meas> ms;
  for (int d = 1; d <= 6; ++d) {
    ms.push_back({hole(d), hole(d + 1), {16, double(d)}, {16, d + 1.0}, "cross-hole"});
    ms.push_back({hole(d), {}, hole(d + 2), {}, "in-hole pole-pole"});
    ms.push_back({{10, 0}, {}, hole(d), hole(d + 1), "surface-to-hole"});
  }
  double lines[2] = {0, 0};
  std::vector<double> roa[2];
  for (int pass = 0; pass < 2; ++pass) {
    for (const bool secondary : {true, false}) {
      Survey sv(ms, kFrame);
      arofdoubleM x;
      for (double v = 0.0; v <= 20.0; v += 0.5) x.push_back(v);
      sv.engine.XNodes = x;
      sv.engine.Model = Uniform(sv.engine.XNodes, sv.engine.ZNodes, 100.0);
      sv.engine.secondaryScheme = secondary;
      // A target spacing of zero gives every electrode a line of its own.
      if (pass == 1) sv.engine.meshTargetSpacing = 0.0;
      ASSERT_TRUE(sv.engine.ForwardCalculation(true));
      EXPECT_TRUE(sv.warnings.empty());
      const ForwardMesh& mesh = sv.engine.mesh;
      for (const ElectrodeRecord& el : sv.engine.Electrodes) {
        const MeshNode& node = mesh.nodes[el.engineSlots[SlotMeshNode]];
        EXPECT_EQ(node.x, el.x);
        EXPECT_NEAR(node.z, el.zRef, 1e-12);
      }
      lines[pass] = static_cast<double>(std::count_if(mesh.meshX.begin(), mesh.meshX.end(),
                                                      [](double v) { return v > 4.0 && v < 4.5; }));
      for (const Meas& m : ms) {
        // The secondary field of a uniform model vanishes: exact on any mesh
        // whose electrode nodes lie at the electrodes.
        if (secondary) EXPECT_NEAR(sv.ApparentResistivity(m), 100.0, 1e-6) << m.name;
        else roa[pass].push_back(sv.ApparentResistivity(m));
      }
    }
  }
  EXPECT_LE(lines[0], 2.0);
  EXPECT_EQ(lines[1], 8.0);
  // The total field's discretisation error (up to about 2 %) changes by less
  // than 0.5 %.
  for (std::size_t i = 0; i < roa[0].size(); ++i)
    EXPECT_NEAR(std::fabs(roa[0][i] - 100.0), std::fabs(roa[1][i] - 100.0), 0.5) << ms[i].name;
}

// Potential fields are the same wavenumber sums as the resistances, kept at
// every node; GetABU reads them on the model grid.
TEST(ForwardFields, FieldsAgreeWithResistancesAndGrid) {
  const std::vector<Meas> ms = {{{2, 0}, {}, {7, 0}, {}, "pole-pole"}, {{4, 3}, {}, {16, 4}, {}, "buried pole-pole"}};
  Survey sv(ms, kFrame);
  sv.SetModel([](double x, double z) { return 60.0 + 30.0 * std::cos(0.4 * x - 0.3 * z); });
  // The total scheme: its resistances are single potentials (the secondary
  // scheme's are the mean of two reciprocal estimates).
  sv.engine.secondaryScheme = false;
  ASSERT_TRUE(sv.engine.ForwardCalculation(true));
  const ararofdoubleM fields = sv.engine.PotentialFields();
  const ForwardMesh& mesh = sv.engine.mesh;
  ASSERT_EQ(fields.Length(), mesh.currentElectrodes.Length());
  for (const Meas& m : ms) {
    const int c = FindElectrode(sv.engine.Electrodes, m.c1.x, m.c1.z);
    const int p = FindElectrode(sv.engine.Electrodes, m.p1.x, m.p1.z);
    int pos = 0;
    while (mesh.currentElectrodes[pos] != c) ++pos;
    const double v = fields[pos][sv.engine.Electrodes[p].engineSlots[SlotMeshNode]];
    EXPECT_NEAR(v, sv.Resistance(m), 1e-10 * std::fabs(v)) << m.name;
  }
  const int a = FindElectrode(sv.engine.Electrodes, 2, 0), b = FindElectrode(sv.engine.Electrodes, 4, 3);
  int posB = 0;
  while (mesh.currentElectrodes[posB] != b) ++posB;
  ararofdoubleM ab, aOnly;
  ASSERT_TRUE(sv.engine.GetABU(fields, a, ab, b));
  ASSERT_TRUE(sv.engine.GetABU(fields, a, aOnly));
  ASSERT_EQ(ab.Length(), sv.engine.XNodes.Length());
  ASSERT_EQ(ab[0].Length(), sv.engine.ZNodes.Length());
  // Grid node (x = 7, z = 0) is column boundary i with XNodes[i] = 7.
  int i = 0;
  while (std::fabs(sv.engine.XNodes[i] - 7.0) > 1e-9) ++i;
  EXPECT_NEAR(aOnly[i][0], sv.Resistance(ms[0]), 1e-10 * std::fabs(aOnly[i][0]));
  const int p = FindElectrode(sv.engine.Electrodes, 7, 0);
  const double vb = fields[posB][sv.engine.Electrodes[p].engineSlots[SlotMeshNode]];
  EXPECT_GT(std::fabs(vb), 0.0);
  EXPECT_EQ(ab[i][0], aOnly[i][0] - vb);
  EXPECT_FALSE(sv.engine.GetABU(fields, p, ab));  // not a current electrode
}

// The value at a source's own node comes from the discrete half-space
// equation of its row. In a uniform model the secondary scheme returns the
// primary potential there unchanged when the background equals the model, and
// through a full secondary solve otherwise: both must agree.
TEST(ForwardFields, SourceNodeValueIsConsistent) {
  const std::vector<Meas> ms = {{{4, 3}, {}, {16, 4}, {}, "buried"}, {{2, 0}, {}, {7, 0}, {}, "surface"}};
  std::vector<double> atSource[2];
  for (int pass = 0; pass < 2; ++pass) {
    Survey sv(ms, kFrame);
    sv.engine.backgroundConductivity = pass == 0 ? 0.01 : 0.05;
    const ararofdoubleM fields = sv.engine.PotentialFields();
    ASSERT_EQ(fields.Length(), 2);
    for (int c = 0; c < 2; ++c) {
      const int node = sv.engine.Electrodes[sv.engine.mesh.currentElectrodes[c]].engineSlots[SlotMeshNode];
      atSource[pass].push_back(fields[c][node]);
    }
  }
  for (int c = 0; c < 2; ++c) {
    EXPECT_GT(atSource[0][c], 0.0);
    EXPECT_NEAR(atSource[1][c], atSource[0][c], 1e-9 * atSource[0][c]) << ms[c].name;
  }
}

// ---------------------------------------------------------------- responses and misfits

source Receivers(std::vector<double> roa, std::vector<double> roaCalc, std::vector<double> weight,
                 std::vector<int> profile) {
  source s;
  s.c1 = 0;
  s.c2 = 1;
  const int n = static_cast<int>(roa.size());
  for (int r = 0; r < n; ++r) {
    s.p1.push_back(2 + r);
    s.p2.push_back(r == 0 ? -1 : 2 + n + r);
    s.roa.push_back(roa[r]);
    s.roaCalc.push_back(roaCalc[r]);
    s.res.push_back(roa[r] / 10.0);
    s.resCalc.push_back(roaCalc[r] / 10.0);
    s.weight.push_back(weight[r]);
    s.profileIndex.push_back(profile[r]);
  }
  return s;
}

TEST(ForwardMisfit, OverallProfileAndElectrodeMisfits) {
  // 100 vs 110: 10/110; 50 vs 50: 0; weight 0.5 on 200 vs 100: 0.5·100/200;
  // an absent observation is skipped.
  Asource sources;
  sources.push_back(Receivers({100, 50, 200, M}, {110, 50, 100, 7}, {1, 1, 0.5, 1}, {0, 1, 1, 0}));
  for (const int mode : {0, 1}) {  // polarizability mode compares res with resCalc
    const MisfitSummary m = ComputeMisfitPercent(sources, mode);
    EXPECT_NEAR(m.percent, 100.0 * (10.0 / 110.0 + 0.0 + 0.25) / 3.0, 1e-12);
    ASSERT_EQ(m.perProfile.Length(), 2);
    EXPECT_NEAR(m.perProfile[0], 100.0 * 10.0 / 110.0, 1e-12);
    EXPECT_NEAR(m.perProfile[1], 100.0 * 0.25 / 2.0, 1e-12);
  }
  // Per electrode, unweighted: C1 and C2 take part in all three measurements.
  const arofdoubleM e = ComputeElectrodeMisfit(sources, 12, 0);
  EXPECT_NEAR(e[0], 100.0 * (10.0 / 110.0 + 0.0 + 0.5) / 3.0, 1e-12);
  EXPECT_NEAR(e[1], e[0], 1e-12);
  EXPECT_NEAR(e[2], 100.0 * 10.0 / 110.0, 1e-12);  // P1 of the first receiver
  EXPECT_NEAR(e[4], 50.0, 1e-12);                   // P1 of the third
  EXPECT_NEAR(e[8], 50.0, 1e-12);                   // its P2
  EXPECT_EQ(e[5], 0.0);                             // P1 of the skipped one
}

TEST(ForwardMisfit, ResponsesFromResistances) {
  source s = Receivers({100}, {0}, {1}, {0});
  s.k = arofdoubleM{-20.0};
  s.resCalc[0] = 4.0;
  ComputeResponse(s, 0, 0);
  EXPECT_EQ(s.roaCalc[0], 80.0);
  s.resEtaCalc = arofdoubleM{3.0};
  ComputeResponse(s, 0, 1);
  EXPECT_DOUBLE_EQ(s.roaCalc[0], 25.0);  // (4 − 3) / 4 · 100
  s.resCalc[0] = 0.0;
  ComputeResponse(s, 0, 1);
  EXPECT_EQ(s.roaCalc[0], M);
}

}  // namespace
}  // namespace xbr
