// Checked setters and the dialog defaults of InversionSettings.
#include "engine/InversionSettings.h"

#include <cmath>
#include <utility>

#include "base/Supermath2d.h"

namespace xbr {

bool RealRange::Contains(double v) const {
  // Non-finite input and MissingValue are refused before any bound is looked at.
  if (!std::isfinite(v) || v == MissingValue) return false;
  // Equal bounds, zero or not, accept every value that passed the check above.
  if (min == max) return true;
  // A zero bound does not apply. For FocusSharpness {0, 1}, −3 passes this line and also the next,
  // so it is accepted.
  if (min != 0.0 && v < min) return false;
  if (max != 0.0 && v > max) return false;
  return true;
}

double RealRange::Parse(std::string_view text) const {
  // The parsed value is checked again by Contains, so the result is either inside the range or
  // MissingValue.
  const double v = ParseFloatInRange(text, true, min, max);
  return Contains(v) ? v : MissingValue;
}

namespace {

// On refusal the field keeps its previous value; callers learn this only from the returned false.
bool SetReal(double& field, double v, const RealRange& range) {
  if (!range.Contains(v)) return false;
  field = v;
  return true;
}

bool SetInt(int& field, int v, const IntRange& range) {
  if (!range.Contains(v)) return false;
  field = v;
  return true;
}

// Checked before indexing, so the && in the mode setters never reads MinValue or MaxValue outside
// 0..1.
bool ValidMode(int mode) { return mode == 0 || mode == 1; }

}  // namespace

bool InversionSettings::SetInversionStyle(int v) {
  return SetInt(InversionStyle, v, InversionRange::InversionStyle);
}
bool InversionSettings::SetInitialDamping(double v) {
  return SetReal(InitialDamping, v, InversionRange::InitialDamping);
}
bool InversionSettings::SetSmoothnessRatio(double v) {
  return SetReal(SmoothnessRatio, v, InversionRange::SmoothnessRatio);
}
bool InversionSettings::SetFocusThreshold(double v) {
  return SetReal(FocusThreshold, v, InversionRange::FocusThreshold);
}
bool InversionSettings::SetFocusSharpness(double v) {
  return SetReal(FocusSharpness, v, InversionRange::FocusSharpness);
}
bool InversionSettings::SetFocusFilter(int v) {
  return SetInt(FocusFilter, v, InversionRange::FocusFilter);
}
bool InversionSettings::SetMinValue(int mode, double v) {
  return ValidMode(mode) && SetReal(MinValue[mode], v, InversionRange::MinValue[mode]);
}
bool InversionSettings::SetMaxValue(int mode, double v) {
  return ValidMode(mode) && SetReal(MaxValue[mode], v, InversionRange::MaxValue[mode]);
}
bool InversionSettings::SetStopIterationsCount(int v) {
  // Only the value is set; the enabled switch of the stop criterion is left as it was.
  return SetInt(StopIterations.value, v, InversionRange::StopIterations);
}
bool InversionSettings::SetStopRmsValue(double v) {
  return SetReal(StopRms.value, v, InversionRange::StopRms);
}
bool InversionSettings::SetStopReductionValue(double v) {
  return SetReal(StopReduction.value, v, InversionRange::StopReduction);
}
bool InversionSettings::SetSurfaceLayers(int v) {
  return SetInt(SurfaceLayers, v, InversionRange::SurfaceLayers);
}
bool InversionSettings::SetTopoCoefficient(double v) {
  return SetReal(TopoCoefficient, v, InversionRange::TopoCoefficient);
}
bool InversionSettings::SetFactorDecay(double v) {
  return SetReal(FactorDecay, v, InversionRange::FactorDecay);
}
bool InversionSettings::SetSolver(int v) { return SetInt(Solver, v, InversionRange::Solver); }
bool InversionSettings::SetLogBarrier(double v) {
  return SetReal(LogBarrier, v, InversionRange::LogBarrier);
}

bool InversionSettings::SetDataErrorPercent(double v) {
  return SetReal(DataErrorPercent, v, InversionRange::DataErrorPercent);
}
bool InversionSettings::SetDataErrorFloor(double v) {
  // DataErrorFloor has min 0, which does not apply, so without this test Contains would accept −1.
  return v >= 0.0 && SetReal(DataErrorFloor, v, InversionRange::DataErrorFloor);
}
bool InversionSettings::SetDataErrorTermPercent(double v) {
  return v >= 0.0 && SetReal(DataErrorTermPercent, v, InversionRange::DataErrorTermPercent);
}

bool InversionSettings::SetDataErrorHuber(double v) {
  return v >= 0.0 && SetReal(DataErrorHuber, v, InversionRange::DataErrorHuber);
}
bool InversionSettings::SetFactorRule(int v) { return SetInt(FactorRule, v, InversionRange::FactorRule); }

bool InversionSettings::SetRowGroups(const Points& groups) {
  // The grouping is validated before anything is stored, so a refused grouping leaves RowGroups as
  // it was.
  if (!RowGroupsAreValid(groups)) return false;
  RowGroups = groups.Copy();
  return true;
}

void InversionSettings::ExchangeFocusThresholds() {
  // Calling this twice restores the original pair.
  std::swap(FocusThreshold, InactiveFocusThreshold);
}

void InversionSettings::RestoreSetupDefaults(bool hasObserved, int modelRows) {
  // A default-constructed record supplies the defaults, so they are kept only in the member
  // initialisers.
  const InversionSettings d;
  FocusThreshold = d.FocusThreshold;
  InactiveFocusThreshold = d.InactiveFocusThreshold;
  FocusSharpness = d.FocusSharpness;
  StopRms = d.StopRms;
  StopReduction = d.StopReduction;
  StopIterations = d.StopIterations;
  FocusFilter = d.FocusFilter;
  UseReference = d.UseReference;
  AutoSwitchElectrodes = d.AutoSwitchElectrodes;
  InversionStyle = d.InversionStyle;
  secondaryScheme = d.secondaryScheme;
  InitialDamping = d.InitialDamping;
  SmoothnessRatio = d.SmoothnessRatio;
  Autoex = d.Autoex;
  // Without observed data, LargeModel and RowGroups are not touched.
  if (hasObserved) {
    LargeModel = true;
    Points groups;
    // With modelRows 3 this gives (1,0), (2,1), (2,2), which RowGroupsAreValid accepts. With
    // modelRows 0 or less the grouping is empty.
    for (int r = 0; r < modelRows; ++r) groups.push_back(r == 0 ? IntPoint{1, 0} : IntPoint{2, r});
    RowGroups = groups;
  }
}

Points InversionSettings::SeparateRowGroups(int modelRows) {
  Points groups;
  // With 3 rows this gives (1,0), (1,1), (1,2). Each group number is one more than the one above,
  // so no rows are merged.
  for (int r = 0; r < modelRows; ++r) groups.push_back(IntPoint{1, r});
  return groups;
}

bool InversionSettings::RowGroupsAreValid(const Points& groups) {
  for (std::size_t r = 0; r < groups.size(); ++r) {
    // Only the factor (x) is range-checked; the group (y) is checked against the row above.
    if (!InversionRange::GroupFactor.Contains(groups[r].x)) return false;
    const std::int32_t g = groups[r].y;
    if (r == 0) {
      if (g != 0) return false;
    } else {
      const std::int32_t above = groups[r - 1].y;
      // Groups 0,0,1,1,2 pass. Groups 0,2 fail at the second row, and a first group of 1 fails at
      // the first row.
      if (g != above && g != above + 1) return false;
    }
  }
  return true;
}

InversionSettings CopySettings(const InversionSettings& s) {
  InversionSettings out = s;
  // The copy's RowGroups is replaced with its own Copy, so the two records do not share grouping
  // storage.
  out.RowGroups = s.RowGroups.Copy();
  return out;
}

}  // namespace xbr
