// Starting an inversion from a survey and its model section: the section's
// layer 0 follows every iteration with an undo snapshot each, fixed cells and
// the grouping reset come from the section and the settings, a stop inside an
// iteration leaves the last completed model with matching calculated data,
// and refusals change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "app/core/ForwardSetup.h"
#include "app/core/InversionStart.h"
#include "data/SurveyDataset.h"
#include "engine/Responses.h"
#include "base/Supermath2d.h"

namespace xbr {
namespace {

constexpr double kBackground = 100.0;

// Boreholes at x = 0 and 8 m, electrodes at depths 1 … 8 m; cross-hole dipole
// pairs at most 3 m apart in depth and in-hole dipole-dipole.
SurveyDataset Survey() {
  struct Meas {
    double c1x, c1z, c2x, c2z, p1x, p1z, p2x, p2z;
  };
  std::vector<Meas> ms;
  for (int d = 1; d <= 7; ++d)
    for (int e = std::max(1, d - 3); e <= std::min(7, d + 3); ++e) {
      ms.push_back({0, double(d), 0, double(d + 1), 8, double(e), 8, double(e + 1)});
      if ((d + e) % 2 == 0) ms.push_back({8, double(d), 8, double(d + 1), 0, double(e), 0, double(e + 1)});
    }
  for (const double x : {0.0, 8.0})
    for (int d = 1; d <= 5; ++d)
      for (int n = 2; d + n + 1 <= 8; ++n) ms.push_back({x, double(d), x, double(d + 1), x, double(d + n), x, double(d + n + 1)});
  SurveyDataset ds;
  for (const Meas& m : ms) {
    arofdoubleM row(row::Count, MissingValue);
    const double v[8] = {m.c1x, m.c1z, m.c2x, m.c2z, m.p1x, m.p1z, m.p2x, m.p2z};
    for (int k = 0; k < 8; ++k) row[k] = v[k];
    row[row::Roa] = kBackground;
    row[row::Weight] = 1.0;
    row[row::Profile] = 0.0;
    ds.DataRows.push_back(row);
  }
  ds.PrepareDataset(ReadOptions{}, 1);
  return ds;
}

bool InBlock(int column, int row) { return column >= 4 && column <= 6 && row >= 3 && row <= 5; }

TTModelSection2d Section(double value) {
  TTModelSection2d section;
  arofdoubleM x, z;
  for (int i = -1; i <= 9; ++i) x.push_back(i);
  for (int j = 0; j <= 10; ++j) z.push_back(j);
  EXPECT_TRUE(section.Initialise(x, z, {}, value));
  section.ResetUndo();
  return section;
}

// The survey with the data of a 10 ohm-m block in 100 ohm-m (1 % noise, seeded).
SurveyDataset ObservedSurvey() {
  SurveyDataset truth = Survey();
  TTModelSection2d model = Section(kBackground);
  for (int c = 0; c <= model.LastCol; ++c)
    for (int r = 0; r <= model.LastRow; ++r)
      if (InBlock(c, r)) model.Layers[0][c][r] = 10.0;
  ResForwardInvers engine;
  engine.threadCount = 2;
  EXPECT_TRUE(RunForward(engine, truth, model, true)) << engine.lastError;
  SurveyDataset ds = Survey();
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 0.01);
  for (int s = 0; s < ds.Sources.Length(); ++s)
    for (int r = 0; r < ds.Sources[s].ReceiverCount(); ++r) {
      const double roa = truth.Sources[s].roaCalc[r] * (1.0 + noise(rng));
      ds.Sources[s].roa[r] = roa;
      ds.Sources[s].res[r] = std::fabs(roa / ds.Sources[s].k[r]);
    }
  return ds;
}

struct Session {
  SurveyDataset ds = ObservedSurvey();
  TTModelSection2d section = Section(kBackground);
  ResForwardInvers engine;
  InversionSettings settings;
  std::vector<InversionProgress> progress;
  std::vector<ararofdoubleM> models;  // layer 0 as each iteration reported it
  InversionHooks hooks;

