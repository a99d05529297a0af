// Recovery of known models from their noisy synthetic data with the settings a
// new user gets from opening the data alone (default grid, start model, error
// model and factor rule): the inverted model shows the anomaly where it is,
// the background keeps its value, the data are fitted to their noise, and the
// coverage marks the cells far from the electrodes as poorly constrained.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ForwardBench.h"
#include "ReferenceSurveys.h"
#include "app/core/ForwardSetup.h"
#include "app/core/InversionStart.h"
#include "app/core/ModelFromSurvey.h"
#include "data/DataReader.h"
#include "data/DataWriter.h"
#include "data/SurveyDataset.h"
#include "base/Supermath2d.h"

namespace xbr {
namespace {

constexpr double kBackground = 100.0;
constexpr double kAnomaly = 10.0;

using Meas = bench::RefMeasurement;

struct Box {
  double x0, x1, z0, z1;
  bool Holds(double x, double z) const { return x > x0 && x < x1 && z > z0 && z < z1; }
};

// Ground surface as (x, elevation) points; empty: flat ground.
using Relief = std::vector<std::pair<double, double>>;

SurveyDataset Prepared(const std::vector<Meas>& ms, const Relief& relief) {
  std::string text = bench::ToXbr(ms, [](const Meas&) { return kBackground; });
  if (!relief.empty()) {
    text += "topo\n";
    for (const auto& [x, e] : relief) text += std::to_string(x) + " " + std::to_string(e) + "\n";
  }
  SurveyDataset ds;
  EXPECT_TRUE(bench::PrepareSurveyText(text, ds));
  return ds;
}

// Centre of cell (c, r) as x and depth below the ground above it, under the
// section's own mapping of rows below its relief.
std::pair<double, double> CellCentre(const TTModelSection2d& s, int c, int r) {
  const double x = 0.5 * (s.XNodes[c] + s.XNodes[c + 1]);
  const double z = 0.5 * (s.ZNodes[r] + s.ZNodes[r + 1]);
  return {x, s.ElevationAt(x, z) - s.ElevationAt(x, 0.0)};
}

// The resistivities of the true model and the factor its lengths are drawn
// at (the fine grid of the true model scales with them).
struct Site {
  double background = kBackground;
  double anomaly = kAnomaly;
  double scale = 1.0;
};

// Observed data of the true model (the anomaly box in the background, on a
// fine grid) with 2 % Gaussian noise, seeded, as a freshly opened survey.
SurveyDataset Observed(const std::vector<Meas>& ms, const Box& anomaly, double x0, double x1,
                       double depth, const Relief& relief = {}, const Site& site = {}) {
  SurveyDataset truth = Prepared(ms, relief);
  TTModelSection2d model;
  arofdoubleM x, z;
  const double step = 0.5 * site.scale;
  for (double v = x0; v <= x1 + 1e-9; v += step) x.push_back(v);
  for (double v = 0.0; v <= depth + 1e-9; v += step) z.push_back(v);
  EXPECT_TRUE(model.Initialise(x, z, truth.Topography, site.background));
  for (int c = 0; c <= model.LastCol; ++c)
    for (int r = 0; r <= model.LastRow; ++r) {
      const auto [cx, cz] = CellCentre(model, c, r);
      if (anomaly.Holds(cx, cz)) model.Layers[0][c][r] = site.anomaly;
    }
  ResForwardInvers engine;
  engine.threadCount = 2;
  EXPECT_TRUE(RunForward(engine, truth, model, true)) << engine.lastError;
  // Noisy resistances written as a data file and opened as a new survey.
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0.0, 0.02);
  for (source& src : truth.Sources)
    for (int r = 0; r < src.ReceiverCount(); ++r) src.res[r] = src.resCalc[r] * (1.0 + noise(rng));
  std::string text, why;
  EXPECT_TRUE(NativeFileText(truth, true, false, text, &why)) << why;
  SurveyDataset ds;
  std::istringstream in(text);
  EXPECT_TRUE(ReadNativeData(in, ds, ReadOptions{}).ok());
  ds.PrepareDataset(ReadOptions{}, 2);
  return ds;
}

struct Recovery {
  InversionRun run;
  double anomalyMean = 0.0;     // geometric mean of the cells inside the anomaly
  double backgroundMean = 0.0;  // geometric mean of the cells of `background` away from it
  ResForwardInvers engine;
  TTModelSection2d section;
};

// Opens the data alone and inverts with default settings. The figures of the
// recovery go into the test's report under `label` (--gtest_output=xml).
void Invert(SurveyDataset& ds, const Box& anomaly, const Box& background, double margin,
            const std::string& label, Recovery& out, InversionSettings settings = {}) {
  std::string reason;
  ASSERT_TRUE(BuildModelForSurvey(out.section, ds, &reason)) << reason;
  out.engine.threadCount = 2;
  out.run = StartInversion(out.engine, ds, out.section, settings, {});
  ASSERT_TRUE(out.run.started) << out.run.reason;
  const Box inner{anomaly.x0 - margin, anomaly.x1 + margin, anomaly.z0 - margin, anomaly.z1 + margin};
  double inLog = 0.0, outLog = 0.0;
  int in = 0, outside = 0;
  const TTModelSection2d& s = out.section;
  for (int c = 0; c <= s.LastCol; ++c)
    for (int r = 0; r <= s.LastRow; ++r) {
      const auto [x, z] = CellCentre(s, c, r);
      const double v = std::log(s.Layers[0][c][r]);
      if (anomaly.Holds(x, z)) {
        inLog += v;
        ++in;
      } else if (background.Holds(x, z) && !inner.Holds(x, z)) {
        outLog += v;
        ++outside;
      }
    }
  ASSERT_GT(in, 0);
  ASSERT_GT(outside, 0);
  out.anomalyMean = std::exp(inLog / in);
  out.backgroundMean = std::exp(outLog / outside);
  // The data are fitted to their errors, not far beyond them.
  if (settings.DataErrorHuber > 0.0) EXPECT_GE(out.engine.ChiSquared, 0.8) << label;
  char figures[160];
  std::snprintf(figures, sizeof figures, "anomaly %.1f ohm-m, background %.1f ohm-m, misfit %.2f %%, chi2/N %.3f, %d iterations",
                out.anomalyMean, out.backgroundMean, out.run.misfitPercent, out.engine.ChiSquared, out.run.iterations);
  ::testing::Test::RecordProperty(label, figures);
}

// Holes at x = 0 and 12 m with electrodes every 1 m down to 10 m, surface
// electrodes every 2 m between them; cross-hole bipole-bipole both ways,
// in-hole dipole-dipole and surface dipole-dipole; every length times `scale`.
std::vector<Meas> TwoBoreholeSurvey(double scale = 1.0) {
  std::vector<Meas> ms;
  for (int d = 1; d <= 9; ++d)
    for (int e = std::max(1, d - 3); e <= std::min(9, d + 3); ++e) {
      ms.push_back({0, double(d), 0, double(d + 1), 12, double(e), 12, double(e + 1)});
      if ((d + e) % 2 == 0) ms.push_back({12, double(d), 12, double(d + 1), 0, double(e), 0, double(e + 1)});
    }
  for (const double x : {0.0, 12.0})
    for (int d = 1; d <= 6; ++d)
      for (int n = 2; d + n + 1 <= 10; ++n)
        ms.push_back({x, double(d), x, double(d + 1), x, double(d + n), x, double(d + n + 1)});
  for (int a = 0; a <= 6; a += 2)
    for (int n = 1; a + 2 * n + 4 <= 12 && n <= 3; ++n)
      ms.push_back({double(a), 0, double(a + 2), 0, double(a + 2 + 2 * n), 0, double(a + 4 + 2 * n), 0});
  for (Meas& m : ms)
    for (double* v : {&m.c1x, &m.c1z, &m.c2x, &m.c2z, &m.p1x, &m.p1z, &m.p2x, &m.p2z})
      if (*v != MissingValue) *v *= scale;
  return ms;
}

TEST(SyntheticRecovery, ConductiveBlockBetweenTwoBoreholes) {
  const std::vector<Meas> ms = TwoBoreholeSurvey();
  const Box block{4, 8, 4, 7};
  SurveyDataset ds = Observed(ms, block, -10, 22, 20);

  Recovery r;
  Invert(ds, block, Box{0, 12, 0, 10}, 1.5, "block", r);
  if (HasFatalFailure()) return;
  EXPECT_LE(r.run.misfitPercent, 3.0);
  // Fitted to a 3 % error, the smoothest model that fits holds the block as a
  // broad low; its mean inside the block is about 0.7 of the background.
  EXPECT_LE(r.anomalyMean, 0.8 * r.backgroundMean);
  EXPECT_GE(r.backgroundMean, 70.0);
  EXPECT_LE(r.backgroundMean, 140.0);

  // Coverage: the cells between the holes are better constrained than the
  // cells of the bottom row, far below the deepest electrode.
  const TTModelSection2d& s = r.section;
  ASSERT_TRUE(HasShape(s.Coverage, s.LastCol + 1, s.LastRow + 1));
  double between = 0.0, deep = 0.0;
  int nb = 0, nd = 0;
  for (int c = 0; c <= s.LastCol; ++c) {
    const double x = 0.5 * (s.XNodes[c] + s.XNodes[c + 1]);
    for (int r2 = 0; r2 <= s.LastRow; ++r2) {
      const double z = 0.5 * (s.ZNodes[r2] + s.ZNodes[r2 + 1]);
      if (x > 1 && x < 11 && z > 2 && z < 9) {
        between += std::log(s.Coverage[c][r2]);
        ++nb;
      }
    }
    deep += std::log(s.Coverage[c][s.LastRow]);
    ++nd;
  }
  ASSERT_GT(nb, 0);
  EXPECT_GT(between / nb, deep / nd + std::log(10.0));
}

TEST(SyntheticRecovery, SameBlockOnAConductiveSiteAndBetweenHolesFarApart) {
  // The block survey over ground a hundred times more conductive, and drawn
  // 2.5 times larger (holes 30 m apart, electrodes every 2.5 m). Resistances
  // scale with the resistivity and inversely with the lengths; the errors
  // must scale with them, or most data fall below a fixed floor and the
  // inversion draws no block.
  struct Case {
    const char* label;
    Site site;
  };
  for (const Case& c : {Case{"block at 1 ohm-m", Site{1.0, 0.1, 1.0}},
                        Case{"block, holes 30 m apart", Site{kBackground, kAnomaly, 2.5}}}) {
    const double k = c.site.scale;
    const Box block{4 * k, 8 * k, 4 * k, 7 * k};
    SurveyDataset ds = Observed(TwoBoreholeSurvey(k), block, -10 * k, 22 * k, 20 * k, {}, c.site);
    Recovery r;
    Invert(ds, block, Box{0, 12 * k, 0, 10 * k}, 1.5 * k, c.label, r);
    if (HasFatalFailure()) return;
    EXPECT_LE(r.run.misfitPercent, 3.0) << c.label;
    EXPECT_LE(r.anomalyMean, 0.8 * r.backgroundMean) << c.label;
    EXPECT_GE(r.backgroundMean, 0.7 * c.site.background) << c.label;
    EXPECT_LE(r.backgroundMean, 1.4 * c.site.background) << c.label;
  }
}

// Dipole-dipole line from x = 0, `electrodes` every `spacing` m, dipoles of
// one and two spacings, n = 1 ... 6; by default 24 electrodes every 2 m.
std::vector<Meas> DipoleDipoleLine(int electrodes = 24, double spacing = 2.0) {
  std::vector<Meas> ms;
  for (const int a : {1, 2})
    for (int i = 0; i + 2 * a < electrodes; ++i)
      for (int n = 1; n <= 6; ++n) {
        const int p1 = i + a + n * a;
        if (p1 + a >= electrodes) break;
        ms.push_back({i * spacing, 0, (i + a) * spacing, 0, p1 * spacing, 0, (p1 + a) * spacing, 0});
      }
  return ms;
}

TEST(SyntheticRecovery, BuriedConductorUnderASurfaceLine) {
  // A 10 ohm-m body 3 to 7 m below flat ground, under the middle of the line,
  // and the same body under ground that is level up to the middle of the line
  // and falls at 15 degrees beyond it (electrodes on the ground, depths counted
  // below it). Over homogeneous ground the break of slope alone moves the
  // apparent resistivities of the line by up to about 15 %.
  const double slope = std::tan(15.0 * std::numbers::pi / 180.0);
  Relief inclined;
  for (double x = -40; x <= 86; x += 2) inclined.push_back({x, 30.0 - slope * std::max(0.0, x - 23.0)});
  const Box body{19, 27, 3, 7};
  for (const Relief& relief : {Relief{}, inclined}) {
    SCOPED_TRACE(relief.empty() ? "flat ground" : "15 degree slope");
    SurveyDataset ds = Observed(DipoleDipoleLine(), body, -30, 76, 40, relief);
    ASSERT_EQ(ds.Topography.Length() > 0, !relief.empty());

    Recovery r;
    Invert(ds, body, Box{6, 40, 0, 10}, 3.0, relief.empty() ? "flat" : "slope", r);
    if (HasFatalFailure()) return;
    EXPECT_LE(r.run.misfitPercent, 3.0);
    EXPECT_LE(r.anomalyMean, 30.0);
    EXPECT_GE(r.backgroundMean, 70.0);
    EXPECT_LE(r.backgroundMean, 140.0);
  }
}

TEST(SyntheticRecovery, PoleDipoleLineWithItsRemoteElectrode) {
  // The line of 24 electrodes over the buried conductor measured pole-dipole,
  // forward and reverse, n = 1 ... 8, with the current return recorded where
  // it was set out, 1 km off the line. The remote electrode must neither
  // stretch the grid under the line nor deepen it.
  std::vector<Meas> ms;
  for (int n = 1; n <= 8; ++n)
    for (int c = 0; c <= 46; c += 2) {
      if (c + 2 * n + 2 <= 46) ms.push_back({double(c), 0, -1000, 0, c + 2.0 * n, 0, c + 2.0 * n + 2, 0});
      if (c - 2 * n - 2 >= 0) ms.push_back({double(c), 0, -1000, 0, c - 2.0 * n, 0, c - 2.0 * n - 2, 0});
    }
  const Box body{19, 27, 3, 7};
  SurveyDataset ds = Observed(ms, body, -30, 76, 40);
  Recovery r;
  Invert(ds, body, Box{6, 40, 0, 10}, 3.0, "pole-dipole", r);
  if (HasFatalFailure()) return;
  EXPECT_LE(r.engine.ChiSquared, 1.1);
  EXPECT_LE(r.run.misfitPercent, 3.0);
  EXPECT_LE(r.anomalyMean, 0.4 * r.backgroundMean);
  EXPECT_GE(r.backgroundMean, 70.0);
  EXPECT_LE(r.backgroundMean, 140.0);
}

TEST(SyntheticRecovery, BoreholeBelowSlopingGroundWithSurfaceReceivers) {
  // Ground falling at 15 degrees; a borehole at x = 6 m with electrodes every
  // 1 m down to 11 m below its head, surface electrodes every 2 m from -10 to
  // 20 m: in-hole current dipoles measured by surface dipoles, and surface
  // dipole-dipole. A 10 ohm-m body 3 to 7 m down beside the hole. The hole's
  // spacing, not the line's, sets the cells: on cells of the line's spacing
  // the fit stalled at chi2/N 1.7.
  const double slope = std::tan(15.0 * std::numbers::pi / 180.0);
  Relief relief;
  for (double x = -40; x <= 60; x += 1) relief.push_back({x, 30.0 - slope * x});
  std::vector<Meas> ms;
  for (int d = 1; d <= 10; ++d)
    for (int x = -10; x + 2 <= 20; x += 2) ms.push_back({6, double(d), 6, double(d + 1), double(x), 0, x + 2.0, 0});
  for (int a = -10; a <= 14; a += 2)
    for (int n = 1; a + 2 * n + 4 <= 20 && n <= 4; ++n)
      ms.push_back({double(a), 0, a + 2.0, 0, a + 2.0 + 2 * n, 0, a + 4.0 + 2 * n, 0});
  const Box body{8, 12, 3, 7};
  SurveyDataset ds = Observed(ms, body, -10, 22, 20, relief);
  Recovery r;
  Invert(ds, body, Box{-8, 18, 0, 10}, 1.5, "borehole below slope", r);
  if (HasFatalFailure()) return;
  // Measurements whose terms nearly cancel (the sign of the surface dipole's
  // voltage turns over the hole) keep the misfit in percent above the rms of
  // the others; the fit is judged by chi2/N.
  EXPECT_LE(r.engine.ChiSquared, 1.1);
  EXPECT_LE(r.anomalyMean, 0.4 * r.backgroundMean);
  EXPECT_GE(r.backgroundMean, 70.0);
  EXPECT_LE(r.backgroundMean, 140.0);
}

TEST(SyntheticRecovery, ConductorUnderALongLineIsNotTakenForBadReadings) {
  // 80 electrodes every 1 m, dipole-dipole with dipoles of 1 and 2 m and
  // n = 1 ... 6: 861 readings, of which the few over a 10 ohm-m body 2 to
  // 6 m deep under the middle stand far out from the homogeneous start while
  // the rest fit it. Judged there, they were taken for gross errors and left
  // out, and the fit ended after one iteration without the body (85.7 ohm-m,
  // misfit 7.4 %).
  constexpr int kElectrodes = 80;
  const std::vector<Meas> ms = DipoleDipoleLine(kElectrodes, 1.0);
  const double length = kElectrodes - 1;
  const Box body{length / 2 - 4, length / 2 + 4, 2, 6};
  SurveyDataset ds = Observed(ms, body, -30, length + 30, 40);
  Recovery r;
  Invert(ds, body, Box{10, length - 10, 0, 10}, 3.0, "long line", r);
  if (HasFatalFailure()) return;
  EXPECT_LE(r.run.misfitPercent, 3.0);
  EXPECT_LE(r.anomalyMean, 0.4 * r.backgroundMean);
  EXPECT_GE(r.backgroundMean, 70.0);
  EXPECT_LE(r.backgroundMean, 140.0);
}

TEST(SyntheticRecovery, AFewBadReadingsNeitherStallTheFitNorMarkTheModel) {
  // The line over the buried conductor with one reading in 25 off by a
  // factor 1.6 or 1/1.6, as a loose contact or a wrongly keyed value gives.
  const Box body{19, 27, 3, 7};
  SurveyDataset clean = Observed(DipoleDipoleLine(), body, -30, 76, 40);
  Recovery reference;
  Invert(clean, body, Box{6, 40, 0, 10}, 3.0, "clean", reference);
  if (HasFatalFailure()) return;

  int bad = 0;
  const auto corrupted = [&] {
    SurveyDataset ds = Observed(DipoleDipoleLine(), body, -30, 76, 40);
    int j = 0;
    bad = 0;
    for (source& s : ds.Sources)
      for (int r = 0; r < s.ReceiverCount(); ++r, ++j)
        if (j % 25 == 12) {
          const double f = (j / 25) % 2 == 0 ? 1.6 : 1.0 / 1.6;
          s.res[r] *= f;
          s.roa[r] *= f;
          ++bad;
        }
    return ds;
  };
  SurveyDataset robustData = corrupted(), plainData = corrupted();
  Recovery robust, plain;
  Invert(robustData, body, Box{6, 40, 0, 10}, 3.0, "robust", robust);
  if (HasFatalFailure()) return;
  InversionSettings leastSquares;
  leastSquares.DataErrorHuber = 0.0;
  Invert(plainData, body, Box{6, 40, 0, 10}, 3.0, "plain", plain, leastSquares);
  if (HasFatalFailure()) return;
  // Distance of every cell of the model from the model of the clean data.
  const auto departure = [&](const Recovery& r) {
    std::vector<double> d;
    for (int c = 0; c <= r.section.LastCol; ++c)
      for (int k = 0; k <= r.section.LastRow; ++k)
        d.push_back(std::fabs(std::log(r.section.Layers[0][c][k] / reference.section.Layers[0][c][k])));
    std::sort(d.begin(), d.end());
    return d[d.size() * 95 / 100];
  };
  // Least squares bends the model around the bad readings (cells a factor of
  // 20 and more from the clean model's); the robust fit leaves them out,
  // stays near the clean model and still finds the body.
  const double robustDeparture = departure(robust), plainDeparture = departure(plain);
  ::testing::Test::RecordProperty("departure", std::to_string(robustDeparture) + " robust, " +
                                                   std::to_string(plainDeparture) + " plain");
  EXPECT_LT(robustDeparture, 0.2 * plainDeparture);
  EXPECT_LT(robustDeparture, 0.5);
  // Its model of the default grid stood out cell by cell around the readings
  // left out, so the run went on on a finer grid.
  TTModelSection2d coarse;
  ASSERT_TRUE(BuildModelForSurvey(coarse, robustData));
  EXPECT_GT(robust.section.LastCol, coarse.LastCol);
  EXPECT_GE(robust.engine.OutlierData, 1);
  EXPECT_LE(robust.engine.OutlierData, 2 * bad);
  EXPECT_EQ(reference.engine.OutlierData, 0);
  EXPECT_LE(robust.anomalyMean, 30.0);
  EXPECT_GE(robust.backgroundMean, 70.0);
  EXPECT_LE(robust.backgroundMean, 140.0);
}

}  // namespace
}  // namespace xbr
