// The Gauss–Newton inversion: one object per run, with start, iterate and
// finish steps and the run's state kept private.
//
// The run improves the forward solver's Model (the engine's own copy of the
// starting model) so that the calculated data approach the observed ones.
// Every iteration computes the sensitivities, forms the weighted normal
// equations JᵀW²J (double precision, one symmetric rank update), chooses the
// smoothing factor λ of JᵀW²J + λR (the discrepancy rule, or the scan for the
// smallest objective), optionally refines the step length, clamps the model
// into its bounds, reweights the data for an L1 fit under the scan, and
// writes the model into the inputs' ModelTarget. A stop request (the solver's
// StopRequested, any thread) is seen at the next check point: ModelTarget
// keeps the model of the last completed iteration and Model is reset to it.
//
// The run reads its inputs (InversionInputs), calls the forward solver and
// the Jacobian builder, and writes its outcome (InversionResults); it touches
// nothing else.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/ForwardSolver.h"
#include "engine/InversionSettings.h"
#include "engine/JacobianBuilder.h"
#include "engine/Regularisation.h"

namespace xbr {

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
  double objective = 0.0;       // the value shown as "RMS": a weighted sum of squares
  double misfitPercent = 0.0;   // MisfitPercent of the iteration's model
  double factor = 0.0;          // smoothing (damping) factor applied
  double seconds = 0.0;         // since the inversion started
  double dataWeighted = 0.0;    // Φw
  double dataUnweighted = 0.0;  // Φu
  double modelTerm = 0.0;       // Φm (already multiplied by the initial damping)
  double chiSquared = 0.0;      // χ²/N of the iteration's model against the data errors
  double rmsPercent = 0.0;      // RMS of the relative apparent-resistivity misfits, percent
  int outliers = 0;             // measurements the iteration left out as gross errors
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

// Memory the kernel can give without swapping, in bytes (0 when unknown).
double AvailableMemoryBytes();
// "" when the normal equations of an inversion with this many parameters and
// measurements fit in the available memory (negative: ask the system), dense
// or else matrix-free, else the refusal the user sees.
std::string InversionMemoryRefusal(long long parameters, long long measurements,
                                   double availableBytes = -1.0);
// Whether an inversion of this size solves its normal equations matrix-free:
// when the dense P × P matrices would take more than half the available
// memory, or are too large to reduce in seconds.
bool UseMatrixFreeNormalEquations(long long parameters, long long measurements, double availableBytes = -1.0);

// What an inversion reads: the settings and the model's constraints, the
// caller's grid that receives every completed model, and the notifications.
struct InversionInputs {
  InversionSettings Settings;        // copied in before the run starts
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
  // The progress plot feed, raised only while Settings.DisplayProcess is on.
  std::function<void(const ProgressPlotUpdate&)> OnProgressPlot;
  // Diagnostics: receives every solved trial update (in the inversion
  // variables, one entry per parameter) before it is checked and evaluated,
  // and may alter it. The run's AppliedFactor() is the trial's factor.
  std::function<void(std::vector<double>& update)> OnTrialUpdate;

  // Raised by the inversion when it updates the model.
  std::function<void()> OnRefreshModel;
  // Ends the smoothing-factor scan of the running iteration at its next
  // sample (the progress window's interrupt button); any thread.
  std::atomic<bool> StopFactorSearch{false};
  bool MatrixFreeRequested = false;  // solve matrix-free whatever the model's size
};

// What an inversion reports, kept after the run.
struct InversionResults {
  int Iteration = 0;                          // iteration in progress or last begun; 1 for the first
  int CompletedIterations = 0;                // iterations whose model reached ModelTarget
  double ChosenFactor = 0.0;                  // factor of the last completed iteration
  double CompletedObjective = MissingValue;   // objective of the last completed iteration
  double ChiSquared = 0.0;                    // χ²/N of the last fit measurement
  double RmsPercent = 0.0;                    // RMS % of the last fit measurement
  int OutlierData = 0;                        // measurements the last iteration left out as outliers
  int FactorSolves = 0;                       // normal-equation preparations of the factor choices
  bool MatrixFreeSolve = false;               // the normal equations were solved matrix-free
  double LowerBound = 0.0, UpperBound = 0.0;  // bounds of the model values in use
  InversionTimings inversionTimings;
};

class GaussNewtonInversion {
 public:
  // The run works on `solver` (its inputs and Model) with `jacobian`, reads
  // `inputs` and writes `results`; all four outlive it.
  GaussNewtonInversion(ForwardSolver& solver, JacobianBuilder& jacobian, InversionInputs& inputs,
                       InversionResults& results);
  ~GaussNewtonInversion();
  GaussNewtonInversion(const GaussNewtonInversion&) = delete;
  GaussNewtonInversion& operator=(const GaussNewtonInversion&) = delete;

  // Checks, sets up (mesh, parameters, weights) and calculates the starting
  // model. False, with the solver's lastError and nothing changed, when the
  // inversion is refused (no observed data, no observed polarizability in
  // polarizability mode, bad inputs) or the starting model's calculation
  // fails; nothing is left running then.
  bool Start();
  // One Gauss–Newton iteration; false when the run stops (a stop rule, a stop
  // request or a failure), true when another iteration should follow.
  bool Iterate();
  // Back to the last completed model after a stop inside an iteration, the
  // coverage of the last Jacobian (the Jacobian builder's Coverage), and the
  // heavy state released. True.
  bool Finish();