  Session() {
    engine.threadCount = 2;
    settings.secondaryScheme = true;
    // The scan fits these data below their 3 % default error, so every case
    // has several iterations to follow.
    settings.FactorRule = kFactorScan;
    hooks.onIteration = [this](const InversionProgress& p, const ararofdoubleM&) {
      progress.push_back(p);
      models.push_back(section.Layers[0].DeepCopy());
    };
  }
  InversionRun Start() { return StartInversion(engine, ds, section, settings, hooks); }
};

TEST(InversionStart, SectionFollowsEveryIterationWithUndoSnapshots) {
  Session r;
  r.settings.StopIterations.value = 4;
  const ararofdoubleM layer = r.section.Layers[0];
  const InversionRun run = r.Start();
  ASSERT_TRUE(run.started) << run.reason;
  EXPECT_FALSE(run.stopped);
  EXPECT_EQ(run.iterations, 4);
  ASSERT_EQ(r.progress.size(), 4u);
  EXPECT_TRUE(r.section.Layers[0].SharesStorageWith(layer));  // written in place
  EXPECT_FALSE(r.engine.Model.SharesStorageWith(layer));
  EXPECT_EQ(r.section.UndoSlotsInUse(), 4);
  // Each iteration's model differs from the one before, and the last is the section's.
  for (std::size_t i = 1; i < r.models.size(); ++i) {
    bool differs = false;
    for (int c = 0; c <= r.section.LastCol; ++c)
      for (int k = 0; k <= r.section.LastRow; ++k) differs |= r.models[i][c][k] != r.models[i - 1][c][k];
    EXPECT_TRUE(differs) << i;
  }
  for (int c = 0; c <= r.section.LastCol; ++c)
    for (int k = 0; k <= r.section.LastRow; ++k) EXPECT_EQ(r.section.Layers[0][c][k], r.models.back()[c][k]);
  EXPECT_LT(run.misfitPercent, 2.0);
  EXPECT_EQ(run.objective, r.progress.back().objective);
  EXPECT_LT(r.section.Layers[0][5][4], 0.5 * kBackground);
  EXPECT_TRUE(r.ds.HasCalculated);
  // Undo walks back through the iterations.
  ASSERT_TRUE(r.section.Undo());
}

// The engine runs on its own copies: until the caller takes the results on
// its own thread, neither the dataset nor the section changes (the window runs
// the middle step on a worker thread).
TEST(InversionStart, TheEngineWorksOnCopiesUntilTheCallerTakesTheResults) {
  Session r;
  r.settings.StopIterations.value = 2;
  const ararofdoubleM before = r.section.Layers[0].DeepCopy();
  std::vector<ararofdoubleM> reported;
  r.hooks.onIteration = [&](const InversionProgress&, const ararofdoubleM& model) { reported.push_back(model); };
  ASSERT_EQ(PrepareInversion(r.engine, r.ds, r.section, r.settings, r.hooks), "");
  const InversionRun run = RunPreparedInversion(r.engine);
  ASSERT_TRUE(run.started) << run.reason;
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_FALSE(r.ds.HasCalculated);
  for (const source& s : r.ds.Sources)
    for (const double v : s.resCalc) EXPECT_TRUE(v == 0.0 || v == MissingValue) << v;
  EXPECT_EQ(r.section.UndoSlotsInUse(), 0);
  for (int c = 0; c <= r.section.LastCol; ++c)
    for (int k = 0; k <= r.section.LastRow; ++k) ASSERT_EQ(r.section.Layers[0][c][k], before[c][k]);

  for (const ararofdoubleM& model : reported) AcceptIterationModel(r.section, model);
  FinishInversion(run, r.engine, r.ds, r.section);
  EXPECT_EQ(r.section.UndoSlotsInUse(), 2);
  EXPECT_TRUE(r.ds.HasCalculated);
  for (int c = 0; c <= r.section.LastCol; ++c)
    for (int k = 0; k <= r.section.LastRow; ++k) EXPECT_EQ(r.section.Layers[0][c][k], run.model[c][k]);
  EXPECT_NEAR(ComputeMisfitPercent(r.ds.Sources, 0).percent, run.misfitPercent, 1e-9);

  // A forward calculation likewise: the calculated values arrive with the last step.
  SurveyDataset ds = Survey();
  const ForwardInputs inputs = MakeForwardInputs(ds, r.section);
  ForwardResult result;
  ASSERT_TRUE(CalculateForward(r.engine, inputs, true, result)) << r.engine.lastError;
  EXPECT_FALSE(ds.HasCalculated);
  // The problem is left as it was: the engine wrote into its own copies.
  EXPECT_FALSE(inputs.Sources[0].resCalc.SharesStorageWith(r.engine.Sources[0].resCalc));
  EXPECT_FALSE(inputs.Electrodes.SharesStorageWith(r.engine.Electrodes));
  ASSERT_TRUE(TakeCalculatedValues(result, ds));
  EXPECT_TRUE(ds.HasCalculated);
  EXPECT_EQ(ds.Sources[0].resCalc[0], r.engine.Sources[0].resCalc[0]);
  EXPECT_NE(ds.Sources[0].resCalc[0], 0.0);
  // A result of another survey is refused and changes nothing.
  result.sources.pop_back();
  SurveyDataset other = Survey();
  EXPECT_FALSE(TakeCalculatedValues(result, other));
  EXPECT_FALSE(other.HasCalculated);
}

TEST(InversionStart, FixedCellsAndGroupingComeFromSectionAndSettings) {
  Session r;
  r.settings.StopIterations.value = 2;
  r.settings.LargeModel = false;
  r.settings.RowGroups = Points{{3, 0}, {3, 1}};  // not one pair per row: reset
  r.section.Fixed[5][4] = true;
  r.section.Fixed[0][9] = true;
  r.section.Layers[0][5][4] = 55.0;
  const InversionRun run = r.Start();
  ASSERT_TRUE(run.started) << run.reason;
  EXPECT_EQ(r.section.Layers[0][5][4], 55.0);
  EXPECT_EQ(r.section.Layers[0][0][9], kBackground);
  ASSERT_EQ(r.settings.RowGroups.Length(), r.section.LastRow + 1);
  for (int j = 0; j <= r.section.LastRow; ++j) EXPECT_EQ(r.settings.RowGroups[j], (IntPoint{1, j}));
  EXPECT_LT(r.section.Layers[0][5][3], 0.9 * kBackground);  // free block cells move
}

TEST(InversionStart, StopInsideIterationKeepsLastModelAndMatchingData) {
  Session r;
  r.hooks.onStatus = [&](const std::string& text) {
    if (text.rfind("Smoothing factor optimize Iter 2", 0) == 0) r.engine.StopRequested = true;
  };
  const InversionRun run = r.Start();
  ASSERT_TRUE(run.started) << run.reason;
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.iterations, 1);
  ASSERT_EQ(r.models.size(), 1u);
  for (int c = 0; c <= r.section.LastCol; ++c)
    for (int k = 0; k <= r.section.LastRow; ++k) EXPECT_EQ(r.section.Layers[0][c][k], r.models[0][c][k]);
  // The calculated data belong to the section's model, not to a trial.
  SurveyDataset check = ObservedSurvey();
  ResForwardInvers fresh;
  fresh.threadCount = 2;
  fresh.secondaryScheme = true;
  ASSERT_TRUE(RunForward(fresh, check, r.section, true));
  for (int s = 0; s < check.Sources.Length(); ++s)
    for (int k = 0; k < check.Sources[s].ReceiverCount(); ++k)
      EXPECT_NEAR(r.ds.Sources[s].roaCalc[k], check.Sources[s].roaCalc[k],
                  1e-9 * std::fabs(check.Sources[s].roaCalc[k]));
}

