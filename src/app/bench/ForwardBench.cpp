// Forward engine accuracy and speed on the reference surveys.
#include "ForwardBench.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>

#include "ReferenceSurveys.h"
#include "Timing.h"
#include "app/core/ForwardSetup.h"
#include "app/core/ModelFromSurvey.h"
#include "data/DataReader.h"
#include "model/ModelConstruct.h"

namespace xbr::bench {

namespace {

// Depth in metres of the two-layer boundary. BuildSection puts a row boundary here, and
// ForwardAccuracy drops two-layer measurements with any electrode at or below it.
constexpr double kLayerDepth = 10.0;
// Resistivity of the half-space and of the upper layer. It is also the starting resistivity of the
// meshes and the apparent resistivity written into every reference survey text.
constexpr double kUpper = 100.0;
constexpr double kLower = 10.0;

struct Reference {
  std::string name;
  std::string text;
};

std::vector<Reference> References() {
  // Every measurement gets the same observed value. Accuracy is judged from the calculated values
  // against the exact ones, so the observed values only have to be accepted by the reader.
  const auto roa = [](const RefMeasurement&) { return kUpper; };
  return {{"XH-M", ToXbr(XhM(), roa)},
          {"XH-L", ToXbr(XhL(), roa, XhLSurfaceNodes())},
          {"surface line", ToXbr(SurfaceLine(), roa)}};
}


// The mesh constructor's grid with `intermediate` boundaries each way; for the
// two-layer model a row boundary at the layer depth and the lower layer's
// cells set below it.
bool BuildSection(const SurveyDataset& ds, int intermediate, bool twoLayer, TTModelSection2d& section) {
  MeshSettings settings;
  PrepareForNewSurvey(settings, ds.SurveyXNodes, ds.SurveyZNodes, ds.Electrodes);
  settings.IntermediateX = settings.IntermediateZ = intermediate;
  // A direction with a single electrode position has a geometric layout:
  // refine it by the same factor.
  if (ds.SurveyXNodes.Length() == 1) {
    // A lone position is refined by the factor intermediate + 1: with intermediate = 2 the first
    // step becomes a third and the node count triples.
    settings.StartStepX /= intermediate + 1;
    settings.NodeCountX *= intermediate + 1;
  }
  if (ds.SurveyZNodes.Length() == 1) {
    settings.StartStepZ /= intermediate + 1;
    settings.NodeCountZ *= intermediate + 1;
  }
  settings.StartResistivity = kUpper;
  MeshLayout layout = BuildBoundaries(settings, ds.SurveyXNodes, ds.SurveyZNodes);
  if (!layout.Valid()) return false;
  // The boundary is inserted only when 10 m is not already a row boundary, so it is never doubled.
  if (twoLayer && FindReal(layout.ResultZ, kLayerDepth) < 0) {
    int at = 0;
    while (at < layout.ResultZ.Length() && layout.ResultZ[at] < kLayerDepth) ++at;
    layout.ResultZ = InsertReal(layout.ResultZ, at, kLayerDepth);
    // If 10 m became the last boundary, the grid would end at the interface with no lower-layer
    // cells. A boundary at 20 m adds one row of them.
    if (at == layout.ResultZ.Length() - 1) layout.ResultZ.push_back(2 * kLayerDepth);
  }
  // The section starts uniform at kUpper. A refused layout or section returns false, and
  // ForwardAccuracy skips that intermediate count.
  if (!section.Initialise(layout.ResultX, layout.ResultZ, ds.Topography, kUpper)) return false;
  // Since 10 m is a row boundary, no cell straddles it. Cells whose top lies at 10 m or deeper
  // (within 1e-9 for rounding) become kLower.
  if (twoLayer)
    for (int i = 0; i <= section.LastCol; ++i)
      for (int j = 0; j <= section.LastRow; ++j)
        if (section.ZNodes[j] >= kLayerDepth - 1e-9) section.Layers[0][i][j] = kLower;
  return true;
}

// Nearest-rank percentile, k = ceil(q n) - 1. For n = 20 and q = 0.95, k = 18, the 19th smallest;
// for n = 5 and q = 0.5, k = 2, the middle one. v is taken by value, so sorting leaves the
// caller's vector alone. An empty vector gives 0.
double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t k = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1;
  return v[std::min(k, v.size() - 1)];
}

}  // namespace

