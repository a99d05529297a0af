// The inversion loop of the engine: normal equations, smoothing-factor scan,
// step-length refinement, bounds, robust reweighting and the stop criteria.
//
// Variables are those of the sensitivities: parameters m = ln ρ (or the signed
// logarithm of the polarizability), data d = ln|R| or its signed logarithm. The
// normal matrix A0 = JᵀW²J is formed once per iteration in double precision
// from the weighted Jacobian; each trial factor λ then solves
// (A0 + λR) Δ = Jᵀ W r (− λ g for the styles with a reference model), R being
// the flatness-filter Laplacian plus 0.01·I, or I for "Marquardt" and
// "Blocks". The system is prepared once per iteration for every λ
// (NormalEquations.h); models too large for P × P matrices apply A0 through
// the single-precision Jacobian instead.
//
// Data carry errors (a percentage of the resistance and an absolute floor);
// χ²/N measures the fit. With the discrepancy rule (the default; the scan stays a setting) the data are
// weighted by their errors and every iteration takes the largest λ whose
// linearised χ²/N reaches a target that falls towards 1, each trial costing
// a solve from the prepared system instead of a forward calculation;
// the inversion ends when χ²/N ≤ 1 or the fit stops improving. The scan for
// the smallest objective stays available as the other rule.
#include "engine/GaussNewtonInversion.h"

#include <Eigen/Dense>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/Supermath2d.h"
#include "engine/NormalEquations.h"

