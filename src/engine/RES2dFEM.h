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
// singularity; P is added in closed form. Every resistance is the mean of the
// estimate with current and potential electrodes exchanged, so it is
// reciprocal. A uniform model under flat ground is reproduced exactly.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/SurveyTypes.h"
#include "engine/BandMatrix.h"
#include "engine/ForwardMesh.h"
#include "engine/InversionSettings.h"
#include "engine/Regularisation.h"
#include "base/SingleVector.h"
#include "engine/Wavenumbers.h"
#include "base/WorkerPool.h"

namespace xbr {

// Everything a forward calculation reads. Arrays are shared with the caller
// (DynArray assignment shares storage): the engine writes electrode slots into
// Electrodes and calculated values into Sources, and reads Model afresh at the
// start of every calculation.
struct ForwardInputs {
  elecarray Electrodes;
  double TopoCoefficient = 1.0;
  int ParameterMode = 0;            // 0 resistivity, 1 polarizability
  ararofdoubleM ResistivityGrid;    // polarizability mode: resistivity of every cell [column][row]
  arofdoubleM Spacings;             // distinct current-to-potential distances, ascending
  ararofdoubleM Model;              // cell values [column][row]: resistivity, or polarizability in %
  arofdoubleM XNodes, ZNodes;       // column and row boundaries
  arofdoubleM Relief;               // surface depth per column boundary (empty: flat)
  // The ground beyond the model, as (x, depth below the level Relief is
  // measured from) points; empty: flat beyond the model.
  arofdoubleM SurfaceX, SurfaceDepth;
  double backgroundConductivity = 0.01;
  Asource Sources;
};

// What the inversion reports after every completed iteration.
// Wall-clock seconds of the phases of the last inversion.
struct InversionTimings {
  double sensitivities = 0.0;    // Jacobian by the adjoint method
  double normalEquations = 0.0;  // JᵀW²J and JᵀW²r
  double factorSearch = 0.0;     // smoothing-factor scan: solves and trial forward runs
  double reduction = 0.0;        // of which the preparation of the normal equations for every factor
  double forwardRuns = 0.0;      // of which the trial forward calculations
  int forwardCount = 0;          // trial forward calculations
  double stepSearch = 0.0;       // step-length refinement
};

struct InversionProgress {
  int iteration = 0;
  double objective = 0.0;      // the value shown as "RMS": a weighted sum of squares
  double misfitPercent = 0.0;  // MisfitPercent of the iteration's model
  double factor = 0.0;         // smoothing (damping) factor applied
  double seconds = 0.0;        // since the inversion started
  double dataWeighted = 0.0;   // Φw
  double dataUnweighted = 0.0; // Φu
  double modelTerm = 0.0;      // Φm (already multiplied by the initial damping)
  double chiSquared = 0.0;     // χ²/N of the iteration's model against the data errors
  double rmsPercent = 0.0;     // RMS of the relative apparent-resistivity misfits, percent
};

// One update of the inversion progress plot. The plot has three charts: the
// iteration chart (misfit terms and chosen factor per iteration), the factor
// chart (the terms of every factor evaluated by the current iteration's scan)
// and the step chart (the terms of every step length evaluated by the
// length-step refinement). The terms are Φw, Φu, Φm and the total Φu + Φm.
struct ProgressPlotUpdate {
  enum class Kind {
    Start,        // first iteration: show the plot, clear the iteration chart,
                  // its axis 1 … iteration limit, set the length-step switch
    FactorScan,   // a factor scan begins: clear the factor chart, axis = scanned range
    FactorPoint,  // a factor was evaluated: x = factor
    StepScan,     // the length-step refinement begins: clear the step chart
    StepPoint,    // a step length was evaluated: x = length
    Iteration,    // the iteration's factor was chosen: x = iteration number
  };
  Kind kind = Kind::Start;
  int iteration = 0;
  double x = 0.0;
  double axisMin = 0.0, axisMax = 0.0;  // Start, FactorScan
  bool lengthStep = false;              // Start: state of the length-step switch
  bool chosen = false;                  // FactorPoint: the evaluation at the chosen factor
  double factor = 0.0;                  // Iteration: the chosen factor
  double dataWeighted = 0.0;            // Φw
  double dataUnweighted = 0.0;          // Φu
  double modelTerm = 0.0;               // Φm (already multiplied by the initial damping)
  bool modelTermShown = false;          // Φm is drawn (it is not negligibly small)
  double Total() const { return dataUnweighted + modelTerm; }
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

// Memory the kernel can give without swapping, in bytes (0 when unknown).
double AvailableMemoryBytes();
// "" when the normal equations of an inversion with this many parameters and
// measurements fit in the available memory (negative: ask the system), dense
// or else matrix-free, else the refusal the user sees.
std::string InversionMemoryRefusal(long long parameters, long long measurements, double availableBytes = -1.0);
// Whether an inversion of this size solves its normal equations matrix-free:
// when the dense P × P matrices would take more than half the available
// memory, or are too large to reduce in seconds.
bool UseMatrixFreeNormalEquations(long long parameters, long long measurements,
                                  double availableBytes = -1.0);

class ResForwardInvers {
 public:
  ResForwardInvers();
  ~ResForwardInvers();
  ResForwardInvers(const ResForwardInvers&) = delete;
  ResForwardInvers& operator=(const ResForwardInvers&) = delete;

