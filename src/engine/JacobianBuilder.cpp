// Sensitivities of the measurements to the inversion parameters, by the
// adjoint (reciprocity) method, and the cell sensitivity of the sensitivity view.
//
// For wavenumber k the transformed potential of current electrode c solves
// A(σ) V_c = ½ e_c with A = Σ_e σ_e L_e. Differentiating with respect to the
// conductivity of element e,
//   A ∂V_c/∂σ_e = −L_e V_c,
// and since A is symmetric, the potential at electrode p changes by
// −(2 G_p)ᵀ L_e V_c, where A G_p = ½ e_p is the point-source solution of p.
// The inverse transform multiplies by 2/π, so a measurement's resistance
// changes by (4/π) Σ_k w_k Σ_e (−L_e V_C)·(G_P1 − G_P2) (C1 minus C2), summed
// over the elements of a parameter. In the secondary scheme V_c is the total
// potential P + W of the wavenumber domain; the closed-form primary potential
// the forward calculation adds afterwards does not depend on the model.
// L_e is the element's system matrix (stiffness + k² mass, with the boundary
// terms of the outermost extension elements), all linear in its conductivity.
#include "engine/JacobianBuilder.h"

#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>

#include "base/Supermath2d.h"
#include "engine/ForwardAssembly.h"

namespace xbr {

namespace {

// Point-source solves handed to one worker item. Fixed, so that the blocks
// (and with them the rounding) do not depend on the number of threads.
constexpr int SolveChunk = 32;

// Indices 0 … count − 1 sorted by their mesh node, so that the columns of a
// block have similar first non-zero rows.
std::vector<int> OrderByNode(const std::vector<int>& node) {
  std::vector<int> order(node.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return node[a] < node[b]; });
  return order;
}

int Chunks(int count) { return (count + SolveChunk - 1) / SolveChunk; }

// Parameters handed to one worker item of the element products.
constexpr int ParameterChunk = 16;
// Elements whose products run side by side in vector lanes.
constexpr int ElementLanes = 4;

}  // namespace

JacobianBuilder::JacobianBuilder(ForwardSolver& solver) : solver_(solver) {}
JacobianBuilder::~JacobianBuilder() = default;

WorkerPool& JacobianBuilder::Pool() {
  if (!pool_ || poolThreads_ != solver_.threadCount) {
    pool_.reset();
    pool_ = std::make_unique<WorkerPool>(solver_.threadCount);
    poolThreads_ = solver_.threadCount;
  }
  return *pool_;
}

// ---------------------------------------------------------------- data kinds

void JacobianBuilder::ChooseDataKinds(bool signedResistances) {
  int count = 0;
  for (const source& s : solver_.Sources) count += s.p1.Length();
  DataKind.assign(count, 0);
  DataThreshold.assign(count, 0.0);
  int j = 0;
  for (const source& s : solver_.Sources)
    for (int r = 0; r < s.p1.Length(); ++r, ++j) {
      const double o = r < s.res.Length() ? s.res[r] : 0.0;
      const double c = r < s.resCalc.Length() ? s.resCalc[r] : 0.0;
      if (signedResistances) {
        if (o > 0.0 && c > 0.0) continue;  // kind 0
        DataKind[j] = 1;
        DataThreshold[j] = o < 0.0 && c < 0.0 ? 1e-7 : std::fabs(0.1 * o);
      } else {
        if (o != 0.0 && c != 0.0) continue;
        DataKind[j] = 1;
        DataThreshold[j] = o != 0.0 ? std::fabs(0.1 * o) : 0.001;
      }
    }
}

void JacobianBuilder::ChoosePolarizabilityThreshold() {
  PolarizabilityThreshold = LargestMagnitude(solver_.Sources, &source::roa) / 20.0;
}

// ---------------------------------------------------------------- Jacobian