namespace xbr {

namespace {

constexpr double kRejected = 1e19;

std::string IterText(const char* what, int iteration, double objective, bool first) {
  std::string s = std::string(what) + " Iter " + std::to_string(iteration) + " RMS ";
  if (first || objective == MissingValue) return s + "*";
  return s + FormatReal(1, true, objective);
}

}  // namespace

struct GaussNewtonInversion::Work {
  int P = 0;                   // parameters
  int N = 0;                   // measurements
  bool matrixFree = false;     // no P × P matrix: A0 is applied through the Jacobian
  Eigen::MatrixXd A0;          // JᵀW²J (dense path)
  Eigen::VectorXd a0Diagonal;  // its diagonal (both paths)
  Eigen::VectorXd b0;          // JᵀW r
  Eigen::MatrixXd A;           // system of the current trial factor (projected Seidel, coupling check)
  Eigen::VectorXd b;
  // The iteration's normal equations prepared for every trial factor, and the
  // model-term vector g of the right-hand side b0 − λg they were prepared with.
  DenseFactorSystem dense;
  KrylovFactorSystem krylov;
  const FactorSystem* system = nullptr;
  Eigen::VectorXd systemGradient;
  // Solves the prepared system for λ. The matrix-free space grows inside the
  // solve; that time is added to `reduction`, as preparation.
  bool Solve(double lambda, Eigen::VectorXd& x, double& reduction) const {
    if (!system) return false;
    const double grown = krylov.GrowthSeconds();
    const bool solved = system->Solve(lambda, x);
    reduction += krylov.GrowthSeconds() - grown;
    return solved;
  }
  Eigen::VectorXd trialUpdate;  // the update of the last LinearisedFit
  std::vector<std::vector<double>> focus;  // f per filter entry
  std::vector<double> savedParameters;     // ParameterVector at the start of the factor search
  std::vector<double> savedValues;         // parameter values at the start of the factor search
  std::vector<double> lower, upper;        // value bounds per parameter
  std::vector<double> errorWeights;        // measurement weight / data error, per measurement
  int usedData = 0;                        // measurements with a positive error weight
  std::vector<char> outlier;               // left out of this iteration's fit (robust fit)
  double previousFactor2 = 0.0;            // discrepancy rule: factor of the last iteration
  ararofdoubleM completedModel;            // model of the last completed iteration
  double lastEvaluation = kRejected;
  double previousFactor = 0.0;  // fixed-decay rule
  bool regularised = true;
  // The run: when it began, the factor rule, and the counters of the stop rules.
  std::chrono::steady_clock::time_point start;
  bool discrepancy = false;
  int reductionCount = 0;       // iterations in a row below the stop reduction
  int stallCount = 0;           // iterations in a row without progress (discrepancy rule)
  bool grossErrors = false;     // robust fit: residuals far beyond the rest are left out
  bool referenceStyle = false;  // "Occam" or "Focused": model term in the objective
};

GaussNewtonInversion::GaussNewtonInversion(ForwardSolver& solver, JacobianBuilder& jacobian,
                                           InversionInputs& inputs, InversionResults& results)
    : solver_(solver), jacobian_(jacobian), in_(inputs), out_(results) {}
GaussNewtonInversion::~GaussNewtonInversion() = default;

void GaussNewtonInversion::Status(const std::string& text) const {
  if (in_.OnStatus) in_.OnStatus(text);
}

void GaussNewtonInversion::FeedPlot(ProgressPlotUpdate update) const {
  if (!in_.Settings.DisplayProcess || !in_.OnProgressPlot) return;
  using Kind = ProgressPlotUpdate::Kind;
  if (update.kind == Kind::FactorPoint || update.kind == Kind::StepPoint || update.kind == Kind::Iteration) {
    update.dataWeighted = PhiWeighted_;
    update.dataUnweighted = PhiUnweighted_;
    update.modelTerm = PhiModel_;
    update.modelTermShown =
        update.kind == Kind::Iteration ? std::fabs(PhiModel_) >= 1e-15 : std::fabs(PhiModel_) > 1e-15;
  }
  update.iteration = out_.Iteration;
  in_.OnProgressPlot(update);
}

// ---------------------------------------------------------------- data and model terms

namespace {

// Data variable of a value for one measurement.
double DataVariable(double v, int mode, int kind, double threshold, double polThreshold, bool signedValues) {
  if (mode == 1) return SignedLog(v, polThreshold);
  if (kind == 0) return std::log(std::fabs(v));
  return SignedLog(signedValues ? v : std::fabs(v), threshold);
}

}  // namespace

std::pair<double, double> GaussNewtonInversion::DataPair(const source& s, int r, int j,
                                                        bool apparent) const {
  const int kind = j < static_cast<int>(jacobian_.DataKind.size()) ? jacobian_.DataKind[j] : 0;
  const double thr = j < static_cast<int>(jacobian_.DataThreshold.size()) ? jacobian_.DataThreshold[j] : 0.0;
  const int mode = solver_.ParameterMode;
  const double a = jacobian_.PolarizabilityThreshold;
  const bool sign = in_.SignedResistances;
  return apparent ? std::pair{DataVariable(s.roa[r], mode, kind, thr, a, sign),
                              DataVariable(s.roaCalc[r], mode, kind, thr, a, sign)}
                  : std::pair{DataVariable(s.res[r], mode, kind, thr, a, sign),
                              DataVariable(s.resCalc[r], mode, kind, thr, a, sign)};
}

void GaussNewtonInversion::ComputeResiduals() {
  Residuals_.assign(DataWeights_.size(), 0.0);
  int j = 0;
  for (const source& s : solver_.Sources)
    for (int r = 0; r < s.p1.Length(); ++r, ++j) {
      if (j >= static_cast<int>(DataWeights_.size()) || DataWeights_[j] == 0.0) continue;
      // Resistances are compared as such; polarizabilities as apparent values.
      const auto [o, c] = DataPair(s, r, j, solver_.ParameterMode == 1);
      const double v = (o - c) * DataWeights_[j];
      Residuals_[j] = std::isfinite(v) ? v : 0.0;
    }
}

namespace {

// Error of a measurement's data variable: the resistance error
// sqrt((p·|R|)² + floor²) carried through the variable (ln|R|, or the signed
// logarithm log10(1 + |R|/a)); in polarizability mode the relative error of
// the apparent polarizability with p of the threshold as its floor.
double DataError(double observed, int mode, int kind, double threshold, double polThreshold, double percent,
                 double floor) {
  const double p = percent / 100.0;
  const double a = std::fabs(observed);
  if (mode == 1) {
    const double e = std::hypot(p * a, p * polThreshold);
    return e / ((a + polThreshold) * std::log(10.0));
  }
  const double e = std::hypot(p * a, floor);
  if (kind == 0) return a > 0.0 ? e / a : std::numeric_limits<double>::infinity();
  return e / ((a + threshold) * std::log(10.0));
}

constexpr double kOvershoot = 0.8;       // a fit below this share of its target took too much structure
constexpr double kOutlierSpreads = 4.0;  // gross errors: beyond 4 Huber thresholds
constexpr double kGrossErrorsAfter = 0.5;  // a fit that keeps this share of its χ²/N has stalled

// A datum's share of χ² for its error-weighted residual t: t² within c error
// units, and beyond them c·(2|t| − c), which grows linearly and joins t²
// smoothly at c (Huber's loss). c ≤ 0: t² throughout.
double HuberTerm(double t, double c) {
  const double a = std::fabs(t);
  return c > 0.0 && a > c ? c * (2.0 * a - c) : t * t;
}

}  // namespace

double GaussNewtonInversion::HuberThreshold() const {
  return inv_ && inv_->discrepancy ? in_.Settings.DataErrorHuber : 0.0;
}

void GaussNewtonInversion::ReweightHuber() {
  // Iteratively reweighted least squares for Huber's loss: a measurement
  // whose residual t (in error units) lies beyond c·s keeps the share
  // c·s/|t| of its squared weight. s is the robust spread of the residuals
  // (1.4826 × their median |t|), never below 1: far from the fit, when every
  // residual is large, only the measurements that stand out from the rest
  // are down-weighted; near the fit s is 1 and c counts in error units.
  // Once the fit has stalled above its target (grossErrors), a residual
  // beyond kOutlierSpreads·c·s is a gross error (a loose contact, a mistyped
  // value), which no error model of the good data explains: that
  // measurement is left out of this iteration's fit and of its χ²/N. Every
  // iteration decides afresh at its own residuals, which come in weighted by
  // the error weights alone (Linearise): the weights and the residuals are
  // both scaled by the same factor here.
  Work& w = *inv_;
  w.outlier.assign(DataWeights_.size(), 0);
  out_.OutlierData = 0;
  const double c = HuberThreshold();
  if (!(c > 0.0)) return;
  std::vector<double> spread;
  for (std::size_t j = 0; j < DataWeights_.size(); ++j)
    if (DataWeights_[j] > 0.0) spread.push_back(std::fabs(Residuals_[j]));
  if (spread.empty()) return;
  const auto middle = spread.begin() + static_cast<std::ptrdiff_t>(spread.size() / 2);
  std::nth_element(spread.begin(), middle, spread.end());
  const double limit = c * std::max(1.0, 1.4826 * *middle);
  for (std::size_t j = 0; j < DataWeights_.size(); ++j) {
    const double t = std::fabs(Residuals_[j]);
    if (!(DataWeights_[j] > 0.0) || !(t > limit)) continue;
    const bool gross = w.grossErrors && t > kOutlierSpreads * limit;
    const double share = gross ? 0.0 : std::sqrt(limit / t);
    DataWeights_[j] *= share;
    Residuals_[j] *= share;
    if (gross) {
      w.outlier[j] = 1;
      ++out_.OutlierData;
    }
  }
}

void GaussNewtonInversion::MeasureFit() {
  out_.ChiSquared = 0.0;
  out_.RmsPercent = 0.0;
  if (!inv_) return;
  const Work& w = *inv_;
  const double huber = HuberThreshold();
  double chi = 0.0, rel = 0.0;
  int used = 0, j = 0;
  for (const source& s : solver_.Sources)
    for (int r = 0; r < s.p1.Length(); ++r, ++j) {
      if (j >= static_cast<int>(w.errorWeights.size()) || !(w.errorWeights[j] > 0.0)) continue;
      if (j < static_cast<int>(w.outlier.size()) && w.outlier[j]) continue;
      const int kind = j < static_cast<int>(jacobian_.DataKind.size()) ? jacobian_.DataKind[j] : 0;
      const double thr =
          j < static_cast<int>(jacobian_.DataThreshold.size()) ? jacobian_.DataThreshold[j] : 0.0;
      const bool resistivity = solver_.ParameterMode != 1;
      const double o = DataVariable(resistivity ? s.res[r] : s.roa[r], solver_.ParameterMode, kind, thr,
                                    jacobian_.PolarizabilityThreshold, in_.SignedResistances);
      const double c = DataVariable(resistivity ? s.resCalc[r] : s.roaCalc[r], solver_.ParameterMode, kind,
                                    thr, jacobian_.PolarizabilityThreshold, in_.SignedResistances);
      const double d = (o - c) * w.errorWeights[j];
      if (!std::isfinite(d)) continue;
      chi += HuberTerm(d, huber);
      const double ro = s.roa[r], rc = s.roaCalc[r];
      const double q = ro != 0.0 ? (ro - rc) / ro : 0.0;
      if (std::isfinite(q)) rel += q * q;
      ++used;
    }
  if (used == 0) return;
  out_.ChiSquared = chi / used;
  out_.RmsPercent = 100.0 * std::sqrt(rel / used);
}

const std::vector<std::vector<double>>& GaussNewtonInversion::FocusWeights() const {
  static const std::vector<std::vector<double>> none;
  return inv_ ? inv_->focus : none;
}

bool GaussNewtonInversion::RecomputeParameterVector() {
  return TransformedParameters(solver_.Model, InversionParameters_, solver_.ParameterMode,
                               jacobian_.PolarizabilityThreshold, ParameterVector_);
}

bool GaussNewtonInversion::RecomputeReference() {
  if (!inv_->regularised || in_.Settings.UseReference) return true;
  return ReferenceModel(solver_.Model, InversionParameters_, ParameterVector_, in_.Settings,
                        solver_.ParameterMode, jacobian_.PolarizabilityThreshold, ReferenceVector_);
}

bool GaussNewtonInversion::RecomputeFocusing() {
  if (!inv_->regularised) return true;
  std::vector<double> values;
  if (in_.Settings.InversionStyle == kFocused) {
    if (!FocusingValues(in_.Settings, solver_.ParameterMode, InversionParameters_, ParameterVector_,
                        in_.OtherGrid, jacobian_.PolarizabilityThreshold, values))
      return false;
  }
  return FocusingWeights(Filter_, in_.Settings, values, inv_->focus);
}

double GaussNewtonInversion::Objective(bool withModelTerm) {
  double weighted = 0.0, unweighted = 0.0;
  int j = 0;
  for (const source& s : solver_.Sources)
    for (int r = 0; r < s.p1.Length(); ++r, ++j) {
      if (j >= static_cast<int>(DataWeights_.size()) || DataWeights_[j] == 0.0) continue;
      const auto [o, c] = DataPair(s, r, j, true);
      const double d = c - o;
      weighted += (DataWeights_[j] * d) * (DataWeights_[j] * d);
      unweighted += d * d;
    }
  PhiWeighted_ = weighted;
  PhiUnweighted_ = unweighted;
  PhiModel_ = 0.0;
  if (inv_ && inv_->regularised && ParameterVector_.size() == ReferenceVector_.size() &&
      static_cast<int>(ParameterVector_.size()) == inv_->P && RecomputeFocusing()) {
    double sum = 0.0;
    for (int i = 0; i < inv_->P; ++i) {
      const double di = ParameterVector_[i] - ReferenceVector_[i];
      double diag = 0.01, off = 0.0;
      for (std::size_t e = 0; e < Filter_[i].size(); ++e) {
        const FilterEntry& f = Filter_[i][e];
        const double wf = f.weight * inv_->focus[i][e];
        diag += wf;
        off += wf * (ParameterVector_[f.neighbour] - ReferenceVector_[f.neighbour]);
      }
      sum += di * (diag * di - off);
    }
    PhiModel_ = in_.Settings.InitialDamping * std::fabs(sum);
  }
  return withModelTerm ? weighted + PhiModel_ : weighted;
}

// ---------------------------------------------------------------- trial steps

double GaussNewtonInversion::EvaluateStep(double length) {
  Work& w = *inv_;
  if (solver_.StopRequested) return w.lastEvaluation;
  const int P = w.P;
  std::vector<double> values(P);
  bool finite = true;
  for (int p = 0; p < P; ++p) {
    const double y = w.savedParameters[p] + length * UpdateVector_[p];
    const double v =
        solver_.ParameterMode == 1 ? SignedLogInverse(y, jacobian_.PolarizabilityThreshold) : std::exp(y);
    if (!std::isfinite(v)) finite = false;
    values[p] = std::min(w.upper[p], std::max(w.lower[p], v));
  }
  if (!finite) {
    // A step with no finite value never reaches the model.
    for (int p = 0; p < P; ++p)
      for (const IntPoint& c : InversionParameters_.CellsOfParameter[p])
        solver_.Model[c.x][c.y] = w.savedValues[p];
    return w.lastEvaluation = kRejected;
  }
  for (int p = 0; p < P; ++p)
    for (const IntPoint& c : InversionParameters_.CellsOfParameter[p]) solver_.Model[c.x][c.y] = values[p];
  const auto t0 = std::chrono::steady_clock::now();
  const bool calculated = solver_.ForwardCalculation(false);
  out_.inversionTimings.forwardRuns +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ++out_.inversionTimings.forwardCount;
  if (!calculated) return w.lastEvaluation = kRejected;
  jacobian_.ChooseDataKinds(in_.SignedResistances);
  double result;
  RecomputeParameterVector();
  if (w.referenceStyle) {
    RecomputeReference();
    result = Objective(true);
  } else {
    result = Objective(false);
  }
  if (!std::isfinite(result)) result = kRejected;
  return w.lastEvaluation = result;
}

namespace {

// R of the current focusing weights, symmetric and sparse: the flatness-filter
// Laplacian plus 0.01·I, or I for the styles without a filter. Each entry
// below the diagonal comes from its row's own filter list (and is mirrored),
// as the trial systems of the projected Seidel solver read their lower triangle.
Eigen::SparseMatrix<double> SparseRegulariser(const FlatnessFilterLists& filter,
                                              const std::vector<std::vector<double>>& focus, bool regularised,
                                              int P) {
  std::vector<Eigen::Triplet<double>> entries;
  for (int i = 0; i < P; ++i) {
    if (!regularised) {
      entries.emplace_back(i, i, 1.0);
      continue;
    }
    double diag = 0.01;
    for (std::size_t e = 0; e < filter[i].size(); ++e) {
      const FilterEntry& f = filter[i][e];
      const double wf = f.weight * focus[i][e];
      diag += wf;
      if (f.neighbour < i) {
        entries.emplace_back(i, f.neighbour, -wf);
        entries.emplace_back(f.neighbour, i, -wf);
      } else if (f.neighbour == i) {
        entries.emplace_back(i, i, -wf);
      }
    }
    entries.emplace_back(i, i, diag);
  }
  Eigen::SparseMatrix<double> R(P, P);
  R.setFromTriplets(entries.begin(), entries.end());
  return R;
}

}  // namespace

void GaussNewtonInversion::ApplyNormalMatrix(const double* in, int m, double* out) {
  Work& w = *inv_;
  const int P = w.P, N = w.N;
  WorkerPool& pool = jacobian_.Pool();
  // J X in a fixed number of contiguous column groups, each into its own sum,
  // added in group order: the rounding depends neither on the number of
  // threads nor on which thread took which group.
  constexpr int kGroups = 16;
  const int chunk = 64, items = (P + chunk - 1) / chunk;
  const int groups = std::max(1, std::min(kGroups, P));
  std::vector<std::vector<double>> partial(groups, std::vector<double>(static_cast<std::size_t>(N) * m, 0.0));
  pool.RunBatch(groups, [&](int group, int) {
    std::vector<double>& t = partial[group];
    const int begin = static_cast<int>(static_cast<long long>(P) * group / groups);
    const int end = static_cast<int>(static_cast<long long>(P) * (group + 1) / groups);
    // Four Jacobian columns per pass over the sum: a quarter of its traffic.
    for (int l0 = begin; l0 < end; l0 += 4) {
      const int nl = std::min(4, end - l0);
      const float* col[4];
      for (int k = 0; k < 4; ++k) col[k] = jacobian_.JacobianColumns[l0 + std::min(k, nl - 1)].Data();
      const auto coefficients = [&](int c, double (&x)[4]) {
        bool any = false;
        for (int k = 0; k < 4; ++k) {
          x[k] = k < nl ? in[static_cast<std::size_t>(c) * P + l0 + k] : 0.0;
          any |= x[k] != 0.0;
        }
        return any;
      };
      int c = 0;
      // Two columns of X per pass over the four Jacobian columns (a zero
      // coefficient adds exactly nothing, so the sums are those of one
      // column at a time).
      for (; c + 1 < m; c += 2) {
        double x[4], y[4];
        const bool anyX = coefficients(c, x), anyY = coefficients(c + 1, y);
        if (!anyX && !anyY) continue;
        double* tc = t.data() + static_cast<std::size_t>(c) * N;
        double* td = tc + N;
        for (int j = 0; j < N; ++j) {
          const double a = col[0][j], b = col[1][j], e = col[2][j], f = col[3][j];
          tc[j] += a * x[0] + b * x[1] + e * x[2] + f * x[3];
          td[j] += a * y[0] + b * y[1] + e * y[2] + f * y[3];
        }
      }
      for (; c < m; ++c) {
        double x[4];
        if (!coefficients(c, x)) continue;
        double* tc = t.data() + static_cast<std::size_t>(c) * N;
        for (int j = 0; j < N; ++j)
          tc[j] += static_cast<double>(col[0][j]) * x[0] + static_cast<double>(col[1][j]) * x[1] +
                   static_cast<double>(col[2][j]) * x[2] + static_cast<double>(col[3][j]) * x[3];
      }
    }
  });
  std::vector<double>& t = partial[0];
  for (int g = 1; g < groups; ++g)
    for (std::size_t k = 0; k < t.size(); ++k) t[k] += partial[g][k];
  for (int c = 0; c < m; ++c)
    for (int j = 0; j < N; ++j) t[static_cast<std::size_t>(c) * N + j] *= DataWeights_[j] * DataWeights_[j];
  // Jᵀ (W² J X): each Jacobian column read once for up to four columns of X.
  pool.RunBatch(items, [&](int item, int) {
    for (int l = item * chunk; l < std::min(P, (item + 1) * chunk); ++l) {
      const float* col = jacobian_.JacobianColumns[l].Data();
      for (int c0 = 0; c0 < m; c0 += 4) {
        const int nc = std::min(4, m - c0);
        const double* tc[4];
        for (int k = 0; k < 4; ++k) tc[k] = t.data() + static_cast<std::size_t>(c0 + std::min(k, nc - 1)) * N;
        double sum[4] = {0.0, 0.0, 0.0, 0.0};
        if (nc <= 2) {
          // One or two columns (the Krylov blocks): no repeated sums.
          for (int j = 0; j < N; ++j) {
            const double v = col[j];
            sum[0] += v * tc[0][j];
            sum[1] += v * tc[1][j];
          }
        } else {
          for (int j = 0; j < N; ++j) {
            const double v = col[j];
            sum[0] += v * tc[0][j];
            sum[1] += v * tc[1][j];
            sum[2] += v * tc[2][j];
            sum[3] += v * tc[3][j];
          }
        }
        for (int k = 0; k < nc; ++k) out[static_cast<std::size_t>(c0 + k) * P + l] = sum[k];
      }
    }
  });
}

bool GaussNewtonInversion::PrepareFactorSystem(std::span<const double> gradient,
                                               std::span<const double> damping) {
  Work& w = *inv_;
  const int P = w.P;
  Eigen::VectorXd g = Eigen::VectorXd::Zero(P);
  for (int i = 0; i < P && i < static_cast<int>(gradient.size()); ++i) g[i] = gradient[i];
  const bool damped = !damping.empty();
  if (!damped && w.system && w.systemGradient.size() == P && w.systemGradient == g) return true;
  w.system = nullptr;
  w.systemGradient.resize(0);
  ++out_.FactorSolves;
  const auto t0 = std::chrono::steady_clock::now();
  struct AddTime {
    double& total;
    std::chrono::steady_clock::time_point t0;
    ~AddTime() { total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); }
  } addTime{out_.inversionTimings.reduction, t0};
  Eigen::SparseMatrix<double> R = SparseRegulariser(Filter_, w.focus, w.regularised, P);
  if (damped) {
    if (static_cast<int>(damping.size()) != P) return false;
    for (int i = 0; i < P; ++i) R.coeffRef(i, i) += damping[i];
  }
  if (!w.matrixFree) {
    if (!w.dense.Prepare(w.A0, R, w.b0, g)) return false;
    w.system = &w.dense;
  } else {
    const NormalProduct apply = [&](const Eigen::MatrixXd& in, Eigen::MatrixXd& out) {
      out.resize(in.rows(), in.cols());
      ApplyNormalMatrix(in.data(), static_cast<int>(in.cols()), out.data());
    };
    if (!w.krylov.Prepare(apply, R, w.b0, g, kKrylovSpace)) return false;
    w.system = &w.krylov;
  }
  // A damped system serves one step; the next preparation starts afresh.
  if (!damped) w.systemGradient = std::move(g);
  return true;
}

