// Sensitivities judged against the forward calculation itself: the adjoint
// Jacobian in the inversion variables against central differences of the
// calculated data, in both schemes and for both data kinds; parameter maps
// (fixed and grouped cells); the choice of data kinds; stopping; independence
// of the thread count; and the cell sensitivity of the sensitivity view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "data/SurveyDataset.h"
#include "engine/RES2dFEM.h"
#include "base/Supermath2d.h"

namespace xbr {
namespace {

constexpr double M = MissingValue;

struct Pt {
  double x = M, z = M;
};
struct Meas {
  Pt c1, c2, p1, p2;
};

// Six columns of 2 m and four rows over a surface line x = 0 … 12 and a
// borehole at x = 10; the cells get a smooth, clearly non-uniform resistivity.
const std::vector<Meas> kMeasurements = {
    {{0, 0}, {2, 0}, {6, 0}, {8, 0}},     // dipole-dipole
    {{2, 0}, {}, {6, 0}, {8, 0}},         // pole-dipole
    {{4, 0}, {}, {10, 0}, {}},            // pole-pole
    {{0, 0}, {10, 4}, {4, 0}, {10, 2}},   // surface-to-hole
    {{12, 0}, {10, 2}, {6, 0}, {10, 4}},  // mixed
    {{6, 0}, {8, 0}, {0, 0}, {2, 0}},     // the first reversed: both pairs drive and receive
};

struct Model {
  SurveyDataset ds;
  ResForwardInvers engine;

  explicit Model(bool secondary) {
    for (const Meas& m : kMeasurements) {
      arofdoubleM row(row::Count, M);
      const Pt pts[4] = {m.c1, m.c2, m.p1, m.p2};
      for (int i = 0; i < 4; ++i) {
        row[2 * i] = pts[i].x;
        row[2 * i + 1] = pts[i].z;
      }
      row[row::Roa] = 100.0;
      row[row::Weight] = 1.0;
      row[row::Profile] = 0.0;
      ds.DataRows.push_back(row);
    }
    ds.PrepareDataset(ReadOptions{}, 1);
    ForwardInputs in;
    in.Electrodes = ds.Electrodes;
    in.Spacings = ds.Spacings;
    for (double x = 0; x <= 12; x += 2) in.XNodes.push_back(x);
    for (const double z : {0.0, 1.0, 2.0, 4.0, 6.0}) in.ZNodes.push_back(z);
    in.Model = ararofdoubleM(6);
    for (int c = 0; c < 6; ++c) {
      in.Model[c] = arofdoubleM(4, 0.0);
      for (int r = 0; r < 4; ++r) in.Model[c][r] = 100.0 * std::exp(0.6 * std::sin(1.3 * c + 2.1 * r));
    }
    in.backgroundConductivity = 0.01;
    in.Sources = ds.Sources;
    engine.SetForwardInputs(in);
    engine.secondaryScheme = secondary;
    engine.threadCount = 2;
  }

  int Columns() const { return engine.Model.Length(); }
  int Rows() const { return engine.Model[0].Length(); }

  std::vector<double> Resistances() const {
    std::vector<double> r;
    for (const source& s : engine.Sources)
      for (const double v : s.resCalc) r.push_back(v);
    return r;
  }