// What the steps of one Jacobian share: the measurements, the electrodes
// solved for as sources, the element-to-parameter map and, per wavenumber, the
// point-source potentials.
struct JacobianBuilder::SensitivitySetup {
  // An electrode pair (second −1 when absent) that drives current or measures
  // potential in some measurement. Per element it holds the 4-vectors of the
  // pair as a source (−D·(V_first − V_second)) and as a receiver
  // (G_first − G_second), each computed once and shared by every measurement
  // that uses the pair.
  struct Dipole {
    int first = -1, second = -1;
    bool asSource = false, asReceiver = false;
  };
  // A measurement: its current and its potential dipole.
  struct Measurement {
    int current = -1, potential = -1;
  };
  bool secondary = false;
  int ne = 0, nc = 0, n = 0, nd = 0;  // electrodes, sources, mesh nodes, measurements
  std::vector<int> sourceList;        // electrode of each source
  std::vector<int> position;          // source position of each electrode (−1: none)
  std::vector<Dipole> dipole;
  std::vector<Measurement> measurement;
  // Runs of consecutive measurements with the same current dipole: run r is
  // currentRuns[r] … currentRuns[r + 1] − 1.
  std::vector<int> currentRuns;
  std::vector<double> resistance, apparent, unpolarized;  // calculated values per measurement
  std::vector<int> elementParameter;                      // parameter of each mesh element (−1: none)
  // The elements of parameter l, in element order:
  // parameterElements[parameterStart[l] … parameterStart[l + 1]).
  std::vector<int> parameterStart, parameterElements;
  std::vector<int> electrodeNode, currentNode, electrodeOrder, currentOrder;
  ForwardSolver::CalculationPlan plan;  // secondary scheme: the primary sources
  // Node-major: G[q·ne + e] the point-source potential of electrode e at node
  // q, V[q·nc + c] the potential of source c. Every entry is written by the
  // solves of each wavenumber, so the storage is not cleared beforehand.
  std::unique_ptr<double[]> G, V;
  // Per pool worker: the block of right-hand sides and the primary potential
  // of its point-source solves, kept from item to item.
  std::vector<std::vector<double>> solveBlock, solvePrimary;
};

bool JacobianBuilder::CollectSensitivityMeasurements(SensitivitySetup& s) {
  const int ne = solver_.Electrodes.Length();
  s.ne = ne;
  // The electrodes solved for as sources: the current electrodes, and in the
  // secondary scheme every electrode, since its resistances are the mean of
  // the two reciprocal estimates and so are their derivatives.
  s.secondary = solver_.secondaryScheme;
  s.sourceList.assign(solver_.mesh.currentElectrodes.begin(), solver_.mesh.currentElectrodes.end());
  if (s.secondary) {
    s.sourceList.resize(ne);
    for (int i = 0; i < ne; ++i) s.sourceList[i] = i;
  }
  s.nc = static_cast<int>(s.sourceList.size());
  s.n = solver_.mesh.nodeCount;
  s.position.assign(ne, -1);
  for (int c = 0; c < s.nc; ++c) s.position[s.sourceList[c]] = c;

  // Dipoles numbered as they first occur; a pair used both ways is one dipole.
  std::vector<int> dipoleOf(static_cast<std::size_t>(ne) * (ne + 1), -1);
  const auto dipole = [&](int first, int second, bool current) {
    int& d = dipoleOf[static_cast<std::size_t>(first) * (ne + 1) + (second + 1)];
    if (d < 0) {
      d = static_cast<int>(s.dipole.size());
      s.dipole.push_back({first, second});
    }
    SensitivitySetup::Dipole& dp = s.dipole[d];
    // The current dipole drives the measurement, the potential dipole
    // receives it; in the secondary scheme the reciprocal estimate swaps them.
    (current ? dp.asSource : dp.asReceiver) = true;
    if (s.secondary) (current ? dp.asReceiver : dp.asSource) = true;
    return d;
  };
  for (const source& src : solver_.Sources) {
    const int count = src.p1.Length();
    if (src.resCalc.Length() != count ||
        (solver_.ParameterMode == 1 && (src.roaCalc.Length() != count || src.resEtaCalc.Length() != count)))
      return Refuse("The sensitivities need a forward calculation of the current model.");
    for (int r = 0; r < count; ++r) {
      const int current = dipole(src.c1, src.c2, true);
      s.measurement.push_back({current, dipole(src.p1[r], src.p2[r], false)});
      s.resistance.push_back(src.resCalc[r]);
      if (solver_.ParameterMode == 1) {
        s.apparent.push_back(src.roaCalc[r]);
        s.unpolarized.push_back(src.resEtaCalc[r]);
      }
    }
  }
  s.nd = static_cast<int>(s.measurement.size());
  for (int j = 0; j < s.nd; ++j)
    if (j == 0 || s.measurement[j].current != s.measurement[j - 1].current) s.currentRuns.push_back(j);
  s.currentRuns.push_back(s.nd);
  if (solver_.ParameterMode != 1 &&
      (static_cast<int>(DataKind.size()) != s.nd || static_cast<int>(DataThreshold.size()) != s.nd))
    return Refuse("The data kinds have not been chosen for these measurements.");
  return true;
}