bool PrepareSurveyText(const std::string& text, SurveyDataset& ds) {
  std::istringstream in(text);
  // When the reader refuses the text, the function returns before PrepareDataset, which is never
  // called on unread data.
  if (!ReadNativeData(in, ds, ReadOptions{}).ok()) return false;
  ds.PrepareDataset(ReadOptions{});
  return true;
}

std::vector<AccuracyRow> ForwardAccuracy(const std::vector<int>& intermediates) {
  std::vector<AccuracyRow> rows;
  for (const Reference& ref : References()) {
    SurveyDataset ds;
    // A reference the reader refuses yields no rows at all.
    if (!PrepareSurveyText(ref.text, ds)) continue;
    for (const bool twoLayer : {false, true}) {
      const PotentialFunction exact =
          twoLayer ? TwoLayerModel(kUpper, kLower, kLayerDepth) : HalfSpaceModel(kUpper);
      for (const int intermediate : intermediates) {
        TTModelSection2d section;
        // One section per intermediate count, shared by both schemes. A failed build skips only
        // that count.
        if (!BuildSection(ds, intermediate, twoLayer, section)) continue;
        for (const bool secondary : {false, true}) {
          // A fresh engine per scheme, so no mesh or wavenumbers carry over. The timed RunForward
          // with true therefore includes that setup.
          ResForwardInvers engine;
          engine.secondaryScheme = secondary;
          const auto t0 = std::chrono::steady_clock::now();
          if (!RunForward(engine, ds, section, true)) continue;
          const auto t1 = std::chrono::steady_clock::now();
          std::vector<double> errors, moderate;
          for (const source& s : ds.Sources) {
            for (int r = 0; r < s.ReceiverCount(); ++r) {
              const RefMeasurement m{s.c1x, s.c1z, s.c2x, s.c2z,
                                     s.p1xz[r].re, s.p1xz[r].im, s.p2xz[r].re, s.p2xz[r].im};
              if (twoLayer) {
                // Absent C2 or P2 count as depth 0, so they never exclude a measurement.
                const double deepest =
                    std::max({m.c1z, m.hasC2() ? m.c2z : 0.0, m.p1z, m.hasP2() ? m.p2z : 0.0});
                // An electrode exactly at 10 m is excluded too, as the test is strictly above the
                // interface.
                if (!(deepest < kLayerDepth)) continue;
              }
              // Transfer resistance for +1 A at C1 and -1 A at C2: (V(C1,P1) - V(C1,P2)) -
              // (V(C2,P1) - V(C2,P2)). An absent electrode drops its terms.
              const double v = [&](double cx, double cz) {
                return exact(cx, cz, m.p1x, m.p1z) - (m.hasP2() ? exact(cx, cz, m.p2x, m.p2z) : 0.0);
              }(m.c1x, m.c1z) -
                               (m.hasC2() ? exact(m.c2x, m.c2z, m.p1x, m.p1z) -
                                                (m.hasP2() ? exact(m.c2x, m.c2z, m.p2x, m.p2z) : 0.0)
                                          : 0.0);
              // The exact apparent resistivity is |R k|, with k the dataset's geometric factor.
              // The error is relative, in percent; for example, 101 against 100 gives 1 %.
              const double truth = std::fabs(v * s.k[r]);
              errors.push_back(std::fabs(s.roaCalc[r] - truth) / truth * 100.0);
              // The moderate subset holds the measurements with |k| <= 1000, leaving out near-null
              // arrangements whose error is magnified.
              if (std::fabs(s.k[r]) <= 1000.0) moderate.push_back(errors.back());
            }
          }
          AccuracyRow row;
          row.survey = ref.name;
          row.model = twoLayer ? "two-layer" : "half-space";
          row.scheme = secondary ? "secondary" : "total";
          row.intermediate = intermediate;
          row.measurements = static_cast<int>(errors.size());
          row.cells = section.CellCount;
          row.waves = engine.waves.waveCount;
          // Reports how well the engine's wavenumbers and weights fit the dataset's electrode
          // spacings.
          row.fitError = WaveFitError(ds.Spacings, engine.waves.wavenumbers, engine.waves.waveWeights);
          row.median = Percentile(errors, 0.5);
          row.p95 = Percentile(errors, 0.95);
          row.moderate = static_cast<int>(moderate.size());
          row.moderateMedian = Percentile(moderate, 0.5);
          row.moderateP95 = Percentile(moderate, 0.95);
          // With no measurements (every one excluded), max is 0, like the percentiles.
          row.max = errors.empty() ? 0.0 : *std::max_element(errors.begin(), errors.end());
          row.seconds = std::chrono::duration<double>(t1 - t0).count();
          rows.push_back(row);
        }
      }
    }
  }
  return rows;
}

