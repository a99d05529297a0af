// Forward accuracy against exact solutions, through the command line's route.
#include "AccuracyBench.h"

#include <cctype>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <tuple>
#include <unistd.h>

#include "ExactSolutions.h"
#include "ReferenceSurveys.h"
#include "app/core/ForwardSetup.h"
#include "app/core/ModelFromSurvey.h"
#include "app/core/OpenFlow.h"

namespace xbr::bench {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double M = MissingValue;
constexpr double kRho = 100.0;

// ---------------------------------------------------------------- surveys

// Three boreholes at x = 0, 12, 24 m with electrodes at 1 .. 16 m and surface
// electrodes every 2 m between them: cross-hole bipole-bipole between
// neighbouring and between the outer holes, surface-to-hole pole-dipole, and
// hole-to-hole and surface-to-hole pole-pole.
std::vector<RefMeasurement> CrossholeSurvey() {
  const double holes[3] = {0, 12, 24};
  std::vector<RefMeasurement> out;
  const auto bipoles = [&](double from, double to) {
    for (int c = 1; c + 1 <= 16; c += 2)
      for (int p = 1; p + 1 <= 16; ++p) out.push_back({from, double(c), from, c + 1.0, to, double(p), to, p + 1.0});
  };
  for (int h = 0; h < 2; ++h) {
    bipoles(holes[h], holes[h + 1]);
    bipoles(holes[h + 1], holes[h]);
  }
  bipoles(holes[0], holes[2]);
  for (int s = 0; s <= 24; s += 2)
    for (double x : holes)
      for (int p = 1; p + 1 <= 16; p += 2) out.push_back({double(s), 0, M, M, x, double(p), x, p + 1.0});
  for (int h = 0; h < 2; ++h)
    for (int c = 1; c <= 16; c += 3)
      for (int p = 1; p <= 16; ++p) {
        out.push_back({holes[h], double(c), M, M, holes[h + 1], double(p), M, M});
        out.push_back({holes[h + 1], double(c), M, M, holes[h], double(p), M, M});
      }
  for (int s = 0; s <= 24; s += 4)
    for (double x : holes)
      for (int p = 2; p <= 16; p += 2) out.push_back({double(s), 0, M, M, x, double(p), M, M});
  return out;
}

// Surface line of 41 electrodes at x = 0 .. 40 m: Wenner, dipole-dipole,
// pole-dipole and pole-pole.
std::vector<RefMeasurement> SurfaceSurvey() {
  std::vector<RefMeasurement> out;
  for (int a = 1; 3 * a <= 40; ++a)
    for (int x = 0; x + 3 * a <= 40; x += a) out.push_back({double(x), 0, x + 3.0 * a, 0, x + 1.0 * a, 0, x + 2.0 * a, 0});
  for (int a = 1; a <= 2; ++a)
    for (int n = 1; n <= 6; ++n)
      for (int x = 0; x + (n + 2) * a <= 40; x += 2)
        out.push_back({x + 1.0 * a, 0, double(x), 0, double(x + a + n * a), 0, double(x + 2 * a + n * a), 0});
  for (int n = 1; n <= 8; ++n)
    for (int x = 0; x + n + 1 <= 40; x += 2) out.push_back({double(x), 0, M, M, x + 1.0 * n, 0, x + n + 1.0, 0});
  for (int n = 1; n <= 12; ++n)
    for (int x = 0; x + n <= 40; x += 3) out.push_back({double(x), 0, M, M, double(x + n), 0, M, M});
  return out;
}

// Pole arrays with their remote electrodes at true positions, as a field
// crew records them: a surface line of 24 electrodes at x = 0 .. 46 m and two
// boreholes at x = 16 and 30 m with electrodes at 1 .. 14 m; the current
// return at (-400, 0) and the potential reference at (446, 0). Surface
// pole-dipole and pole-pole, cross-hole pole-bipole and pole-pole.
std::vector<RefMeasurement> RemoteSurvey() {
  constexpr double c2 = -400.0, p2 = 446.0;
  std::vector<RefMeasurement> out;
  for (int n = 1; n <= 8; ++n)
    for (int x = 0; x + 2 * (n + 1) <= 46; x += 2)
      out.push_back({double(x), 0, c2, 0, x + 2.0 * n, 0, x + 2.0 * (n + 1), 0});
  for (int n = 1; n <= 10; ++n)
    for (int x = 0; x + 2 * n <= 46; x += 4) out.push_back({double(x), 0, c2, 0, x + 2.0 * n, 0, p2, 0});
  for (const auto& [from, to] : {std::pair{16.0, 30.0}, std::pair{30.0, 16.0}})
    for (int c = 1; c <= 14; c += 2)
      for (int p = 1; p <= 14; ++p) {
        out.push_back({from, double(c), c2, 0, to, double(p), p2, 0});
        if (p < 14) out.push_back({from, double(c), c2, 0, to, double(p), to, p + 1.0});
      }
  return out;
}

struct Survey {
  std::string name;
  std::vector<RefMeasurement> measurements;
  double contactX;     // where the vertical contact goes
  double layerDepth;   // where the two-layer interface goes
  double centre;       // x of the inclined plane's reference point
};

// ---------------------------------------------------------------- models

struct ModelCase {
  std::string name;
  PotentialFunction exact;                    // (x, depth) coordinates
  std::function<double(double)> elevation;    // topography section; empty: none
  std::function<double(double, double)> rho;  // cell value at (x, depth)
  std::vector<double> xLines, zLines;         // grid lines the model needs
  double topoReach = 0.0;  // topography continued this many grid widths beyond the grid (0: over the grid only)
};

std::vector<ModelCase> ModelCases(const Survey& s) {
  std::vector<ModelCase> out;
  const auto uniform = [](double, double) { return kRho; };
  out.push_back({"half-space", HalfSpaceModel(kRho), {}, uniform, {}, {}});
  for (const double e : {0.0, 250.0})
    out.push_back({"half-space, flat topo at " + std::to_string(int(e)) + " m", HalfSpaceModel(kRho),
                   [e](double) { return e; }, uniform, {}, {}});
  // The exact solution's plane is infinite: the topography goes on far
  // beyond the model; a last case shows what ground that turns flat at the
  // model's edges costs.
  for (const double theta : {10.0, 25.0, -25.0}) {
    const double t = std::fabs(theta);
    const double x0 = s.centre, e0 = 50.0, slope = std::tan(t * std::numbers::pi / 180);
    out.push_back({theta > 0 ? "inclined surface " + std::to_string(int(t)) + " deg"
                             : "inclined surface " + std::to_string(int(t)) + " deg, flat beyond the model",
                   InclinedPlaneModel(kRho, t, x0, e0), [=](double x) { return e0 - (x - x0) * slope; }, uniform,
                   {}, {}, theta > 0 ? 20.0 : 0.0});
  }
  // A hundredfold contrast: electrodes in formations that far apart.
  for (const double rho2 : {10.0, 1000.0, 1.0}) {
    const double x0 = s.contactX;
    out.push_back({"contact 100|" + std::to_string(int(rho2)), ContactModel(kRho, rho2, x0), {},
                   [=](double x, double) { return x < x0 ? kRho : rho2; }, {x0}, {}});
  }
  double rmax = 0.0;
  for (const RefMeasurement& m : s.measurements)
    for (double c : {m.c1x, m.c2x})
      for (double p : {m.p1x, m.p2x})
        if (c != M && p != M) rmax = std::max(rmax, std::fabs(c - p));
  for (const double rho2 : {10.0, 1000.0}) {
    const double h = s.layerDepth;
    out.push_back({"two-layer 100/" + std::to_string(int(rho2)), TwoLayerHankelModel(kRho, rho2, h, rmax + 1.0), {},
                   [=](double, double d) { return d < h ? kRho : rho2; }, {}, {h}});
  }
  return out;
}

// ---------------------------------------------------------------- geometry changes

// x' = (+-x) scale + shift, depth' = depth scale; with `swap` the current and
// potential electrodes exchange roles.
struct Transform {
  double shift = 0.0, scale = 1.0;
  bool mirror = false, swap = false;
  double X(double x) const { return x == M ? M : (mirror ? -x : x) * scale + shift; }
  double Z(double d) const { return d == M ? M : d * scale; }
  double InvX(double x) const {
    if (x == M) return M;
    const double u = (x - shift) / scale;
    return mirror ? -u : u;
  }
  double InvZ(double d) const { return d == M ? M : d / scale; }
};

std::string Num(double v) {
  if (v == M) return "*";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.12g", v);
  return buf;
}

// The case as a project file: measurements, topography section at every grid
// column boundary, model section on the given grid.
std::string CaseText(const std::vector<RefMeasurement>& ms, const ModelCase* mc, const std::vector<double>& gridX,
                     const std::vector<double>& gridZ, const Transform& t) {
  std::string out = "prof  C1x  C2x P1x  P2x C1z  C2z  P1z  P2z  ro_a  weight\n";
  for (const RefMeasurement& m0 : ms) {
    const RefMeasurement m = t.swap ? RefMeasurement{m0.p1x, m0.p1z, m0.p2x, m0.p2z, m0.c1x, m0.c1z, m0.c2x, m0.c2z} : m0;
    out += "0";
    for (double v : {t.X(m.c1x), t.X(m.c2x), t.X(m.p1x), t.X(m.p2x), t.Z(m.c1z), t.Z(m.c2z), t.Z(m.p1z), t.Z(m.p2z)})
      out += " " + Num(v);
    out += " 100 1\n";
  }
  if (!mc) return out;
  std::vector<double> xs;
  for (double x : gridX) xs.push_back(t.X(x));
  std::sort(xs.begin(), xs.end());
  if (mc->elevation) {
    out += "topo\n";
    std::vector<double> tx = xs;
    if (mc->topoReach > 0.0 && xs.size() >= 2) {
      const double width = xs.back() - xs.front();
      for (int i = 1; i <= 40; ++i) {
        tx.push_back(xs.front() - mc->topoReach * width * i / 40.0);
        tx.push_back(xs.back() + mc->topoReach * width * i / 40.0);
      }
      std::sort(tx.begin(), tx.end());
    }
    for (double x : tx) out += Num(x) + " " + Num(t.Z(mc->elevation(t.InvX(x)))) + "\n";
  }
  out += "model\n";
  for (double x : xs) out += Num(x) + " ";
  out += "\n";
  for (double z : gridZ) out += Num(t.Z(z)) + " ";
  out += "\n" + Num(kRho) + " " + Num(kRho / 10) + " " + Num(kRho * 10) + " 1\n";
  std::string limits;
  for (std::size_t j = 0; j + 1 < gridZ.size(); ++j) limits += "1 100000 ";
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    const double xc = t.InvX(0.5 * (xs[i] + xs[i + 1]));
    for (std::size_t j = 0; j + 1 < gridZ.size(); ++j) out += Num(mc->rho(xc, 0.5 * (gridZ[j] + gridZ[j + 1]))) + " ";
    out += "\n";
  }
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) out += limits + "\n";
  return out;
}