void JacobianBuilder::PrepareSensitivitySources(const ParameterMap& map, SensitivitySetup& s) {
  s.elementParameter.assign(solver_.mesh.elementCount, -1);
  for (int e = 0; e < solver_.mesh.elementCount; ++e) {
    const MeshElement& el = solver_.mesh.elements[e];
    if (el.modelColumn >= 0 && el.modelRow >= 0)
      s.elementParameter[e] = map.ParameterOfCell[el.modelColumn][el.modelRow];
  }
  s.parameterStart.assign(map.ParameterCount + 1, 0);
  for (const int l : s.elementParameter)
    if (l >= 0) ++s.parameterStart[l + 1];
  for (int l = 0; l < map.ParameterCount; ++l) s.parameterStart[l + 1] += s.parameterStart[l];
  s.parameterElements.resize(s.parameterStart[map.ParameterCount]);
  std::vector<int> fill(s.parameterStart.begin(), s.parameterStart.end() - 1);
  for (int e = 0; e < solver_.mesh.elementCount; ++e)
    if (const int l = s.elementParameter[e]; l >= 0) s.parameterElements[fill[l]++] = e;
  s.electrodeNode.resize(s.ne);
  s.currentNode.resize(s.nc);
  for (int i = 0; i < s.ne; ++i) s.electrodeNode[i] = solver_.Electrodes[i].engineSlots[SlotMeshNode];
  for (int c = 0; c < s.nc; ++c) s.currentNode[c] = s.electrodeNode[s.sourceList[c]];
  s.electrodeOrder = OrderByNode(s.electrodeNode);
  s.currentOrder = OrderByNode(s.currentNode);

  // Secondary scheme: the primary sources as the forward calculation places
  // them; the whole primary field is needed for the total potential.
  if (s.secondary) {
    s.plan.sourceElectrode = s.sourceList;
    solver_.PrepareConductivities(s.plan.elementConductivity);
    solver_.PlanPrimarySources(s.plan, true);
  }
  s.G = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(s.n) * s.ne);
  s.V = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(s.n) * s.nc);
}

void JacobianBuilder::SolveSensitivityPotentials(double k, const SymmetricBandMatrix& factor,
                                                 const SymmetricBandMatrix& stiffness,
                                                 const SymmetricBandMatrix& secondaryBand,
                                                 SensitivitySetup& s) {
  const int n = s.n, ne = s.ne, nc = s.nc;
  const int electrodeItems = Chunks(ne);
  const int currentItems = s.secondary ? Chunks(nc) : 0;
  const std::vector<PrimarySource>& primarySource = s.plan.primarySource;
  const std::vector<int>& allNodes = s.plan.primaryNodes;
  WorkerPool& pool = Pool();
  s.solveBlock.resize(pool.SlotCount());
  s.solvePrimary.resize(pool.SlotCount());
  pool.RunBatch(electrodeItems + currentItems, [&](int item, int worker) {
    std::vector<double>& block = s.solveBlock[worker];
    if (item < electrodeItems) {
      const int first = item * SolveChunk, m = std::min(SolveChunk, ne - first);
      block.assign(static_cast<std::size_t>(n) * m, 0.0);
      std::vector<int> start(m);
      for (int c = 0; c < m; ++c) {
        const int node = s.electrodeNode[s.electrodeOrder[first + c]];
        block[static_cast<std::size_t>(node) * m + c] = 0.5;
        start[c] = node;
      }
      SolveBandLDLTBlock(factor, block.data(), m, start);
      for (int q = 0; q < n; ++q)
        for (int c = 0; c < m; ++c)
          s.G[static_cast<std::size_t>(q) * ne + s.electrodeOrder[first + c]] =
              block[static_cast<std::size_t>(q) * m + c];
    } else {
      const int first = (item - electrodeItems) * SolveChunk, m = std::min(SolveChunk, nc - first);
      std::vector<double>& primary = s.solvePrimary[worker];
      primary.assign(static_cast<std::size_t>(n) * m, 0.0);
      std::vector<PrimarySource> sources(m);
      for (int c = 0; c < m; ++c) {
        sources[c] = primarySource[s.currentOrder[first + c]];
        PrimaryField(solver_.mesh, sources[c], allNodes, k, primary.data() + c, m);
        FixSourceNode(secondaryBand, sources[c], primary.data() + c, m);
      }
      block.resize(static_cast<std::size_t>(n) * m);  // every entry is written
      std::vector<double> scratch;
      SecondaryRightHandSides(solver_.mesh, sources, k, stiffness, secondaryBand, primary.data(),
                              block.data(), scratch);
      SolveBandLDLTBlock(factor, block.data(), m, 0);
      for (int q = 0; q < n; ++q)
        for (int c = 0; c < m; ++c) {
          const std::size_t at = static_cast<std::size_t>(q) * m + c;
          s.V[static_cast<std::size_t>(q) * nc + s.currentOrder[first + c]] = primary[at] + block[at];
        }
    }
  });
  if (!s.secondary)
    for (int q = 0; q < n; ++q)
      for (int c = 0; c < nc; ++c)
        s.V[static_cast<std::size_t>(q) * nc + c] = s.G[static_cast<std::size_t>(q) * ne + s.sourceList[c]];
}