bool GaussNewtonInversion::SolveProjectedSeidel(double tolerance, int limit) {
  Work& w = *inv_;
  const int P = w.P;
  std::vector<double> lo(P), hi(P), x(P, 0.0), best(P, 0.0);
  for (int i = 0; i < P; ++i) {
    const double m = w.savedParameters[i];
    lo[i] = TransformValue(w.lower[i], solver_.ParameterMode, jacobian_.PolarizabilityThreshold) - m;
    hi[i] = TransformValue(w.upper[i], solver_.ParameterMode, jacobian_.PolarizabilityThreshold) - m;
    if (!std::isfinite(lo[i])) lo[i] = -std::numeric_limits<double>::infinity();
    if (!std::isfinite(hi[i])) hi[i] = std::numeric_limits<double>::infinity();
  }
  double bestResidual = std::numeric_limits<double>::infinity();
  double meanResidual = std::numeric_limits<double>::infinity();
  for (int sweep = -1; sweep < limit && meanResidual > tolerance; ++sweep) {
    double residual = 0.0, change = 0.0;
    for (int i = 0; i < P; ++i) {
      // Row i of the symmetric matrix held in its lower triangle.
      double c = w.A.row(i).head(i).dot(Eigen::Map<const Eigen::VectorXd>(x.data(), i));
      c += w.A.col(i).tail(P - i).dot(Eigen::Map<const Eigen::VectorXd>(x.data() + i, P - i));
      residual += std::fabs(c - w.b[i]);
      const double aii = w.A(i, i);
      if (!(aii > 0.0)) continue;
      const double next = std::max(lo[i], std::min(hi[i], x[i] + (w.b[i] - c) / aii));
      change += std::fabs(next - x[i]);
      x[i] = next;
    }
    meanResidual = residual / P;
    const double meanChange = change / P;
    if (!std::isfinite(meanResidual)) break;
    if (meanResidual < bestResidual) {
      bestResidual = meanResidual;
      best = x;
    }
    if (meanChange > 0.0 && meanResidual / meanChange > 7.0) break;
  }
  UpdateVector_ = best;
  return true;
}

