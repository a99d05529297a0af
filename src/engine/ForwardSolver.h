// The forward engine: the 2.5-D finite-element resistivity (and polarizability)
// calculation for every measurement of a survey.
//
// A calculation builds (or reuses) the mesh of the model grid, then, for each
// wavenumber of the fitted set, assembles the band system, factorises it once
// and solves it for all current electrodes together. The wavenumbers are
// spread over worker threads; their contributions are summed in wavenumber
// order afterwards, so the result does not depend on the number of threads.
//
// Two schemes: the total scheme solves A V = ½ e_source for the potential of a
// point source directly. The secondary scheme writes V = P + W with P the
// analytic potential of the source in a uniform earth whose conductivity σ0 is
// that of the cells at the source and whose surface is the ground's plane at
// the source (P mirrored across it), and solves
//   A W = (σ0 U − A) P − flux,
// U being the system matrix of conductivity 1 and `flux` the primary field's
// flux through the ground wherever the ground leaves that plane. W carries no
// singularity; P is added in closed form. Every resistance combines the two
// estimates with current and potential electrodes exchanged, so it is
// reciprocal: their mean where both pairs stand in ground of one
// conductivity, otherwise mostly the estimate whose current electrodes stand
// in the more resistive ground (see ForwardEstimateShare). A uniform model
// under flat ground is reproduced exactly.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/SurveyTypes.h"
#include "engine/BandMatrix.h"
#include "engine/ForwardAssembly.h"
#include "engine/ForwardMesh.h"
#include "engine/Responses.h"
#include "engine/Wavenumbers.h"

namespace xbr {

// Everything a forward calculation reads. Arrays are shared with the caller
// (DynArray assignment shares storage): the engine writes electrode slots into
// Electrodes and calculated values into Sources, and reads Model afresh at the
// start of every calculation.
struct ForwardInputs {
  elecarray Electrodes;
  double TopoCoefficient = 1.0;
  int ParameterMode = 0;          // 0 resistivity, 1 polarizability
  ararofdoubleM ResistivityGrid;  // polarizability mode: resistivity of every cell [column][row]
  arofdoubleM Spacings;           // distinct current-to-potential distances, ascending
  ararofdoubleM Model;            // cell values [column][row]: resistivity, or polarizability in %
  arofdoubleM XNodes, ZNodes;     // column and row boundaries
  arofdoubleM Relief;             // surface depth per column boundary (empty: flat)
  // The ground beyond the model, as (x, depth below the level Relief is
  // measured from) points; empty: flat beyond the model.
  arofdoubleM SurfaceX, SurfaceDepth;
  double backgroundConductivity = 0.01;
  Asource Sources;
};

// Time spent in the parts of the last calculation, summed over the worker
// threads (so it can exceed the elapsed time), and the work done.
struct ForwardTimings {
  double assembly = 0.0;
  double factorisation = 0.0;
  double primary = 0.0;  // primary potentials and their right-hand sides
  double solution = 0.0;
  int factorisations = 0;
  int rightHandSides = 0;
  int threads = 0;
};

// The calculated values of one calculation, independent of the solver's
// storage: what a caller copies into its survey.
struct ForwardResult {
  // Per source, per receiver (the problem's order): the forward accumulators
  // of the two current electrodes, the resistance and the apparent value.
  struct SourceValues {
    arofdoubleM sumC1, sumC2, resCalc, roaCalc;
  };
  std::vector<SourceValues> sources;
  MisfitSummary misfit;  // against the observed values (0 without them)
};

// The sources with the arrays a calculation writes (sumC1, sumC2, resCalc,
// roaCalc) left empty and everything else shared: a calculation on them
// allocates its own and never writes into the caller's storage.
Asource SourcesToCalculate(const Asource& sources);

class JacobianBuilder;

// The forward solver: holds the inputs of the current problem, the mesh and
// wavenumber set made for them, and the calculated values of the last
// calculation (in Sources). The mesh and wavenumbers are kept between
// calculations on the same grid, so an inversion's trial models only
// reassemble and refactorise.
class ForwardSolver {
 public:
  ForwardSolver();
  virtual ~ForwardSolver();
  ForwardSolver(const ForwardSolver&) = delete;
  ForwardSolver& operator=(const ForwardSolver&) = delete;

