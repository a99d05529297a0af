// The engine as the window, the command line and the settings know it: a
// forward solver (ForwardSolver.h) with the Jacobian builder on it
// (JacobianBuilder.h), the inputs of the next inversion and the results of
// the last one (GaussNewtonInversion.h), and the run itself.
//
// Callers fill the forward inputs (SetForwardInputs) and the inversion inputs,
// then run ForwardCalculation or Invert on one thread; the engine touches
// only its own copies. app/core makes the inputs from a survey and a model
// section and copies the results back on the caller's thread.
#pragma once

#include <memory>

#include "engine/ForwardSolver.h"
#include "engine/GaussNewtonInversion.h"
#include "engine/JacobianBuilder.h"

namespace xbr {

class ResForwardInvers : public ForwardSolver, public InversionInputs, public InversionResults {
 public:
  ResForwardInvers();
  ~ResForwardInvers() override;

  JacobianBuilder jacobian{*this};

  // False, with lastError and nothing changed, when the inversion is refused
  // (see GaussNewtonInversion::Start). Otherwise true, also when stopped; see
  // CompletedIterations. Invert is BeginInversion, InversionIteration until it
  // returns false, and EndInversion.
  bool Invert();
  bool BeginInversion();
  bool InversionIteration();
  bool EndInversion();

  // The run begun last (kept after EndInversion until the next begins, so
  // its objective and diagnostics can be read); null before the first.
  GaussNewtonInversion* Inversion() { return run_.get(); }
  const GaussNewtonInversion* Inversion() const { return run_.get(); }

 private:
  std::unique_ptr<GaussNewtonInversion> run_;
};

}  // namespace xbr