double GaussNewtonInversion::TryFactor(double x) {
  Work& w = *inv_;
  const int P = w.P;
  const auto formSystem = [&](double lambda) {
    w.A = w.A0;
    w.b = w.b0;
    if (w.regularised) {
      for (int i = 0; i < P; ++i) {
        double diag = 0.01;
        for (std::size_t e = 0; e < Filter_[i].size(); ++e) {
          const FilterEntry& f = Filter_[i][e];
          const double wf = f.weight * w.focus[i][e];
          diag += wf;
          w.A(i, f.neighbour) -= lambda * wf;
        }
        w.A(i, i) += lambda * diag;
      }
      if (w.referenceStyle)
        for (int i = 0; i < P; ++i) w.b[i] -= lambda * ModelGradient_[i];
    } else {
      for (int i = 0; i < P; ++i) w.A(i, i) += lambda;
    }
  };

  double lambda;
  if (in_.Settings.LineSearch) {
    lambda = std::exp(x);
  } else {
    lambda = out_.Iteration <= 1 || !(w.previousFactor > 0.0) ? DiagonalMin_
                                                              : w.previousFactor / in_.Settings.FactorDecay;
  }
  // The trial starts from the iteration's model: its focusing weights, not
  // those the previous trial's evaluation left behind.
  ParameterVector_ = w.savedParameters;
  RecomputeFocusing();
  // The projected Seidel solver and the coupling test need the trial system
  // itself; the matrix-free path has neither.
  const bool seidel = in_.Settings.Solver == 1 && !w.matrixFree;
  const bool coupling = !in_.Settings.LineSearch && !w.matrixFree;
  if (seidel || coupling) formSystem(lambda);
  if (coupling) {
    // Strongly coupled parameter pairs call for more damping.
    const double limit = out_.Iteration <= 1 ? 0.8 : 0.9;
    for (int doubling = 0; doubling < 200; ++doubling) {
      bool coupled = false;
      for (int k = 0; k < P && !coupled; ++k)
        for (int i = k + 1; i < P; ++i)
          if (std::fabs(w.A(i, k)) > limit * std::sqrt(std::fabs(w.A(i, i) * w.A(k, k)))) {
            coupled = true;
            break;
          }
      if (!coupled) break;
      lambda *= 2.0;
      formSystem(lambda);
    }
  }
  AppliedFactor_ = lambda;

  if (seidel) {
    SolveProjectedSeidel(5e-7, std::max(50, static_cast<int>(std::lround(1.5 * P))));
  } else {
    // Every trial of the iteration shares one preparation of the system.
    Eigen::VectorXd x;
    const std::vector<double> none;
    if (!PrepareFactorSystem(w.referenceStyle ? ModelGradient_ : none) || !w.Solve(lambda, x, out_.inversionTimings.reduction)) {
      UpdateVector_.assign(P, 0.0);
      return w.lastEvaluation = kRejected;
    }
    UpdateVector_.assign(x.data(), x.data() + P);
  }
  if (in_.OnTrialUpdate) {
    in_.OnTrialUpdate(UpdateVector_);
    if (static_cast<int>(UpdateVector_.size()) != P) {
      UpdateVector_.assign(P, 0.0);
      return w.lastEvaluation = kRejected;
    }
  }

  double meanChange = 0.0;
  bool finite = true;
  for (const double d : UpdateVector_) {
    if (!std::isfinite(d)) finite = false;
    meanChange += std::fabs(d);
  }
  meanChange /= std::max(1, P);
  if (!finite || meanChange > 20.0) return w.lastEvaluation = kRejected;
  if (solver_.StopRequested) return w.lastEvaluation;
  const double value = EvaluateStep(1.0);
  if (!in_.Settings.LineSearch) w.previousFactor = lambda;
  return value;
}

double GaussNewtonInversion::LinearisedFit(double lambda) {
  Work& w = *inv_;
  const int P = w.P, N = w.N;
  Eigen::VectorXd& update = w.trialUpdate;
  if (!w.system || !w.Solve(lambda, update, out_.inversionTimings.reduction)) return std::numeric_limits<double>::infinity();
  // Residuals in the data variables (Residuals_ carries the iteration's
  // weights) less the linear change J·update.
  std::vector<double> predicted(N, 0.0);
  for (int j = 0; j < N; ++j) {
    const double dw = j < static_cast<int>(DataWeights_.size()) ? DataWeights_[j] : 0.0;
    predicted[j] = dw != 0.0 ? Residuals_[j] / dw : 0.0;
  }
  for (int l = 0; l < P; ++l) {
    const float* col = jacobian_.JacobianColumns[l].Data();
    const double d = update[l];
    for (int j = 0; j < N; ++j) predicted[j] -= static_cast<double>(col[j]) * d;
  }
  const double huber = HuberThreshold();
  double chi = 0.0;
  for (int j = 0; j < N; ++j) {
    if (j < static_cast<int>(w.outlier.size()) && w.outlier[j]) continue;
    const double e = w.errorWeights[j] * predicted[j];
    if (std::isfinite(e)) chi += HuberTerm(e, huber);
  }
  return chi / std::max(1, w.usedData - out_.OutlierData);
}

double GaussNewtonInversion::ChooseDiscrepancyFactor(double target) {
  Work& w = *inv_;
  const int P = w.P;
  // The model, not only its update, is held smooth: the system is that of
  // min |W(d − f(m + Δ))|² + λ (m + Δ − ref)ᵀ R (m + Δ − ref), so roughness
  // cannot pile up over the iterations: g = R (m − ref), R of the current
  // focusing weights.
  std::vector<double> g(P, 0.0);
  double traceR = 0.0;
  for (int i = 0; i < P; ++i) {
    double diag = w.regularised ? 0.01 : 1.0, off = 0.0;
    if (w.regularised)
      for (std::size_t e = 0; e < Filter_[i].size(); ++e) {
        const FilterEntry& f = Filter_[i][e];
        const double wf = f.weight * w.focus[i][e];
        diag += wf;
        if (ReferenceVector_.size() == ParameterVector_.size())
          off += wf * (ParameterVector_[f.neighbour] - ReferenceVector_[f.neighbour]);
      }
    traceR += diag;
    if (w.regularised && ReferenceVector_.size() == ParameterVector_.size())
      g[i] = diag * (ParameterVector_[i] - ReferenceVector_[i]) - off;
  }
  if (!PrepareFactorSystem(g)) return 0.0;

  Eigen::VectorXd delta(P);
  const auto misfitAt = [&](double u, Eigen::VectorXd& out) {
    const double fit = LinearisedFit(std::exp(u));
    out = w.trialUpdate;
    return fit;
  };

  // The scale of the factor: where the two terms of the system are comparable.
  const double scale = std::max(w.a0Diagonal.sum() / std::max(traceR, 1e-300), 1e-30);
  double uMax = std::log(scale) + std::log(1e3);
  double uMin = std::log(scale) + std::log(1e-8);
  if (w.previousFactor2 > 0.0) {
    // Gradual: at most a tenth of the last factor, and never above the last
    // factor times 10.
    uMin = std::max(uMin, std::log(w.previousFactor2) - std::log(10.0));
    uMax = std::min(uMax, std::log(w.previousFactor2) + std::log(10.0));
    if (uMin > uMax) uMin = uMax;
  }
  double u = w.previousFactor2 > 0.0 ? std::log(w.previousFactor2) : std::log(scale);
  u = std::clamp(u, uMin, uMax);

  // Bracket the target: fit(lo) ≤ target < fit(hi) in the increasing fit(u).
  const double step = std::log(10.0);
  Eigen::VectorXd bestDelta;
  double bestU = 0.0;
  bool haveBest = false;
  double f = misfitAt(u, delta);
  double uLo = uMin, fLo = -1.0, uHi = uMax, fHi = -1.0;
  const auto keep = [&](double at, double fit) {
    // The largest factor whose fit reaches the target so far.
    if (fit <= target && (!haveBest || at > bestU)) {
      bestU = at;
      bestDelta = delta;
      haveBest = true;
    }
  };
  // Narrows the bracket [uLo, uHi] with a fit at `at`; true when it reaches the target.
  const auto bracket = [&](double at, double fit) {
    if (fit <= target) {
      keep(at, fit);
      uLo = at;
      fLo = fit;
      return true;
    }
    uHi = at;
    fHi = fit;
    return false;
  };
  keep(u, f);
  if (f <= target) {
    uLo = u;
    fLo = f;
    while (uLo < uMax - 1e-9) {
      const double next = std::min(uMax, uLo + step);
      if (!bracket(next, misfitAt(next, delta))) break;
    }
  } else {
    uHi = u;
    fHi = f;
    Eigen::VectorXd hiDelta = delta;
    while (uHi > uMin + 1e-9) {
      const double next = std::max(uMin, uHi - step);
      const double fn = misfitAt(next, delta);
      if (fn <= target) {
        bracket(next, fn);
        break;
      }
      if (fn > 0.9 * fHi) {
        // The knee: a tenfold smaller factor hardly improves the fit, so the
        // target is out of reach and a smaller factor would only fit noise.
        bestU = uHi;
        bestDelta = hiDelta;
        haveBest = true;
        break;
      }
      uHi = next;
      fHi = fn;
      hiDelta = delta;
      if (next <= uMin + 1e-9) break;
    }
  }
  if (fLo >= 0.0 && fHi >= 0.0 && std::isfinite(fHi)) {
    // Refine between the bracket's ends (regula falsi on the logarithms).
    for (int k = 0; k < 6 && uHi - uLo > std::log(1.3); ++k) {
      const double a = std::log(std::max(fLo, 1e-300)), b = std::log(std::max(fHi, 1e-300));
      const double t = std::log(target);
      double next = b > a ? uLo + (uHi - uLo) * (t - a) / (b - a) : 0.5 * (uLo + uHi);
      const double margin = 0.1 * (uHi - uLo);
      next = std::clamp(next, uLo + margin, uHi - margin);
      const double fn = misfitAt(next, delta);
      bracket(next, fn);
      if (std::fabs(std::log(std::max(fn, 1e-300)) - t) < 0.02) break;
    }
  }
  if (!haveBest) {
    // The target is out of reach within the allowed factors: the best fit they give.
    if (!std::isfinite(misfitAt(uMin, delta))) return 0.0;
    bestU = uMin;
    bestDelta = delta;
  }
  UpdateVector_.assign(P, 0.0);
  for (int i = 0; i < P; ++i) UpdateVector_[i] = bestDelta[i];
  return std::exp(bestU);
}

