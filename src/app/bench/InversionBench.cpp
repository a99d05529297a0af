// Jacobian and normal-matrix timings on the reference surveys.
#include "InversionBench.h"

#include <Eigen/Dense>
#include <chrono>
#include <cmath>
#include <random>
#include <fstream>
#include <string>

#include "ReferenceSurveys.h"
#include "Timing.h"
#include "app/core/ForwardSetup.h"
#include "app/core/InversionStart.h"
#include "app/core/ModelFromSurvey.h"
#include "engine/InversionSettings.h"
#include "engine/Regularisation.h"

namespace xbr::bench {

namespace {

// Observed data of a 10 ohm-m block (x between left and right, 8 to 14 m
// deep) in the section's model, with 1 % noise of a fixed seed; the section
// is then set to `background` everywhere for the inversion to start from.
// False when the forward calculation fails.
bool ObserveConductiveBlock(SurveyDataset& ds, TTModelSection2d& section, double left, double right,
                            double background) {
  // Only cells whose centre lies strictly inside left < x < right and 8 < z < 14 m become 10
  // ohm-m. The others keep the values of the section's model.
  for (int i = 0; i <= section.LastCol; ++i)
    for (int j = 0; j <= section.LastRow; ++j) {
      const double x = 0.5 * (section.XNodes[i] + section.XNodes[i + 1]);
      const double z = 0.5 * (section.ZNodes[j] + section.ZNodes[j + 1]);
      if (x > left && x < right && z > 8.0 && z < 14.0) section.Layers[0][i][j] = 10.0;
    }
  // A separate engine models the data, so the inversion later starts on an engine this run has not
  // touched.
  ResForwardInvers modelling;
  if (!RunForward(modelling, ds, section, true)) return false;
  // The fixed seed gives the same noisy data on every benchmark run, so the timings compare like
  // with like.
  std::mt19937 noise(20261213);
  // Standard deviation 0.01 applied as a factor, which is 1 % relative noise.
  std::normal_distribution<double> gauss(0.0, 0.01);
  for (source& s : ds.Sources)
    for (int r = 0; r < s.ReceiverCount(); ++r) {
      // The observed resistance is the computed one times (1 + e). The apparent resistivity
      // follows from it through the geometric factor, taken positive.
      s.res[r] = s.resCalc[r] * (1.0 + gauss(noise));
      s.roa[r] = std::fabs(s.res[r] * s.k[r]);
    }
  // The reset must follow the forward run: the data carry the block, while the inversion starts
  // from a uniform background.
  for (int i = 0; i <= section.LastCol; ++i)
    for (int j = 0; j <= section.LastRow; ++j) section.Layers[0][i][j] = background;
  return true;
}

// The inversion's phase times, each figure named after `name`.
void AddPhaseFigures(std::vector<Figure>& out, const std::string& name, const InversionTimings& t) {
  out.push_back({name + " phase sensitivities", t.sensitivities, "s"});
  out.push_back({name + " phase normal equations", t.normalEquations, "s"});
  out.push_back({name + " phase smoothing-factor search", t.factorSearch, "s"});
  out.push_back({name + " phase step-length search", t.stepSearch, "s"});
  // These two are parts of the phases above, so they are not added to the phase total.
  out.push_back({name + " of which normal-equation preparation", t.reduction, "s"});
  out.push_back({name + " of which trial forward runs", t.forwardRuns, "s"});
  out.push_back({name + " trial forward runs", static_cast<double>(t.forwardCount), ""});
}

}  // namespace

std::vector<Figure> JacobianSpeed(int runs) {
  std::vector<Figure> out;
  // Every measurement reads 100 ohm-m.
  const auto roa = [](const RefMeasurement&) { return 100.0; };
  const std::vector<std::pair<std::string, std::string>> surveys = {
      {"XH-M", ToXbr(XhM(), roa)}, {"XH-L", ToXbr(XhL(), roa, XhLSurfaceNodes())}};
  for (const auto& [name, text] : surveys) {
    ResetPeakMemory();
    SurveyDataset ds;
    if (!PrepareSurveyText(text, ds)) continue;
    TTModelSection2d section;
    if (!BuildModelForSurvey(section, ds)) continue;
    ResForwardInvers engine;
    // Surveys whose model, forward run or parameter map fails are skipped without figures.
    if (!RunForward(engine, ds, section, true)) continue;
    // The data kinds come from the dataset header and are set before any sensitivities are
    // computed.
    engine.jacobian.ChooseDataKinds(ds.SresHeader);

    // The regularisation grid takes the section's geometry, values, fixed cells and relief to
    // build the parameter map.
    RegularisationGrid grid;
    grid.XNodes = section.XNodes;
    grid.ZNodes = section.ZNodes;
    grid.Values = section.Layers[0];
    grid.Fixed = section.Fixed;
    grid.Relief = section.Relief;
    grid.TopoCoefficient = section.TopoCoefficient;
    InversionSettings settings;
    ParameterMap map;
    if (!BuildParameters(grid, settings, true, map)) continue;

    const double jacobian =
        MedianMilliseconds([&] { engine.jacobian.ComputeSensitivities(map); }, runs) / 1000.0;
    const int m = ds.MeasurementCount(), p = map.ParameterCount;
    Eigen::MatrixXd J(m, p);
    for (int l = 0; l < p; ++l)
      for (int j = 0; j < m; ++j) J(j, l) = engine.jacobian.JacobianColumns[l].Data()[j];
    Eigen::MatrixXd N(p, p);
    const double normal = MedianMilliseconds([&] {
                            // rankUpdate adds J^T J onto N, so N is zeroed inside the timed
                            // lambda. Without it, each run would accumulate onto the previous sum.
                            // Only the lower triangle is formed.
                            N.setZero();
                            N.selfadjointView<Eigen::Lower>().rankUpdate(J.transpose());
                          },
                          runs) / 1000.0;
    out.push_back({name + " measurements", static_cast<double>(m), ""});
    out.push_back({name + " parameters", static_cast<double>(p), ""});
    out.push_back({name + " wavenumbers", static_cast<double>(engine.waves.waveCount), ""});
    out.push_back({name + " Jacobian", jacobian, "s"});
    out.push_back({name + " normal matrix (rank update)", normal, "s"});
    out.push_back({name + " peak memory", PeakMegabytes(), "MB"});
  }
  return out;
}

std::vector<Figure> InversionSpeed() {
  std::vector<Figure> out;
  const auto roa = [](const RefMeasurement&) { return 100.0; };
  struct Case {
    std::string name, text;
    int iterations;
    double blockLeft, blockRight;
  };
  // XH-M: block from 5 to 10 m, up to 10 iterations. XH-L: block from 7 to 13 m, one iteration.
  const std::vector<Case> cases = {{"XH-M", ToXbr(XhM(), roa), 10, 5.0, 10.0},
                                   {"XH-L", ToXbr(XhL(), roa, XhLSurfaceNodes()), 1, 7.0, 13.0}};
  for (const Case& c : cases) {
    ResetPeakMemory();
    SurveyDataset ds;
    if (!PrepareSurveyText(c.text, ds)) continue;
    TTModelSection2d section;
    if (!BuildModelForSurvey(section, ds)) continue;

    // Observed data: the response of a conductive block with 1 % noise.
    if (!ObserveConductiveBlock(ds, section, c.blockLeft, c.blockRight, section.HalfSpace)) continue;

    ResForwardInvers engine;
    InversionSettings settings;
    settings.StopIterations = {true, c.iterations};
    // The time covers the whole StartInversion call. A run that did not start is skipped below
    // with its time discarded.
    const auto t0 = std::chrono::steady_clock::now();
    const InversionRun run = StartInversion(engine, ds, section, settings);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!run.started) continue;
    out.push_back({c.name + " inversion parameters", static_cast<double>(section.CellCount), ""});
    out.push_back({c.name + " inversion iterations", static_cast<double>(run.iterations), ""});
    out.push_back({c.name + " inversion time", seconds, "s"});
    // Guards the division when no iteration was completed.
    if (run.iterations > 0)
      out.push_back({c.name + " time per iteration", seconds / run.iterations, "s"});
    out.push_back({c.name + " inversion misfit", run.misfitPercent, "%"});
    AddPhaseFigures(out, c.name, engine.inversionTimings);
    out.push_back({c.name + " inversion peak memory", PeakMegabytes(), "MB"});
  }
  return out;
}