  // ---- notifications, raised on the thread that runs the calculation
  std::function<void()> OnAfterCalcStep;  // after each wavenumber (not while Busy)
  std::function<void()> OnAfterCalc;      // after a standalone forward calculation
  std::function<void(const std::string&)> OnWarning;

  // Set from any thread to end the running calculation after the wavenumbers
  // in progress; the calculation then returns false and leaves the calculated
  // values of the survey unchanged. A standalone calculation clears it when it
  // starts; an inversion does not (whoever starts it clears it first, so that
  // a stop asked for before the inversion got going still counts).
  std::atomic<bool> StopRequested{false};

  // ---- settings
  bool secondaryScheme = true;
  bool waveChoiceRequested = true;  // choose a new wavenumber set at the next mesh build
  bool Busy = false;                // inside an inversion: no per-step notification, no misfit report
  int threadCount = 0;              // worker threads; 0 = one per processor
  // Forward mesh: every model cell split into at least meshRefine × meshRefine
  // mesh cells, and split further so that mesh lines are at most
  // meshTargetSpacing apart among the electrodes (negative: the usual
  // distance between neighbouring electrodes; 0: no limit).
  int meshRefine = 1;
  double meshTargetSpacing = -1.0;

  // ---- inputs (see ForwardInputs)
  elecarray Electrodes;
  double topoCoefficient = 1.0;
  int ParameterMode = 0;
  ararofdoubleM ResistivityGrid;
  arofdoubleM Spacings;
  ararofdoubleM Model;
  arofdoubleM XNodes, ZNodes, Relief;
  arofdoubleM SurfaceX, SurfaceDepth;
  double backgroundConductivity = 0.01;
  Asource Sources;

  void SetForwardInputs(const ForwardInputs& inputs);

  // The calculation of `problem`, which is left as it is: the solver takes
  // its own copies of what it writes (electrode slots, calculated values).
  // False, with lastError, when refused or stopped; `result` is then left
  // unchanged.
  bool Solve(const ForwardInputs& problem, bool rebuildMesh, ForwardResult& result);
  // The calculated values of the last calculation (or inversion), copied.
  ForwardResult Result() const;

  // ---- wavenumber set
  WaveSet waves;
  // Tries 5 … 12 wavenumbers for the current Spacings and returns the chosen count.
  int ChooseWaveCount();
  // Optimises n wavenumbers into `waves` and returns the fit error.
  double OptimiseWaves(int n);
  // Largest distance the set is fitted to for the current mesh (0: the
  // survey's own range), and the one the current set was fitted to.
  double WaveRangeLimit() const;
  double wavesRange = 0.0;

  // ---- mesh
  ForwardMesh mesh;
  // Builds the mesh lines (and, when asked, a new wavenumber set; the request
  // flag is cleared either way). False with lastError set when the model grid
  // is refused.
  bool BuildMesh(bool recomputeWaves);
  // Nodes, elements, element matrices, source centre, current electrodes and
  // electrode slots. Always follows BuildMesh.
  bool BuildNodesAndElements();
  double NodeDepth(int k, int j) const { return mesh.NodeDepth(k, j); }
  double DepthAtColumn(int k, double d) const { return mesh.DepthAtColumn(k, d); }

  // ---- solver
  // Conductivity of element e from the current model (values clamped into the
  // admissible range), the background conductivity outside the model.
  double ElementConductivity(int e) const;
  // Assembles StiffnessBand (and, in the secondary scheme, SecondaryBand: the
  // matrix of conductivity 1) for currentWavenumber.
  void AssembleSystem();
  // The same into given matrices, for wavenumber k.
  void AssembleSystem(double k, SymmetricBandMatrix& stiffness, SymmetricBandMatrix* secondary) const;
  FactorReport FactorBandMatrix(const SymmetricBandMatrix& matrix, SymmetricBandMatrix& factor) const {
    return FactorBandLDLT(matrix, factor);
  }
  void SolveBand(const SymmetricBandMatrix& factor, std::span<const double> b, std::span<double> x,
                 int start = 0) const {
    SolveBandLDLT(factor, b, x, start);
  }

  double currentWavenumber = 0.0;
  // After a calculation: the matrices of the last wavenumber. The
  // factorisation is done in place, so StiffnessBand is left empty.
  SymmetricBandMatrix StiffnessBand, SecondaryBand, FactorBand;