namespace {

// Smooths the samples, lays a spline through them and returns the abscissa of
// the smallest of `points` equally spaced spline values (the first of equals).
double SplineMinimum(const std::vector<double>& xs, const std::vector<double>& ys, double from, double to,
                     int points) {
  const int n = static_cast<int>(xs.size());
  arofdoubleM x(n), y(n);
  for (int p = 0; p < n; ++p) {
    x[p] = xs[p];
    if (n == 1)
      y[p] = ys[p];
    else if (p == 0)
      y[p] = (2 * ys[0] + ys[1]) / 3;
    else if (p == n - 1)
      y[p] = (ys[n - 2] + 2 * ys[n - 1]) / 3;
    else
      y[p] = (2 * ys[p] + ys[p - 1] + ys[p + 1]) / 4;
  }
  const SplineCoefficientsResult c = SplineCoefficients(x, y);
  double bestX = from, bestY = std::numeric_limits<double>::infinity();
  for (int q = 0; q < points; ++q) {
    const double s = from + (to - from) * q / (points - 1);
    const double v = SplineValue(x, y, c.b, c.c, c.d, s);
    if (v < bestY) {
      bestY = v;
      bestX = s;
    }
  }
  return bestX;
}

double SafeLog(double v) { return std::log(std::max(v, 1e-300)); }

}  // namespace

double GaussNewtonInversion::OptimiseFactor(int samples, double lnMin, double lnMax) {
  if (!(lnMax > lnMin + 1e-9)) {
    lnMin -= 1.0;
    lnMax += 1.0;
  }
  in_.StopFactorSearch = false;
  {
    ProgressPlotUpdate scan;
    scan.kind = ProgressPlotUpdate::Kind::FactorScan;
    scan.axisMin = std::exp(lnMin);
    scan.axisMax = std::exp(lnMax);
    FeedPlot(scan);
  }
  // Rejected trials never reach a forward calculation: nothing to draw.
  const auto plotFactor = [this](double value, bool chosen) {
    if (!(value < 1e18)) return;
    ProgressPlotUpdate point;
    point.kind = ProgressPlotUpdate::Kind::FactorPoint;
    point.x = AppliedFactor_;
    point.chosen = chosen;
    FeedPlot(point);
  };
  std::vector<double> xs(samples), ys(samples, 0.0);
  for (int p = 0; p < samples; ++p) xs[p] = lnMin + (lnMax - lnMin) * p / (samples - 1);
  const bool mayStopEarly = out_.Iteration > 1 && !in_.Settings.FullScan;
  int stoppedAt = -1;
  for (int p = samples - 1; p >= 0; --p) {
    const double value = TryFactor(xs[p]);
    if (solver_.StopRequested) return value;
    plotFactor(value, false);
    ys[p] = SafeLog(value);
    if ((mayStopEarly && (ys[p] > std::log(1e18) || (p < samples - 1 && ys[p] > ys[p + 1]))) ||
        in_.StopFactorSearch) {
      stoppedAt = p;
      break;
    }
  }
  if (stoppedAt > 0)
    for (int p = 0; p < stoppedAt; ++p) ys[p] = ys[stoppedAt] + 1.0;
  const double best = SplineMinimum(xs, ys, lnMin, lnMax, 26);
  const double value = TryFactor(best);
  if (!solver_.StopRequested) plotFactor(value, true);
  return value;
}

double GaussNewtonInversion::OptimiseStep() {
  {
    ProgressPlotUpdate scan;
    scan.kind = ProgressPlotUpdate::Kind::StepScan;
    FeedPlot(scan);
  }
  const auto step = [this](double length) {
    const double value = EvaluateStep(length);
    if (!solver_.StopRequested && value < 1e18) {
      ProgressPlotUpdate point;
      point.kind = ProgressPlotUpdate::Kind::StepPoint;
      point.x = length;
      FeedPlot(point);
    }
    return value;
  };
  const double v1 = CurrentObjective_;
  const double v07 = step(0.7);
  if (solver_.StopRequested || v07 < v1) return v07;
  const double v13 = step(1.3);
  if (solver_.StopRequested || v13 < v1) return v13;
  const double best =
      SplineMinimum({0.7, 1.0, 1.3}, {SafeLog(v07), SafeLog(v1), SafeLog(v13)}, 0.5, 1.25, 26);
  return step(best);
}

void GaussNewtonInversion::ReweightRobust() {
  ComputeResiduals();
  double s1 = 0.0, s2 = 0.0;
  for (std::size_t j = 0; j < DataWeights_.size(); ++j) {
    const double a = std::fabs(Residuals_[j]), w = DataWeights_[j];
    s1 += std::sqrt(w) * a;
    s2 += std::pow(w, 0.25) * std::sqrt(a);
  }
  if (!(s2 > 0.0) || !std::isfinite(s1) || !std::isfinite(s2)) return;
  for (std::size_t j = 0; j < DataWeights_.size(); ++j) {
    const double a = std::fabs(Residuals_[j]);
    if (a == 0.0) continue;
    const double candidate = std::sqrt(DataWeights_[j]) / a * s1 / s2;
    if (DataWeights_[j] > candidate) DataWeights_[j] = candidate;
  }
}

// ---------------------------------------------------------------- the loop

std::string InversionMemoryRefusal(long long parameters, long long measurements, double availableBytes) {
  const double P = static_cast<double>(parameters), N = static_cast<double>(measurements);
  if (availableBytes < 0.0) availableBytes = AvailableMemoryBytes();
  if (!(availableBytes > 0.0)) return {};
  const double needed = UseMatrixFreeNormalEquations(parameters, measurements, availableBytes)
                            ? MatrixFreeNormalBytes(P, N)
                            : DenseNormalBytes(P, N);
  if (needed <= availableBytes) return {};
  char text[320];
  std::snprintf(text, sizeof text,
                "The model has %lld parameters: about %.1f GB are needed, %.1f GB are available; coarsen the "
                "grid or group cells.",
                parameters, needed / 1e9, availableBytes / 1e9);
  return text;
}

bool UseMatrixFreeNormalEquations(long long parameters, long long measurements, double availableBytes) {
  // Above this many parameters the dense reduction (about 4/3 P³ operations)
  // takes longer than the matrix-free Krylov space.
  constexpr long long kDenseParameters = 1000;
  if (parameters > kDenseParameters) return true;
  if (availableBytes < 0.0) availableBytes = AvailableMemoryBytes();
  if (!(availableBytes > 0.0)) return false;
  return DenseNormalBytes(static_cast<double>(parameters), static_cast<double>(measurements)) >
         0.5 * availableBytes;
}

double AvailableMemoryBytes() {
  // MemAvailable of the kernel: memory that can be had without swapping.
  std::ifstream in("/proc/meminfo");
  std::string key;
  double value = 0.0;
  std::string unit;
  while (in >> key >> value >> unit)
    if (key == "MemAvailable:") return value * 1024.0;
  return 0.0;  // unknown: no refusal
}

bool GaussNewtonInversion::CheckStart() {
  // Refusals first: nothing changes when the inversion cannot start.
  int observed = 0;
  double largestPolarizability = 0.0;
  for (const source& s : solver_.Sources)
    for (int r = 0; r < s.p1.Length(); ++r) {
      if (r >= s.roa.Length()) continue;
      const double v = s.roa[r];
      if (v == MissingValue || !std::isfinite(v)) continue;
      const double wt = r < s.weight.Length() ? s.weight[r] : 1.0;
      if (std::isfinite(wt) && wt > 0.0) ++observed;
      largestPolarizability = std::max(largestPolarizability, std::fabs(v));
    }
  if (observed == 0) return solver_.Refuse("There are no observed data to invert.");
  if (solver_.ParameterMode == 1 && !(largestPolarizability > 0.0))
    return solver_.Refuse("There is no observed apparent polarizability to invert.");
  if (in_.ModelTarget.Length() > 0 &&
      !HasShape(in_.ModelTarget, solver_.XNodes.Length() - 1, solver_.ZNodes.Length() - 1))
    return solver_.Refuse("The model to update does not match the model grid.");
  if (in_.ModelTarget.Length() > 0 && in_.ModelTarget.SharesStorageWith(solver_.Model))
    return solver_.Refuse("The inversion needs its own copy of the model.");
  return solver_.ValidateInputs();
}