std::vector<Figure> LargeInversionSpeed(bool discrepancy) {
  std::vector<Figure> out;
  ResetPeakMemory();
  std::vector<RefMeasurement> ms = XhL();
  // In-hole dipole-dipole in each of the three holes: C at d, d + 0.5 m and P
  // n·0.5 m further, n = 2 … 11.
  for (const double x : {0.0, 20.0, 40.0})
    for (int n = 2; n <= 11; ++n)
      for (int c = 0; c + n + 1 < 48; ++c) {
        const double d = 0.5 + 0.5 * c;
        ms.push_back({x, d, x, d + 0.5, x, d + 0.5 * n, x, d + 0.5 * (n + 1)});
      }
  const auto roa = [](const RefMeasurement&) { return 100.0; };
  SurveyDataset ds;
  if (!PrepareSurveyText(ToXbr(ms, roa, XhLSurfaceNodes()), ds)) return out;
  // 200 columns of 0.2 m over the holes, 100 rows of 0.25 m down to 25 m.
  arofdoubleM x(201), z(101);
  // x runs from 0 to 40 m in 0.2 m steps and z from 0 to 25 m in 0.25 m steps, giving 200 x 100 =
  // 20,000 cells.
  for (int i = 0; i <= 200; ++i) x[i] = 0.2 * i;
  for (int j = 0; j <= 100; ++j) z[j] = 0.25 * j;
  TTModelSection2d section;
  if (!section.Initialise(x, z, ds.Topography, 100.0)) return out;
  if (!ObserveConductiveBlock(ds, section, 7.0, 13.0, 100.0)) return out;

  ResForwardInvers engine;
  InversionSettings settings;
  settings.StopIterations = {true, 1};
  // Without the flag, the settings' default factor rule stays.
  if (discrepancy) settings.FactorRule = kFactorDiscrepancy;
  const auto t0 = std::chrono::steady_clock::now();
  const InversionRun run = StartInversion(engine, ds, section, settings);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The figure's name carries the rule used; its value of 1 only marks the line.
  out.push_back({std::string("large factor rule: ") + (settings.FactorRule == kFactorDiscrepancy ? "discrepancy" : "scan"), 1.0, ""});
  out.push_back({"large measurements", static_cast<double>(ds.MeasurementCount()), ""});
  out.push_back({"large parameters", static_cast<double>(section.CellCount), ""});
  // A refused inversion still reports the rule, the measurement and parameter counts, and the
  // reason, but no timings.
  if (!run.started) {
    out.push_back({"large inversion refused (" + run.reason + ")", 1.0, ""});
    return out;
  }
  // 1 when the engine solved the normal equations matrix-free, 0 otherwise.
  out.push_back({"large matrix-free", engine.MatrixFreeSolve ? 1.0 : 0.0, ""});
  out.push_back({"large inversion iterations", static_cast<double>(run.iterations), ""});
  out.push_back({"large inversion time", seconds, "s"});
  out.push_back({"large inversion misfit", run.misfitPercent, "%"});
  AddPhaseFigures(out, "large", engine.inversionTimings);
  out.push_back({"large inversion peak memory", PeakMegabytes(), "MB"});
  return out;
}

}  // namespace xbr::bench