  // ---- notifications, raised on the thread that runs the calculation
  std::function<void()> OnAfterCalcStep;  // after each wavenumber (not while Busy)
  std::function<void()> OnAfterCalc;      // after a standalone forward calculation
  std::function<void()> OnRefreshModel;   // raised by the inversion when it updates the model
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

  // ---- sensitivities
  //
  // Inversion variables: the parameter of a cell is ln ρ (resistivity mode) or
  // SignedLog(η, PolarizabilityThreshold) (polarizability mode); the datum of
  // measurement j is ln|R| (DataKind 0) or SignedLog(R', DataThreshold[j])
  // (DataKind 1, R' = R for signed resistances, |R| otherwise), or in
  // polarizability mode SignedLog(η_a, PolarizabilityThreshold).
  // Measurements are numbered over all receivers of all sources, in order.
  std::vector<int> DataKind;          // per measurement, 0 or 1
  std::vector<double> DataThreshold;  // per measurement, for DataKind 1
  double PolarizabilityThreshold = 0.0;

  // Chooses DataKind and DataThreshold of every measurement from the observed
  // (res) and calculated (resCalc) resistances.
  void ChooseDataKinds(bool signedResistances);
  // Largest |roa| among the observed values that are not missing, over 20
  // (not a positive number when there is none).
  void ChoosePolarizabilityThreshold();

  // One column per inversion parameter, one row per measurement: ∂d_j/∂m_l.
  std::vector<TSSEVector> JacobianColumns;

  // Fills JacobianColumns by the adjoint method for the current model, whose
  // forward calculation (resCalc, and resEtaCalc in polarizability mode) must
  // be up to date. Raises OnAfterCalcStep once per wavenumber. Returns false,
  // with lastError, when the inputs or the parameter map are refused or when
  // StopRequested is seen (the columns are then incomplete).
  bool ComputeSensitivities(const ParameterMap& map);

  // The sensitivity view: for every model cell the norm of its parameter's
  // Jacobian column divided by the area of the parameter's elements
  // (grid[column][row]). Runs a forward and a sensitivity calculation on the
  // current model; the parameters come from `settings` (cells-grouping, or the
  // "Blocks" style), fixed cells ignored. DataKind is 1 for every measurement
  // when the resistances are signed, else 0. False when refused or stopped.
  bool ComputeCellSensitivity(ararofdoubleM& grid, bool signedResistances,
                              const InversionSettings& settings);
  ParameterMap SensitivityParameters;  // the parameter map of the last sensitivity view

  // How well the data constrain every model cell: for each parameter
  // Σ_j |∂d_j/∂m| · w_j (w_j the measurement's weight over its data error)
  // over the area of its mesh elements, divided by the largest such value,
  // so 1 is the best constrained cell and cells the data do not see approach
  // 0. Filled from the last Jacobian at the end of an inversion ([column][row];
  // cells without a parameter get 0); empty before.
  ararofdoubleM Coverage;
  // Fills Coverage from JacobianColumns (built for `map`) and the error
  // weights of the measurements. False, leaving Coverage empty, when they do
  // not match.
  bool UpdateCoverage(const ParameterMap& map, std::span<const double> errorWeights);