bool GaussNewtonInversion::SetUp() {
  const int style = in_.Settings.InversionStyle;
  const bool regularised = IsRegularisedStyle(style);
  const int mode = solver_.ParameterMode == 1 ? 1 : 0;
  out_.LowerBound = in_.Settings.MinValue[mode];
  out_.UpperBound = in_.Settings.MaxValue[mode];
  if (mode == 1) {
    out_.LowerBound = std::max(out_.LowerBound, 0.0);
    out_.UpperBound = std::min(out_.UpperBound, 99.0);
  }
  // StopRequested is not cleared here: the caller clears it before it starts
  // the inversion, so a stop asked for while the run is still being set up on
  // another thread is not lost.

  if (!solver_.BuildMesh(solver_.waveChoiceRequested) || !solver_.BuildNodesAndElements()) return false;
  if (mode == 1) {
    jacobian_.ChoosePolarizabilityThreshold();
  } else if (style == kFocused && in_.Settings.FocusFilter == 1) {
    // "Other" focusing in resistivity mode compares the polarizability model
    // through the signed logarithm; its threshold comes from the observed
    // apparent polarizabilities as in polarizability mode.
    jacobian_.PolarizabilityThreshold = LargestMagnitude(solver_.Sources, &source::etaa) / 20.0;
  }

  auto work = std::make_unique<Work>();
  work->regularised = regularised;
  work->referenceStyle = regularised && style != kSmoothnessConstrained;
  work->completedModel = solver_.Model.DeepCopy();

  RegularisationGrid grid;
  grid.XNodes = solver_.XNodes;
  grid.ZNodes = solver_.ZNodes;
  grid.Values = solver_.Model;  // shared: averaging writes into the engine's model
  grid.Fixed = in_.Fixed;
  grid.Relief = solver_.Relief;
  grid.TopoCoefficient = solver_.topoCoefficient;
  ParameterMap map;
  if (!BuildParameters(grid, in_.Settings, true, map) || map.ParameterCount == 0)
    return solver_.Refuse("The model cells cannot be grouped into inversion parameters.");
  if (!AverageParameters(grid, map, mode)) {
    for (int c = 0; c < solver_.Model.Length(); ++c)
      for (int r = 0; r < solver_.Model[c].Length(); ++r) solver_.Model[c][r] = work->completedModel[c][r];
    return solver_.Refuse("The starting model cannot be averaged over the inversion parameters.");
  }
  const int P = map.ParameterCount;
  // The normal equations, dense or matrix-free: refuse a model too big for
  // this machine before allocating, instead of ending in an abort or the
  // kernel's kill.
  if (const std::string refusal = InversionMemoryRefusal(P, solver_.mesh.dataCount); !refusal.empty()) {
    for (int c = 0; c < solver_.Model.Length(); ++c)
      for (int r = 0; r < solver_.Model[c].Length(); ++r) solver_.Model[c][r] = work->completedModel[c][r];
    return solver_.Refuse(refusal);
  }
  work->P = P;
  work->matrixFree = in_.MatrixFreeRequested || UseMatrixFreeNormalEquations(P, solver_.mesh.dataCount);
  out_.MatrixFreeSolve = work->matrixFree;
  work->lower.assign(P, out_.LowerBound);
  work->upper.assign(P, out_.UpperBound);
  for (int p = 0; p < P; ++p) {
    const IntPoint c = map.CellsOfParameter[p].front();
    if (c.x < in_.Limits.Length() && c.y < in_.Limits[c.x].Length()) {
      const ComplexM l = in_.Limits[c.x][c.y];
      if (l.re != 0.0 && l.im != 0.0) {
        work->lower[p] = std::max(work->lower[p], l.re);
        work->upper[p] = std::min(work->upper[p], l.im);
      }
    }
  }
  inv_ = std::move(work);
  Work& w = *inv_;
  InversionParameters_ = map;

  const auto restoreStart = [&] {
    for (int c = 0; c < solver_.Model.Length(); ++c)
      for (int r = 0; r < solver_.Model[c].Length(); ++r) solver_.Model[c][r] = w.completedModel[c][r];
  };
  if (!RecomputeParameterVector()) {
    restoreStart();
    inv_.reset();
    return solver_.Refuse("The starting model has values the inversion variables cannot take.");
  }
  ReferenceVector_ = ParameterVector_;
  Filter_.assign(P, {});
  if (regularised) {
    std::vector<IntPoint> nodes;
    for (const ElectrodeRecord& e : solver_.Electrodes)
      nodes.push_back({solver_.mesh.NearestModelColumnLine(e.engineSlots[SlotMeshColumn]),
                       solver_.mesh.NearestModelRowLine(e.engineSlots[SlotMeshRow])});
    Status("Constructing flatness filter");
    if (!BuildFlatnessFilter(grid, map, in_.Settings, nodes, Filter_)) {
      restoreStart();
      inv_.reset();
      return solver_.Refuse("The flatness filter cannot be built for this model.");
    }
    if (!in_.UserBoundaries.empty()) testb(grid, map, in_.UserBoundaries, Filter_);
    if (!RecomputeFocusing()) {
      restoreStart();
      inv_.reset();
      return solver_.Refuse("The focusing weights cannot be formed (no model of the other parameter).");
    }
  }
  return true;
}

void GaussNewtonInversion::SetDataWeights(bool discrepancy) {
  Work& w = *inv_;
  const int N = w.N;
  const int mode = solver_.ParameterMode == 1 ? 1 : 0;
  DataWeights_.assign(N, 0.0);
  std::vector<double> levels;  // the used observed values, for the error's term part
  int j = 0;
  for (const source& s : solver_.Sources)
    for (int r = 0; r < s.p1.Length(); ++r, ++j) {
      const double o = r < s.roa.Length() ? s.roa[r] : MissingValue;
      const double wt = r < s.weight.Length() ? s.weight[r] : 1.0;
      DataWeights_[j] = (o == MissingValue || !std::isfinite(o) || !std::isfinite(wt) || wt < 0.0) ? 0.0 : wt;
      if (DataWeights_[j] > 0.0 && o != 0.0) levels.push_back(std::fabs(o));
    }
  // The error's term part: a share of the measurement's uncancelled terms at
  // the median observed apparent resistivity of the used data.
  double level = 0.0;
  if (!levels.empty()) {
    const auto mid = levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2);
    std::nth_element(levels.begin(), mid, levels.end());
    level = *mid;
  }
  const double termShare = in_.Settings.DataErrorTermPercent / 100.0 * level;
  // Error weights: the measurement weight over the error of its data variable.
  w.errorWeights.assign(N, 0.0);
  w.usedData = 0;
  j = 0;
  for (const source& s : solver_.Sources)
    for (int r = 0; r < s.p1.Length(); ++r, ++j) {
      if (!(DataWeights_[j] > 0.0)) continue;
      const int kind = j < static_cast<int>(jacobian_.DataKind.size()) ? jacobian_.DataKind[j] : 0;
      const double thr =
          j < static_cast<int>(jacobian_.DataThreshold.size()) ? jacobian_.DataThreshold[j] : 0.0;
      const double observed = mode == 1 ? s.roa[r] : s.res[r];
      // DataError applies the floor to resistances only.
      const double floor =
          std::hypot(in_.Settings.DataErrorFloor, termShare * UncancelledTerms(s, r, solver_.Electrodes));
      const double sigma = DataError(observed, mode, kind, thr, jacobian_.PolarizabilityThreshold,
                                     in_.Settings.DataErrorPercent, floor);
      const double ew = DataWeights_[j] / sigma;
      if (!std::isfinite(ew) || !(ew > 0.0)) continue;
      w.errorWeights[j] = ew;
      ++w.usedData;
    }
  if (discrepancy) DataWeights_ = w.errorWeights;
  InitialDataWeights_ = DataWeights_;
}

void GaussNewtonInversion::FormNormalEquations() {
  // A0 = (WJ)ᵀ(WJ) by a symmetric rank update, b0 = (WJ)ᵀ W r.
  Work& w = *inv_;
  const int P = w.P, N = w.N;
  w.system = nullptr;  // prepared again for this iteration's Jacobian
  if (w.matrixFree) {
    // Only b0 and the diagonal of A0: the matrix is applied through J.
    w.b0.resize(P);
    w.a0Diagonal.resize(P);
    for (int l = 0; l < P; ++l) {
      const float* col = jacobian_.JacobianColumns[l].Data();
      double b = 0.0, d = 0.0;
      for (int j = 0; j < N; ++j) {
        const double wj = static_cast<double>(col[j]) * DataWeights_[j];
        b += wj * Residuals_[j];
        d += wj * wj;
      }
      w.b0[l] = b;
      w.a0Diagonal[l] = d;
    }
    return;
  }
  Eigen::MatrixXd WJ(N, P);
  for (int l = 0; l < P; ++l) {
    const float* col = jacobian_.JacobianColumns[l].Data();
    for (int j = 0; j < N; ++j) WJ(j, l) = static_cast<double>(col[j]) * DataWeights_[j];
  }
  // The blocks on and below the diagonal, shared among the pool's workers,
  // then the upper triangle mirrored.
  w.A0.resize(P, P);
  constexpr int kBlock = 256;
  const int blocks = (P + kBlock - 1) / kBlock;
  std::vector<std::pair<int, int>> pairs;
  for (int bi = 0; bi < blocks; ++bi)
    for (int bj = 0; bj <= bi; ++bj) pairs.emplace_back(bi, bj);
  jacobian_.Pool().RunBatch(static_cast<int>(pairs.size()), [&](int item, int) {
    const auto [bi, bj] = pairs[item];
    const int r0 = bi * kBlock, rn = std::min(kBlock, P - r0);
    const int c0 = bj * kBlock, cn = std::min(kBlock, P - c0);
    w.A0.block(r0, c0, rn, cn).noalias() = WJ.middleCols(r0, rn).transpose() * WJ.middleCols(c0, cn);
  });
  w.A0.triangularView<Eigen::StrictlyUpper>() = w.A0.transpose();
  const Eigen::Map<const Eigen::VectorXd> res(Residuals_.data(), N);
  w.b0 = WJ.transpose() * res;
  w.a0Diagonal = w.A0.diagonal();
}

