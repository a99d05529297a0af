// Recovery of a known model with the program's defaults: a conductive block
// between two boreholes, the default grid the mesh constructor lays out for
// the survey alone, 2 % noise, and the inversion with its default settings
// (data errors of 3 %, the discrepancy rule).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "app/core/ForwardSetup.h"
#include "app/core/InversionStart.h"
#include "app/core/ModelSetup.h"
#include "data/SurveyDataset.h"
#include "engine/RES2dFEM.h"

namespace xbr {
namespace {

constexpr double M = MissingValue;

// Two boreholes 12 m apart with electrodes every 1 m from 1 to 10 m, surface
// electrodes every 2 m between them: cross-hole bipole–bipole measurements
// (dipoles at most 4 m apart in depth) and surface dipole–dipole.
SurveyDataset TwoBoreholeSurvey() {
  SurveyDataset ds;
  const auto add = [&](double c1x, double c1z, double c2x, double c2z, double p1x, double p1z,
                       double p2x, double p2z) {
    arofdoubleM row(row::Count, M);
    const double v[8] = {c1x, c1z, c2x, c2z, p1x, p1z, p2x, p2z};
    for (int k = 0; k < 8; ++k) row[k] = v[k];
    row[row::Roa] = 100.0;
    row[row::Weight] = 1.0;
    row[row::Profile] = 0.0;
    ds.DataRows.push_back(row);
  };
  for (int d = 1; d < 10; ++d)
    for (int e = std::max(1, d - 4); e <= std::min(9, d + 4); ++e) {
      add(0, d, 0, d + 1, 12, e, 12, e + 1);
      add(12, d, 12, d + 1, 0, e, 0, e + 1);
    }
  for (int a = 2; a <= 4; a += 2)
    for (int n = 1; n <= 3; ++n)
      for (int x = 0; x + (n + 2) * a <= 12; x += 2) add(x + a, 0, x, 0, x + a + n * a, 0, x + 2 * a + n * a, 0);
  ds.PrepareDataset(ReadOptions{}, 1);
  ds.HasObserved = true;
  return ds;
}

bool InBlock(double x, double z) { return x > 4.0 && x < 8.0 && z > 4.0 && z < 7.0; }
// Between the holes, at least 2 m clear of the block and above the deepest electrode.
bool Background(double x, double z) {
  return x > 0.0 && x < 12.0 && z < 10.0 && (x < 2.0 || x > 10.0 || z < 2.0 || z > 9.0);
}

double CellMean(const TTModelSection2d& s, bool (*which)(double, double)) {
  double sum = 0.0;
  int n = 0;
  for (int i = 0; i <= s.LastCol; ++i)
    for (int j = 0; j <= s.LastRow; ++j) {
      const double x = 0.5 * (s.XNodes[i] + s.XNodes[i + 1]);
      const double z = 0.5 * (s.ZNodes[j] + s.ZNodes[j + 1]);
      if (!which(x, z)) continue;
      sum += std::log(s.Layers[0][i][j]);
      ++n;
    }
  return n > 0 ? std::exp(sum / n) : MissingValue;
}

TEST(InvertRecovery, ConductiveBlockBetweenBoreholesWithDefaults) {
  SurveyDataset ds = TwoBoreholeSurvey();
  TTModelSection2d section;
  ASSERT_TRUE(BuildModelForSurvey(section, ds));
  // The default grid divides the gap between the holes.
  EXPECT_GE(section.LastCol + 1, 24);

  // Observed data: the block's response with 2 % Gaussian noise (seeded).
  for (int i = 0; i <= section.LastCol; ++i)
    for (int j = 0; j <= section.LastRow; ++j) {
      const double x = 0.5 * (section.XNodes[i] + section.XNodes[i + 1]);
      const double z = 0.5 * (section.ZNodes[j] + section.ZNodes[j + 1]);
      section.Layers[0][i][j] = InBlock(x, z) ? 10.0 : 100.0;
    }
  ResForwardInvers modelling;
  ASSERT_TRUE(RunForward(modelling, ds, section, true)) << modelling.lastError;
  std::mt19937 rng(20261217);
  std::normal_distribution<double> noise(0.0, 0.02);
  for (source& s : ds.Sources)
    for (int r = 0; r < s.ReceiverCount(); ++r) {
      s.res[r] = s.resCalc[r] * (1.0 + noise(rng));
      s.roa[r] = std::fabs(s.res[r] * s.k[r]);
    }
  for (int i = 0; i <= section.LastCol; ++i)
    for (int j = 0; j <= section.LastRow; ++j) section.Layers[0][i][j] = 100.0;

  ResForwardInvers engine;
  InversionSettings settings;
  std::vector<InversionProgress> progress;
  InversionHooks hooks;
  hooks.onIteration = [&](const InversionProgress& p) { progress.push_back(p); };
  const InversionRun run = StartInversion(engine, ds, section, settings, hooks);
  ASSERT_TRUE(run.started) << run.reason;
  ASSERT_FALSE(progress.empty());
  // Fitted to the errors (3 %, above the noise), not beyond them.
  EXPECT_LE(progress.back().chiSquared, 1.05);
  EXPECT_GT(progress.back().chiSquared, 0.2);
  EXPECT_LE(run.misfitPercent, 3.0);
  const double block = CellMean(section, InBlock);
  const double background = CellMean(section, Background);
  EXPECT_LE(block, 30.0);
  EXPECT_GE(background, 70.0);
  EXPECT_LE(background, 140.0);
  std::printf("recovery: %d iterations, chi2/N %.3f, misfit %.2f %%, block %.1f, background %.1f ohm-m\n",
              run.iterations, progress.back().chiSquared, run.misfitPercent, block, background);
}

}  // namespace
}  // namespace xbr