  // ---- inversion
  //
  // Invert improves Model (the engine's own copy of the starting model) so
  // that the calculated data approach the observed ones. Every iteration
  // computes the sensitivities, forms the weighted normal equations
  // JᵀW²J (double precision, one symmetric rank update), scans the smoothing
  // factor λ of JᵀW²J + λR for the smallest objective, optionally refines the
  // step length, clamps the model into its bounds, reweights the data for an
  // L1 fit and writes the model into ModelTarget. A stop request (any thread)
  // is seen at the next check point: ModelTarget keeps the model of the last
  // completed iteration and Model is reset to it.
  InversionSettings Settings;        // copied in before Invert
  bool SignedResistances = false;    // the survey's SresHeader
  ararofboolM Fixed;                 // fixed cells [column][row]; empty: none
  ararofcomplexM Limits;             // per-cell (lower, upper); (0, 0) unset; empty: none
  ararofdoubleM OtherGrid;           // the other parameter's model, for "Other" focusing
  BoundaryPolylines UserBoundaries;  // user boundary lines; empty: none shown
  // Caller's grid of the model (same shape as Model, not sharing its storage):
  // receives the values after every completed iteration.
  ararofdoubleM ModelTarget;

  // Raised after every completed iteration, after ModelTarget is written.
  std::function<void(const InversionProgress&)> OnIteration;
  // Status line texts ("Iteration 3", "Smoothing factor optimize Iter 3 RMS …").
  std::function<void(const std::string&)> OnStatus;
  std::atomic<bool> StopFactorSearch{false};
  // The progress plot feed, raised only while Settings.DisplayProcess is on.
  std::function<void(const ProgressPlotUpdate&)> OnProgressPlot;
  // Diagnostics: receives every solved trial update (in the inversion
  // variables, one entry per parameter) before it is checked and evaluated,
  // and may alter it. AppliedFactor holds the trial's factor.
  std::function<void(std::vector<double>& update)> OnTrialUpdate;

  // False, with lastError and nothing changed, when the inversion is refused
  // (no observed data, no observed polarizability in polarizability mode, bad
  // inputs). Otherwise true, also when stopped; see CompletedIterations.
  // Invert is BeginInversion, InversionIteration until it returns false, and
  // EndInversion; the run's state lives in the private InversionWork between
  // the steps.
  bool Invert();
  // Checks, sets up (mesh, parameters, weights) and calculates the starting
  // model; false (refused or failed, nothing left running) ends the run.
  bool BeginInversion();
  // One Gauss–Newton iteration; false when the run stops (a stop rule, a stop
  // request or a failure), true when another iteration should follow.
  bool InversionIteration();
  // Back to the last completed model after a stop inside an iteration, the
  // coverage of the last Jacobian, and the run's state released. True.
  bool EndInversion();

  // Objective of the current model and data: Φw, and with the model term
  // Φw + λ0 |(m − ref)ᵀ R (m − ref)|. Records Φw, Φu and Φm.
  double Objective(bool withModelTerm);
  // The model saved at the start of the factor search plus length · update,
  // clamped into the bounds, with its forward calculation; its objective.
  double EvaluateStep(double length);
  // Solves the system for factor e^x (or the fixed-decay factor without the
  // line search) and evaluates the update; 1e19 for a rejected update.
  double TryFactor(double x);
  // Scans `samples` factors between e^lnMin and e^lnMax, lays a spline
  // through the smoothed log-objectives and leaves the model at the best.
  double OptimiseFactor(int samples, double lnMin, double lnMax);
  // Step-length refinement between 0.5 and 1.25 of the chosen update.
  double OptimiseStep();
  // Lowers data weights of large residuals (L1 fit).
  void ReweightRobust();
  // χ²/N of the current calculated data against the data errors
  // (Settings.DataErrorPercent and DataErrorFloor, measurement weights
  // applied, no L1 reweighting) and the RMS of the relative apparent
  // misfits in percent. Valid inside an inversion after its first
  // sensitivity step; also kept in ChiSquared and RmsPercent.
  void MeasureFit();
  // The discrepancy rule: the largest factor (between the scan's bounds and
  // no smaller than a tenth of the last iteration's) whose linearised χ²/N
  // reaches `target`, each trial factor solved from the iteration's prepared
  // normal equations without a forward calculation; leaves the update in
  // UpdateVector and returns the factor (0 when no trial could be solved).
  double ChooseDiscrepancyFactor(double target);
  // Focusing weights the inversion uses for its systems, parallel to Filter.
  const std::vector<std::vector<double>>& FocusWeights() const;
  double ChiSquared = 0.0;   // χ²/N of the last MeasureFit
  double RmsPercent = 0.0;   // RMS % of the last MeasureFit
  int FactorSolves = 0;      // normal-equation preparations of the last inversion's factor choices
  bool MatrixFreeSolve = false;  // the last inversion solved its normal equations matrix-free
  bool MatrixFreeRequested = false;  // solve matrix-free whatever the model's size
  InversionTimings inversionTimings;

