// An inversion in polarizability mode through the shared start-up: the
// bundled cross-hole example with polarizability data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/core/ForwardSetup.h"
#include "app/core/InversionStart.h"
#include "app/core/ModelFromSurvey.h"
#include "app/core/OpenFlow.h"
#include "base/Supermath2d.h"

namespace xbr {
namespace {

TEST(InversionStartPolarizability, LowersTheMisfitWithinBounds) {
  SurveyDataset ds;
  const OpenOutcome outcome =
      OpenData(std::string(XBR_SOURCE_DIR) + "/examples/crosshole-polarizability.xbr", ds, OpenSettings{});
  ASSERT_TRUE(outcome.read.ok());
  ASSERT_TRUE(ds.HasEta);
  TTModelSection2d section;
  ASSERT_TRUE(BuildModelForSurvey(section, ds));
  ResForwardInvers engine;
  engine.threadCount = 2;
  // The resistivity response first, as the window does before switching modes.
  ASSERT_TRUE(RunForward(engine, ds, section, true)) << engine.lastError;
  ds.SetParameterMode(1);
  // The section shows the polarizability; the resistivity becomes its second parameter.
  std::swap(section.Layers[0], section.SecondValues);
  std::swap(section.Limits, section.SecondLimits);
  std::swap(section.HalfSpace, section.SecondStart);
  // Unweighted sum of squares of the apparent-polarizability misfit in the
  // inversion's data variable (signed logarithm, threshold a twentieth of the
  // largest observed value).
  double largest = 0.0;
  for (const source& s : ds.Sources)
    for (int r = 0; r < s.ReceiverCount(); ++r)
      if (s.roa[r] != MissingValue) largest = std::max(largest, std::fabs(s.roa[r]));
  const auto etaMisfit = [&] {
    double sum = 0.0;
    for (const source& s : ds.Sources)
      for (int r = 0; r < s.ReceiverCount(); ++r)
        if (s.roa[r] != MissingValue) {
          const double d = SignedLog(s.roa[r], largest / 20) - SignedLog(s.roaCalc[r], largest / 20);
          sum += d * d;
        }
    return sum;
  };
  ASSERT_TRUE(RunForward(engine, ds, section, false)) << engine.lastError;
  const double start = etaMisfit();
  InversionSettings settings;
  settings.StopIterations.value = 3;
  settings.MaxValue[1] = 150.0;  // used as 99
  settings.MinValue[1] = 0.0;
  settings.DisplayProcess = true;
  std::vector<double> objectives, factors, plottedFactors;
  InversionHooks hooks;
  hooks.onIteration = [&](const InversionProgress& p, const ararofdoubleM&) {
    objectives.push_back(p.objective);
    factors.push_back(p.factor);
  };
  hooks.onProgressPlot = [&](const ProgressPlotUpdate& u) {
    if (u.kind == ProgressPlotUpdate::Kind::Iteration) plottedFactors.push_back(u.factor);
  };
  const InversionRun run = StartInversion(engine, ds, section, settings, hooks);
  ASSERT_TRUE(run.started) << run.reason;
  EXPECT_EQ(run.iterations, 3);
  ASSERT_EQ(objectives.size(), 3u);
  EXPECT_LT(objectives[2], objectives[0]);
  // The progress plot receives each iteration's chosen factor.
  EXPECT_EQ(plottedFactors, factors);
  EXPECT_LT(etaMisfit(), 0.5 * start);
  for (const arofdoubleM& c : section.Layers[0])
    for (const double v : c) {
      EXPECT_GE(v, 0.0);
      EXPECT_LE(v, 99.0);
    }
}

}  // namespace
}  // namespace xbr
