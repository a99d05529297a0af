// The Jacobian of the inversion and the cell sensitivity of the sensitivity
// view, built on a forward solver by the adjoint method (see
// JacobianBuilder.cpp): for the solver's current model and calculated
// values, the derivative of every measurement's datum by every inversion
// parameter.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/SingleVector.h"
#include "base/WorkerPool.h"
#include "engine/ForwardSolver.h"
#include "engine/InversionSettings.h"
#include "engine/Regularisation.h"

namespace xbr {

class JacobianBuilder {
 public:
  // Builds on `solver`'s inputs, mesh and last calculation; refusals go to
  // its lastError.
  explicit JacobianBuilder(ForwardSolver& solver);
  ~JacobianBuilder();
  JacobianBuilder(const JacobianBuilder&) = delete;
  JacobianBuilder& operator=(const JacobianBuilder&) = delete;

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
  // be up to date. Raises the solver's OnAfterCalcStep once per wavenumber.
  // Returns false, with the solver's lastError, when the inputs or the
  // parameter map are refused or when the solver's StopRequested is seen (the
  // columns are then incomplete).
  bool ComputeSensitivities(const ParameterMap& map);

  // The sensitivity view: for every model cell the norm of its parameter's
  // Jacobian column divided by the area of the parameter's elements
  // (grid[column][row]). Runs a forward and a sensitivity calculation on the
  // current model; the parameters come from `settings` (cells-grouping, or the
  // "Blocks" style), fixed cells ignored. DataKind is 1 for every measurement
  // when the resistances are signed, else 0. False when refused or stopped.
  bool ComputeCellSensitivity(ararofdoubleM& grid, bool signedResistances, const InversionSettings& settings);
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

  // The worker pool of the point-source solves and element products, made
  // for the solver's threadCount (the inversion's matrix products share it).
  WorkerPool& Pool();
  // Fills Coverage from JacobianColumns (built for `map`) and the error
  // weights of the measurements. False, leaving Coverage empty, when they do
  // not match.

 private:
  ForwardSolver& solver_;
  bool Refuse(const std::string& reason) { return solver_.Refuse(reason); }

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
  // poolThreads_: the threadCount pool_ was made for.
  std::unique_ptr<WorkerPool> pool_;
  int poolThreads_ = -1;
};

}  // namespace xbr