  // Engine state of the inversion (per measurement, per parameter).
  ParameterMap InversionParameters;
  std::vector<double> DataWeights, InitialDataWeights, Residuals;
  std::vector<double> ParameterVector, ReferenceVector, ModelGradient, UpdateVector;
  FlatnessFilterLists Filter;
  int Iteration = 0;                 // 1 for the first iteration
  int CompletedIterations = 0;       // iterations whose model reached ModelTarget
  double AppliedFactor = 0.0;
  double ChosenFactor = 0.0;         // factor of the last completed iteration
  double CurrentObjective = MissingValue;
  double PreviousObjective = MissingValue;
  double CompletedObjective = MissingValue;  // objective of the last completed iteration
  double DiagonalMin = 0.0, DiagonalMax = 0.0;
  double PhiWeighted = 0.0, PhiUnweighted = 0.0, PhiModel = 0.0;
  int ProgressRange = 0;
  double LowerBound = 0.0, UpperBound = 0.0;  // bounds of the model values in use

  // ---- diagnostics of the last calculation
  std::string lastError;
  int zeroPivotCount = 0;
  int clampedCellCount = 0;
  ForwardTimings timings;

 private:
  struct WaveWorkspace;
  struct CalculationPlan;
  using WaveSink = std::function<void(int wave, const CalculationPlan& plan, WaveWorkspace& ws,
                                      int firstColumn, int columns)>;

  bool Refuse(const std::string& reason);
  void Warn(const std::string& message) const;
  bool ValidateInputs();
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

  struct InversionWork;  // normal equations and saved state of the running inversion
  std::unique_ptr<InversionWork> inv_;
  bool InversionLeave() const { return StopRequested.load(); }
  void RestoreCompletedModel();
  bool CloseInversion(bool ok);  // raises the after-calculation hooks, releases the run's state
  bool SolveProjectedSeidel(double tolerance, int limit);
  // Prepares the iteration's normal equations (A0 + λR) x = b0 − λ g for every
  // trial factor, R of the current focusing weights; a no-op when they are
  // already prepared with this g. False when R or the reduction fails.
  bool PrepareFactorSystem(const std::vector<double>& g);
  // The steps of Invert: the refusals that leave everything unchanged; the
  // bounds, mesh, parameters, memory check, filter and focusing weights; per
  // iteration the data weights (first iteration), the normal equations, the
  // model-term gradient, the discrepancy rule's step and the progress report.
  bool CheckInversionStart();
  bool SetUpInversion();
  void SetDataWeights(bool discrepancy);
  void FormNormalEquations();
  void FormModelGradient();
  double DiscrepancyStep(double target, double fitBefore);
  void ReportIteration(std::chrono::steady_clock::time_point start, double objective);
  // A0 = JᵀW²J applied to the columns of a block (P × m, column-major) as two
  // products with the single-precision Jacobian.
  void ApplyNormalMatrix(const double* in, int m, double* out);
  void Status(const std::string& text) const;
  // Raises OnProgressPlot (when the plot is on); point kinds carry the terms
  // of the last evaluation.
  void FeedPlot(ProgressPlotUpdate update) const;
  void ComputeResiduals();
  bool RecomputeParameterVector();
  bool RecomputeReference();
  bool RecomputeFocusing();

  // Pool of the point-source solves of the sensitivity calculation, made for
  // poolThreads_ (the threadCount it was created with).
  WorkerPool& SolvePool();
  // The steps of ComputeSensitivities: the measurements and sources, the
  // element-to-parameter map and potential storage, per wavenumber the
  // point-source potentials and the element products, and last the
  // conversion to the inversion variables.
  struct SensitivitySetup;
  bool CollectSensitivityMeasurements(SensitivitySetup& s);
  void PrepareSensitivitySources(const ParameterMap& map, SensitivitySetup& s);
  void SolveSensitivityPotentials(double k, const SymmetricBandMatrix& factor,
                                  const SymmetricBandMatrix& stiffness,
                                  const SymmetricBandMatrix& secondaryBand, SensitivitySetup& s);
  // Adds the wavenumber's element products into the columns (cleared first
  // when asked); `alongside` (may be null) runs on the pool beside them.
  void AddElementSensitivities(double k, double weight, const SensitivitySetup& s, bool clearColumns,
                               const std::function<void()>* alongside);
  void SensitivitiesToVariables(const ParameterMap& map, const SensitivitySetup& s);
  std::unique_ptr<WorkerPool> pool_;
  int poolThreads_ = -1;
};

}  // namespace xbr