void JacobianBuilder::AddElementSensitivities(double k, double weight, const SensitivitySetup& s,
                                              bool clearColumns, const std::function<void()>* alongside) {
  // Per element the 4-vectors −D·V_c of every source once, from them the
  // source and receiver vectors of every dipole, then per measurement one or
  // two 4-term dot products. The work is split by parameter: only the
  // elements of parameter l add into column l, always in element order, so
  // the columns do not depend on the number of threads.
  //
  // ElementLanes elements go through the measurement loop side by side, one
  // per vector lane; each lane does the scalar arithmetic of its own element
  // in the same order, and the lanes add into their columns in element order.
  constexpr int W = ElementLanes;
  using Lane = Eigen::Array<double, W, 1>;
  const int ne = s.ne, nc = s.nc, dipoles = static_cast<int>(s.dipole.size());
  const int parameters = static_cast<int>(s.parameterStart.size()) - 1;
  const int items = (parameters + ParameterChunk - 1) / ParameterChunk;
  // Secondary scheme: the factors the two estimates of each resistance enter
  // it with, as the forward calculation combined them (the mean without one).
  const std::array<double, 2> mean{0.5, 0.5};
  const std::array<double, 2>* factors =
      solver_.EstimateFactors.size() == static_cast<std::size_t>(s.nd) ? solver_.EstimateFactors.data() : nullptr;
  // Item 0, claimed first, runs `alongside` when there is one.
  const int extra = alongside ? 1 : 0;
  Pool().RunBatch(items + extra, [&](int item, int) {
    if (item < extra) {
      (*alongside)();
      return;
    }
    item -= extra;
    const int lBegin = item * ParameterChunk, lEnd = std::min(parameters, lBegin + ParameterChunk);
    const int iBegin = s.parameterStart[lBegin], iEnd = s.parameterStart[lEnd];
    if (clearColumns)
      for (int l = lBegin; l < lEnd; ++l) JacobianColumns[l].Clear();
    // Lane-interleaved: dv[(8d + r)·W + lane], r 0 … 3 dipole d as a source,
    // r 4 … 7 as a receiver.
    std::vector<double> u(static_cast<std::size_t>(nc) * 4), dv(static_cast<std::size_t>(dipoles) * 8 * W);
    float* column[W];
    int l = lBegin;
    for (int first = iBegin; first < iEnd; first += W) {
      for (int lane = 0; lane < W; ++lane) {
        const int i = first + lane;
        if (i >= iEnd) {
          // An empty lane: zeros, and no column to add into.
          column[lane] = nullptr;
          for (int d = 0; d < dipoles; ++d)
            for (int r = 0; r < 8; ++r) dv[(static_cast<std::size_t>(d) * 8 + r) * W + lane] = 0.0;
          continue;
        }
        while (s.parameterStart[l + 1] <= i) ++l;
        column[lane] = JacobianColumns[l].Data();
        const int e = s.parameterElements[i];
        const MeshElement& el = solver_.mesh.elements[e];
        // The whole element matrix, boundary terms of the outermost elements
        // included: they scale with the element's conductivity as well.
        double D[16];
        ElementSystemMatrix(solver_.mesh, e, k, D);
        const double* v[4];
        const double* g[4];
        for (int a = 0; a < 4; ++a) {
          v[a] = s.V.get() + static_cast<std::size_t>(el.node[a]) * nc;
          g[a] = s.G.get() + static_cast<std::size_t>(el.node[a]) * ne;
        }
        for (int c = 0; c < nc; ++c) {
          const double x0 = v[0][c], x1 = v[1][c], x2 = v[2][c], x3 = v[3][c];
          for (int a = 0; a < 4; ++a)
            u[c * 4 + a] = -(D[a * 4] * x0 + D[a * 4 + 1] * x1 + D[a * 4 + 2] * x2 + D[a * 4 + 3] * x3);
        }
        for (int d = 0; d < dipoles; ++d) {
          const SensitivitySetup::Dipole& dp = s.dipole[d];
          double* out = &dv[static_cast<std::size_t>(d) * 8 * W + lane];
          if (dp.asSource) {
            const double* u1 = &u[s.position[dp.first] * 4];
            if (dp.second >= 0) {
              const double* u2 = &u[s.position[dp.second] * 4];
              for (int a = 0; a < 4; ++a) out[a * W] = u1[a] - u2[a];
            } else {
              for (int a = 0; a < 4; ++a) out[a * W] = u1[a];
            }
          }
          if (dp.asReceiver)
            for (int a = 0; a < 4; ++a)
              out[(4 + a) * W] = dp.second >= 0 ? g[a][dp.first] - g[a][dp.second] : g[a][dp.first];
        }
      }
      // Measurements come in runs that share their current dipole: its
      // vectors are loaded once per run.
      for (std::size_t run = 0; run + 1 < s.currentRuns.size(); ++run) {
        const int jBegin = s.currentRuns[run], jEnd = s.currentRuns[run + 1];
        const double* current = &dv[static_cast<std::size_t>(s.measurement[jBegin].current) * 8 * W];
        Lane source[4], receiver[4];
        for (int a = 0; a < 4; ++a) {
          source[a] = Eigen::Map<const Lane>(current + a * W);
          receiver[a] = Eigen::Map<const Lane>(current + (4 + a) * W);
        }
        for (int j = jBegin; j < jEnd; ++j) {
          const double* potential = &dv[static_cast<std::size_t>(s.measurement[j].potential) * 8 * W];
          Lane sum = Lane::Zero();
          for (int a = 0; a < 4; ++a) sum += source[a] * Eigen::Map<const Lane>(potential + (4 + a) * W);
          if (s.secondary) {
            // The reciprocal estimate: current at P1 and P2, potential at C1 − C2.
            Lane t = Lane::Zero();
            for (int a = 0; a < 4; ++a) t += Eigen::Map<const Lane>(potential + a * W) * receiver[a];
            const std::array<double, 2>& f = factors ? factors[j] : mean;
            sum = f[0] * sum + f[1] * t;
          }
          sum *= weight;
          for (int lane = 0; lane < W; ++lane)
            if (column[lane]) column[lane][j] += static_cast<float>(sum[lane]);
        }
      }
    }
  });
}

