// Forward results against exact solutions, through the whole route a survey
// file takes (reader, preparation, model section, engine): a half-space under
// an inclined ground surface, the same earth under flat ground at two
// elevations, a vertical contact, a two-layer earth with electrodes on both
// sides of the interface, reciprocity in both schemes, and a project whose
// model reaches higher ground than its electrodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AccuracyBench.h"
#include "ExactSolutions.h"
#include "Xbr2dRunner.h"
#include "base/Supermath2d.h"

namespace xbr {
namespace {

namespace fs = std::filesystem;
using test::RunXbr2d;

constexpr double Pi = std::numbers::pi;

struct P {
  double x = 0, z = 0;  // z: depth below the ground at x
};
using OptP = std::optional<P>;
struct Row {
  OptP c1, c2, p1, p2;
};

// Two boreholes 8 m apart with electrodes every metre, surface electrodes
// every 2 m; pole–pole, pole–dipole, bipole–bipole across and along the
// holes, hole-to-surface, surface dipole–dipole.
std::vector<Row> Layout() {
  std::vector<Row> rows;
  for (int d = 1; d <= 8; ++d) rows.push_back({P{0, double(d)}, {}, P{8, double(9 - d)}, {}});
  for (int d = 1; d <= 6; ++d) rows.push_back({P{0, double(d)}, P{0, double(d + 2)}, P{8, double(d)}, P{8, double(d + 2)}});
  for (int d = 1; d <= 6; ++d) rows.push_back({P{8, double(d)}, {}, P{0, double(d + 1)}, P{0, double(d + 2)}});
  for (int d = 1; d <= 5; ++d) rows.push_back({P{0, double(d)}, P{0, double(d + 1)}, P{0, double(d + 2)}, P{0, double(d + 3)}});
  for (int x = -2; x <= 10; x += 4) rows.push_back({P{double(x), 0}, {}, P{8, 3}, P{8, 5}});
  for (int x = -2; x <= 2; x += 2) rows.push_back({P{double(x), 0}, P{x + 2.0, 0}, P{x + 6.0, 0}, P{x + 8.0, 0}});
  return rows;
}

std::string Lines(double from, double to, double step) {
  std::ostringstream out;
  for (double v = from; v <= to + 1e-9; v += step) out << v << ' ';
  return out.str();
}

struct ModelSpec {
  std::function<double(double x, double z)> rho;
  double topoCoefficient = 0.0;
  double xFrom = -4, xTo = 12;  // model grid columns (0.5 m)
};

// A survey file with the rows, an optional topography and a model section.
std::string SurveyText(const std::vector<Row>& rows, const std::vector<std::pair<double, double>>& topo,
                       const ModelSpec& model) {
  std::ostringstream f;
  f << "prof C1x C2x P1x P2x C1z C2z P1z P2z ro_a weight\n";
  const auto x = [](const OptP& p) { return p ? std::to_string(p->x) : std::string("*"); };
  const auto z = [](const OptP& p) { return p ? std::to_string(p->z) : std::string("*"); };
  for (const Row& r : rows)
    f << "0 " << x(r.c1) << ' ' << x(r.c2) << ' ' << x(r.p1) << ' ' << x(r.p2) << ' ' << z(r.c1) << ' '
      << z(r.c2) << ' ' << z(r.p1) << ' ' << z(r.p2) << " 100 1\n";
  if (!topo.empty()) {
    f << "topo\n";
    for (const auto& [tx, te] : topo) f << tx << ' ' << te << '\n';
  }
  std::vector<double> xs, zs;
  for (double v = model.xFrom; v <= model.xTo + 1e-9; v += 0.5) xs.push_back(v);
  for (double v = 0; v <= 12 + 1e-9; v += 0.5) zs.push_back(v);
  f << "model\n";
  for (double v : xs) f << v << ' ';
  f << '\n';
  for (double v : zs) f << v << ' ';
  f << "\n100 10 1000 " << model.topoCoefficient << '\n';
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    for (std::size_t j = 0; j + 1 < zs.size(); ++j)
      f << model.rho(0.5 * (xs[i] + xs[i + 1]), 0.5 * (zs[j] + zs[j + 1])) << ' ';
    f << '\n';
  }
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    for (std::size_t j = 0; j + 1 < zs.size(); ++j) f << "0 0 ";
    f << '\n';
  }
  return f.str();
}