TEST(InversionStart, RefusalsChangeNothing) {
  enum What { NoObserved, NoModel, NoPolarizability };
  for (const What what : {NoObserved, NoModel, NoPolarizability}) {
    Session r;
    if (what == NoObserved) r.ds.HasObserved = false;
    if (what == NoModel) r.section = TTModelSection2d{};
    if (what == NoPolarizability) {
      r.section.HasSecond = true;
      r.ds.ParameterMode = 1;  // every observed polarizability is zero
      for (source& s : r.ds.Sources)
        for (double& v : s.roa) v = 0.0;
    }
    const ararofdoubleM before = r.section.Layers.empty() ? ararofdoubleM{} : r.section.Layers[0].DeepCopy();
    const InversionRun run = r.Start();
    EXPECT_FALSE(run.started) << what;
    EXPECT_FALSE(run.reason.empty()) << what;
    EXPECT_TRUE(r.progress.empty());
    EXPECT_FALSE(r.engine.Busy);
    EXPECT_EQ(r.section.UndoSlotsInUse(), 0);
    for (int c = 0; c < before.Length(); ++c)
      for (int k = 0; k < before[c].Length(); ++k) EXPECT_EQ(r.section.Layers[0][c][k], before[c][k]);
  }
}

}  // namespace
}  // namespace xbr
