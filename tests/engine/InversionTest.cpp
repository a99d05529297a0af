// The inversion loop on a small cross-hole survey whose data come from the
// forward engine itself (a conductive block between two boreholes, 1 % seeded
// Gaussian noise): recovery of the block, bounds and per-cell limits, fixed
// cells, stopping (from the progress callback and from another thread), the
// stop criteria, refusals, and every style with both solvers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "data/SurveyDataset.h"
#include "engine/RES2dFEM.h"
#include "base/Supermath2d.h"

namespace xbr {
namespace {

constexpr double M = MissingValue;
constexpr double kBackground = 100.0;
constexpr double kBlock = 10.0;

// Boreholes at x = 0 and x = 8 m with electrodes at depths 1 … 8 m. Cross-hole
// dipoles at most 3 m apart in depth keep clear of the null of the dipole field.
struct Meas {
  double c1x, c1z, c2x, c2z, p1x, p1z, p2x, p2z;
};

std::vector<Meas> CrossholeSurvey() {
  std::vector<Meas> out;
  for (int d = 1; d <= 7; ++d)
    for (int e = std::max(1, d - 3); e <= std::min(7, d + 3); ++e) {
      out.push_back({0, double(d), 0, double(d + 1), 8, double(e), 8, double(e + 1)});
      if ((d + e) % 2 == 0) out.push_back({8, double(d), 8, double(d + 1), 0, double(e), 0, double(e + 1)});
    }
  for (const double x : {0.0, 8.0})
    for (int d = 1; d <= 5; ++d)
      for (int n = 2; d + n + 1 <= 8; ++n) out.push_back({x, double(d), x, double(d + 1), x, double(d + n), x, double(d + n + 1)});
  return out;
}

// Model grid: columns of 1 m from x = −1 to 9, rows of 1 m down to 10 m.
arofdoubleM XLines() {
  arofdoubleM x;
  for (int i = -1; i <= 9; ++i) x.push_back(i);
  return x;
}
arofdoubleM ZLines() {
  arofdoubleM z;
  for (int j = 0; j <= 10; ++j) z.push_back(j);
  return z;
}
// The block: x 3 … 6 m, depth 3 … 6 m.
bool InBlock(int column, int row) { return column >= 4 && column <= 6 && row >= 3 && row <= 5; }
// Cells away from the block (at least two cells from it) between the holes.
bool FarFromBlock(int column, int row) {
  return column >= 1 && column <= 9 && row <= 8 && (column <= 2 || row <= 1 || row >= 7);
}

ararofdoubleM Uniform(double v) {
  ararofdoubleM g(XLines().Length() - 1);
  for (arofdoubleM& c : g) c = arofdoubleM(ZLines().Length() - 1, v);
  return g;
}

ararofdoubleM TrueModel() {
  ararofdoubleM g = Uniform(kBackground);
  for (int c = 0; c < g.Length(); ++c)
    for (int r = 0; r < g[c].Length(); ++r)
      if (InBlock(c, r)) g[c][r] = kBlock;
  return g;
}

SurveyDataset MakeDataset() {
  SurveyDataset ds;
  const std::vector<Meas> ms = CrossholeSurvey();
  for (std::size_t i = 0; i < ms.size(); ++i) {
    arofdoubleM row(row::Count, M);
    const Meas& m = ms[i];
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

// Observed apparent resistivities in measurement order (sources, then their
// receivers), with the resistances that go with them.
void SetObserved(SurveyDataset& ds, const std::vector<double>& roa) {
  std::size_t j = 0;
  for (source& s : ds.Sources)
    for (int r = 0; r < s.ReceiverCount(); ++r, ++j) {
      s.roa[r] = roa[j];
      s.res[r] = std::fabs(roa[j] / s.k[r]);
    }
}

void Attach(ResForwardInvers& e, SurveyDataset& ds, const ararofdoubleM& model) {
  ForwardInputs in;
  in.Electrodes = ds.Electrodes;
  in.Spacings = ds.Spacings;
  in.XNodes = XLines();
  in.ZNodes = ZLines();
  in.Model = model;
  in.backgroundConductivity = 1.0 / kBackground;
  in.Sources = ds.Sources;
  e.SetForwardInputs(in);
  e.secondaryScheme = true;
  e.threadCount = 2;
}

// Apparent resistivities of the true model with 1 % Gaussian noise (seeded).
const std::vector<double>& NoisyData() {
  static const std::vector<double> data = [] {
    SurveyDataset ds = MakeDataset();
    ResForwardInvers e;
    Attach(e, ds, TrueModel());
    EXPECT_TRUE(e.ForwardCalculation(true)) << e.lastError;
    std::mt19937 rng(20261213);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<double> out;
    for (const source& s : ds.Sources)
      for (const double v : s.roaCalc) out.push_back(v * (1.0 + noise(rng)));
    return out;
  }();
  return data;
}

// A survey with the noisy data, an engine holding its own homogeneous starting
// model, and the caller's grid the inversion writes into.
struct Problem {
  SurveyDataset ds;
  ResForwardInvers engine;
  ararofdoubleM target;
  std::vector<InversionProgress> progress;

  explicit Problem(double start = kBackground) : ds(MakeDataset()) {
    SetObserved(ds, NoisyData());
    target = Uniform(start);
    Attach(engine, ds, target.DeepCopy());
    // These cases follow the steps of the factor scan (its trials, decay,
    // robust reweighting and objective stops), not the default rule.
    engine.Settings.FactorRule = kFactorScan;
    engine.ModelTarget = target;
    engine.OnIteration = [this](const InversionProgress& p) { progress.push_back(p); };
  }

  double StartMisfit() {
    EXPECT_TRUE(engine.ForwardCalculation(true));
    engine.ComputeMisfit();
    return engine.MisfitPercent;
  }
};

double GeometricMean(const ararofdoubleM& g, bool (*which)(int, int)) {
  double sum = 0.0;
  int n = 0;
  for (int c = 0; c < g.Length(); ++c)
    for (int r = 0; r < g[c].Length(); ++r)
      if (which(c, r)) {
        sum += std::log(g[c][r]);
        ++n;
      }
  return std::exp(sum / n);
}

bool AllFinite(const ararofdoubleM& g) {
  for (const arofdoubleM& c : g)
    for (const double v : c)
      if (!std::isfinite(v)) return false;
  return true;
}

// Recovery criterion: within ten iterations the misfit falls below 2 %, the
// block's geometric mean is below half of the background cells' geometric mean,
// and the background stays within a factor 1.5 of its true value.
TEST(InversionRecovery, ConductiveBlockBetweenBoreholes) {
  Problem s;
  const double startMisfit = s.StartMisfit();
  ASSERT_TRUE(s.engine.Invert()) << s.engine.lastError;
  ASSERT_FALSE(s.progress.empty());
  EXPECT_LE(s.engine.CompletedIterations, 10);
  const InversionProgress& last = s.progress.back();
  EXPECT_LT(last.misfitPercent, 2.0) << "start misfit " << startMisfit;
  EXPECT_LT(last.misfitPercent, startMisfit);
  EXPECT_LT(last.objective, s.progress.front().objective * 1.0001);
  for (std::size_t i = 0; i < s.progress.size(); ++i) {
    EXPECT_EQ(s.progress[i].iteration, int(i) + 1);
    EXPECT_GT(s.progress[i].factor, 0.0);
    EXPECT_GE(s.progress[i].seconds, 0.0);
  }
  const double block = GeometricMean(s.target, InBlock);
  const double background = GeometricMean(s.target, FarFromBlock);
  EXPECT_LT(block, 0.5 * background) << "block " << block << " background " << background;
  EXPECT_GT(background, kBackground / 1.5);
  EXPECT_LT(background, kBackground * 1.5);
  // The engine's own model is the one handed over, and never shares storage with it.
  EXPECT_FALSE(s.engine.Model.SharesStorageWith(s.target));
  for (int c = 0; c < s.target.Length(); ++c)
    for (int r = 0; r < s.target[c].Length(); ++r) EXPECT_EQ(s.engine.Model[c][r], s.target[c][r]);
  EXPECT_FALSE(s.engine.Busy);
  std::printf("recovery: %d iterations, misfit %.3f %% (start %.3f %%), objective %.4g, block %.2f, background %.2f ohm-m\n",
              s.engine.CompletedIterations, last.misfitPercent, startMisfit, last.objective, block,
              background);
}

// Polarizability mode: a uniform 100 ohm-m ground with a 10 % polarizable
// block (0 % elsewhere). The unpolarized response comes from a resistivity run,
// the dataset swaps the families, and the polarized run gives the apparent
// polarizabilities, to which seeded Gaussian noise of 0.02 percentage points is
// added.
constexpr double kBlockPolarizability = 10.0;
constexpr double kEtaNoise = 0.02;

ararofdoubleM TruePolarizability() {
  ararofdoubleM g = Uniform(0.0);
  for (int c = 0; c < g.Length(); ++c)
    for (int r = 0; r < g[c].Length(); ++r)
      if (InBlock(c, r)) g[c][r] = kBlockPolarizability;
  return g;
}

void AttachPolarizability(ResForwardInvers& e, SurveyDataset& ds, const ararofdoubleM& eta) {
  Attach(e, ds, eta);
  e.ParameterMode = 1;
  e.ResistivityGrid = Uniform(kBackground);
}

struct PolarizabilityProblem {
  SurveyDataset ds;
  ResForwardInvers engine;
  ararofdoubleM target = Uniform(0.0);
  std::vector<InversionProgress> progress;

  PolarizabilityProblem() : ds(MakeDataset()) {
    ResForwardInvers forward;
    Attach(forward, ds, Uniform(kBackground));
    EXPECT_TRUE(forward.ForwardCalculation(true)) << forward.lastError;
    std::vector<double> roa;
    for (const source& s : ds.Sources)
      for (const double v : s.roaCalc) roa.push_back(v);
    SetObserved(ds, roa);
    ds.SetParameterMode(1);  // the unpolarized response moves to resEtaCalc
    AttachPolarizability(forward, ds, TruePolarizability());
    EXPECT_TRUE(forward.ForwardCalculation(true)) << forward.lastError;
    std::mt19937 rng(7031);
    std::normal_distribution<double> noise(0.0, kEtaNoise);
    for (source& s : ds.Sources)
      for (int r = 0; r < s.ReceiverCount(); ++r) {
        s.roa[r] = s.roaCalc[r] + noise(rng);
        s.res[r] = s.resEtaCalc[r] / (1.0 - s.roa[r] / 100.0);
      }
    AttachPolarizability(engine, ds, target.DeepCopy());
    engine.ModelTarget = target;
    engine.OnIteration = [this](const InversionProgress& p) { progress.push_back(p); };
  }

  // Root mean square of observed minus calculated apparent polarizability
  // (percentage points) for the engine's current model.
  double EtaRms() {
    EXPECT_TRUE(engine.ForwardCalculation(false)) << engine.lastError;
    double sum = 0.0;
    int n = 0;
    for (const source& s : ds.Sources)
      for (int r = 0; r < s.ReceiverCount(); ++r) {
        const double d = s.roa[r] - s.roaCalc[r];
        sum += d * d;
        ++n;
      }
    return std::sqrt(sum / n);
  }
};

double ArithmeticMean(const ararofdoubleM& g, bool (*which)(int, int)) {
  double sum = 0.0;
  int n = 0;
  for (int c = 0; c < g.Length(); ++c)
    for (int r = 0; r < g[c].Length(); ++r)
      if (which(c, r)) {
        sum += g[c][r];
        ++n;
      }
  return sum / n;
}

// Recovery criterion: from a homogeneous 0 % start with the default settings,
// within ten iterations the RMS apparent-polarizability misfit falls below
// three times the noise level (from the block's full response at the start),
// the block's mean polarizability exceeds 5 % (half the true 10 %) and is at
// least four times the mean of the cells away from it, and those cells stay
// below 1 %.
TEST(InversionRecovery, PolarizableBlockBetweenBoreholes) {
  PolarizabilityProblem s;
  const double startRms = s.EtaRms();
  ASSERT_TRUE(s.engine.Invert()) << s.engine.lastError;
  ASSERT_FALSE(s.progress.empty());
  EXPECT_LE(s.engine.CompletedIterations, 10);
  const double rms = s.EtaRms();
  EXPECT_LT(rms, 3.0 * kEtaNoise) << "start " << startRms;
  EXPECT_LT(s.progress.back().objective, s.progress.front().objective);
  const double block = ArithmeticMean(s.target, InBlock);
  const double background = ArithmeticMean(s.target, FarFromBlock);
  EXPECT_GT(block, 5.0);
  EXPECT_GT(block, 4.0 * background) << "block " << block << " background " << background;
  EXPECT_LT(background, 1.0);
  for (const arofdoubleM& c : s.target)
    for (const double v : c) {
      EXPECT_GE(v, 0.0);
      EXPECT_LE(v, 30.0);
    }
  std::printf("polarizability recovery: %d iterations, eta_a rms %.4f (start %.4f) %%-points, objective %.4g -> %.4g, block %.2f %%, background %.3f %%\n",
              s.engine.CompletedIterations, rms, startRms, s.progress.front().objective,
              s.progress.back().objective, block, background);
}

// The progress plot feed: a start, then per iteration a factor scan from the
// largest factor down, the evaluation at the chosen factor, the iteration's
// summary and, with the length step on, the step-length points. The data
// weights start at 1 and only decrease, so Φw equals Φu in the first iteration
// and never exceeds it later. Without "Display process" nothing is fed.
TEST(InversionProgressPlot, FeedsScanStepAndIterationPoints) {
  using Kind = ProgressPlotUpdate::Kind;
  for (const bool display : {false, true}) {
    Problem s;
    s.engine.Settings.StopIterations.value = 3;
    s.engine.Settings.LengthStepOn = true;
    s.engine.Settings.DisplayProcess = display;
    std::vector<ProgressPlotUpdate> feed;
    s.engine.OnProgressPlot = [&](const ProgressPlotUpdate& u) { feed.push_back(u); };
    ASSERT_TRUE(s.engine.Invert()) << s.engine.lastError;
    ASSERT_EQ(s.progress.size(), 3u);
    if (!display) {
      EXPECT_TRUE(feed.empty());
      continue;
    }
    ASSERT_FALSE(feed.empty());
    EXPECT_EQ(feed.front().kind, Kind::Start);
    EXPECT_EQ(feed.front().iteration, 1);
    EXPECT_EQ(feed.front().axisMin, 1.0);
    EXPECT_EQ(feed.front().axisMax, 3.0);
    EXPECT_TRUE(feed.front().lengthStep);

    // Split the feed into iterations at the scan starts.
    std::vector<std::vector<ProgressPlotUpdate>> iterations;
    for (std::size_t i = 1; i < feed.size(); ++i) {
      EXPECT_NE(feed[i].kind, Kind::Start);
      if (feed[i].kind == Kind::FactorScan) iterations.emplace_back();
      ASSERT_FALSE(iterations.empty()) << "points before the first scan";
      iterations.back().push_back(feed[i]);
    }
    ASSERT_EQ(iterations.size(), s.progress.size());
    for (std::size_t it = 0; it < iterations.size(); ++it) {
      SCOPED_TRACE(testing::Message() << "iteration " << it + 1);
      const std::vector<ProgressPlotUpdate>& u = iterations[it];
      for (const ProgressPlotUpdate& e : u) EXPECT_EQ(e.iteration, int(it) + 1);
      const ProgressPlotUpdate& scan = u.front();
      ASSERT_GT(scan.axisMin, 0.0);
      ASSERT_LT(scan.axisMin, scan.axisMax);
      // Scan points, largest factor first, within the axis range.
      std::size_t k = 1;
      std::vector<double> factors;
      for (; k < u.size() && u[k].kind == Kind::FactorPoint && !u[k].chosen; ++k) {
        const double f = u[k].x;
        EXPECT_GE(f, scan.axisMin * (1 - 1e-9));
        EXPECT_LE(f, scan.axisMax * (1 + 1e-9));
        if (!factors.empty()) EXPECT_LT(f, factors.back());
        factors.push_back(f);
      }
      ASSERT_GE(factors.size(), 2u);
      EXPECT_NEAR(factors.front(), scan.axisMax, 1e-9 * scan.axisMax);
      if (it == 0) EXPECT_NEAR(factors.back(), scan.axisMin, 1e-9 * scan.axisMin);  // full first scan
      // The chosen factor, then the iteration summary with the same terms.
      ASSERT_LT(k + 1, u.size());
      const ProgressPlotUpdate& chosen = u[k];
      const ProgressPlotUpdate& summary = u[k + 1];
      ASSERT_EQ(chosen.kind, Kind::FactorPoint);
      ASSERT_TRUE(chosen.chosen);
      ASSERT_EQ(summary.kind, Kind::Iteration);
      EXPECT_GE(chosen.x, scan.axisMin * (1 - 1e-9));
      EXPECT_LE(chosen.x, scan.axisMax * (1 + 1e-9));
      EXPECT_EQ(summary.x, double(it + 1));
      EXPECT_EQ(summary.factor, chosen.x);
      EXPECT_EQ(summary.factor, s.progress[it].factor);
      EXPECT_EQ(summary.dataWeighted, chosen.dataWeighted);
      EXPECT_EQ(summary.dataUnweighted, chosen.dataUnweighted);
      EXPECT_EQ(summary.modelTerm, chosen.modelTerm);
      // Smoothness-constrained: the objective of the factor choice is Φw.
      double lowestScanned = 1e300;
      for (std::size_t i = 1; i < k; ++i) lowestScanned = std::min(lowestScanned, u[i].dataWeighted);
      EXPECT_LT(chosen.dataWeighted, 1.05 * lowestScanned);
      for (std::size_t i = 1; i <= k + 1; ++i) {
        EXPECT_GT(u[i].dataWeighted, 0.0);
        EXPECT_GE(u[i].modelTerm, 0.0);
        EXPECT_EQ(u[i].Total(), u[i].dataUnweighted + u[i].modelTerm);
        EXPECT_EQ(u[i].modelTermShown, u[i].modelTerm > 1e-15);
        if (it == 0)
          EXPECT_DOUBLE_EQ(u[i].dataWeighted, u[i].dataUnweighted);
        else
          EXPECT_LE(u[i].dataWeighted, u[i].dataUnweighted * (1 + 1e-12));
      }
      // From the second iteration on the model is no longer flat.
      if (it > 0) EXPECT_TRUE(summary.modelTermShown);
      // The step refinement: its scan start, then lengths 0.7, 1.3 and the
      // spline's choice within 0.5 … 1.25, the last one being the iteration's result.
      ASSERT_LT(k + 2, u.size());
      EXPECT_EQ(u[k + 2].kind, Kind::StepScan);
      ASSERT_LT(k + 3, u.size());
      const double lengths[] = {0.7, 1.3};
      for (std::size_t i = k + 3; i < u.size(); ++i) {
        EXPECT_EQ(u[i].kind, Kind::StepPoint);
        const std::size_t n = i - (k + 3);
        if (n < 2)
          EXPECT_EQ(u[i].x, lengths[n]);
        else {
          EXPECT_EQ(n, 2u);
          EXPECT_GE(u[i].x, 0.5);
          EXPECT_LE(u[i].x, 1.25);
        }
      }
      EXPECT_EQ(u.back().dataWeighted, s.progress[it].dataWeighted);
      EXPECT_EQ(u.back().dataWeighted, s.progress[it].objective);
    }
  }
}

// A trial whose model would hold a non-finite value (one parameter's step
// overflows exp, or the update itself is not a number) is rejected like an
// update that changes too much: it is not drawn as an evaluated factor, is not
// chosen, leaves the engine's model as it was, and never reaches the caller's
// grid. The inversion goes on with the other trials.
TEST(InversionRejection, NonFiniteTrialIsRejected) {
  const double poisons[] = {1000.0, std::numeric_limits<double>::quiet_NaN()};
  for (const double poison : poisons) {
    SCOPED_TRACE(testing::Message() << "poison " << poison);
    Problem s;
    const double startMisfit = s.StartMisfit();
    s.engine.Settings.StopIterations.value = 2;
    s.engine.Settings.DisplayProcess = true;
    int trials = 0;
    double poisonedFactor = 0.0;
    bool modelFiniteAtEveryTrial = true;
    s.engine.OnTrialUpdate = [&](std::vector<double>& update) {
      if (!AllFinite(s.engine.Model)) modelFiniteAtEveryTrial = false;
      if (s.engine.Iteration == 1 && ++trials == 3) {
        ASSERT_FALSE(update.empty());
        update[update.size() / 2] += poison;  // 1000 / (parameter count) stays below the change limit
        poisonedFactor = s.engine.Inversion()->AppliedFactor();
      }
    };
    std::vector<ProgressPlotUpdate> firstScan;
    s.engine.OnProgressPlot = [&](const ProgressPlotUpdate& u) {
      if (u.iteration == 1 && u.kind == ProgressPlotUpdate::Kind::FactorPoint) firstScan.push_back(u);
    };
    bool targetFinite = true;
    s.engine.OnIteration = [&](const InversionProgress& p) {
      s.progress.push_back(p);
      if (!AllFinite(s.target)) targetFinite = false;
    };
    ASSERT_TRUE(s.engine.Invert()) << s.engine.lastError;
    ASSERT_GT(poisonedFactor, 0.0);
    EXPECT_TRUE(modelFiniteAtEveryTrial);
    EXPECT_TRUE(targetFinite);
    ASSERT_EQ(s.progress.size(), 2u);
    ASSERT_GE(firstScan.size(), 3u);
    for (const ProgressPlotUpdate& u : firstScan) {
      EXPECT_NE(u.x, poisonedFactor);
      EXPECT_TRUE(std::isfinite(u.dataWeighted));
    }
    EXPECT_NE(s.progress[0].factor, poisonedFactor);
    EXPECT_TRUE(std::isfinite(s.progress[0].objective));
    EXPECT_LT(s.progress.back().misfitPercent, 0.7 * startMisfit);
    for (const arofdoubleM& col : s.target)
      for (const double v : col) {
        EXPECT_GE(v, 0.01);
        EXPECT_LE(v, 5000.0);
      }
  }
}

// With the discrepancy rule, an iteration whose every step length is rejected
// keeps the model it started from; the run ends there, since another
// iteration would linearise at the same model and repeat the same step.
TEST(InversionRejection, RejectedDiscrepancyStepEndsTheRun) {
  Problem s;
  s.engine.Settings.FactorRule = kFactorDiscrepancy;
  s.engine.Settings.StopIterations.value = 6;
  ararofdoubleM afterFirst;
  s.engine.OnIteration = [&](const InversionProgress& p) {
    s.progress.push_back(p);
    if (p.iteration == 1) afterFirst = s.target.DeepCopy();
  };
  s.engine.OnTrialUpdate = [&](std::vector<double>& update) {
    if (s.engine.Iteration == 2)
      for (double& d : update) d = std::numeric_limits<double>::quiet_NaN();
  };
  ASSERT_TRUE(s.engine.Invert()) << s.engine.lastError;
  ASSERT_EQ(s.progress.size(), 2u);
  EXPECT_GT(s.progress[0].chiSquared, 1.0);  // the fit alone would not have ended the run
  EXPECT_EQ(s.progress[1].chiSquared, s.progress[0].chiSquared);
  for (int c = 0; c < s.target.Length(); ++c)
    for (int r = 0; r < s.target[c].Length(); ++r) EXPECT_EQ(s.target[c][r], afterFirst[c][r]);
}

// When no length of an iteration's step improves the fit, the step is damped
// (Marquardt) at the same factor and tried again before the run gives up.
TEST(InversionRejection, DampedStepFollowsARejectedOne) {
  Problem s;
  s.engine.Settings.FactorRule = kFactorDiscrepancy;
  s.engine.Settings.StopIterations.value = 6;
  s.engine.OnIteration = [&](const InversionProgress& p) { s.progress.push_back(p); };
  int trialsOfSecond = 0;
  double factorOfFirstTrial = 0.0;
  std::vector<double> undamped, damped;
  s.engine.OnTrialUpdate = [&](std::vector<double>& update) {
    if (s.engine.Iteration != 2) return;
    if (++trialsOfSecond == 1) {
      undamped = update;
      factorOfFirstTrial = s.engine.Inversion()->AppliedFactor();
      for (double& d : update) d = std::numeric_limits<double>::quiet_NaN();
    } else if (trialsOfSecond == 2) {
      damped = update;
    }
  };
  ASSERT_TRUE(s.engine.Invert()) << s.engine.lastError;
  ASSERT_GE(s.progress.size(), 3u);
  EXPECT_EQ(trialsOfSecond, 2);
  EXPECT_LT(s.progress[1].chiSquared, s.progress[0].chiSquared);
  EXPECT_EQ(s.progress[1].factor, factorOfFirstTrial);
  // The damped step is shorter than the one it replaces.
  ASSERT_EQ(damped.size(), undamped.size());
  double a = 0.0, b = 0.0;
  for (std::size_t i = 0; i < damped.size(); ++i) {
    a += undamped[i] * undamped[i];
    b += damped[i] * damped[i];
  }
  EXPECT_LT(b, a);
  EXPECT_GT(b, 0.0);
}

// Global bounds and per-cell limits; a limit pair with a zero member does not apply.
TEST(InversionBounds, ValuesStayWithinBoundsAndLimits) {
  struct Case {
    double lo, hi;
    ComplexM limit;  // on every block cell
    double expectLo, expectHi;
  };
  const Case cases[] = {
      {60.0, 150.0, {0, 0}, 60.0, 150.0},
      {0.01, 5000.0, {80.0, 120.0}, 80.0, 120.0},
      {40.0, 5000.0, {0.0, 50.0}, 40.0, 5000.0},  // (0, 50) ignored
  };
  for (const Case& c : cases) {
    Problem s;
    s.engine.Settings.MinValue[0] = c.lo;
    s.engine.Settings.MaxValue[0] = c.hi;
    s.engine.Settings.StopIterations.value = 3;
    s.engine.Limits = ararofcomplexM(s.target.Length());
    for (int i = 0; i < s.target.Length(); ++i) {
      s.engine.Limits[i] = arofcomplexM(s.target[i].Length(), ComplexM{0, 0});
      for (int r = 0; r < s.target[i].Length(); ++r)
        if (InBlock(i, r)) s.engine.Limits[i][r] = c.limit;
    }
    ASSERT_TRUE(s.engine.Invert()) << s.engine.lastError;
    double lowestBlock = 1e300;
    for (int i = 0; i < s.target.Length(); ++i)
      for (int r = 0; r < s.target[i].Length(); ++r) {
        const double v = s.target[i][r];
        EXPECT_GE(v, c.lo * (1 - 1e-12));
        EXPECT_LE(v, c.hi * (1 + 1e-12));
        if (InBlock(i, r)) {
          EXPECT_GE(v, c.expectLo * (1 - 1e-12));
          EXPECT_LE(v, c.expectHi * (1 + 1e-12));
          lowestBlock = std::min(lowestBlock, v);
        }
      }
    // The data pull the block down: the lower bound in force is reached or nearly so.
    EXPECT_LT(lowestBlock, 1.3 * c.expectLo) << c.expectLo;
  }
}

TEST(InversionFixedCells, FixedCellsKeepTheirValues) {
  Problem s;
  s.engine.Settings.StopIterations.value = 3;
  s.engine.Fixed = ararofboolM(s.target.Length());
  for (int i = 0; i < s.target.Length(); ++i) s.engine.Fixed[i] = arofboolM(s.target[i].Length(), false);
  const IntPoint fixedCells[] = {{5, 4}, {4, 3}, {0, 0}, {9, 9}};
  for (const IntPoint& p : fixedCells) {
    s.engine.Fixed[p.x][p.y] = true;
    s.engine.Model[p.x][p.y] = 77.0;  // differs from its neighbours, so averaging would move it
    s.target[p.x][p.y] = 77.0;
  }
  ASSERT_TRUE(s.engine.Invert()) << s.engine.lastError;
  for (const IntPoint& p : fixedCells) EXPECT_EQ(s.target[p.x][p.y], 77.0);
  // The free cells of the block did move.
  EXPECT_LT(s.target[5][5], 90.0);
}

// Robust reweighting only ever lowers data weights, and it lowers the weights
// of gross outliers below those of the ordinary data.
TEST(InversionRobust, WeightsNeverIncreaseAndOutliersLoseWeight) {
  Problem s;
  std::vector<double> roa = NoisyData();
  const std::vector<std::size_t> outliers = {3, roa.size() / 2, roa.size() - 4};
  for (const std::size_t j : outliers) roa[j] *= 1.6;
  SetObserved(s.ds, roa);
  s.engine.Settings.RobustL1 = true;
  s.engine.Settings.StopIterations.value = 5;
  std::vector<std::vector<double>> history;
  s.engine.OnIteration = [&](const InversionProgress&) {
    history.push_back(s.engine.Inversion()->DataWeights());
  };
  ASSERT_TRUE(s.engine.Invert()) << s.engine.lastError;
  ASSERT_GE(history.size(), 3u);
  for (std::size_t it = 1; it < history.size(); ++it)
    for (std::size_t j = 0; j < history[it].size(); ++j)
      EXPECT_LE(history[it][j], history[it - 1][j]) << "iteration " << it << ", measurement " << j;
  // The model absorbs part of an outlier, so not every one need lose weight;
  // as a group they end clearly below the ordinary data.
  const std::vector<double>& last = history.back();
  double outlierSum = 0.0, otherSum = 0.0;
  int belowOne = 0;
  for (std::size_t j = 0; j < last.size(); ++j) {
    const bool outlier = std::find(outliers.begin(), outliers.end(), j) != outliers.end();
    (outlier ? outlierSum : otherSum) += last[j];
    if (outlier && last[j] < 0.9) ++belowOne;
  }
  EXPECT_GE(belowOne, 2);
  EXPECT_LT(outlierSum / outliers.size(), 0.9 * otherSum / (last.size() - outliers.size()));
}

// A stop asked for before the inversion got going (the window's second click
// while the worker thread is still starting) is honoured.
TEST(InversionStop, StopRequestedBeforeTheStartIsKept) {
  Problem s;
  s.engine.StopRequested = true;
  EXPECT_FALSE(s.engine.Invert());  // stopped in its first forward calculation
  EXPECT_EQ(s.engine.CompletedIterations, 0);
  EXPECT_FALSE(s.engine.Busy);
}

// The run's steps out of order: iterating or finishing before a start does
// nothing, a second start while one runs is refused and leaves the running
// inversion alone, and the finished run can still be asked for its objective.
TEST(InversionSteps, OutOfOrderStepsAreRefused) {
  Problem s;
  EXPECT_FALSE(s.engine.InversionIteration());
  EXPECT_FALSE(s.engine.EndInversion());
  EXPECT_EQ(s.engine.Inversion(), nullptr);

  ASSERT_TRUE(s.engine.BeginInversion()) << s.engine.lastError;
  const GaussNewtonInversion* running = s.engine.Inversion();
  EXPECT_FALSE(s.engine.BeginInversion());
  EXPECT_EQ(s.engine.Inversion(), running);
  EXPECT_TRUE(s.engine.InversionIteration());
  EXPECT_EQ(s.engine.CompletedIterations, 1);
  EXPECT_TRUE(s.engine.EndInversion());
  EXPECT_FALSE(s.engine.Busy);
  EXPECT_FALSE(s.engine.EndInversion());  // already finished
  EXPECT_FALSE(s.engine.InversionIteration());
  ASSERT_NE(s.engine.Inversion(), nullptr);
  EXPECT_GT(s.engine.Inversion()->Objective(false), 0.0);
}

TEST(InversionStop, StopFromProgressCallbackEndsAtThatIteration) {
  for (const int stopAfter : {1, 2}) {
    Problem s;
    int refreshes = 0;
    s.engine.OnRefreshModel = [&] { ++refreshes; };
    s.engine.OnIteration = [&](const InversionProgress& p) {
      s.progress.push_back(p);
      if (p.iteration == stopAfter) s.engine.StopRequested = true;
    };
    ASSERT_TRUE(s.engine.Invert());
    EXPECT_EQ(s.engine.CompletedIterations, stopAfter);
    EXPECT_EQ(int(s.progress.size()), stopAfter);
    EXPECT_EQ(refreshes, stopAfter + 1);  // one per iteration and one at the end
    EXPECT_FALSE(s.engine.Busy);
  }
}

TEST(InversionStop, StopFromAnotherThreadKeepsLastCompletedModel) {
  Problem s;
  std::atomic<int> completed{0};
  ararofdoubleM snapshot;
  s.engine.Settings.StopIterations.enabled = false;  // runs until stopped
  s.engine.OnIteration = [&](const InversionProgress& p) {
    snapshot = s.target.DeepCopy();
    completed = p.iteration;
  };
  bool ok = false;
  std::thread worker([&] { ok = s.engine.Invert(); });
  while (completed.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // well inside the next iteration
  const auto asked = std::chrono::steady_clock::now();
  s.engine.StopRequested = true;
  worker.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  EXPECT_TRUE(ok);
  EXPECT_LT(seconds, 1.0);
  EXPECT_EQ(s.engine.CompletedIterations, completed.load());
  for (int c = 0; c < s.target.Length(); ++c)
    for (int r = 0; r < s.target[c].Length(); ++r) {
      EXPECT_EQ(s.target[c][r], snapshot[c][r]);
      EXPECT_EQ(s.engine.Model[c][r], snapshot[c][r]);
    }
}

// The objective criterion ends the loop at the first iteration below its
// value; the reduction criterion needs three low reductions in a row.
TEST(InversionStop, ObjectiveAndReductionCriteriaEndTheLoop) {
  {
    Problem s;
    s.engine.Settings.StopRms = {true, 0.005};
    ASSERT_TRUE(s.engine.Invert());
    ASSERT_GE(s.progress.size(), 2u);
    EXPECT_LT(s.progress.back().objective, 0.005);
    for (std::size_t i = 0; i + 1 < s.progress.size(); ++i) EXPECT_GE(s.progress[i].objective, 0.005);
    EXPECT_LT(s.engine.CompletedIterations, 10);
  }
  {
    Problem s;
    s.engine.Settings.StopIterations.value = 30;
    s.engine.Settings.StopReduction = {true, 10.0};
    ASSERT_TRUE(s.engine.Invert());
    const auto& p = s.progress;
    ASSERT_GE(p.size(), 4u);
    EXPECT_LT(p.size(), 30u);
    const auto low = [&](std::size_t i) { return (p[i - 1].objective - p[i].objective) / p[i - 1].objective * 100 < 10.0; };
    const std::size_t n = p.size();
    EXPECT_TRUE(low(n - 1) && low(n - 2) && low(n - 3));
    for (std::size_t i = 3; i + 1 < n; ++i) EXPECT_FALSE(low(i) && low(i - 1) && low(i - 2)) << i;
  }
}

TEST(InversionRefusal, NothingToInvert) {
  struct Case {
    const char* what;
    int mode;
    double roa;
  };
  const Case cases[] = {{"no observed data", 0, M}, {"no observed polarizability", 1, 0.0}};
  for (const Case& c : cases) {
    Problem s;
    for (source& src : s.engine.Sources)
      for (double& v : src.roa) v = c.roa;
    s.engine.ParameterMode = c.mode;
    if (c.mode == 1) s.engine.ResistivityGrid = Uniform(kBackground);
    const ararofdoubleM before = s.engine.Model.DeepCopy();
    bool refreshed = false;
    s.engine.OnRefreshModel = [&] { refreshed = true; };
    EXPECT_FALSE(s.engine.Invert()) << c.what;
    EXPECT_FALSE(s.engine.lastError.empty()) << c.what;
    EXPECT_FALSE(s.engine.Busy);
    EXPECT_FALSE(refreshed);
    EXPECT_TRUE(s.progress.empty());
    for (int i = 0; i < before.Length(); ++i)
      for (int r = 0; r < before[i].Length(); ++r) {
        EXPECT_EQ(s.engine.Model[i][r], before[i][r]);
        EXPECT_EQ(s.target[i][r], kBackground);
      }
  }
}

// Every style with both solvers (and with the fixed-decay factor and the
// step-length refinement) lowers the misfit of the homogeneous start within
// three iterations and keeps the model finite and within its bounds.
TEST(InversionStyles, EveryStyleAndSolverLowersTheMisfit) {
  struct Case {
    int style, solver;
    bool lineSearch, lengthStep;
  };
  const Case cases[] = {
      {kSmoothnessConstrained, 1, true, false}, {kOccam, 0, true, false},
      {kMarquardt, 0, true, false},            {kBlocks, 0, true, false},
      {kFocused, 0, true, false},              {kOccam, 1, true, true},
      {kSmoothnessConstrained, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style << " solver " << c.solver << " line search "
                                    << c.lineSearch << " length step " << c.lengthStep);
    Problem s(kBlocks == c.style ? 80.0 : kBackground);
    if (c.style == kBlocks)  // two patches, so the block style has something to move
      for (int i = 0; i < s.target.Length(); ++i)
        for (int r = 0; r < s.target[i].Length(); ++r)
          if (InBlock(i, r)) s.engine.Model[i][r] = s.target[i][r] = 40.0;
    const double startMisfit = s.StartMisfit();
    s.engine.Settings.InversionStyle = c.style;
    s.engine.Settings.Solver = c.solver;
    s.engine.Settings.LineSearch = c.lineSearch;
    s.engine.Settings.LengthStepOn = c.lengthStep;
    s.engine.Settings.StopIterations.value = 3;
    ASSERT_TRUE(s.engine.Invert()) << s.engine.lastError;
    ASSERT_EQ(s.progress.size(), 3u);
    EXPECT_LT(s.progress.back().misfitPercent, 0.7 * startMisfit);
    EXPECT_TRUE(AllFinite(s.target));
    for (const arofdoubleM& col : s.target)
      for (const double v : col) {
        EXPECT_GE(v, 0.01);
        EXPECT_LE(v, 5000.0);
      }
    if (c.style == kBlocks) {
      // Two parameters: every block cell shares one value, every other cell another.
      EXPECT_EQ(s.target[4][3], s.target[6][5]);
      EXPECT_EQ(s.target[0][0], s.target[9][9]);
      EXPECT_LT(s.target[5][4], s.target[0][0]);
    }
  }
}

// The matrix-free normal equations (Jacobian products, sparse regulariser,
// Krylov space grown to the residual target) choose the same models as the
// dense ones, to within 0.1 %, for both factor rules and a style with
// focusing. (The scan rule compares the objectives of many trial factors and
// is the most sensitive: 2e-4 at the default target, 0.04 at a hundred times it.)
TEST(InversionMatrixFree, SameModelsAsTheDenseNormalEquations) {
  struct Case {
    int style, rule;
  };
  for (const Case c : {Case{kSmoothnessConstrained, kFactorScan}, Case{kFocused, kFactorDiscrepancy},
                       Case{kOccam, kFactorDiscrepancy}}) {
    SCOPED_TRACE(testing::Message() << "style " << c.style << " rule " << c.rule);
    ararofdoubleM models[2];
    for (const bool matrixFree : {false, true}) {
      Problem s;
      s.engine.Settings.InversionStyle = c.style;
      s.engine.Settings.FactorRule = c.rule;
      s.engine.Settings.StopIterations.value = 2;
      s.engine.MatrixFreeRequested = matrixFree;
      ASSERT_TRUE(s.engine.Invert()) << s.engine.lastError;
      EXPECT_EQ(s.engine.MatrixFreeSolve, matrixFree);
      ASSERT_EQ(s.engine.CompletedIterations, 2);
      models[matrixFree] = s.target.DeepCopy();
    }
    double largest = 0.0;
    for (int i = 0; i < models[0].Length(); ++i)
      for (int r = 0; r < models[0][i].Length(); ++r)
        largest = std::max(largest, std::fabs(std::log(models[1][i][r] / models[0][i][r])));
    EXPECT_LT(largest, 1e-3);
  }
}

// The matrix-free products sum in fixed groups: the same model to the last
// bit whatever the number of threads.
TEST(InversionMatrixFree, SameModelWithOneOrThreeThreads) {
  ararofdoubleM models[2];
  for (const int threads : {1, 3}) {
    Problem s;
    s.engine.threadCount = threads;
    s.engine.Settings.FactorRule = kFactorDiscrepancy;
    s.engine.Settings.StopIterations.value = 2;
    s.engine.MatrixFreeRequested = true;
    ASSERT_TRUE(s.engine.Invert()) << s.engine.lastError;
    models[threads == 3] = s.target.DeepCopy();
  }
  for (int i = 0; i < models[0].Length(); ++i)
    for (int r = 0; r < models[0][i].Length(); ++r) ASSERT_EQ(models[0][i][r], models[1][i][r]) << i << " " << r;
}

// "Other" focusing in resistivity mode compares the polarizability model; it
// runs when that model and observed polarizabilities exist and is refused,
// changing nothing, when they do not.
TEST(InversionStyles, OtherFocusingNeedsThePolarizabilityModel) {
  struct Case {
    bool otherGrid, observedPolarizability, accepted;
  };
  for (const Case c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
    Problem s;
    s.engine.Settings.InversionStyle = kFocused;
    s.engine.Settings.FocusFilter = 1;
    s.engine.Settings.StopIterations.value = 1;
    if (c.otherGrid) {
      s.engine.OtherGrid = Uniform(2.0);
      for (int i = 0; i < s.target.Length(); ++i)
        for (int r = 0; r < s.target[i].Length(); ++r)
          if (InBlock(i, r)) s.engine.OtherGrid[i][r] = 8.0;
    }
    for (source& src : s.engine.Sources) {
      src.etaa = arofdoubleM(src.ReceiverCount(), c.observedPolarizability ? 4.0 : M);
    }
    EXPECT_EQ(s.engine.Invert(), c.accepted) << s.engine.lastError;
    EXPECT_EQ(s.engine.lastError.empty(), c.accepted);
    EXPECT_EQ(s.progress.size(), c.accepted ? 1u : 0u);
    if (!c.accepted)
      for (const arofdoubleM& col : s.target)
        for (const double v : col) EXPECT_EQ(v, kBackground);
  }
}

// Without the factor scan the first factor is the smallest positive diagonal
// element of the normal matrix (doubled while parameters are strongly
// coupled) and every later one the previous divided by the decay.
TEST(InversionFactor, FixedDecayRule) {
  Problem s;
  s.engine.Settings.LineSearch = false;
  // A divisor that is not a power of two: dropping it, or dividing twice,
  // cannot pass for a number of doublings.
  s.engine.Settings.FactorDecay = 3.0;
  s.engine.Settings.StopIterations.value = 3;
  ASSERT_TRUE(s.engine.Invert());
  ASSERT_EQ(s.progress.size(), 3u);
  ASSERT_GT(s.engine.Inversion()->DiagonalMin(), 0.0);
  const double first = std::log2(s.progress[0].factor / s.engine.Inversion()->DiagonalMin());
  EXPECT_NEAR(first, std::round(first), 1e-9);
  EXPECT_GE(std::round(first), 0.0);
  for (int i = 1; i < 3; ++i) {
    const double ratio = s.progress[i].factor / (s.progress[i - 1].factor / 3.0);
    // 1, 2, 4, … : the divided factor, doubled as often as the coupling test asks.
    const double doublings = std::log2(ratio);
    EXPECT_NEAR(doublings, std::round(doublings), 1e-9);
    EXPECT_GE(std::round(doublings), 0.0);
  }
}

}  // namespace
}  // namespace xbr

namespace xbr {
namespace {

// Every trial of the "Focused" factor scan is built from the iteration's
// model: its focusing weights are those of the parameter vector the trial
// starts from, not those the previous trial's evaluation left behind.
TEST(InversionStyles, FocusedTrialsUseTheWeightsOfTheIterationsModel) {
  Problem s;
  s.engine.Settings.InversionStyle = kFocused;
  s.engine.Settings.FactorRule = kFactorScan;
  s.engine.Settings.StopIterations = {true, 2};
  int trials = 0;
  double worst = 0.0;
  s.engine.OnTrialUpdate = [&](std::vector<double>&) {
    std::vector<std::vector<double>> want;
    ASSERT_TRUE(FocusingWeights(s.engine.Inversion()->Filter(), s.engine.Settings,
                                s.engine.Inversion()->ParameterVector(), want));
    const auto& got = s.engine.Inversion()->FocusWeights();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
      for (std::size_t e = 0; e < want[i].size(); ++e)
        worst = std::max(worst, std::fabs(got[i][e] - want[i][e]));
    ++trials;
  };
  ASSERT_TRUE(s.engine.Invert()) << s.engine.lastError;
  EXPECT_GT(trials, 10);
  EXPECT_LT(worst, 1e-12);
}

}  // namespace
}  // namespace xbr

namespace xbr {
namespace {

// A model too big for the machine is refused before the normal equations
// are allocated, with the sizes the user needs to decide; models whose dense
// matrices do not fit are solved matrix-free.
TEST(InversionMemory, RefusesModelsThatDoNotFit) {
  struct Case {
    long long parameters, measurements;
    double available;
    bool refused, matrixFree;
  };
  for (const Case c : {Case{360, 2046, 24e9, false, false}, Case{4000, 2000, 1e9, false, true},
                       Case{20000, 10000, 24e9, false, true}, Case{45000, 10000, 24e9, false, true},
                       Case{45000, 10000, 1e9, true, true}, Case{2000, 9000, 50e6, true, true}}) {
    EXPECT_EQ(UseMatrixFreeNormalEquations(c.parameters, c.measurements, c.available), c.matrixFree)
        << c.parameters;
    const std::string r = InversionMemoryRefusal(c.parameters, c.measurements, c.available);
    EXPECT_EQ(!r.empty(), c.refused) << c.parameters << " parameters: " << r;
    if (c.refused) {
      EXPECT_NE(r.find(std::to_string(c.parameters) + " parameters"), std::string::npos) << r;
      EXPECT_NE(r.find("GB are needed"), std::string::npos) << r;
    }
  }
  EXPECT_GT(AvailableMemoryBytes(), 0.0);
}

}  // namespace
}  // namespace xbr