// ---------------------------------------------------------------- running

// Writes a case's project file into `folder` under a name made of the survey
// and model names, so that it can be recalculated with `xbr2d forward
// --table` and checked against an independent evaluation of the exact
// solution.
void KeepCase(const std::string& folder, const std::string& name, const std::string& text) {
  std::string file;
  for (const char c : name) file += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
  std::ofstream f(std::filesystem::path(folder) / (file + ".xbr"), std::ios::binary | std::ios::trunc);
  f << text;
}

struct RunResult {
  std::string failure, scheme;
  double seconds = 0.0;
  int nodes = 0, columns = 0, rows = 0, waves = 0;
  std::vector<std::pair<RefMeasurement, double>> resistances;  // as the file had them
  std::vector<double> gridX, gridZ;
};

// Writes the text to a file and calculates it the way `xbr2d forward` does:
// open, build the model (stored or the mesh constructor's), pick the scheme,
// run the forward calculation.
RunResult RunCase(const std::string& text, bool secondary, int refine) {
  RunResult out;
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("xbr2d-accuracy-" + std::to_string(::getpid()) + ".xbr");
  {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f << text;
  }
  SurveyDataset ds;
  OpenSettings open;
  open.weightThreads = 1;
  const OpenOutcome outcome = OpenData(file.string(), ds, open);
  std::filesystem::remove(file);
  if (!outcome.read.ok()) {
    out.failure = "survey refused: " + outcome.read.Describe();
    return out;
  }
  TTModelSection2d section;
  std::string reason;
  if (!BuildModelForSurvey(section, ds, &reason)) {
    out.failure = reason;
    return out;
  }
  out.gridX.assign(section.XNodes.begin(), section.XNodes.end());
  out.gridZ.assign(section.ZNodes.begin(), section.ZNodes.end());
  ResForwardInvers engine;
  engine.secondaryScheme = secondary;
  if (refine > 0) engine.meshRefine = refine;
  out.scheme = engine.secondaryScheme ? "secondary" : "total";
  const auto t0 = std::chrono::steady_clock::now();
  if (!RunForward(engine, ds, section, true)) {
    out.failure = "forward calculation failed: " + engine.lastError;
    return out;
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  out.nodes = engine.mesh.nodeCount;
  out.columns = engine.mesh.nodeCountX;
  out.rows = engine.mesh.nodeCountZ;
  out.waves = engine.waves.waveCount;
  for (const source& s : ds.Sources)
    for (int r = 0; r < s.ReceiverCount(); ++r)
      out.resistances.push_back({RefMeasurement{s.c1x, s.c1z, s.c2x, s.c2z, s.p1xz[r].re, s.p1xz[r].im,
                                                s.p2xz[r].re, s.p2xz[r].im},
                                 s.resCalc[r]});
  return out;
}

// Measurement keys in the original frame, so that runs with changed geometry
// can be matched with the base run whatever order and P1/P2 exchange the
// preparation chose.
using Key = std::array<long long, 8>;

Key MakeKey(double c1x, double c1z, double c2x, double c2z, double p1x, double p1z, double p2x, double p2z) {
  Key k;
  const double v[8] = {c1x, c1z, c2x, c2z, p1x, p1z, p2x, p2z};
  for (int i = 0; i < 8; ++i) k[i] = v[i] == M ? std::numeric_limits<long long>::min() : std::llround(v[i] * 1e3);
  return k;
}

std::map<Key, double> ResultsInOriginalFrame(const RunResult& run, const Transform& t) {
  std::map<Key, double> out;
  for (const auto& [m, r] : run.resistances) {
    const double c1x = t.InvX(m.c1x), c1z = t.InvZ(m.c1z), c2x = t.InvX(m.c2x), c2z = t.InvZ(m.c2z);
    const double p1x = t.InvX(m.p1x), p1z = t.InvZ(m.p1z), p2x = t.InvX(m.p2x), p2z = t.InvZ(m.p2z);
    const double value = r * t.scale;  // R scales with 1 / length
    if (t.swap)
      out[MakeKey(p1x, p1z, p2x, p2z, c1x, c1z, c2x, c2z)] = value;
    else
      out[MakeKey(c1x, c1z, c2x, c2z, p1x, p1z, p2x, p2z)] = value;
  }
  return out;
}

// R of the measurement in a keyed result set, with either electrode pair
// listed in the other order (which changes the sign); NaN when absent.
double Lookup(const std::map<Key, double>& results, const RefMeasurement& m) {
  const double sign[4] = {1, -1, -1, 1};
  const Key keys[4] = {MakeKey(m.c1x, m.c1z, m.c2x, m.c2z, m.p1x, m.p1z, m.p2x, m.p2z),
                       MakeKey(m.c1x, m.c1z, m.c2x, m.c2z, m.p2x, m.p2z, m.p1x, m.p1z),
                       MakeKey(m.c2x, m.c2z, m.c1x, m.c1z, m.p1x, m.p1z, m.p2x, m.p2z),
                       MakeKey(m.c2x, m.c2z, m.c1x, m.c1z, m.p2x, m.p2z, m.p1x, m.p1z)};
  for (int i = 0; i < 4; ++i) {
    const auto it = results.find(keys[i]);
    if (it != results.end()) return sign[i] * it->second;
  }
  return kNaN;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return kNaN;
  std::sort(v.begin(), v.end());
  const std::size_t k = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
  return v[std::min(k == 0 ? 0 : k - 1, v.size() - 1)];
}

void AddLine(std::vector<double>& lines, double v) {
  for (double l : lines)
    if (std::fabs(l - v) < 1e-6) return;
  lines.push_back(v);
  std::sort(lines.begin(), lines.end());
}

}  // namespace

