// Forward driver of the engine: input checks, mesh preparation, the
// wavenumber loop over worker threads, and the responses.
#include "engine/ForwardSolver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "engine/ForwardAssembly.h"
#include "engine/Responses.h"

namespace xbr {

namespace {

// Largest departure from 1 of the wavenumber sum's gain on a measurement's
// primary potential that is taken as the sum's quadrature error; beyond it
// the primary nearly cancels and the gain is not used.
constexpr double kLargestQuadratureGain = 0.05;

constexpr double MinResistivity = 1e-6;
constexpr double MaxResistivity = 1e9;
// Right-hand sides solved together in one pass over the factor. The band
// window of such a block (half-bandwidth × columns) stays in the second-level
// cache for meshes of some ten thousand nodes; more columns only cost memory.
constexpr int MaxBlockColumns = 128;

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

// Per-worker matrices and blocks of one wavenumber.
struct ForwardSolver::WaveWorkspace {
  // One block of right-hand sides, solved in place.
  struct Block {
    std::vector<double> values;         // nodeCount × columns, node-major
    std::vector<int> columnStart;       // first non-zero row of each right-hand side
    std::vector<double> sourcePrimary;  // secondary scheme: primary potential at each column's source node
    bool solve = false;                 // false: every right-hand side is zero
  };
  // The system matrix, factorised in place; the matrix of conductivity 1
  // (secondary scheme).
  SymmetricBandMatrix stiffness, secondary;
  std::vector<Block> blocks;
  int currentBlock = 0;         // the block a sink reads
  std::vector<double> primary;  // nodeCount × columns: primary potential (secondary scheme)
  std::vector<double> field;    // nodeCount × currents: summed potential fields
  std::vector<double> scratch;
  std::vector<PrimarySource> sources;
  int lastWave = -1;
  FactorReport report;
  ForwardTimings timings;
};

void ForwardSolver::SetForwardInputs(const ForwardInputs& in) {
  Electrodes = in.Electrodes;
  topoCoefficient = in.TopoCoefficient;
  ParameterMode = in.ParameterMode;
  ResistivityGrid = in.ResistivityGrid;
  Spacings = in.Spacings;
  Model = in.Model;
  XNodes = in.XNodes;
  ZNodes = in.ZNodes;
  Relief = in.Relief;
  SurfaceX = in.SurfaceX;
  SurfaceDepth = in.SurfaceDepth;
  backgroundConductivity = in.backgroundConductivity;
  Sources = in.Sources;
}

Asource SourcesToCalculate(const Asource& sources) {
  Asource out(static_cast<std::size_t>(sources.Length()));
  for (int i = 0; i < sources.Length(); ++i) {
    source s = sources[i];
    s.sumC1 = arofdoubleM{};
    s.sumC2 = arofdoubleM{};
    s.resCalc = arofdoubleM{};
    s.roaCalc = arofdoubleM{};
    out[i] = std::move(s);
  }
  return out;
}

bool ForwardSolver::Solve(const ForwardInputs& problem, bool rebuildMesh, ForwardResult& result) {
  SetForwardInputs(problem);
  // The electrodes receive their mesh slots; the calculated values go into
  // arrays of the solver's own.
  Electrodes = problem.Electrodes.Copy();
  Sources = SourcesToCalculate(problem.Sources);
  if (!ForwardCalculation(rebuildMesh)) return false;
  result = Result();
  return true;
}

ForwardResult ForwardSolver::Result() const {
  ForwardResult out;
  out.sources.reserve(static_cast<std::size_t>(Sources.Length()));
  for (const source& s : Sources)
    out.sources.push_back({s.sumC1.Copy(), s.sumC2.Copy(), s.resCalc.Copy(), s.roaCalc.Copy()});
  out.misfit = {MisfitPercent, ProfileMisfit.Copy()};
  return out;
}

ForwardSolver::ForwardSolver() = default;
ForwardSolver::~ForwardSolver() = default;

bool ForwardSolver::Refuse(const std::string& reason) {
  lastError = reason;
  Warn(reason);
  return false;
}

void ForwardSolver::Warn(const std::string& message) const {
  if (OnWarning) OnWarning(message);
}

// ---------------------------------------------------------------- wavenumbers

int ForwardSolver::ChooseWaveCount() {
  const arofdoubleM spacings = Spacings.empty() ? DistinctSpacings(Sources, Electrodes) : Spacings;
  wavesRange = WaveRangeLimit();
  return xbr::ChooseWaveCount(spacings, waves, wavesRange);
}

double ForwardSolver::OptimiseWaves(int n) {
  const arofdoubleM spacings = Spacings.empty() ? DistinctSpacings(Sources, Electrodes) : Spacings;
  wavesRange = WaveRangeLimit();
  return xbr::OptimiseWaves(spacings, n, waves, wavesRange);
}

// The largest distance the wavenumber set must carry (0: the survey's own
// range, up to four times its longest distance). On the default mesh that
// range is enough: the discretisation error dominates. A refined mesh is
// asked for accuracy, and its padding carries the field tens of model sizes
// away; a layered earth's secondary field depends on the small wavenumbers
// those distances need. Fitted only over the survey's range, a cross-hole
// survey over a 100/1000 ohm-m earth keeps a 0.11 % error at any refinement.
double ForwardSolver::WaveRangeLimit() const {
  if (std::max(1, meshRefine) <= 1 || mesh.meshX.Length() < 2 || mesh.meshZ.Length() < 2) return 0.0;
  const double range = std::hypot(mesh.meshX[mesh.meshX.Length() - 1] - mesh.meshX[0],
                                  mesh.meshZ[mesh.meshZ.Length() - 1] - mesh.meshZ[0]);
  return std::isfinite(range) ? range : 0.0;
}

// ---------------------------------------------------------------- mesh

bool ForwardSolver::BuildMesh(bool recomputeWaves) {
  MeshOptions options;
  options.refine = std::max(1, meshRefine);
  options.targetSpacing = meshTargetSpacing >= 0.0 ? meshTargetSpacing : AutomaticMeshSpacing(Electrodes);
  options.electrodes = &Electrodes;
  options.surfaceX = &SurfaceX;
  options.surfaceDepth = &SurfaceDepth;
  const std::string refused =
      mesh.BuildLines(XNodes, ZNodes, Relief, topoCoefficient, secondaryScheme, options);
  if (!refused.empty()) return Refuse(refused);
  mesh.builtRefine = options.refine;
  mesh.builtSpacingSetting = meshTargetSpacing;
  // The set's range follows the mesh: a new refinement needs a new set.
  if (recomputeWaves || waves.wavenumbers.empty() || wavesRange != WaveRangeLimit())
    ChooseWaveCount();  // leaves the chosen set
  waveChoiceRequested = false;
  return true;
}

bool ForwardSolver::BuildNodesAndElements() {
  if (mesh.nodeCountX < 2 || mesh.nodeCountZ < 2) return Refuse("The mesh has not been built.");
  mesh.BuildNodesAndElements();
  mesh.TieSources(Sources, Electrodes);
  for (const std::string& w : mesh.TieElectrodes(Electrodes)) Warn(w);
  for (source& s : Sources) {
    const int n = s.p1.Length();
    if (s.sumC1.Length() != n) s.sumC1.resize(n, 0.0);
    if (s.sumC2.Length() != n) s.sumC2.resize(n, 0.0);
  }
  return true;
}

bool ForwardSolver::PrepareMesh(bool rebuildMesh) {
  // A mesh that no longer matches the grid, the scheme or the relief is rebuilt
  // even when no rebuild was asked for: a stale mesh would give wrong results.
  bool stale = mesh.nodes.empty() || mesh.builtForSecondary != secondaryScheme ||
               mesh.modelColumns != XNodes.Length() - 1 || mesh.modelRows != ZNodes.Length() - 1 ||
               mesh.topoCoefficient != topoCoefficient ||
               (!Relief.empty() && Relief.Length() != XNodes.Length());
  for (int i = 0; !stale && i < XNodes.Length(); ++i)
    stale =
        mesh.meshX[mesh.modelLineX[i]] != XNodes[i] || mesh.relief[i] != (Relief.empty() ? 0.0 : Relief[i]);
  for (int j = 0; !stale && j < ZNodes.Length(); ++j) stale = mesh.meshZ[mesh.modelLineZ[j]] != ZNodes[j];
  // Electrodes sit on nodes placed for them: new positions need a new mesh.
  stale = stale || !mesh.PlacedFor(Electrodes) || !mesh.SurfaceFor(SurfaceX, SurfaceDepth) ||
          mesh.builtRefine != std::max(1, meshRefine) || mesh.builtSpacingSetting != meshTargetSpacing;
  if (rebuildMesh || stale) {
    if (!BuildMesh(waveChoiceRequested)) return false;
    if (!BuildNodesAndElements()) return false;
  } else {
    if (waveChoiceRequested || waves.wavenumbers.empty()) {
      ChooseWaveCount();
      waveChoiceRequested = false;
    }
    // Sources and electrodes may have changed since the mesh was built.
    mesh.TieSources(Sources, Electrodes);
    for (const std::string& w : mesh.TieElectrodes(Electrodes)) Warn(w);
  }
  if (waves.waveCount < 1 || waves.wavenumbers.Length() < waves.waveCount ||
      waves.waveWeights.Length() < waves.waveCount)
    return Refuse("No wavenumbers: the survey has no usable current-to-potential distance.");
  return true;
}

// ---------------------------------------------------------------- inputs

bool ForwardSolver::ValidateInputs() {
  const int columns = XNodes.Length() - 1, rows = ZNodes.Length() - 1;
  if (columns < 2 || rows < 2) return Refuse("The model grid needs at least two columns and two rows.");
  auto gridMatches = [&](const ararofdoubleM& grid) {
    if (grid.Length() != columns) return false;
    for (const arofdoubleM& column : grid)
      if (column.Length() != rows) return false;
    return true;
  };
  if (!gridMatches(Model))
    return Refuse("The model values do not match the grid of " + std::to_string(columns) + " columns and " +
                  std::to_string(rows) + " rows.");
  if (ParameterMode == 1 && !gridMatches(ResistivityGrid))
    return Refuse("The resistivity grid of the polarizability calculation does not match the model grid.");
  if (secondaryScheme && !(backgroundConductivity > 0.0 && std::isfinite(backgroundConductivity)))
    return Refuse("The background conductivity must be a positive number.");
  const int ne = Electrodes.Length();
  auto valid = [ne](int e) { return e >= 0 && e < ne; };
  for (int s = 0; s < Sources.Length(); ++s) {
    const source& src = Sources[s];
    const int n = src.p1.Length();
    bool ok = valid(src.c1) && (src.c2 == -1 || valid(src.c2)) && src.p2.Length() == n;
    for (int r = 0; ok && r < n; ++r) ok = valid(src.p1[r]) && (src.p2[r] == -1 || valid(src.p2[r]));
    if (!ok)
      return Refuse("Source " + std::to_string(s + 1) + " refers to an electrode that does not exist.");
  }
  return true;
}

namespace {

// A cell's resistivity within MinResistivity … MaxResistivity; `clamped`
// (when given) counts the values that had to be moved.
double ClampedResistivity(double rho, int* clamped) {
  if (std::isnan(rho) || rho > MaxResistivity) {
    // Not a number is taken as the insulating end: it cannot short-circuit anything.
    if (clamped) ++*clamped;
    return MaxResistivity;
  }
  if (!(rho >= MinResistivity)) {
    if (clamped) ++*clamped;
    return MinResistivity;
  }
  return rho;
}

}  // namespace

double ForwardSolver::CellConductivity(int column, int row, int* clamped) const {
  if (ParameterMode != 1) return 1.0 / ClampedResistivity(Model[column][row], clamped);
  // Polarizability mode: the polarized medium has resistivity ρ / (1 − η/100).
  double eta = Model[column][row];
  if (!std::isfinite(eta)) {
    if (clamped) ++*clamped;
    eta = 0.0;
  }
  const double sigma = (1.0 - eta / 100.0) / ClampedResistivity(ResistivityGrid[column][row], clamped);
  if (!(sigma >= 1.0 / MaxResistivity)) {
    if (clamped) ++*clamped;
    return 1.0 / MaxResistivity;
  }
  if (sigma > 1.0 / MinResistivity) {
    if (clamped) ++*clamped;
    return 1.0 / MinResistivity;
  }
  return sigma;
}

double ForwardSolver::ElementConductivity(int e) const {
  const MeshElement& el = mesh.elements[e];
  if (el.modelColumn < 0 || el.modelRow < 0) return backgroundConductivity;
  return CellConductivity(el.modelColumn, el.modelRow, nullptr);
}

void ForwardSolver::PrepareConductivities(std::vector<double>& elementConductivity) {
  const int columns = mesh.modelColumns, rows = mesh.modelRows;
  std::vector<double> cell(static_cast<std::size_t>(columns) * rows);
  clampedCellCount = 0;
  for (int c = 0; c < columns; ++c)
    for (int r = 0; r < rows; ++r)
      cell[static_cast<std::size_t>(c) * rows + r] = CellConductivity(c, r, &clampedCellCount);
  if (clampedCellCount > 0)
    Warn(std::to_string(clampedCellCount) +
         " model cell values were not numbers or lay outside 1e-6 … 1e9 ohm-m; they were clamped.");
  elementConductivity.resize(mesh.elementCount);
  for (int e = 0; e < mesh.elementCount; ++e) {
    const MeshElement& el = mesh.elements[e];
    elementConductivity[e] = el.modelColumn < 0 || el.modelRow < 0
                                 ? backgroundConductivity
                                 : cell[static_cast<std::size_t>(el.modelColumn) * rows + el.modelRow];
  }
}

// ---------------------------------------------------------------- assembly

void ForwardSolver::AssembleSystem(double k, SymmetricBandMatrix& stiffness,
                                   SymmetricBandMatrix* secondary) const {
  std::vector<double> sigma(mesh.elementCount);
  for (int e = 0; e < mesh.elementCount; ++e) sigma[e] = ElementConductivity(e);
  AssembleBands(mesh, sigma, k, stiffness, secondary);
}

void ForwardSolver::AssembleSystem() {
  AssembleSystem(currentWavenumber, StiffnessBand, secondaryScheme ? &SecondaryBand : nullptr);
}

// ---------------------------------------------------------------- wavenumber loop

void ForwardSolver::SolveWave(int wave, const CalculationPlan& plan, WaveWorkspace& ws,
                              const WaveSink& sink) {
  const double k = waves.wavenumbers[wave];
  const int n = mesh.nodeCount;
  const auto t0 = Clock::now();
  AssembleBands(mesh, plan.elementConductivity, k, ws.stiffness, plan.secondary ? &ws.secondary : nullptr);
  const auto t1 = Clock::now();
  ws.timings.assembly += Seconds(t0, t1);

  const std::size_t blockCount = plan.blockStart.empty() ? 0 : plan.blockStart.size() - 1;
  // The secondary scheme keeps every block's right-hand sides (they need the
  // system matrix, which the factorisation overwrites); the total scheme
  // makes one block at a time.
  const auto blockOf = [&](std::size_t b) -> WaveWorkspace::Block& {
    return ws.blocks[plan.secondary ? b : 0];
  };
  if (ws.blocks.size() < (plan.secondary ? blockCount : 1)) ws.blocks.resize(plan.secondary ? blockCount : 1);
  const auto prepare = [&](std::size_t b) {
    const int first = plan.blockStart[b], m = plan.blockStart[b + 1] - first;
    WaveWorkspace::Block& block = blockOf(b);
    const auto s0 = Clock::now();
    // The secondary right-hand sides overwrite every entry of the block; the
    // point sources need the zeros around them.
    if (plan.secondary)
      block.values.resize(static_cast<std::size_t>(n) * m);
    else
      block.values.assign(static_cast<std::size_t>(n) * m, 0.0);
    block.columnStart.assign(m, 0);
    int start = n;
    if (!plan.secondary) {
      // Point sources of strength ½; rows before each source stay zero, and
      // the columns run in node order so that neighbours share their start.
      for (int c = 0; c < m; ++c) {
        const int node = plan.sourceNode[plan.order[first + c]];
        block.values[static_cast<std::size_t>(node) * m + c] = 0.5;
        block.columnStart[c] = node;
        start = std::min(start, node);
      }
    } else {
      ws.primary.assign(static_cast<std::size_t>(n) * m, 0.0);
      ws.sources.resize(m);
      block.sourcePrimary.resize(m);
      bool anyRightHandSide = false;
      for (int c = 0; c < m; ++c) {
        const PrimarySource& src = plan.primarySource[plan.order[first + c]];
        ws.sources[c] = src;
        PrimaryField(mesh, src, plan.primaryNodes, k, ws.primary.data() + c, m);
        FixSourceNode(ws.secondary, src, ws.primary.data() + c, m);
        block.sourcePrimary[c] =
            ws.primary[static_cast<std::size_t>(plan.sourceNode[plan.order[first + c]]) * m + c];
        anyRightHandSide = anyRightHandSide || !plan.uniform || src.surfaceFlux;
      }
      // Right-hand side of the secondary potential: the (σ0 − σ)-weighted
      // system times the primary potential, plus the primary's flux through
      // the ground where the ground is not its mirror plane. A uniform model
      // under flat ground needs no solve at all.
      if (anyRightHandSide) {
        SecondaryRightHandSides(mesh, ws.sources, k, ws.stiffness, ws.secondary, ws.primary.data(),
                                block.values.data(), ws.scratch);
        start = 0;
        while (start < n && std::all_of(block.values.begin() + static_cast<std::ptrdiff_t>(start) * m,
                                        block.values.begin() + static_cast<std::ptrdiff_t>(start + 1) * m,
                                        [](double v) { return v == 0.0; }))
          ++start;
        std::fill(block.columnStart.begin(), block.columnStart.end(), start);
      } else {
        std::fill(block.values.begin(), block.values.end(), 0.0);
      }
    }
    block.solve = start < n;
    ws.timings.primary += Seconds(s0, Clock::now());
  };
  if (plan.secondary)
    for (std::size_t b = 0; b < blockCount; ++b) prepare(b);

  const auto f0 = Clock::now();
  const FactorReport report = FactorBandLDLT(ws.stiffness, ws.stiffness);
  if (report.zeroPivots > 0 && ws.report.zeroPivots == 0) ws.report.firstZeroRow = report.firstZeroRow;
  ws.report.zeroPivots += report.zeroPivots;
  ws.timings.factorisation += Seconds(f0, Clock::now());
  ++ws.timings.factorisations;

  for (std::size_t b = 0; b < blockCount; ++b) {
    const int first = plan.blockStart[b], m = plan.blockStart[b + 1] - first;
    if (!plan.secondary) prepare(b);
    WaveWorkspace::Block& block = blockOf(b);
    const auto s1 = Clock::now();
    if (block.solve) SolveBandLDLTBlock(ws.stiffness, block.values.data(), m, block.columnStart);
    ws.timings.solution += Seconds(s1, Clock::now());
    ws.timings.rightHandSides += m;
    ws.currentBlock = plan.secondary ? static_cast<int>(b) : 0;
    sink(wave, plan, ws, first, m);
  }
}

bool ForwardSolver::RunWavenumbers(const CalculationPlan& plan, const WaveSink& sink,
                                   const std::function<void(int, WaveWorkspace&)>& onWaveDone) {
  const int nw = plan.waveCount;
  int threads = threadCount > 0 ? threadCount : static_cast<int>(std::thread::hardware_concurrency());
  threads = std::clamp(threads, 1, std::max(1, nw));

  std::atomic<int> next{0};
  failed_ = false;
  std::mutex mu;
  std::condition_variable cv;
  int done = 0, finishedWorkers = 0;
  std::string failure;
  std::vector<WaveWorkspace> workspaces(threads);

  auto handOver = [&](WaveWorkspace& ws) {
    currentWavenumber = waves.wavenumbers[nw - 1];
    FactorBand = std::move(ws.stiffness);
    StiffnessBand = SymmetricBandMatrix();
    SecondaryBand = plan.secondary ? std::move(ws.secondary) : SymmetricBandMatrix();
  };
  // One wavenumber; false when the worker must stop.
  auto runOne = [&](WaveWorkspace& ws) {
    if (StopRequested.load()) return false;
    {
      std::lock_guard lock(mu);
      if (!failure.empty()) return false;
    }
    const int i = next.fetch_add(1);
    if (i >= nw) return false;
    try {
      SolveWave(i, plan, ws, sink);
      onWaveDone(i, ws);
    } catch (const std::exception& ex) {
      failed_ = true;
      std::lock_guard lock(mu);
      if (failure.empty()) failure = ex.what();
      return false;
    }
    ws.lastWave = i;
    if (i == nw - 1) handOver(ws);
    return true;
  };

  if (threads == 1) {
    while (runOne(workspaces[0])) {
      ++done;
      if (!Busy && OnAfterCalcStep) OnAfterCalcStep();
    }
  } else {
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        while (runOne(workspaces[t])) {
          std::lock_guard lock(mu);
          ++done;
          cv.notify_all();
        }
        std::lock_guard lock(mu);
        ++finishedWorkers;
        cv.notify_all();
      });
    // Notifications are raised here, on the calling thread, as wavenumbers finish.
    std::unique_lock lock(mu);
    int reported = 0;
    while (true) {
      cv.wait(lock, [&] { return done > reported || finishedWorkers == threads; });
      while (reported < done) {
        ++reported;
        lock.unlock();
        if (!Busy && OnAfterCalcStep) OnAfterCalcStep();
        lock.lock();
      }
      if (finishedWorkers == threads) break;
    }
    lock.unlock();
    for (std::thread& t : pool) t.join();
  }