void GaussNewtonInversion::FormModelGradient() {
  Work& w = *inv_;
  const int P = w.P;
  if (w.regularised && !in_.Settings.UseReference) RecomputeReference();
  if (w.regularised) {
    RecomputeFocusing();
    ModelGradient_.assign(P, 0.0);
    for (int i = 0; i < P; ++i) {
      double diag = 0.01, off = 0.0;
      for (std::size_t e = 0; e < Filter_[i].size(); ++e) {
        const FilterEntry& f = Filter_[i][e];
        const double wf = f.weight * w.focus[i][e];
        diag += wf;
        off += wf * (ParameterVector_[f.neighbour] - ReferenceVector_[f.neighbour]);
      }
      ModelGradient_[i] =
          in_.Settings.InitialDamping * (diag * (ParameterVector_[i] - ReferenceVector_[i]) - off);
    }
  }
}

double GaussNewtonInversion::DiscrepancyStep(double target, double fitBefore) {
  Work& w = *inv_;
  const int P = w.P;
  const double lambda = ChooseDiscrepancyFactor(target);
  AppliedFactor_ = lambda;
  if (!(lambda > 0.0)) return kRejected;
  w.previousFactor2 = lambda;
  // The model-term gradient the factor was chosen with (a damped preparation
  // clears the saved one).
  const Eigen::VectorXd gradient = w.systemGradient;
  // The linearised step may overshoot: halve it while the fit worsens. When
  // no length improves the fit the model has moved beyond where the
  // linearisation holds (cells beside the electrodes answer far from
  // linearly): the step is damped as Marquardt's is, (A0 + λR + μ·diag A0) x
  // = b0 − λ g at the same factor, which shortens it most along the
  // directions the data resolve least, and tried again.
  for (const double mu : {0.0, 0.1, 1.0}) {
    if (mu > 0.0) {
      const Eigen::VectorXd damping = (mu / lambda) * w.a0Diagonal;
      Eigen::VectorXd x;
      if (!PrepareFactorSystem({gradient.data(), static_cast<std::size_t>(gradient.size())},
                               {damping.data(), static_cast<std::size_t>(P)}) ||
          !w.Solve(lambda, x, out_.inversionTimings.reduction))
        break;
      UpdateVector_.assign(x.data(), x.data() + P);
    }
    if (in_.OnTrialUpdate) {
      in_.OnTrialUpdate(UpdateVector_);
      if (static_cast<int>(UpdateVector_.size()) != P) UpdateVector_.assign(P, 0.0);
    }
    for (const double length : {1.0, 0.5, 0.25}) {
      const double v = EvaluateStep(length);
      if (solver_.StopRequested) return v;
      MeasureFit();
      if (v < 1e18 && out_.ChiSquared < fitBefore) {
        // Only the last approach, aimed at χ²/N = 1 itself, can overfit:
        // an earlier target is a stage on the way, and passing it is progress.
        if (mu == 0.0 && length == 1.0 && target <= 1.0 && out_.ChiSquared < kOvershoot * target)
          return RaiseFactorAfterOvershoot(lambda, target, fitBefore, v);
        return v;
      }
    }
  }
  return kRejected;
}

double GaussNewtonInversion::RaiseFactorAfterOvershoot(double lambda, double target, double fitBefore,
                                                       double value) {
  // The full step of the last approach fitted the data far better than the
  // linearisation predicted: the model took more structure than the data
  // errors call for. The calculated fit is taken to stay the same share of
  // the linearised one for nearby factors; the factor whose linearised fit
  // then lands the calculated one at 0.9 of the target (at most 16 λ) is
  // tried, and kept when its calculated fit still reaches the target.
  Work& w = *inv_;
  const int P = w.P;
  const double reached = out_.ChiSquared;
  const double predicted = LinearisedFit(lambda);
  if (!(predicted > 0.0) || !std::isfinite(predicted)) return value;
  const double aim = 0.9 * target * predicted / reached;
  double lo = std::log(lambda), hi = std::log(16.0 * lambda);
  if (!(LinearisedFit(std::exp(hi)) > aim)) {
    lo = hi;
  } else {
    for (int k = 0; k < 20 && hi - lo > 0.01; ++k) {
      const double mid = 0.5 * (lo + hi);
      (LinearisedFit(std::exp(mid)) > aim ? hi : lo) = mid;
    }
  }
  const double factor = std::exp(lo);
  if (!(factor > 1.05 * lambda)) return value;
  const std::vector<double> kept = UpdateVector_;
  if (!std::isfinite(LinearisedFit(factor))) return value;
  UpdateVector_.assign(w.trialUpdate.data(), w.trialUpdate.data() + P);
  if (in_.OnTrialUpdate) {
    in_.OnTrialUpdate(UpdateVector_);
    if (static_cast<int>(UpdateVector_.size()) != P) UpdateVector_.assign(P, 0.0);
  }
  const double v = EvaluateStep(1.0);
  if (solver_.StopRequested) return v;
  MeasureFit();
  if (v < 1e18 && out_.ChiSquared <= target && out_.ChiSquared < fitBefore) {
    AppliedFactor_ = factor;
    w.previousFactor2 = factor;
    return v;
  }
  UpdateVector_ = kept;  // back to the step at λ
  const double back = EvaluateStep(1.0);
  if (!solver_.StopRequested) MeasureFit();
  return back;
}

void GaussNewtonInversion::ReportIteration(std::chrono::steady_clock::time_point start, double objective) {
  if (in_.OnIteration) {
    InversionProgress progress;
    progress.iteration = out_.Iteration;
    progress.objective = objective;
    progress.misfitPercent = solver_.MisfitPercent;
    progress.factor = AppliedFactor_;
    progress.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.dataWeighted = PhiWeighted_;
    progress.dataUnweighted = PhiUnweighted_;
    progress.modelTerm = PhiModel_;
    progress.chiSquared = out_.ChiSquared;
    progress.rmsPercent = out_.RmsPercent;
    progress.outliers = out_.OutlierData;
    in_.OnIteration(progress);
  }
}

namespace {

// Wall-clock time of one phase, added to its total.
template <class Phase>
auto Timed(double& total, Phase&& phase) {
  const auto t0 = std::chrono::steady_clock::now();
  auto result = phase();
  total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return result;
}

}  // namespace

void GaussNewtonInversion::RestoreCompletedModel() {
  const Work& w = *inv_;
  for (int c = 0; c < solver_.Model.Length(); ++c)
    for (int r = 0; r < solver_.Model[c].Length(); ++r) solver_.Model[c][r] = w.completedModel[c][r];
}

bool GaussNewtonInversion::Close(bool ok) {
  if (solver_.OnAfterCalc) solver_.OnAfterCalc();
  if (in_.OnRefreshModel) in_.OnRefreshModel();
  solver_.Busy = false;
  Status("");
  jacobian_.JacobianColumns.clear();
  inv_.reset();
  return ok;
}

bool GaussNewtonInversion::Start() {
  solver_.lastError.clear();
  if (inv_) return solver_.Refuse("The inversion has already started.");
  if (solver_.Busy) return solver_.Refuse("A calculation is already running.");
  if (!CheckStart()) return false;

  const auto start = std::chrono::steady_clock::now();
  if (!SetUp()) return false;
  Work& w = *inv_;
  w.start = start;
  w.discrepancy = in_.Settings.FactorRule == kFactorDiscrepancy;

  solver_.Busy = true;
  if (!solver_.ForwardCalculation(false)) {
    RestoreCompletedModel();
    const std::string why = solver_.lastError;
    Close(false);
    solver_.lastError = why.empty() ? "The forward calculation of the starting model failed." : why;
    return false;
  }

  out_.Iteration = 0;
  out_.CompletedIterations = 0;
  out_.inversionTimings = InversionTimings{};
  PreviousObjective_ = MissingValue;
  CurrentObjective_ = MissingValue;
  out_.CompletedObjective = MissingValue;
  out_.ChosenFactor = 0.0;
  out_.FactorSolves = 0;
  out_.ChiSquared = 0.0;
  out_.RmsPercent = 0.0;
  out_.OutlierData = 0;
  w.N = solver_.mesh.dataCount;
  return true;
}