bool ForwardRefinementAvailable() { return true; }

std::vector<ExactAccuracyRow> ExactAccuracy(const ExactAccuracyOptions& options,
                                            const std::function<void(const ExactAccuracyRow&)>& onRow) {
  std::vector<ExactAccuracyRow> rows;
  const Survey surveys[] = {{"cross-hole", CrossholeSurvey(), 7.0, 8.5, 12.0},
                            {"surface line", SurfaceSurvey(), 20.5, 4.0, 20.0},
                            {"remote electrodes", RemoteSurvey(), 23.0, 6.0, 23.0}};
  std::vector<bool> schemes;
  if (options.secondary) schemes.push_back(true);
  if (options.total) schemes.push_back(false);

  for (const Survey& survey : surveys) {
    // The grid a user gets: the mesh constructor's layout for the survey.
    const RunResult layout = [&] {
      RunResult r;
      SurveyDataset ds;
      const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                         ("xbr2d-accuracy-grid-" + std::to_string(::getpid()) + ".xbr");
      {
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        f << CaseText(survey.measurements, nullptr, {}, {}, Transform{});
      }
      OpenSettings open;
      open.weightThreads = 1;
      const bool ok = OpenData(file.string(), ds, open).read.ok();
      std::filesystem::remove(file);
      TTModelSection2d section;
      if (ok && BuildModelForSurvey(section, ds)) {
        r.gridX.assign(section.XNodes.begin(), section.XNodes.end());
        r.gridZ.assign(section.ZNodes.begin(), section.ZNodes.end());
      }
      return r;
    }();

    for (const ModelCase& mc : ModelCases(survey)) {
      std::vector<double> gridX = layout.gridX, gridZ = layout.gridZ;
      for (double x : mc.xLines) AddLine(gridX, x);
      for (double z : mc.zLines) AddLine(gridZ, z);
      std::vector<std::string> ran;
      for (const bool secondary : schemes) {
        ExactAccuracyRow row;
        row.survey = survey.name;
        row.model = mc.name;
        if (gridX.size() < 2 || gridZ.size() < 2) {
          row.failure = "no grid";
          rows.push_back(row);
          if (onRow) onRow(row);
          continue;
        }
        const std::string text = CaseText(survey.measurements, &mc, gridX, gridZ, Transform{});
        if (!options.keepFolder.empty()) KeepCase(options.keepFolder, survey.name + " " + mc.name, text);
        const RunResult base = RunCase(text, secondary, options.refine);
        row.scheme = base.scheme;
        // Topography moves a secondary request to the total scheme: no need
        // to run the same case twice.
        if (!base.scheme.empty() && std::find(ran.begin(), ran.end(), base.scheme) != ran.end()) continue;
        ran.push_back(base.scheme);
        if (!base.failure.empty()) {
          row.failure = base.failure;
          rows.push_back(row);
          if (onRow) onRow(row);
          continue;
        }
        row.seconds = base.seconds;
        row.meshNodes = base.nodes;
        row.meshColumns = base.columns;
        row.meshRows = base.rows;
        row.waves = base.waves;
        row.measurements = static_cast<int>(base.resistances.size());

        std::vector<double> errors, all;
        std::vector<const RefMeasurement*> regular;
        for (const auto& [m, r] : base.resistances) {
          const double exact = TransferResistance(m, mc.exact);
          const double error = std::fabs(r - exact) / std::fabs(exact) * 100.0;
          all.push_back(error);
          if (r == 0.0) ++row.zero;
          if (Cancellation(m, mc.exact) > kNearNullCancellation) {
            ++row.nearNull;
            row.maxNearNull = std::max(row.maxNearNull, error);
          } else {
            errors.push_back(error);
            regular.push_back(&m);
          }
        }
        row.median = Percentile(errors, 0.5);
        row.p95 = Percentile(errors, 0.95);
        row.p95All = Percentile(all, 0.95);
        row.max = errors.empty() ? kNaN : *std::max_element(errors.begin(), errors.end());

        row.shift = row.scale = row.mirror = row.reciprocity = kNaN;
        if (options.invariances) {
          const std::map<Key, double> reference = ResultsInOriginalFrame(base, Transform{});
          const auto difference = [&](const Transform& t) {
            const RunResult run = RunCase(CaseText(survey.measurements, &mc, gridX, gridZ, t), secondary, options.refine);
            if (!run.failure.empty()) return kNaN;
            const std::map<Key, double> changed = ResultsInOriginalFrame(run, t);
            double worst = 0.0;
            for (const RefMeasurement* m : regular) {
              const double a = Lookup(reference, *m), b = Lookup(changed, *m);
              const double scale = std::max(std::fabs(a), std::fabs(b));
              const double d = scale > 0.0 ? std::fabs(b - a) / scale : 0.0;
              // A measurement missing from a run counts as a difference of 100 %.
              if (!(d <= worst)) worst = std::isnan(d) ? 1.0 : d;
            }
            return worst * 100.0;
          };
          row.shift = difference(Transform{500000.0, 1.0, false, false});
          row.scale = difference(Transform{0.0, 10.0, false, false});
          row.mirror = difference(Transform{0.0, 1.0, true, false});
          row.reciprocity = difference(Transform{0.0, 1.0, false, true});
        }
        rows.push_back(row);
        if (onRow) onRow(row);
      }
    }
  }
  return rows;
}

}  // namespace xbr::bench