  timings = ForwardTimings{};
  timings.threads = threads;
  zeroPivotCount = 0;
  int firstZeroRow = -1;
  for (const WaveWorkspace& ws : workspaces) {
    timings.assembly += ws.timings.assembly;
    timings.factorisation += ws.timings.factorisation;
    timings.primary += ws.timings.primary;
    timings.solution += ws.timings.solution;
    timings.factorisations += ws.timings.factorisations;
    timings.rightHandSides += ws.timings.rightHandSides;
    if (ws.report.zeroPivots > 0 && firstZeroRow < 0) firstZeroRow = ws.report.firstZeroRow;
    zeroPivotCount += ws.report.zeroPivots;
  }
  if (zeroPivotCount > 0) {
    std::ostringstream msg;
    msg << zeroPivotCount << " zero pivots in the system matrices (first at node " << firstZeroRow
        << "); they were replaced by a small value, so the potentials there are unreliable.";
    Warn(msg.str());
  }
  if (!failure.empty()) {
    lastError = "The calculation failed: " + failure;
    Warn(lastError);
    return false;
  }
  if (done < nw) {
    lastError = "The calculation was stopped.";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- forward calculation

namespace {

// Current electrodes in mesh-node order, cut into blocks of at most
// MaxBlockColumns of about equal width.
void PlanBlocks(const std::vector<int>& sourceNode, std::vector<int>& order, std::vector<int>& blockStart) {
  const int count = static_cast<int>(sourceNode.size());
  order.resize(count);
  for (int i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return sourceNode[a] < sourceNode[b]; });
  blockStart.clear();
  const int blocks = (count + MaxBlockColumns - 1) / MaxBlockColumns;
  for (int b = 0; b <= blocks; ++b)
    blockStart.push_back(static_cast<int>(static_cast<long long>(count) * b / std::max(1, blocks)));
}

}  // namespace

void ForwardSolver::PlanPrimarySources(CalculationPlan& plan, bool wholeField) const {
  if (plan.sourceElectrode.empty())
    plan.sourceElectrode.assign(mesh.currentElectrodes.begin(), mesh.currentElectrodes.end());
  const int currents = static_cast<int>(plan.sourceElectrode.size());
  const std::vector<double>& sigma = plan.elementConductivity;
  plan.uniform = std::all_of(sigma.begin(), sigma.end(), [&](double v) { return v == sigma.front(); });
  plan.primarySource.resize(currents);
  std::vector<double> background;
  for (int c = 0; c < currents; ++c) {
    const ElectrodeRecord& el = Electrodes[plan.sourceElectrode[c]];
    plan.primarySource[c] =
        MakePrimarySource(mesh, el.engineSlots[SlotMeshColumn], el.engineSlots[SlotMeshRow], sigma);
    if (std::find(background.begin(), background.end(), plan.primarySource[c].conductivity) ==
        background.end())
      background.push_back(plan.primarySource[c].conductivity);
  }
  plan.primaryNodes.clear();
  if (wholeField) {
    plan.primaryNodes.resize(mesh.nodeCount);
    for (int q = 0; q < mesh.nodeCount; ++q) plan.primaryNodes[q] = q;
    return;
  }
  // The primary potential is needed where the secondary right-hand side is
  // non-zero (elements whose conductivity differs from a source's background),
  // at every electrode, and around each source node for its own value.
  std::vector<char> need(mesh.nodeCount, 0);
  // An element differs from some source's background unless every source
  // has one and the same background, equal to the element's conductivity.
  for (int e = 0; e < mesh.elementCount; ++e)
    if (!background.empty() && (background.size() > 1 || sigma[e] != background.front()))
      for (const int q : mesh.elements[e].node) need[q] = 1;
  for (const ElectrodeRecord& el : Electrodes) need[el.engineSlots[SlotMeshNode]] = 1;
  for (int c = 0; c < currents; ++c) {
    const ElectrodeRecord& el = Electrodes[plan.sourceElectrode[c]];
    const int col = el.engineSlots[SlotMeshColumn], row = el.engineSlots[SlotMeshRow];
    for (int k = std::max(0, col - 1); k <= std::min(mesh.nodeCountX - 1, col + 1); ++k)
      for (int j = std::max(0, row - 1); j <= std::min(mesh.nodeCountZ - 1, row + 1); ++j)
        need[mesh.NodeNumber(k, j)] = 1;
  }
  for (int q = 0; q < mesh.nodeCount; ++q)
    if (need[q]) plan.primaryNodes.push_back(q);
}

bool ForwardSolver::ForwardCalculation(bool rebuildMesh) {
  lastError.clear();
  if (!Busy) StopRequested = false;
  if (!ValidateInputs() || !PrepareMesh(rebuildMesh)) return false;

  CalculationPlan plan;
  plan.secondary = secondaryScheme;
  plan.waveCount = waves.waveCount;
  PrepareConductivities(plan.elementConductivity);

  // The electrodes solved for as sources: the current electrodes and, in the
  // secondary scheme, the potential electrodes too. The secondary scheme
  // treats the source in closed form and the receiver discretely, so its two
  // estimates of a resistance, with current and potential electrodes
  // exchanged, differ by the discretisation error; their mean is reciprocal
  // by construction and cancels most of that error.
  const int ne = Electrodes.Length();
  plan.sourceElectrode.assign(mesh.currentElectrodes.begin(), mesh.currentElectrodes.end());
  std::vector<int> position(ne, -1);
  for (std::size_t c = 0; c < plan.sourceElectrode.size(); ++c)
    position[plan.sourceElectrode[c]] = static_cast<int>(c);
  if (plan.secondary)
    for (const source& so : Sources)
      for (int r = 0; r < so.p1.Length(); ++r)
        for (const int p : {so.p1[r], so.p2[r]})
          if (p >= 0 && position[p] < 0) {
            position[p] = static_cast<int>(plan.sourceElectrode.size());
            plan.sourceElectrode.push_back(p);
          }
  const int solved = static_cast<int>(plan.sourceElectrode.size());
  plan.sourceNode.resize(solved);
  for (int c = 0; c < solved; ++c)
    plan.sourceNode[c] = Electrodes[plan.sourceElectrode[c]].engineSlots[SlotMeshNode];
  PlanBlocks(plan.sourceNode, plan.order, plan.blockStart);

  if (plan.secondary) PlanPrimarySources(plan, false);

  // Potential at every electrode node per wavenumber and solved electrode.
  std::vector<std::vector<double>> potential(plan.waveCount);
  std::vector<int> electrodeNode(ne);
  for (int i = 0; i < ne; ++i) electrodeNode[i] = Electrodes[i].engineSlots[SlotMeshNode];
  const WaveSink sink = [&](int wave, const CalculationPlan& p, WaveWorkspace& ws, int first, int m) {
    std::vector<double>& v = potential[wave];
    if (v.empty()) v.assign(static_cast<std::size_t>(solved) * ne, 0.0);
    const WaveWorkspace::Block& block = ws.blocks[ws.currentBlock];
    for (int c = 0; c < m; ++c) {
      const int current = p.order[first + c];
      double* row = v.data() + static_cast<std::size_t>(current) * ne;
      for (int i = 0; i < ne; ++i) {
        const std::size_t at = static_cast<std::size_t>(electrodeNode[i]) * m + c;
        // In the secondary scheme the primary potential is added afterwards in
        // closed form (see below), except at the source node itself.
        const bool onSource = electrodeNode[i] == p.sourceNode[current];
        row[i] = block.values[at] + (p.secondary && onSource ? block.sourcePrimary[c] : 0.0);
      }
    }
  };
  if (!RunWavenumbers(plan, sink, [](int, WaveWorkspace&) {})) return false;

  // Sum the wavenumbers in their order (the result is independent of
  // threads) into U[source][electrode], potentials times π/2.
  std::vector<double> U(static_cast<std::size_t>(solved) * ne, 0.0);
  for (int w = 0; w < plan.waveCount; ++w) {
    const double weight = waves.waveWeights[w];
    const std::vector<double>& v = potential[w];
    if (v.empty()) continue;
    for (std::size_t i = 0; i < U.size(); ++i) U[i] += weight * v[i];
  }
  if (plan.secondary) {
    // The primary potential of the uniform background is known exactly in
    // three dimensions, (1/r + 1/r') / (4π σ0); adding it in closed form
    // instead of through the wavenumber sum leaves the quadrature error to
    // the secondary potential alone. Near-null arrangements (large geometric
    // factors) would otherwise magnify the quadrature error of the primary.
    for (int c = 0; c < solved; ++c)
      for (int i = 0; i < ne; ++i) {
        if (plan.sourceNode[c] == electrodeNode[i]) continue;  // already in the sum
        const MeshNode& node = mesh.nodes[electrodeNode[i]];
        U[static_cast<std::size_t>(c) * ne + i] +=
            PrimaryPotential3D(plan.primarySource[c], node.x, node.z) * (std::numbers::pi / 2.0);
      }
  }
  const auto u = [&](int source, int electrode) {
    return source < 0 || electrode < 0 ? 0.0 : U[static_cast<std::size_t>(position[source]) * ne + electrode];
  };
  // The primary potential of a solved electrode at an electrode, for a
  // conductivity of 1, in closed form and as the wavenumber sum gives it
  // (both times π/2); zero at the source's own node, whose primary is in the
  // sum. They depend on the geometry and the wavenumbers alone, and each
  // pair serves many measurements: worked out once, when first needed.
  const double unset = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::array<double, 2>> unitPrimary(plan.secondary ? static_cast<std::size_t>(solved) * ne : 0,
                                                 {unset, unset});
  const auto primary = [&](int source, int electrode) -> const std::array<double, 2>& {
    const int c = position[source];
    std::array<double, 2>& p = unitPrimary[static_cast<std::size_t>(c) * ne + electrode];
    if (!std::isnan(p[0])) return p;
    p = {0.0, 0.0};
    if (plan.sourceNode[c] == electrodeNode[electrode]) return p;
    const MeshNode& node = mesh.nodes[electrodeNode[electrode]];
    const PrimarySource& src = plan.primarySource[c];
    p[0] = PrimaryPotential3D(src, node.x, node.z) * src.conductivity * (std::numbers::pi / 2.0);
    p[1] = PrimaryQuadrature(src, node.x, node.z, waves.wavenumbers.data(), waves.waveWeights.data(),
                             plan.waveCount) *
           src.conductivity;
    return p;
  };
  // One estimate of a resistance (times π/2), current at a and b, potential
  // at m and n, and the factor its wavenumber sum enters it with.
  //
  // The secondary potential is V − P. Where the ground lowers the potential
  // far below the primary's (potential electrodes in or behind a strong
  // conductor), V − P is nearly −P, and its wavenumber sum carries the
  // primary's quadrature error, a share of P, into a potential much smaller
  // than P. Instead the estimate is the wavenumber sum of the whole potential
  // (secondary plus primary, Σ w Ṽ) divided by the sum's gain on the
  // primary of the same electrodes, g = Σ w P̃ / (π/2 · P): the quadrature
  // error stays a share of V. The gain is that of the geometry (unit
  // conductivity at every source), and Σ w Ṽ does not depend on the sources'
  // σ0 (the secondary right-hand side is σ0 U P̃ with P̃ ∝ 1/σ0), so the
  // estimate changes with the model only as the ground does. Over uniform
  // ground it is P exactly, as before. Where the primary nearly cancels, g
  // says nothing; the estimate is then P in closed form plus the secondary
  // potential's sum.
  const auto estimate = [&](int a, int b, int m, int n, double& factor) {
    double exact = 0.0, summed = 0.0, geometric = 0.0, summedGeometric = 0.0, value = 0.0;
    const std::pair<int, int> terms[4] = {{a, m}, {a, n}, {b, m}, {b, n}};
    const double sign[4] = {1.0, -1.0, -1.0, 1.0};
    for (int t = 0; t < 4; ++t) {
      const auto [source, electrode] = terms[t];
      if (source < 0 || electrode < 0) continue;
      const auto [e, q] = primary(source, electrode);
      const double sigma0 = plan.primarySource[position[source]].conductivity;
      geometric += sign[t] * e;
      summedGeometric += sign[t] * q;
      exact += sign[t] * e / sigma0;
      summed += sign[t] * q / sigma0;
      value += sign[t] * u(source, electrode);
    }
    const double gain = geometric != 0.0 ? summedGeometric / geometric : 0.0;
    if (!(std::fabs(gain - 1.0) < kLargestQuadratureGain)) {
      factor = 1.0;
      return value;
    }
    factor = 1.0 / gain;
    return (value - exact + summed) * factor;
  };
  const double scale = 2.0 / std::numbers::pi;
  // Background conductivity of an electrode pair: the geometric mean of the
  // σ0 of its primary sources. In polarizability mode the σ0 of the
  // unpolarized ground, so that the polarized and the unpolarized
  // calculation weight their estimates alike and the apparent
  // polarizability, their difference, carries no share of the weighting.
  std::vector<double> sourceBackground;
  if (plan.secondary)
    for (const PrimarySource& src : plan.primarySource) sourceBackground.push_back(src.conductivity);
  if (plan.secondary && ParameterMode == 1) {
    std::vector<double> unpolarized(mesh.elementCount);
    for (int e = 0; e < mesh.elementCount; ++e) {
      const MeshElement& el = mesh.elements[e];
      unpolarized[e] = el.modelColumn < 0 || el.modelRow < 0
                           ? plan.elementConductivity[e]
                           : 1.0 / ClampedResistivity(ResistivityGrid[el.modelColumn][el.modelRow], nullptr);
    }
    for (int c = 0; c < solved; ++c) {
      const ElectrodeRecord& el = Electrodes[plan.sourceElectrode[c]];
      sourceBackground[c] =
          MakePrimarySource(mesh, el.engineSlots[SlotMeshColumn], el.engineSlots[SlotMeshRow], unpolarized)
              .conductivity;
    }
  }
  const auto background = [&](int a, int b) {
    double product = 1.0;
    int count = 0;
    for (const int e : {a, b})
      if (e >= 0 && position[e] >= 0) {
        product *= sourceBackground[position[e]];
        ++count;
      }
    return count == 0 ? 1.0 : std::pow(product, 1.0 / count);
  };
  EstimateFactors.clear();
  for (int si = 0; si < Sources.Length(); ++si) {
    source& so = Sources[si];
    const int n = so.p1.Length();
    for (arofdoubleM* a : {&so.sumC1, &so.sumC2, &so.resCalc, &so.roaCalc})
      if (a->Length() != n) a->resize(n, 0.0);
    for (int r = 0; r < n; ++r) {
      const int p1 = so.p1[r], p2 = so.p2[r];
      so.sumC1[r] = u(so.c1, p1) - u(so.c1, p2);
      so.sumC2[r] = so.c2 >= 0 ? u(so.c2, p1) - u(so.c2, p2) : 0.0;
      double res = so.sumC1[r] - so.sumC2[r];
      if (plan.secondary) {
        double forwardFactor = 1.0, reciprocalFactor = 1.0;
        const double direct = estimate(so.c1, so.c2, p1, p2, forwardFactor);
        const double reciprocal = estimate(p1, p2, so.c1, so.c2, reciprocalFactor);
        const double share = ForwardEstimateShare(background(so.c1, so.c2), background(p1, p2));
        EstimateFactors.push_back({share * forwardFactor, (1.0 - share) * reciprocalFactor});
        res = share * direct + (1.0 - share) * reciprocal;
      }
      so.resCalc[r] = scale * res;
      ComputeResponses(si, r);
    }
  }
  if (!Busy) {
    ComputeMisfit();
    if (OnAfterCalc) OnAfterCalc();
  }
  return true;
}

// ---------------------------------------------------------------- responses

void ForwardSolver::ComputeResponses(int sourceIndex, int receiver) {
  ComputeResponse(Sources[sourceIndex], receiver, ParameterMode);
}

void ForwardSolver::ComputeMisfit() {
  const MisfitSummary m = ComputeMisfitPercent(Sources, ParameterMode);
  MisfitPercent = m.percent;
  ProfileMisfit = m.perProfile;
}

arofdoubleM ForwardSolver::ElectrodeMisfit() const {
  return ComputeElectrodeMisfit(Sources, Electrodes.Length(), ParameterMode);
}

ararofdoubleM ForwardSolver::PotentialFields() {
  lastError.clear();
  if (!Busy) StopRequested = false;
  if (!ValidateInputs() || !PrepareMesh(true)) return {};

  CalculationPlan plan;
  plan.secondary = secondaryScheme;
  plan.waveCount = waves.waveCount;
  PrepareConductivities(plan.elementConductivity);
  const int currents = mesh.currentElectrodes.Length();
  const int n = mesh.nodeCount;
  plan.sourceNode.resize(currents);
  for (int c = 0; c < currents; ++c)
    plan.sourceNode[c] = Electrodes[mesh.currentElectrodes[c]].engineSlots[SlotMeshNode];
  PlanBlocks(plan.sourceNode, plan.order, plan.blockStart);
  if (plan.secondary) PlanPrimarySources(plan, true);

  // Each worker gathers its wavenumber's weighted fields, then adds them to the
  // result strictly in wavenumber order.
  std::vector<double> total(static_cast<std::size_t>(currents) * n, 0.0);
  std::mutex mu;
  std::condition_variable cv;
  int nextToAdd = 0;
  const double scale = 2.0 / std::numbers::pi;
  const WaveSink sink = [&](int wave, const CalculationPlan& p, WaveWorkspace& ws, int first, int m) {
    if (ws.field.size() != total.size()) ws.field.assign(total.size(), 0.0);
    const double weight = scale * waves.waveWeights[wave];
    const WaveWorkspace::Block& block = ws.blocks[ws.currentBlock];
    for (int c = 0; c < m; ++c) {
      double* row = ws.field.data() + static_cast<std::size_t>(p.order[first + c]) * n;
      for (int q = 0; q < n; ++q) {
        const std::size_t at = static_cast<std::size_t>(q) * m + c;
        const bool onSource = q == p.sourceNode[p.order[first + c]];
        row[q] = weight * (block.values[at] + (p.secondary && onSource ? block.sourcePrimary[c] : 0.0));
      }
    }
  };
  const auto addInOrder = [&](int wave, WaveWorkspace& ws) {
    std::unique_lock lock(mu);
    // A failed wavenumber is never added; then the calculation is abandoned.
    while (nextToAdd != wave)
      if (!cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return nextToAdd == wave; }) &&
          failed_.load())
        throw std::runtime_error("an earlier wavenumber failed");
    for (std::size_t i = 0; i < total.size(); ++i) total[i] += ws.field[i];
    ++nextToAdd;
    cv.notify_all();
  };
  if (!RunWavenumbers(plan, sink, addInOrder)) return {};

  if (plan.secondary) {
    // The primary potential in closed form, as in ForwardCalculation.
    for (int c = 0; c < currents; ++c) {
      const PrimarySource& src = plan.primarySource[c];
      double* row = total.data() + static_cast<std::size_t>(c) * n;
      for (int q = 0; q < n; ++q) {
        if (q == src.node) continue;
        row[q] += PrimaryPotential3D(src, mesh.nodes[q].x, mesh.nodes[q].z);
      }
    }
  }
  ararofdoubleM fields(currents);
  for (int c = 0; c < currents; ++c) {
    fields[c] = arofdoubleM(n, 0.0);
    std::copy(total.begin() + static_cast<std::ptrdiff_t>(c) * n,
              total.begin() + static_cast<std::ptrdiff_t>(c + 1) * n, fields[c].begin());
  }
  return fields;
}

bool ForwardSolver::GetABU(const ararofdoubleM& fields, int a, ararofdoubleM& result, int b) const {
  const auto positionOf = [&](int electrode) {
    for (int c = 0; c < mesh.currentElectrodes.Length(); ++c)
      if (mesh.currentElectrodes[c] == electrode) return c;
    return -1;
  };
  const int pa = positionOf(a);
  if (pa < 0 || pa >= fields.Length() || fields[pa].Length() != mesh.nodeCount) return false;
  const int pb = b >= 0 ? positionOf(b) : -1;
  const bool withB = pb >= 0 && pb < fields.Length() && fields[pb].Length() == mesh.nodeCount;
  const int columns = mesh.modelColumns + 1, rows = mesh.modelRows + 1;
  result = ararofdoubleM(columns);
  for (int i = 0; i < columns; ++i) {
    result[i] = arofdoubleM(rows, 0.0);
    for (int j = 0; j < rows; ++j) {
      const int q = mesh.NodeNumber(mesh.modelLineX[i], mesh.modelLineZ[j]);
      result[i][j] = fields[pa][q] - (withB ? fields[pb][q] : 0.0);
    }
  }
  return true;
}

}  // namespace xbr