std::vector<Figure> ForwardSpeed(int runs) {
  std::vector<Figure> out;
  const auto refs = References();
  for (const Reference& ref : refs) {
    if (ref.name == "surface line") continue;
    // Peak memory is reset per survey, so each figure covers one survey's dataset, model and
    // engine.
    ResetPeakMemory();
    SurveyDataset ds;
    if (!PrepareSurveyText(ref.text, ds)) continue;
    TTModelSection2d section;
    if (!BuildModelForSurvey(section, ds)) continue;
    // A heterogeneous model, as an inversion meets it: a smooth variation
    // with a conductive block in the middle (a uniform model would let the
    // secondary scheme skip every solve).
    {
      // Cell centres are normalised: u runs from 0 to 1 across the x range, and v is depth over
      // the total depth.
      const double x0 = section.XNodes[0], x1 = section.XNodes[section.XNodes.Length() - 1];
      const double z1 = section.ZNodes[section.ZNodes.Length() - 1];
      for (int i = 0; i <= section.LastCol; ++i)
        for (int j = 0; j <= section.LastRow; ++j) {
          const double u = (0.5 * (section.XNodes[i] + section.XNodes[i + 1]) - x0) / (x1 - x0);
          const double v = 0.5 * (section.ZNodes[j] + section.ZNodes[j + 1]) / z1;
          // The block is the middle 30 % in each direction at 10 ohm-m. Elsewhere the values vary
          // smoothly between 70 and 130 ohm-m.
          const bool block = std::fabs(u - 0.5) < 0.15 && std::fabs(v - 0.5) < 0.15;
          section.Layers[0][i][j] = block ? 10.0 : 100.0 * (1.0 + 0.3 * std::sin(6.0 * u) * std::cos(5.0 * v));
        }
    }
    for (const bool secondary : {true, false}) {
      const std::string tag = ref.name + " " + (secondary ? "secondary" : "total");
      ResForwardInvers engine;
      engine.secondaryScheme = secondary;
      // The first calculation builds the mesh and chooses the wavenumbers.
      const double first = MedianMilliseconds([&] { RunForward(engine, ds, section, true); }, 1);
      // RunForward with false reuses the mesh and wavenumbers set up by the first call, so this
      // must follow it on the same engine.
      const double again = MedianMilliseconds([&] { RunForward(engine, ds, section, false); }, runs);
      const ForwardTimings& t = engine.timings;
      out.push_back({tag + " forward (mesh and wavenumbers included)", first / 1000.0, "s"});
      out.push_back({tag + " forward", again / 1000.0, "s"});
      // The per-unit figures appear only when the engine counted at least one factorisation or
      // solve, which avoids division by zero.
      if (t.factorisations > 0)
        out.push_back({tag + " time per factorisation", t.factorisation / t.factorisations * 1000.0, "ms"});
      if (t.rightHandSides > 0)
        out.push_back({tag + " time per solve", t.solution / t.rightHandSides * 1000.0, "ms"});
      out.push_back({tag + " wavenumbers", static_cast<double>(engine.waves.waveCount), ""});
      out.push_back({tag + " mesh nodes", static_cast<double>(engine.mesh.nodeCount), ""});
      if (t.factorisations > 0) {
        // Band LDLT: about n * b^2 multiply-adds for half-bandwidth b.
        const double n = engine.mesh.nodeCount;
        const double b = engine.FactorBand.HalfBandwidth();
        // Counts each multiply and add as one flop. With n = 10,000 and b = 100 this gives 2e8; at
        // 0.1 s per factorisation that is 2 GFLOP/s.
        const double flops = 2.0 * n * b * b;
        out.push_back({tag + " factorisation rate", flops / (t.factorisation / t.factorisations) / 1e9,
                       "GFLOP/s"});
      }
    }
    // Taken after both schemes, so it is the larger of the two engines' peaks on top of the survey
    // and model.
    out.push_back({ref.name + " peak memory (survey, model and engine)", PeakMegabytes(), "MB"});
  }
  return out;
}

}  // namespace xbr::bench