  // Objective of the current model and data: Φw, and with the model term
  // Φw + λ0 |(m − ref)ᵀ R (m − ref)|. Records Φw, Φu and Φm.
  double Objective(bool withModelTerm);

  // ---- diagnostics (tests, notifications)
  // Factor of the trial being evaluated (inside OnTrialUpdate) or last applied.
  double AppliedFactor() const { return AppliedFactor_; }
  // Data weights in use: error weights, lowered by the L1 reweighting.
  const std::vector<double>& DataWeights() const { return DataWeights_; }
  const FlatnessFilterLists& Filter() const { return Filter_; }
  const std::vector<double>& ParameterVector() const { return ParameterVector_; }
  // Focusing weights the run uses for its systems, parallel to Filter().
  const std::vector<std::vector<double>>& FocusWeights() const;
  // Lower end of the factor scan's range (the scan rule narrows it around
  // every chosen factor).
  double DiagonalMin() const { return DiagonalMin_; }

 private:
  ForwardSolver& solver_;
  JacobianBuilder& jacobian_;
  InversionInputs& in_;
  InversionResults& out_;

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
  // (Settings.DataErrorPercent, DataErrorTermPercent and DataErrorFloor, measurement weights
  // applied, no L1 reweighting) and the RMS of the relative apparent
  // misfits in percent, into the results. Valid after the first
  // sensitivity step.
  void MeasureFit();
  // The discrepancy rule: the largest factor (between the scan's bounds and
  // no smaller than a tenth of the last iteration's) whose linearised χ²/N
  // reaches `target`, each trial factor solved from the iteration's prepared
  // normal equations without a forward calculation; leaves the update in
  // UpdateVector_ and returns the factor (0 when no trial could be solved).
  double ChooseDiscrepancyFactor(double target);

  // The run's state (per measurement, per parameter).
  ParameterMap InversionParameters_;
  std::vector<double> DataWeights_, InitialDataWeights_, Residuals_;
  std::vector<double> ParameterVector_, ReferenceVector_, ModelGradient_, UpdateVector_;
  FlatnessFilterLists Filter_;
  double AppliedFactor_ = 0.0;
  double CurrentObjective_ = MissingValue;
  double PreviousObjective_ = MissingValue;
  double DiagonalMin_ = 0.0, DiagonalMax_ = 0.0;
  double PhiWeighted_ = 0.0, PhiUnweighted_ = 0.0, PhiModel_ = 0.0;

  struct Work;  // normal equations and saved state of the running iteration
  std::unique_ptr<Work> inv_;
  bool Leave() const { return solver_.StopRequested.load(); }
  void RestoreCompletedModel();
  bool Close(bool ok);  // raises the after-calculation hooks, releases the heavy state
  bool SolveProjectedSeidel(double tolerance, int limit);
  // Prepares the iteration's normal equations (A0 + λR) x = b0 − λ g for every
  // trial factor, R of the current focusing weights; a no-op when they are
  // already prepared with this g. False when R or the reduction fails.
  // With `damping` (one entry per parameter) R + diag(damping) stands in for
  // R, and the system is prepared anew every time (the next preparation of
  // either kind starts afresh).
  bool PrepareFactorSystem(std::span<const double> g, std::span<const double> damping = {});
  // The steps of the run: the refusals that leave everything unchanged; the
  // bounds, mesh, parameters, memory check, filter and focusing weights; per
  // iteration the data weights (first iteration), the normal equations, the
  // model-term gradient, the discrepancy rule's step and the progress report.
  bool CheckStart();
  bool SetUp();
  // An iteration: the Jacobian, weights, residuals and normal equations at
  // the current model (false when stopped or failed); the update and its
  // objective by the factor rule (`improved` false when every trial was
  // rejected); the completed model handed over and reported; the stop rules.
  bool Linearise();
  double ChooseUpdate(double fitBefore, bool& improved);
  bool CompleteIteration(double objective);
  bool ShouldContinue(bool improved, double objective) const;
  void SetDataWeights(bool discrepancy);
  // The discrepancy rule's Huber threshold (0: plain least squares) and the
  // reweighting of the data at the current residuals.
  double HuberThreshold() const;
  void ReweightHuber();
  void FormNormalEquations();
  void FormModelGradient();
  double DiscrepancyStep(double target, double fitBefore);
  // After a full step of the last approach whose fit fell well below its
  // target: one larger factor (at most 16 λ), kept when its calculated fit
  // still reaches the target, else the step at λ again.
  double RaiseFactorAfterOvershoot(double lambda, double target, double fitBefore, double value);
  // Linearised χ²/N of the update for factor λ from the prepared system
  // (the update left in the work's trialUpdate); +inf when the system fails.
  double LinearisedFit(double lambda);
  void ReportIteration(std::chrono::steady_clock::time_point start, double objective);
  // A0 = JᵀW²J applied to the columns of a block (P × m, column-major) as two
  // products with the single-precision Jacobian.
  void ApplyNormalMatrix(const double* in, int m, double* out);
  void Status(const std::string& text) const;
  // Raises OnProgressPlot (when the plot is on); point kinds carry the terms
  // of the last evaluation.
  void FeedPlot(ProgressPlotUpdate update) const;
  // Observed and calculated data variables of receiver r of s (measurement
  // j): of the apparent values, or of the resistances.
  std::pair<double, double> DataPair(const source& s, int r, int j, bool apparent) const;
  void ComputeResiduals();
  bool RecomputeParameterVector();
  bool RecomputeReference();
  bool RecomputeFocusing();
};

}  // namespace xbr