bool GaussNewtonInversion::Iterate() {
  if (!inv_) return false;  // not started, or already finished
  Work& w = *inv_;
  const bool discrepancy = w.discrepancy;

  ++out_.Iteration;
  Status("Iteration " + std::to_string(out_.Iteration));
  if (Leave()) return false;
  if (out_.Iteration == 1) {
    ProgressPlotUpdate begin;
    begin.kind = ProgressPlotUpdate::Kind::Start;
    begin.axisMin = 1.0;
    begin.axisMax = std::max(1, in_.Settings.StopIterations.value);
    begin.lengthStep = in_.Settings.LengthStepOn;
    FeedPlot(begin);
  }
  if (!Linearise() || Leave()) return false;

  Status(IterText("Smoothing factor optimize", out_.Iteration, CurrentObjective_, out_.Iteration == 1));
  MeasureFit();
  const double fitBefore = out_.ChiSquared;
  bool improved = true;
  double newObjective = ChooseUpdate(fitBefore, improved);
  if (Leave()) return false;
  {
    // The iteration chart: the chosen factor and the terms of its update.
    ProgressPlotUpdate summary;
    summary.kind = ProgressPlotUpdate::Kind::Iteration;
    summary.x = out_.Iteration;
    summary.factor = AppliedFactor_;
    FeedPlot(summary);
  }
  if (solver_.OnAfterCalcStep) solver_.OnAfterCalcStep();
  if (Leave()) return false;
  CurrentObjective_ = newObjective;
  if (in_.Settings.LengthStepOn && !discrepancy && newObjective < 1e18) {
    Status(IterText("Length-step calculation", out_.Iteration, CurrentObjective_, false));
    const double refined = Timed(out_.inversionTimings.stepSearch, [&] { return OptimiseStep(); });
    if (Leave()) return false;
    if (refined < 1e18) newObjective = refined;
  }
  if (Leave()) return false;
  const double reduction = (PreviousObjective_ - newObjective) / (PreviousObjective_ + 1e-30) * 100.0;
  if (reduction < in_.Settings.StopReduction.value)
    ++w.reductionCount;
  else
    w.reductionCount = 0;
  if (solver_.OnAfterCalcStep) solver_.OnAfterCalcStep();
  // The discrepancy rule measures the fit by the data errors alone; robust
  // reweighting would solve for another fit than the one it aims at and stall.
  if (out_.Iteration >= 2 && in_.Settings.RobustL1 && !discrepancy) ReweightRobust();
  PreviousObjective_ = newObjective;
  CurrentObjective_ = newObjective;
  if (Leave()) return false;

  if (!CompleteIteration(newObjective)) return false;
  // No progress: the fit improved by less than 2 %.
  if (!improved || out_.ChiSquared > 0.98 * fitBefore)
    ++w.stallCount;
  else
    w.stallCount = 0;
  // Gross errors are looked for once the fit stops closing in on the
  // target. Residuals judged at a model that has not yet fitted the data
  // would take the readings over an anomaly, which stand out from the
  // readings of the ground around it, for gross errors and leave them out,
  // and with them the anomaly; Huber's weights alone only slow their fit.
  // Bad readings, which no smooth model fits, hold χ²/N above the target:
  // the fit then gains less than half in an iteration, and from the next
  // iteration on they are left out.
  if (discrepancy && improved && !w.grossErrors && HuberThreshold() > 0.0 && out_.ChiSquared > 1.0 &&
      out_.ChiSquared > kGrossErrorsAfter * fitBefore) {
    w.grossErrors = true;
    w.stallCount = 0;
  }
  return ShouldContinue(improved, newObjective);
}

bool GaussNewtonInversion::Linearise() {
  Work& w = *inv_;
  const ParameterMap& map = InversionParameters_;
  const int P = w.P;
  Status(IterText("Sensitivity matrix calculation", out_.Iteration, CurrentObjective_, out_.Iteration == 1));
  jacobian_.ChooseDataKinds(in_.SignedResistances);
  if (!Timed(out_.inversionTimings.sensitivities, [&] { return jacobian_.ComputeSensitivities(map); }) ||
      Leave())
    return false;

  if (out_.Iteration == 1) SetDataWeights(w.discrepancy);
  // The robust fit weighs every iteration afresh from the error weights.
  if (HuberThreshold() > 0.0) DataWeights_ = w.errorWeights;
  ComputeResiduals();
  ReweightHuber();
  RecomputeParameterVector();
  if (Leave()) return false;

  Timed(out_.inversionTimings.normalEquations, [&] {
    FormNormalEquations();
    return 0;
  });
  FormModelGradient();
  if (out_.Iteration == 1) {
    // The factor scan's first range: the spread of the normal matrix's diagonal.
    double dmin = 1e30, dmax = -1e30;
    for (int i = 0; i < P; ++i) {
      const double d = w.a0Diagonal[i];
      if (d > 0.0) dmin = std::min(dmin, d);
      dmax = std::max(dmax, d);
    }
    DiagonalMin_ = std::max(dmin, 1e-17);
    DiagonalMax_ = std::max(dmax, 1e-17);
    if (DiagonalMin_ > DiagonalMax_) DiagonalMin_ = DiagonalMax_;
  }

  // The model every trial of the iteration starts from.
  Objective(false);
  w.savedParameters = ParameterVector_;
  w.savedValues.assign(P, 0.0);
  for (int p = 0; p < P; ++p) {
    const IntPoint c = map.CellsOfParameter[p].front();
    w.savedValues[p] = solver_.Model[c.x][c.y];
  }
  UpdateVector_.assign(P, 0.0);
  AppliedFactor_ = 0.0;
  return true;
}

double GaussNewtonInversion::ChooseUpdate(double fitBefore, bool& improved) {
  Work& w = *inv_;
  double objective;
  if (w.discrepancy) {
    // Aim at a quarter of the present χ²/N, never below 1.
    const double target = std::max(1.0, 0.25 * fitBefore);
    objective = Timed(out_.inversionTimings.factorSearch, [&] { return DiscrepancyStep(target, fitBefore); });
  } else {
    objective = Timed(out_.inversionTimings.factorSearch, [&] {
      return in_.Settings.LineSearch ? OptimiseFactor(out_.Iteration == 1 ? 12 : 9, std::log(DiagonalMin_),
                                                      std::log(DiagonalMax_))
                                     : TryFactor(0.0);
    });
  }
  if (Leave()) return objective;
  improved = true;
  if (!(objective < 1e18)) {
    // Every trial was rejected: stay at the iteration's starting model.
    UpdateVector_.assign(w.P, 0.0);
    objective = EvaluateStep(0.0);
    improved = false;
    if (Leave()) return objective;
  }
  if (in_.Settings.LineSearch && !w.discrepancy) {
    // The next scan looks around the chosen factor.
    const double chosen = AppliedFactor_;
    DiagonalMin_ = 0.01 * chosen;
    DiagonalMax_ = (out_.Iteration > 3 && in_.Settings.InversionStyle == kOccam ? 1.1 : 3.0) * chosen;
  }
  return objective;
}

bool GaussNewtonInversion::CompleteIteration(double objective) {
  Work& w = *inv_;
  bool finiteModel = true;
  for (const arofdoubleM& column : solver_.Model)
    for (const double v : column)
      if (!std::isfinite(v)) finiteModel = false;
  if (!finiteModel) return false;  // cannot happen: trial steps with non-finite values are rejected
  w.completedModel = solver_.Model.DeepCopy();
  if (in_.ModelTarget.Length() > 0)
    for (int c = 0; c < solver_.Model.Length(); ++c)
      for (int r = 0; r < solver_.Model[c].Length(); ++r) in_.ModelTarget[c][r] = solver_.Model[c][r];
  out_.CompletedIterations = out_.Iteration;
  out_.CompletedObjective = objective;
  out_.ChosenFactor = AppliedFactor_;
  solver_.ComputeMisfit();
  MeasureFit();
  Status(IterText("Done...", out_.Iteration, objective, false));
  if (in_.OnRefreshModel) in_.OnRefreshModel();
  ReportIteration(w.start, objective);
  return true;
}

bool GaussNewtonInversion::ShouldContinue(bool improved, double objective) const {
  const Work& w = *inv_;
  const InversionSettings& s = in_.Settings;
  // A rejected step leaves the model as it was: the next iteration would
  // linearise at the same model and choose the same factor again.
  if (w.discrepancy && (out_.ChiSquared <= 1.0 || !improved || w.stallCount >= 2)) return false;
  if (s.StopRms.enabled && objective < s.StopRms.value) return false;
  if (s.StopIterations.enabled && out_.Iteration >= s.StopIterations.value) return false;
  if (s.StopReduction.enabled && w.reductionCount >= 3) return false;
  return true;
}

bool GaussNewtonInversion::Finish() {
  if (!inv_) return false;  // not started, or already finished
  // A stop in the middle of an iteration leaves a trial model in the engine;
  // go back to the last completed one.
  if (out_.CompletedIterations < out_.Iteration) RestoreCompletedModel();
  // Which cells the data constrain, from the last Jacobian.
  jacobian_.UpdateCoverage(InversionParameters_, inv_->errorWeights);
  return Close(true);
}

}  // namespace xbr