  // Runs a forward calculation: rebuilds the mesh when asked (or when the grid
  // no longer matches it), then writes sumC1, sumC2, resCalc and roaCalc of
  // every receiver. Returns false, with lastError, when the inputs are refused
  // or the calculation was stopped.
  bool ForwardCalculation(bool rebuildMesh);

  // ---- responses
  // roaCalc of one receiver from its resCalc.
  void ComputeResponses(int sourceIndex, int receiver);
  // MisfitPercent and ProfileMisfit from the observed and calculated values.
  void ComputeMisfit();
  double MisfitPercent = 0.0;
  arofdoubleM ProfileMisfit;
  // Secondary scheme: for every calculated resistance, in the order of
  // Sources and their receivers, the factors the wavenumber sums of its two
  // estimates enter it with (current at C1 and C2, then at P1 and P2): each
  // estimate's share (ForwardEstimateShare) times the factor of its
  // quadrature correction. The sensitivities combine the two estimates'
  // derivatives with them. Empty after a total-scheme calculation.
  std::vector<std::array<double, 2>> EstimateFactors;
  // Mean unweighted misfit (percent) of the measurements each electrode takes part in.
  arofdoubleM ElectrodeMisfit() const;

  // Potential at every mesh node for a current of 1 from each current
  // electrode, [position in mesh.currentElectrodes][node]. Rebuilds the mesh
  // first (with the pending wavenumber request). Empty when refused or stopped.
  ararofdoubleM PotentialFields();
  // Potential of electrode a minus that of electrode b (b = −1, or b not a
  // current electrode: a alone) at every model grid node, result[i][j] for
  // column boundary i and row boundary j. False when a is not a current electrode.
  bool GetABU(const ararofdoubleM& fields, int a, ararofdoubleM& result, int b = -1) const;

  // Checks the inputs (grid, model, electrodes, sources); false with lastError.
  bool ValidateInputs();
  // lastError = reason, raised through OnWarning; returns false.
  bool Refuse(const std::string& reason);

  // ---- diagnostics of the last calculation
  std::string lastError;
  int zeroPivotCount = 0;
  int clampedCellCount = 0;
  ForwardTimings timings;

 private:
  // The Jacobian builder solves the same systems: it reuses the mesh, the
  // primary-source plan and the element conductivities of the calculation.
  friend class JacobianBuilder;

  struct WaveWorkspace;
  struct CalculationPlan;
  using WaveSink = std::function<void(int wave, const CalculationPlan& plan, WaveWorkspace& ws,
                                      int firstColumn, int columns)>;

  void Warn(const std::string& message) const;
  bool PrepareMesh(bool rebuildMesh);
  // Conductivity of every element for this calculation (one warning for clamped cells).
  void PrepareConductivities(std::vector<double>& elementConductivity);
  // Runs every wavenumber (in parallel); `sink` receives each solved block.
  // `onWaveDone` runs on the worker after all blocks of a wavenumber. False when stopped.
  // Primary sources of the secondary scheme and the nodes that need their field.
  void PlanPrimarySources(CalculationPlan& plan, bool wholeField) const;
  bool RunWavenumbers(const CalculationPlan& plan, const WaveSink& sink,
                      const std::function<void(int wave, WaveWorkspace& ws)>& onWaveDone);
  void SolveWave(int wave, const CalculationPlan& plan, WaveWorkspace& ws, const WaveSink& sink);
  double CellConductivity(int column, int row, int* clamped) const;

  std::atomic<bool> failed_{false};  // a worker failed; the others give up
};

// The plan of one calculation, shared by the forward driver and the Jacobian
// builder: element conductivities, the scheme, the current electrodes in
// blocks, and the primary sources of the secondary scheme.
struct ForwardSolver::CalculationPlan {
  std::vector<double> elementConductivity;
  bool secondary = false;
  bool uniform = false;  // every element has the same conductivity
  int waveCount = 0;
  std::vector<int> order;        // current-electrode positions sorted by mesh node
  std::vector<int> blockStart;   // blocks of `order`, one entry past the last
  std::vector<int> sourceElectrode;  // electrodes solved for as sources (default: the current electrodes)
  std::vector<int> sourceNode;   // per solved source
  std::vector<PrimarySource> primarySource;
  std::vector<int> primaryNodes;  // nodes that need the primary potential
};

}  // namespace xbr