void JacobianBuilder::SensitivitiesToVariables(const ParameterMap& map, const SensitivitySetup& s) {
  // ∂R/∂σ to the inversion variables.
  const double ln10 = std::numbers::ln10;
  const double a = PolarizabilityThreshold;
  const auto slope = [&](double x) { return 1.0 / ((std::fabs(x) + a) * ln10); };
  for (int l = 0; l < map.ParameterCount; ++l) {
    const IntPoint cell = map.CellsOfParameter[l].front();
    float* column = JacobianColumns[l].Data();
    if (solver_.ParameterMode != 1) {
      const double rho = solver_.Model[cell.x][cell.y];
      for (int j = 0; j < s.nd; ++j) {
        const double J = column[j];
        column[j] = static_cast<float>(
            DataKind[j] == 0 ? -J / (s.resistance[j] * rho)
                             : (-J / rho) / ((std::fabs(s.resistance[j]) + DataThreshold[j]) * ln10));
      }
    } else {
      const double rho = solver_.ResistivityGrid[cell.x][cell.y];
      const double eta = solver_.Model[cell.x][cell.y];
      for (int j = 0; j < s.nd; ++j) {
        const double J = column[j];
        const double rEta = s.resistance[j];
        column[j] = static_cast<float>(slope(s.apparent[j]) * J * (-s.unpolarized[j] / (rEta * rEta * rho)) /
                                       slope(eta));
      }
    }
  }
}