  // Every cell its own parameter, except the cells mapped to `fixed` (−1) and
  // pairs of cells merged by `merge`.
  ParameterMap Map(std::vector<IntPoint> fixed = {}, std::vector<std::pair<IntPoint, IntPoint>> merge = {}) const {
    ParameterMap map;
    map.ParameterOfCell.assign(Columns(), std::vector<int>(Rows(), -2));
    for (const IntPoint& f : fixed) map.ParameterOfCell[f.x][f.y] = -1;
    for (const auto& [a, b] : merge) {
      map.ParameterOfCell[a.x][a.y] = map.ParameterCount;
      map.ParameterOfCell[b.x][b.y] = map.ParameterCount;
      map.CellsOfParameter.push_back({a, b});
      ++map.ParameterCount;
    }
    for (int c = 0; c < Columns(); ++c)
      for (int r = 0; r < Rows(); ++r)
        if (map.ParameterOfCell[c][r] == -2) {
          map.ParameterOfCell[c][r] = map.ParameterCount++;
          map.CellsOfParameter.push_back({IntPoint{c, r}});
        }
    return map;
  }
};

std::vector<std::vector<float>> Columns(const ResForwardInvers& e) {
  std::vector<std::vector<float>> out;
  for (const TSSEVector& v : e.jacobian.JacobianColumns) out.emplace_back(v.Data(), v.Data() + v.Length());
  return out;
}

// ∂d_j/∂ln ρ of every cell by central differences of the forward
// calculation, d the data variable of each measurement's kind.
std::vector<std::vector<double>> FiniteDifferences(Model& m, const std::vector<int>& kind,
                                                   const std::vector<double>& threshold) {
  const double h = 2e-3;
  const auto data = [&] {
    EXPECT_TRUE(m.engine.ForwardCalculation(false));
    std::vector<double> r = m.Resistances();
    for (std::size_t j = 0; j < r.size(); ++j)
      r[j] = kind[j] == 0 ? std::log(std::fabs(r[j])) : SignedLog(r[j], threshold[j]);
    return r;
  };
  std::vector<std::vector<double>> out;
  for (int c = 0; c < m.Columns(); ++c)
    for (int r = 0; r < m.Rows(); ++r) {
      const double rho = m.engine.Model[c][r];
      m.engine.Model[c][r] = rho * std::exp(h);
      const std::vector<double> up = data();
      m.engine.Model[c][r] = rho * std::exp(-h);
      const std::vector<double> down = data();
      m.engine.Model[c][r] = rho;
      std::vector<double> d(up.size());
      for (std::size_t j = 0; j < d.size(); ++j) d[j] = (up[j] - down[j]) / (2 * h);
      out.push_back(d);
    }
  EXPECT_TRUE(m.engine.ForwardCalculation(false));
  return out;
}

// Relative agreement expected between the Jacobian and the differences: the
// two agree to rounding and the O(h²) error of the differences, also for the
// cells that own the extension elements with boundary terms. In the secondary
// scheme the primary field takes its conductivity from the cells at each
// electrode, a dependence the adjoint Jacobian leaves out (it vanishes as the
// mesh is refined): those cells agree to the discretisation error only.
double RelativeTolerance(const Model& m, IntPoint cell) {
  if (!m.engine.secondaryScheme) return 0.002;
  const arofdoubleM& x = m.engine.XNodes;
  const arofdoubleM& z = m.engine.ZNodes;
  for (const ElectrodeRecord& e : m.engine.Electrodes)
    if (e.x >= x[cell.x] - 1e-9 && e.x <= x[cell.x + 1] + 1e-9 && e.z >= z[cell.y] - 1e-9 &&
        e.z <= z[cell.y + 1] + 1e-9)
      return 0.02;
  return 0.002;
}

// Both schemes; measurements alternate between the logarithm (kind 0) and the
// signed logarithm (kind 1, thresholds of a third of the resistance or 1e-4).
class SensitivityAgainstDifferences : public ::testing::TestWithParam<bool> {};

TEST_P(SensitivityAgainstDifferences, JacobianMatchesForwardDifferences) {
  Model m(GetParam());
  ASSERT_TRUE(m.engine.ForwardCalculation(true)) << m.engine.lastError;
  const std::vector<double> R = m.Resistances();
  ASSERT_EQ(R.size(), kMeasurements.size());
  std::vector<int> kind(R.size());
  std::vector<double> threshold(R.size());
  for (std::size_t j = 0; j < R.size(); ++j) {
    kind[j] = static_cast<int>(j % 2);
    threshold[j] = j == 3 ? 1e-4 : std::fabs(R[j]) / 3;
  }
  m.engine.jacobian.DataKind = kind;
  m.engine.jacobian.DataThreshold = threshold;
  const ParameterMap map = m.Map();
  int steps = 0;
  m.engine.OnAfterCalcStep = [&] { ++steps; };
  ASSERT_TRUE(m.engine.jacobian.ComputeSensitivities(map)) << m.engine.lastError;
  m.engine.OnAfterCalcStep = nullptr;
  EXPECT_EQ(steps, m.engine.waves.waveCount);
  const auto J = Columns(m.engine);
  ASSERT_EQ(static_cast<int>(J.size()), map.ParameterCount);
  const auto fd = FiniteDifferences(m, kind, threshold);

  for (std::size_t j = 0; j < R.size(); ++j) {
    double largest = 0;
    for (const auto& column : fd) largest = std::max(largest, std::fabs(column[j]));
    ASSERT_GT(largest, 1e-3) << "measurement " << j;
    int compared = 0;
    for (int p = 0; p < map.ParameterCount; ++p) {
      const IntPoint cell = map.CellsOfParameter[p][0];
      const double expected = fd[cell.x * m.Rows() + cell.y][j];
      const double got = J[p][j];
      if (std::fabs(expected) > 0.02 * largest) {
        EXPECT_NEAR(got, expected, RelativeTolerance(m, cell) * std::fabs(expected))
            << "measurement " << j << " cell " << cell.x << "," << cell.y;
        ++compared;
      } else {
        EXPECT_NEAR(got, expected, 0.002 * largest) << "measurement " << j << " cell " << cell.x << "," << cell.y;
      }
    }
    EXPECT_GE(compared, 4) << "measurement " << j;
  }
}

INSTANTIATE_TEST_SUITE_P(SensitivitySchemes, SensitivityAgainstDifferences, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Secondary" : "Total"; });

// Polarizability mode: ∂SignedLog(η_a)/∂SignedLog(η) of every cell against
// central differences in the parameter variable, with the resistivity grid
// held and the unpolarized resistances kept from the resistivity model.
TEST(SensitivityPolarizability, JacobianMatchesForwardDifferences) {
  for (const bool secondary : {false, true}) {
    SCOPED_TRACE(secondary ? "secondary" : "total");
    Model m(secondary);
    ASSERT_TRUE(m.engine.ForwardCalculation(true));
    for (source& s : m.engine.Sources) {
      s.resEtaCalc = CopyReals(s.resCalc);
      s.roa = arofdoubleM(s.p1.Length(), 4.0);
    }
    m.engine.ParameterMode = 1;
    m.engine.ResistivityGrid = CopyMatrix(m.engine.Model);
    for (int c = 0; c < m.Columns(); ++c)
      for (int r = 0; r < m.Rows(); ++r) m.engine.Model[c][r] = 5.0 + 3.0 * std::sin(0.9 * c - 1.7 * r);
    m.engine.backgroundConductivity = 0.0095;
    m.engine.jacobian.ChoosePolarizabilityThreshold();
    const double a = m.engine.jacobian.PolarizabilityThreshold;
    ASSERT_DOUBLE_EQ(a, 0.2);
    ASSERT_TRUE(m.engine.ForwardCalculation(false));
    const ParameterMap map = m.Map();
    ASSERT_TRUE(m.engine.jacobian.ComputeSensitivities(map)) << m.engine.lastError;
    const auto J = Columns(m.engine);

    const auto data = [&] {
      EXPECT_TRUE(m.engine.ForwardCalculation(false));
      std::vector<double> d;
      for (const source& s : m.engine.Sources)
        for (const double v : s.roaCalc) d.push_back(SignedLog(v, a));
      return d;
    };
    const double h = 2e-3;
    const int nd = static_cast<int>(J[0].size());
    std::vector<double> largest(nd, 0.0);
    std::vector<std::vector<double>> fd(map.ParameterCount);
    for (int p = 0; p < map.ParameterCount; ++p) {
      const IntPoint cell = map.CellsOfParameter[p][0];
      const double eta = m.engine.Model[cell.x][cell.y];
      const double v = SignedLog(eta, a);
      m.engine.Model[cell.x][cell.y] = SignedLogInverse(v + h, a);
      const auto up = data();
      m.engine.Model[cell.x][cell.y] = SignedLogInverse(v - h, a);
      const auto down = data();
      m.engine.Model[cell.x][cell.y] = eta;
      for (int j = 0; j < nd; ++j) {
        fd[p].push_back((up[j] - down[j]) / (2 * h));
        largest[j] = std::max(largest[j], std::fabs(fd[p][j]));
      }
    }
    for (int j = 0; j < nd; ++j) {
      ASSERT_GT(largest[j], 1e-3);
      for (int p = 0; p < map.ParameterCount; ++p) {
        const IntPoint cell = map.CellsOfParameter[p][0];
        const double tolerance = std::fabs(fd[p][j]) > 0.02 * largest[j]
                                     ? RelativeTolerance(m, cell) * std::fabs(fd[p][j])
                                     : 0.002 * largest[j];
        EXPECT_NEAR(J[p][j], fd[p][j], tolerance) << "measurement " << j << " parameter " << p;
      }
    }
  }
}

// Fixed cells have no column and change no other column; a parameter of two
// cells of the same value has the sum of their single-cell columns.
TEST(SensitivityParameters, FixedCellsAndMergedCells) {
  for (const bool secondary : {false, true}) {
    Model m(secondary);
    m.engine.Model[3][1] = m.engine.Model[2][1];  // one value for the merged pair
    ASSERT_TRUE(m.engine.ForwardCalculation(true));
    m.engine.jacobian.ChooseDataKinds(false);
    const ParameterMap all = m.Map();
    ASSERT_TRUE(m.engine.jacobian.ComputeSensitivities(all));
    const auto full = Columns(m.engine);

    const IntPoint fixedCells[] = {{1, 0}, {4, 2}};
    const ParameterMap fixedMap = m.Map({fixedCells[0], fixedCells[1]});
    ASSERT_EQ(fixedMap.ParameterCount, all.ParameterCount - 2);
    ASSERT_TRUE(m.engine.jacobian.ComputeSensitivities(fixedMap));
    const auto partial = Columns(m.engine);
    ASSERT_EQ(static_cast<int>(partial.size()), fixedMap.ParameterCount);
    for (int p = 0; p < fixedMap.ParameterCount; ++p) {
      const IntPoint cell = fixedMap.CellsOfParameter[p][0];
      EXPECT_EQ(partial[p], full[all.ParameterOfCell[cell.x][cell.y]]);
    }

    const IntPoint a{2, 1}, b{3, 1};
    const ParameterMap merged = m.Map({}, {{a, b}});
    ASSERT_TRUE(m.engine.jacobian.ComputeSensitivities(merged));
    const auto sum = Columns(m.engine);
    const auto& ja = full[all.ParameterOfCell[a.x][a.y]];
    const auto& jb = full[all.ParameterOfCell[b.x][b.y]];
    for (std::size_t j = 0; j < ja.size(); ++j) {
      EXPECT_NEAR(sum[merged.ParameterOfCell[a.x][a.y]][j], ja[j] + jb[j], 1e-5 * (std::fabs(ja[j]) + std::fabs(jb[j])));
      EXPECT_NE(ja[j], 0.0f);
    }
  }
}

TEST(SensitivityDataKinds, ChoiceFromObservedAndCalculated) {
  struct Case {
    bool signedRes;
    double observed, calculated;
    int kind;
    double threshold;  // compared only for kind 1
  };
  const Case cases[] = {
      {true, 2.0, 1.5, 0, 0},      {true, -2.0, -1.5, 1, 1e-7}, {true, -2.0, 1.5, 1, 0.2},
      {true, 2.0, -1.5, 1, 0.2},   {true, 3.0, 0.0, 1, 0.3},    {true, 0.0, 1.0, 1, 0.0},
      {false, -2.0, 1.5, 0, 0},    {false, 2.0, -1.5, 0, 0},    {false, -4.0, 0.0, 1, 0.4},
      {false, 0.0, 1.5, 1, 0.001}, {false, 0.0, 0.0, 1, 0.001},
  };
  for (const bool signedRes : {false, true}) {
    ResForwardInvers e;
    source s;
    for (const Case& c : cases) {
      if (c.signedRes != signedRes) continue;
      s.p1.push_back(0);
      s.p2.push_back(-1);
      s.res.push_back(c.observed);
      s.resCalc.push_back(c.calculated);
    }
    // Split over two sources, so that the measurement order is exercised.
    source t;
    const int half = s.p1.Length() / 2;
    for (int r = half; r < s.p1.Length(); ++r) {
      t.p1.push_back(0);
      t.p2.push_back(-1);
      t.res.push_back(s.res[r]);
      t.resCalc.push_back(s.resCalc[r]);
    }
    s.p1.resize(half);
    s.p2.resize(half);
    s.res.resize(half);
    s.resCalc.resize(half);
    e.Sources.push_back(s);
    e.Sources.push_back(t);
    e.jacobian.ChooseDataKinds(signedRes);
    int j = 0;
    for (const Case& c : cases) {
      if (c.signedRes != signedRes) continue;
      SCOPED_TRACE("signed " + std::to_string(signedRes) + " o " + std::to_string(c.observed) + " c " +
                   std::to_string(c.calculated));
      ASSERT_LT(j, static_cast<int>(e.jacobian.DataKind.size()));
      EXPECT_EQ(e.jacobian.DataKind[j], c.kind);
      if (c.kind == 1) EXPECT_DOUBLE_EQ(e.jacobian.DataThreshold[j], c.threshold);
      ++j;
    }
    EXPECT_EQ(j, static_cast<int>(e.jacobian.DataKind.size()));
  }
}

TEST(SensitivityDataKinds, PolarizabilityThresholdSkipsMissingValues) {
  ResForwardInvers e;
  source s;
  for (const double v : {3.0, -12.0, M, 5.0}) s.roa.push_back(v);
  e.Sources.push_back(s);
  e.jacobian.ChoosePolarizabilityThreshold();
  EXPECT_DOUBLE_EQ(e.jacobian.PolarizabilityThreshold, 12.0 / 20.0);
  e.Sources[0].roa = arofdoubleM(2, M);
  e.jacobian.ChoosePolarizabilityThreshold();
  EXPECT_FALSE(e.jacobian.PolarizabilityThreshold > 0.0);
}

TEST(SensitivityThreads, ColumnsIndependentOfThreadCount) {
  for (const bool secondary : {false, true}) {
    Model m(secondary);
    ASSERT_TRUE(m.engine.ForwardCalculation(true));
    m.engine.jacobian.ChooseDataKinds(false);
    const ParameterMap map = m.Map();
    std::vector<std::vector<std::vector<float>>> results;
    for (const int threads : {1, 3, 8}) {
      m.engine.threadCount = threads;
      ASSERT_TRUE(m.engine.jacobian.ComputeSensitivities(map));
      results.push_back(Columns(m.engine));
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
  }
}

TEST(SensitivityStop, StopRequestLeavesColumnsIncomplete) {
  Model m(false);
  ASSERT_TRUE(m.engine.ForwardCalculation(true));
  ASSERT_GE(m.engine.waves.waveCount, 3);
  m.engine.jacobian.ChooseDataKinds(false);
  const ParameterMap map = m.Map();
  ASSERT_TRUE(m.engine.jacobian.ComputeSensitivities(map));
  const auto complete = Columns(m.engine);

  for (const int stopAt : {1, 3}) {
    int steps = 0;
    m.engine.OnAfterCalcStep = [&] {
      if (++steps == stopAt) m.engine.StopRequested = true;
    };
    EXPECT_FALSE(m.engine.jacobian.ComputeSensitivities(map));
    EXPECT_EQ(steps, stopAt);
    EXPECT_NE(m.engine.lastError.find("stopped"), std::string::npos);
    const auto partial = Columns(m.engine);
    ASSERT_EQ(partial.size(), complete.size());
    if (stopAt == 1) {
      for (const auto& column : partial)
        for (const float v : column) EXPECT_EQ(v, 0.0f);
    } else {
      EXPECT_NE(partial, complete);
    }
    m.engine.StopRequested = false;
  }
  m.engine.OnAfterCalcStep = nullptr;
  ASSERT_TRUE(m.engine.jacobian.ComputeSensitivities(map));
  EXPECT_EQ(Columns(m.engine), complete);
}

TEST(SensitivityRefusals, MapAndDataKindsMustFit) {
  Model m(false);
  ASSERT_TRUE(m.engine.ForwardCalculation(true));
  m.engine.jacobian.ChooseDataKinds(false);
  ParameterMap map = m.Map();
  map.ParameterOfCell.pop_back();
  EXPECT_FALSE(m.engine.jacobian.ComputeSensitivities(map));
  m.engine.jacobian.DataKind.pop_back();
  EXPECT_FALSE(m.engine.jacobian.ComputeSensitivities(m.Map()));
}

// The sensitivity view: the column norm over the area of the parameter's
// elements, the same value on every cell of a parameter; the edge cells own
// the mesh extension.
TEST(SensitivityView, ColumnNormOverArea) {
  for (const bool signedRes : {false, true}) {
    Model m(true);
    for (source& s : m.engine.Sources) s.res = arofdoubleM(s.p1.Length(), 0.05);
    InversionSettings settings;
    ararofdoubleM grid;
    bool notified = false;
    m.engine.OnAfterCalc = [&] { notified = true; };
    ASSERT_TRUE(m.engine.jacobian.ComputeCellSensitivity(grid, signedRes, settings)) << m.engine.lastError;
    EXPECT_TRUE(notified);
    EXPECT_FALSE(m.engine.Busy);
    for (const int k : m.engine.jacobian.DataKind) EXPECT_EQ(k, signedRes ? 1 : 0);
    ASSERT_EQ(grid.Length(), m.Columns());
    const ParameterMap& map = m.engine.jacobian.SensitivityParameters;
    ASSERT_EQ(map.ParameterCount, m.Columns() * m.Rows());
    std::vector<double> area(map.ParameterCount, 0.0);
    for (const MeshElement& el : m.engine.mesh.elements)
      area[map.ParameterOfCell[el.modelColumn][el.modelRow]] += el.area;
    for (int c = 0; c < m.Columns(); ++c)
      for (int r = 0; r < m.Rows(); ++r) {
        const int p = map.ParameterOfCell[c][r];
        const TSSEVector& col = m.engine.jacobian.JacobianColumns[p];
        double norm = 0;
        for (int j = 0; j < col.Length(); ++j) norm += double(col[j]) * col[j];
        norm = std::sqrt(norm);
        EXPECT_GT(norm, 0.0);
        EXPECT_NEAR(grid[c][r], norm / area[p], 1e-5 * norm / area[p]) << c << "," << r;
        const bool interior = c > 0 && c + 1 < m.Columns() && r + 1 < m.Rows();
        if (interior) EXPECT_NEAR(area[p], (m.engine.XNodes[c + 1] - m.engine.XNodes[c]) *
                                               (m.engine.ZNodes[r + 1] - m.engine.ZNodes[r]), 1e-9);
        else EXPECT_GT(area[p], 10.0 * 2.0 * 2.0);
      }

    // Cells touching an electrode are far more sensitive than the bottom
    // corners of the model, which lie far from every electrode.
    double nearest = 0.0;
    for (const ElectrodeRecord& e : m.engine.Electrodes)
      for (int c = 0; c < m.Columns(); ++c)
        for (int r = 0; r < m.Rows(); ++r)
          if ((m.engine.XNodes[c] == e.x || m.engine.XNodes[c + 1] == e.x) &&
              m.engine.ZNodes[r] <= e.z && e.z <= m.engine.ZNodes[r + 1])
            nearest = std::max(nearest, grid[c][r]);
    const double corners = std::max(grid[0][m.Rows() - 1], grid[m.Columns() - 1][m.Rows() - 1]);
    EXPECT_GT(nearest, 10.0 * corners);

    // Columns merged in pairs: both cells of a parameter show one value.
    settings.LargeModel = true;
    for (int r = 0; r < m.Rows(); ++r) settings.RowGroups.push_back(IntPoint{2, r});
    ASSERT_TRUE(m.engine.jacobian.ComputeCellSensitivity(grid, signedRes, settings));
    EXPECT_EQ(m.engine.jacobian.SensitivityParameters.ParameterCount, m.Columns() * m.Rows() / 2);
    for (int c = 0; c < m.Columns(); c += 2)
      for (int r = 0; r < m.Rows(); ++r) {
        EXPECT_EQ(grid[c][r], grid[c + 1][r]);
        EXPECT_GT(grid[c][r], 0.0);
      }
  }
}

}  // namespace
}  // namespace xbr
