/*
 * Runs an inversion in three steps: BeginInversion builds a GaussNewtonInversion over this engine
 * and its Jacobian builder, InversionIteration repeats its Iterate, and EndInversion calls Finish;
 * Invert chains them.
 */
#include "engine/RES2dFEM.h"

namespace xbr {

ResForwardInvers::ResForwardInvers() = default;
ResForwardInvers::~ResForwardInvers() = default;

bool ResForwardInvers::BeginInversion() {
  lastError.clear();
  // A run in progress (on another thread) keeps its object.
  if (Busy) return Refuse("A calculation is already running.");
  // Replaces the previous run, so that run's objective and diagnostics can be read only until
  // here.
  run_ = std::make_unique<GaussNewtonInversion>(*this, jacobian, *this, *this);
  return run_->Start();
}

bool ResForwardInvers::InversionIteration() { return run_ && run_->Iterate(); }

bool ResForwardInvers::EndInversion() { return run_ && run_->Finish(); }

bool ResForwardInvers::Invert() {
  if (!BeginInversion()) return false;
  while (InversionIteration()) {
  }
  return EndInversion();
}

}  // namespace xbr