bool JacobianBuilder::ComputeSensitivities(const ParameterMap& map) {
  solver_.lastError.clear();
  if (!solver_.ValidateInputs() || !solver_.PrepareMesh(false)) return false;
  const int columns = solver_.XNodes.Length() - 1, rows = solver_.ZNodes.Length() - 1;
  if (!ParameterMapFits(map, columns, rows))
    return Refuse("The inversion parameters do not match the model grid.");

  SensitivitySetup s;
  if (!CollectSensitivityMeasurements(s)) return false;
  JacobianColumns.resize(map.ParameterCount);
  // Allocated here, cleared by the element products of the first wavenumber
  // (on the pool), or below when stopped before them.
  for (TSSEVector& column : JacobianColumns) column.SetLength(s.nd);
  if (map.ParameterCount == 0 || s.nd == 0) return true;
  PrepareSensitivitySources(map, s);

  // Two sets of matrices: the factor of the next wavenumber is made while the
  // element products of the current one run.
  struct WaveSystem {
    SymmetricBandMatrix stiffness, secondaryBand, factorStorage;
  };
  WaveSystem systems[2];
  const auto factorWave = [&](int wave) {
    WaveSystem& w = systems[wave % 2];
    solver_.AssembleSystem(solver_.waves.wavenumbers[wave], w.stiffness,
                           s.secondary ? &w.secondaryBand : nullptr);
    // The secondary scheme needs the system matrix beside its factor.
    if (s.secondary)
      FactorBandLDLT(w.stiffness, w.factorStorage);
    else
      FactorBandLDLT(w.stiffness, w.stiffness);
  };
  SetFlushToZero();  // as on the pool's workers, so that the rounding agrees
  for (int wave = 0; wave < solver_.waves.waveCount; ++wave) {
    if (solver_.OnAfterCalcStep) solver_.OnAfterCalcStep();
    const double k = solver_.waves.wavenumbers[wave];
    solver_.currentWavenumber = k;
    if (solver_.StopRequested.load()) {
      if (wave == 0)
        for (TSSEVector& column : JacobianColumns) column.Clear();
      solver_.lastError = "The calculation was stopped.";
      return false;
    }
    if (wave == 0) factorWave(0);
    const WaveSystem& w = systems[wave % 2];
    SolveSensitivityPotentials(k, s.secondary ? w.factorStorage : w.stiffness, w.stiffness, w.secondaryBand,
                               s);
    const std::function<void()> next = [&] { factorWave(wave + 1); };
    AddElementSensitivities(k, solver_.waves.waveWeights[wave] * 4.0 / std::numbers::pi, s, wave == 0,
                            wave + 1 < solver_.waves.waveCount ? &next : nullptr);
  }
  SensitivitiesToVariables(map, s);
  return true;
}

// ---------------------------------------------------------------- sensitivity view