struct Calculated {
  Row row;
  double resistance = 0;
};

// Runs `xbr2d forward FILE --table ARGS` and reads the table.
std::vector<Calculated> Forward(const std::string& text, const std::string& args = "",
                                const std::string& name = "survey") {
  const fs::path dir = fs::temp_directory_path() / ("xbr-accuracy-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / (name + ".xbr");
  std::ofstream(file) << text;
  const test::CliRun run = RunXbr2d("forward " + file.string() + " --table " + args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
  std::vector<Calculated> out;
  std::istringstream in(run.out);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (std::count(line.begin(), line.end(), '\t') != 10) continue;  // "misfit:", "written:"
    std::istringstream cells(line);
    std::string c[11];
    for (std::string& s : c) std::getline(cells, s, '\t');
    const auto point = [&](int i) -> OptP {
      if (c[i] == "*") return std::nullopt;
      return P{std::stod(c[i]), std::stod(c[i + 1])};
    };
    out.push_back({{point(0), point(2), point(4), point(6)}, std::stod(c[9])});
  }
  return out;
}

bench::RefMeasurement Measurement(const Row& r) {
  const auto x = [](const OptP& p) { return p ? p->x : MissingValue; };
  const auto z = [](const OptP& p) { return p ? p->z : MissingValue; };
  return {x(r.c1), z(r.c1), x(r.c2), z(r.c2), x(r.p1), z(r.p1), x(r.p2), z(r.p2)};
}

// Transfer resistance of a row in an exact model of the accuracy benchmark.
double Transfer(const bench::PotentialFunction& potential, const Row& r) {
  return bench::TransferResistance(Measurement(r), potential);
}

// Largest relative error (percent) of the calculated resistances.
double WorstError(const std::vector<Calculated>& calc, const bench::PotentialFunction& potential) {
  double worst = 0;
  for (const Calculated& c : calc) {
    const double exact = Transfer(potential, c.row);
    worst = std::max(worst, 100.0 * std::fabs(c.resistance - exact) / std::fabs(exact));
  }
  return worst;
}

std::vector<std::pair<double, double>> Topography(double e0, double thetaDeg, double from, double to) {
  std::vector<std::pair<double, double>> t;
  for (double x = from; x <= to + 1e-9; x += 4) t.push_back({x, e0 - x * std::tan(thetaDeg * Pi / 180)});
  return t;
}

// A uniform earth under a uniformly inclined ground (its slope continued far
// beyond the electrodes) is exact: the primary field's image lies across the
// ground plane and its flux through the ground enters the secondary solve.
// Borehole electrodes keep their depths below the sloping ground, whatever
// the flattening of the model's rows.
TEST(ForwardAccuracy, UniformEarthUnderInclinedGround) {
  struct Case {
    double theta, topoCoefficient;
  };
  for (const Case c : {Case{10, 0}, Case{25, 0}, Case{25, 1}}) {
    const std::string text = SurveyText(Layout(), Topography(30, c.theta, -160, 170),
                                        {[](double, double) { return 100.0; }, c.topoCoefficient});
    const double worst = WorstError(Forward(text), bench::InclinedPlaneModel(100, c.theta, 0, 30));
    EXPECT_LT(worst, 0.3) << c.theta << " degrees, coefficient " << c.topoCoefficient;
  }
}

// Layered and laterally changing earths, electrodes on both sides of each
// boundary, on the mesh the engine builds by itself and on a refined one (a
// refined mesh also fits its wavenumbers over the distances it holds: over a
// resistive basement the survey's own range leaves 0.1 % at any refinement).
TEST(ForwardAccuracy, ContactAndTwoLayerEarth) {
  struct Case {
    const char* name;
    std::function<double(double, double)> rho;
    bench::PotentialFunction exact;
    bool currentsInUpperLayer;
  };
  const std::vector<Case> cases = {
      {"contact 100 | 10", [](double x, double) { return x < 3.5 ? 100.0 : 10.0; }, bench::ContactModel(100, 10, 3.5), false},
      {"contact 100 | 1000", [](double x, double) { return x < 3.5 ? 100.0 : 1000.0; }, bench::ContactModel(100, 1000, 3.5), false},
      // Boreholes in formations a hundred times apart: the estimate with its
      // current in the conductive one carries a magnified residual.
      {"contact 100 | 1", [](double x, double) { return x < 3.5 ? 100.0 : 1.0; }, bench::ContactModel(100, 1, 3.5), false},
      {"contact 1 | 100", [](double x, double) { return x < 3.5 ? 1.0 : 100.0; }, bench::ContactModel(1, 100, 3.5), false},
      {"100 over 10", [](double, double z) { return z < 4.5 ? 100.0 : 10.0; }, bench::TwoLayerHankelModel(100, 10, 4.5), true},
      {"100 over 1000", [](double, double z) { return z < 4.5 ? 100.0 : 1000.0; }, bench::TwoLayerHankelModel(100, 1000, 4.5), true},
  };
  // The refined mesh is judged without near-null arrangements, as the
  // accuracy benchmark does: their errors measure the cancellation. Its 90th
  // percentile here is one in-hole arrangement half a metre from a 1:10
  // interface, which converges slowly (2.6 % at refine 2, 0.6 % at 4).
  struct Mesh {
    const char* args;
    double median, p90;
    bool withoutNearNull;
  };
  for (const Mesh mesh : {Mesh{"", 0.3, 1.5, false}, Mesh{"--refine 2", 0.05, 3.0, true}})
    for (const Case& c : cases) {
      std::vector<Row> rows;
      for (const Row& r : Layout())
        if (!c.currentsInUpperLayer || (r.c1->z < 4.5 && (!r.c2 || r.c2->z < 4.5))) rows.push_back(r);
      const std::vector<Calculated> calc = Forward(SurveyText(rows, {}, {c.rho}), mesh.args);
      std::vector<double> errors;
      for (const Calculated& k : calc) {
        if (mesh.withoutNearNull && bench::Cancellation(Measurement(k.row), c.exact) > bench::kNearNullCancellation)
          continue;
        const double exact = Transfer(c.exact, k.row);
        errors.push_back(100.0 * std::fabs(k.resistance - exact) / std::fabs(exact));
      }
      ASSERT_GE(errors.size(), 5u) << c.name << " " << mesh.args;
      std::sort(errors.begin(), errors.end());
      EXPECT_LT(errors[errors.size() / 2], mesh.median) << c.name << " " << mesh.args << ": median";
      EXPECT_LT(errors[errors.size() * 9 / 10], mesh.p90) << c.name << " " << mesh.args << ": 90th percentile";
    }
}

// The same flat earth at elevation 0 m and 250 m gives the same resistances.
TEST(ForwardAccuracy, ElevationDoesNotMatter) {
  const auto layered = [](double, double z) { return z < 4.5 ? 100.0 : 10.0; };
  const auto low = Forward(SurveyText(Layout(), Topography(0, 0, -8, 16), {layered, 1.0}));
  const auto high = Forward(SurveyText(Layout(), Topography(250, 0, -8, 16), {layered, 1.0}));
  ASSERT_EQ(low.size(), high.size());
  for (std::size_t i = 0; i < low.size(); ++i)
    EXPECT_NEAR(low[i].resistance, high[i].resistance, 1e-6 * std::fabs(low[i].resistance)) << i;
}

// Exchanging current and potential electrodes leaves the resistance
// unchanged in a heterogeneous earth, in both schemes.
TEST(ForwardAccuracy, Reciprocity) {
  std::vector<Row> rows;
  for (const Row& r : Layout())
    if (r.p1) {
      rows.push_back(r);
      rows.push_back({r.p1, r.p2, r.c1, r.c2});
    }
  const auto block = [](double x, double z) { return x > 2 && x < 6 && z > 2 && z < 6 ? 10.0 : 100.0; };
  for (const std::string scheme : {"secondary", "total"}) {
    const auto calc = Forward(SurveyText(rows, Topography(20, 15, -100, 110), {block, 1.0}), "--scheme " + scheme);
    ASSERT_EQ(calc.size(), rows.size());
    // The table lists measurements by source; find each one's reciprocal.
    const auto same = [](const OptP& a, const OptP& b) {
      return (!a && !b) || (a && b && std::fabs(a->x - b->x) < 1e-6 && std::fabs(a->z - b->z) < 1e-6);
    };
    // Sign of b against a with a's current and potential pairs exchanged (0:
    // not its reciprocal); preparation may have swapped either pair.
    const auto reciprocalSign = [&](const Row& a, const Row& b) {
      const auto pairSign = [&](const OptP& b1, const OptP& b2, const OptP& a1, const OptP& a2) {
        if (same(b1, a1) && same(b2, a2)) return 1;
        if (same(b1, a2) && same(b2, a1) && b2 && a2) return -1;
        return 0;
      };
      return pairSign(b.c1, b.c2, a.p1, a.p2) * pairSign(b.p1, b.p2, a.c1, a.c2);
    };
    double worst = 0;
    int pairs = 0;
    for (const Calculated& a : calc)
      for (const Calculated& b : calc)
        if (const int sign = reciprocalSign(a.row, b.row)) {
          worst = std::max(worst, std::fabs(a.resistance - sign * b.resistance) / std::fabs(a.resistance));
          ++pairs;
        }
    EXPECT_EQ(pairs, static_cast<int>(rows.size())) << scheme;
    EXPECT_LT(worst, scheme == "total" ? 1e-9 : 5e-3) << scheme;
  }
}

// A project whose model reaches higher ground than any electrode: saved and
// opened again, it gives the resistances it gave before, and a model grid
// over the electrodes alone gives nearly the same.
TEST(ForwardAccuracy, ModelOverHigherGroundKeepsElectrodeDepths) {
  // A hill to the left of the electrodes, beyond the narrow model.
  std::vector<std::pair<double, double>> topo;
  for (double x = -12; x <= 16; x += 2) topo.push_back({x, 20 + (x < -4 ? 0.8 * (-4 - x) : 0.0) - 0.3 * x});
  const auto uniform = [](double, double) { return 100.0; };
  ModelSpec wide{uniform, 1.0, -12, 12};
  const std::string text = SurveyText(Layout(), topo, wide);
  const fs::path dir = fs::temp_directory_path() / ("xbr-accuracy-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path project = dir / "hill-project.xbr";
  const auto before = Forward(text, "-o " + project.string(), "hill");
  std::ifstream in(project);
  const std::string saved((std::istreambuf_iterator<char>(in)), {});
  const auto after = Forward(saved, "", "hill-reopened");
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_NE(before[i].resistance, 0.0) << i;
    EXPECT_NEAR(after[i].resistance, before[i].resistance, 1e-6 * std::fabs(before[i].resistance)) << i;
  }
  const auto narrow = Forward(SurveyText(Layout(), topo, {uniform, 1.0, -4, 12}), "", "narrow");
  ASSERT_EQ(narrow.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_NEAR(narrow[i].resistance, before[i].resistance, 5e-3 * std::fabs(before[i].resistance)) << i;
}

}  // namespace
}  // namespace xbr