bool JacobianBuilder::ComputeCellSensitivity(ararofdoubleM& grid, bool signedResistances,
                                             const InversionSettings& settings) {
  const bool wasBusy = solver_.Busy;
  solver_.Busy = true;
  solver_.StopRequested = false;
  const auto fail = [&] {
    solver_.Busy = wasBusy;
    return false;
  };
  solver_.lastError.clear();
  if (!solver_.ValidateInputs() || !solver_.BuildMesh(solver_.waveChoiceRequested) ||
      !solver_.BuildNodesAndElements())
    return fail();
  if (solver_.ParameterMode == 1) ChoosePolarizabilityThreshold();

  RegularisationGrid cells;
  cells.XNodes = solver_.XNodes;
  cells.ZNodes = solver_.ZNodes;
  cells.Values = solver_.Model;
  cells.Relief = solver_.Relief;
  cells.TopoCoefficient = solver_.topoCoefficient;
  ParameterMap map;
  if (!BuildParameters(cells, settings, false, map)) {
    Refuse("The model cells cannot be grouped into parameters.");
    return fail();
  }
  if (!solver_.ForwardCalculation(false)) return fail();
  // The thresholds of the signed-logarithm variable as the inversion would
  // choose them; the kind itself is fixed for this view.
  ChooseDataKinds(signedResistances);
  std::fill(DataKind.begin(), DataKind.end(), signedResistances ? 1 : 0);

  const int columns = solver_.XNodes.Length() - 1, rows = solver_.ZNodes.Length() - 1;
  grid = ararofdoubleM(columns);
  for (arofdoubleM& column : grid) column = arofdoubleM(rows, 0.0);
  if (!ComputeSensitivities(map)) return fail();

  std::vector<double> norm(map.ParameterCount), area(map.ParameterCount, 0.0);
  for (int p = 0; p < map.ParameterCount; ++p)
    norm[p] = std::sqrt(static_cast<double>(JacobianColumns[p].Dot(JacobianColumns[p])));
  for (const MeshElement& el : solver_.mesh.elements) {
    if (el.area <= 1e-6 || el.modelColumn < 0 || el.modelRow < 0) continue;
    const int p = map.ParameterOfCell[el.modelColumn][el.modelRow];
    if (p >= 0) area[p] += el.area;
  }
  for (int p = 0; p < map.ParameterCount; ++p) {
    const double value = area[p] > 1e-7 ? norm[p] / area[p] : norm[p];
    for (const IntPoint& cell : map.CellsOfParameter[p]) grid[cell.x][cell.y] = value;
  }
  SensitivityParameters = std::move(map);
  if (solver_.OnAfterCalc) solver_.OnAfterCalc();
  solver_.Busy = wasBusy;
  return true;
}

// ---------------------------------------------------------------- coverage

bool JacobianBuilder::UpdateCoverage(const ParameterMap& map, std::span<const double> errorWeights) {
  Coverage = ararofdoubleM();
  const int columns = solver_.XNodes.Length() - 1, rows = solver_.ZNodes.Length() - 1;
  if (columns < 1 || rows < 1 || !ParameterMapFits(map, columns, rows) ||
      static_cast<int>(JacobianColumns.size()) != map.ParameterCount)
    return false;
  const std::size_t nd = errorWeights.size();
  std::vector<double> density(map.ParameterCount, 0.0), area(map.ParameterCount, 0.0);
  for (int p = 0; p < map.ParameterCount; ++p) {
    const TSSEVector& column = JacobianColumns[p];
    if (static_cast<std::size_t>(column.Length()) != nd) return false;
    const float* J = column.Data();
    double sum = 0.0;
    for (std::size_t j = 0; j < nd; ++j) {
      const double term = std::fabs(static_cast<double>(J[j])) * errorWeights[j];
      if (std::isfinite(term)) sum += term;
    }
    density[p] = sum;
  }
  // The elements of the mesh extension belong to the edge cells: a cell that
  // stands for the unbounded ground beyond the model is constrained only as
  // much as its whole area.
  for (const MeshElement& el : solver_.mesh.elements) {
    if (el.area <= 1e-12 || el.modelColumn < 0 || el.modelRow < 0) continue;
    if (el.modelColumn >= columns || el.modelRow >= rows) continue;
    const int p = map.ParameterOfCell[el.modelColumn][el.modelRow];
    if (p >= 0) area[p] += el.area;
  }
  double largest = 0.0;
  for (int p = 0; p < map.ParameterCount; ++p) {
    density[p] = area[p] > 0.0 ? density[p] / area[p] : 0.0;
    largest = std::max(largest, density[p]);
  }
  ararofdoubleM grid(columns);
  for (arofdoubleM& column : grid) column = arofdoubleM(rows, 0.0);
  if (largest > 0.0 && std::isfinite(largest))
    for (int p = 0; p < map.ParameterCount; ++p)
      for (const IntPoint& cell : map.CellsOfParameter[p]) grid[cell.x][cell.y] = density[p] / largest;
  Coverage = grid;
  return true;
}

}  // namespace xbr
