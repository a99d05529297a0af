/*
 * Turns a survey's sources and receivers into what the data panes show and edit: plotted values,
 * titles and captions, picking a plotted point, table rows, mouse edits, status texts and
 * electrode highlighting. A measurement is a (source, receiver) pair, and its per-receiver arrays
 * are read through bounds-checked helpers that turn out-of-range or non-finite entries into
 * MissingValue. The view state chooses the quantity: resistance when DataQuantity is 1, otherwise
 * apparent resistivity or polarizability by parameter mode. Table rows follow one rule, HasRow,
 * which MeasurementRows, RowOfMeasurement and MeasurementOfRow share so that the three agree.
 */
#include "app/core/DataViewLogic.h"

#include <cstdio>

#include <algorithm>
#include <cmath>

#include "base/Supermath2d.h"

namespace xbr {

namespace {

// Out-of-range indexes and NaN or infinite entries both read as MissingValue, so callers test a
// single sentinel.
double At(const arofdoubleM& values, int r) {
  if (r < 0 || r >= values.Length()) return MissingValue;
  const double v = values[r];
  return std::isfinite(v) ? v : MissingValue;
}

// Gives -1 out of range; callers never accept -1 as a curve or electrode index.
int IntAt(const arofintM& values, int r) { return r >= 0 && r < values.Length() ? values[r] : -1; }

bool Near(double a, double b) { return std::abs(a - b) < PositionTolerance; }

}  // namespace

// ---------------------------------------------------------------- values and titles

double MeasurementValue(const source& s, int r, bool observed, const DataViewState& view, int parameterMode,
                        bool hasObserved) {
  const double res = At(s.res, r);
  const double resCalc = At(s.resCalc, r);
  const double roa = At(s.roa, r);
  // A value is shown only when the resistance for the chosen side exists and, if the survey has
  // observed data, the observed apparent value exists too. So calculated values are hidden
  // wherever the observation is missing.
  if (observed ? IsMissing(res) : IsMissing(resCalc)) return MissingValue;
  if (hasObserved && IsMissing(roa)) return MissingValue;
  const bool resistivity = parameterMode == 0;
  if (observed) {
    if (view.DataQuantity == 1) return std::abs(res);
    if (IsMissing(roa)) return MissingValue;
    // Resistivity is shown as a magnitude; polarizability keeps its sign.
    return resistivity ? std::abs(roa) : roa;
  }
  const double roaCalc = At(s.roaCalc, r);
  if (view.CalcView == 1) {
    if (IsMissing(roa) || IsMissing(roaCalc)) return MissingValue;
    // Percentage relative to the observed value. Example: roa 50 and roaCalc 55 give (55 - 50) /
    // 50 x 100 = 10.
    return (roaCalc - roa) / std::max(roa, 1e-8) * 100.0;
  }
  if (view.DataQuantity == 1) return std::abs(resCalc);
  if (IsMissing(roaCalc)) return MissingValue;
  return resistivity ? std::abs(roaCalc) : roaCalc;
}

std::vector<double> MeasurementValues(const SurveyDataset& ds, bool observed, const DataViewState& view) {
  std::vector<double> out;
  // One value per receiver, in source then receiver order.
  out.reserve(static_cast<std::size_t>(ds.MeasurementCount()));
  for (const source& s : ds.Sources)
    for (int r = 0; r < s.ReceiverCount(); ++r)
      out.push_back(MeasurementValue(s, r, observed, view, ds.ParameterMode, ds.HasObserved));
  return out;
}

std::string DataTitle(bool observed, const DataViewState& view, int parameterMode) {
  // The relative difference is shown only by the pseudo-section; the
  // graphics-plot always draws the calculated values.
  if (!observed && view.CalcView == 1 && view.DataDisplay == 0) return "Relative difference data";
  const std::string who = observed ? "Observed " : "Calculated ";
  if (view.DataQuantity == 1) return who + "resistance data";
  return who + (parameterMode == 1 ? "apparent polarizability data" : "apparent resistivity data");
}

std::string ValueCaption(bool observed, const DataViewState& view, int parameterMode) {
  if (!observed && view.CalcView == 1 && view.DataDisplay == 0) return "<font name=arial>misfit / %";
  if (view.DataQuantity == 1) return "<font name=arial>R / \u03a9";
  return parameterMode == 1 ? "<font name=symbol>h<font name=arial size=-3>a<font name=arial> / %"
                            : "<font name=symbol>r<font name=arial size=-3>a<font name=arial> / \u03a9\u00b7m";
}

std::string ValueAxisTitle(const DataViewState& view, int parameterMode) {
  if (view.DataQuantity == 1) return "R / \u03a9";
  return parameterMode == 1 ? "\u03b7a / %" : "\u03c1a / \u03a9\u00b7m";
}

std::string ModelUnitCaption(int parameterMode) {
  return parameterMode == 1 ? "<font name=symbol>h<font name=arial size=-3>m<font name=arial> / %"
                            : "<font name=symbol>r<font name=arial size=-3>m<font name=arial> / \u03a9\u00b7m";
}

std::string PaneTitle(const SurveyDataset& ds, bool observed, const DataViewState& view) {
  const int p = ds.CurrentProfile;
  // A profile index out of range is labelled with number 0.
  const double number = p >= 0 && p < ds.ProfileNumbers.Length() ? ds.ProfileNumbers[p] : 0.0;
  return DataTitle(observed, view, ds.ParameterMode) + ",  pr " + FormatReal(0, true, number);
}

// ---------------------------------------------------------------- picking

MeasurementRef FindMeasurementPoint(const SurveyDataset& ds, int curve, bool observed, const DataViewState& view,
                                    double x, double y) {
  if (curve < 0) return {};
  // Grouping 1 selects curves by levelIndex, otherwise by group. The value is compared with x and
  // the position along the profile with y.
  const bool isoPsZ = view.GraphGrouping == 1;
  for (int si = 0; si < ds.Sources.Length(); ++si) {
    const source& s = ds.Sources[si];
    const arofintM& curves = isoPsZ ? s.levelIndex : s.group;
    const arofdoubleM& values = view.DataQuantity == 1 ? (observed ? s.res : s.resCalc)
                                                        : (observed ? s.roa : s.roaCalc);
    for (int r = 0; r < s.ReceiverCount(); ++r) {
      if (IntAt(s.profileIndex, r) != ds.CurrentProfile || IntAt(curves, r) != curve) continue;
      if (r >= values.Length() || r >= s.posAlong.Length()) continue;
      const double v = values[r];
      const double pos = s.posAlong[r];
      // The iso grouping needs exact equality; otherwise the value must lie within 1e-8 and the
      // position within PositionTolerance. The first match in source-receiver order wins.
      const bool match = isoPsZ ? (v == x && pos == y)
                                : (std::abs(v - x) < 1e-8 && std::abs(pos - y) < PositionTolerance);
      if (match) return {si, r};
    }
  }
  return {};
}

namespace {

bool HasRow(const SurveyDataset& ds, const source& s, int r) {
  // In resistivity mode every receiver is a row; in polarizability mode only receivers with an
  // etaa value are.
  return ds.ParameterMode == 0 || !IsMissing(At(s.etaa, r));
}

}  // namespace

std::vector<MeasurementRef> MeasurementRows(const SurveyDataset& ds) {
  std::vector<MeasurementRef> rows;
  for (int s = 0; s < ds.Sources.Length(); ++s)
    for (int r = 0; r < ds.Sources[s].ReceiverCount(); ++r)
      if (HasRow(ds, ds.Sources[s], r)) rows.push_back(MeasurementRef{s, r});
  return rows;
}

// The row is the count of rows before the measurement. Example: in polarizability mode, source 0
// has etaa present, missing, present; receiver 2 is then row 1, and receiver 1 gives -1.
int RowOfMeasurement(const SurveyDataset& ds, int source, int receiver) {
  if (source < 0 || source >= ds.Sources.Length()) return -1;
  if (receiver < 0 || receiver >= ds.Sources[source].ReceiverCount()) return -1;
  if (!HasRow(ds, ds.Sources[source], receiver)) return -1;
  int row = 0;
  for (int si = 0; si < source; ++si) {
    const xbr::source& s = ds.Sources[si];
    for (int r = 0; r < s.ReceiverCount(); ++r) row += HasRow(ds, s, r);
  }
  for (int r = 0; r < receiver; ++r) row += HasRow(ds, ds.Sources[source], r);
  return row;
}

// The inverse walk: it counts rows in the same order until reaching the requested one.
MeasurementRef MeasurementOfRow(const SurveyDataset& ds, int row) {
  if (row < 0) return {};
  int n = 0;
  for (int si = 0; si < ds.Sources.Length(); ++si) {
    const source& s = ds.Sources[si];
    for (int r = 0; r < s.ReceiverCount(); ++r) {
      if (!HasRow(ds, s, r)) continue;
      if (n == row) return {si, r};
      ++n;
    }
  }
  return {};
}

// ---------------------------------------------------------------- editing by mouse

double ToggledWeight(double weight) { return weight != 0.0 ? 0.0 : 1.0; }

// Stores a dragged value as both resistance and apparent value. Polarizability uses roa = (1 -
// resEta / res) x 100: with resEta 9, dragging res to 10 gives roa 10, and dragging roa to 10
// gives res = 9 / 0.9 = 10. Resistivity uses roa = res x k.
bool ApplyDraggedValue(source& s, int r, double x, int dataQuantity, int parameterMode) {
  if (!std::isfinite(x) || r < 0 || r >= s.ReceiverCount() || r >= s.roa.Length()) return false;
  const bool polarizability = parameterMode == 1;
  double res = 0, roa = 0;
  if (dataQuantity == 1) {
    res = x;
    if (polarizability) {
      const double eta = At(s.resEta, r);
      // Zero resistance would divide by zero, so the drag is refused.
      if (res == 0.0 || IsMissing(eta)) return false;
      roa = (1.0 - eta / res) * 100.0;
    } else {
      const double k = At(s.k, r);
      if (IsMissing(k)) return false;
      roa = res * k;
    }
  } else {
    roa = x;
    if (polarizability) {
      const double eta = At(s.resEta, r);
      // An apparent value of 100 would make the denominator zero, so the drag is refused.
      if (roa == 100.0 || IsMissing(eta)) return false;
      res = eta / (1.0 - roa / 100.0);
    } else {
      const double k = At(s.k, r);
      if (k == 0.0 || IsMissing(k)) return false;
      res = roa / k;
    }
  }
  // Nothing is stored unless both results are finite, so a refused drag leaves the measurement
  // unchanged.
  if (!std::isfinite(res) || !std::isfinite(roa)) return false;
  s.res[r] = res;
  s.roa[r] = roa;
  return true;
}

// Electrodes are matched by position within PositionTolerance, not by index. Every receiver of a
// source whose current electrode matches gets the weight, as does any receiver whose potential
// electrode matches. Each receiver is counted once.
int SetWeightAtElectrode(SurveyDataset& ds, double x, double z, double weight) {
  const auto at = [&](int e) {
    return e >= 0 && e < ds.Electrodes.Length() && Near(ds.Electrodes[e].x, x) && Near(ds.Electrodes[e].z, z);
  };
  int changed = 0;
  for (source& s : ds.Sources) {
    const bool source = at(s.c1) || at(s.c2);
    for (int r = 0; r < s.ReceiverCount() && r < s.weight.Length(); ++r) {
      if (source || at(IntAt(s.p1, r)) || at(IntAt(s.p2, r))) {
        s.weight[r] = weight;
        ++changed;
      }
    }
  }
  return changed;
}

// ---------------------------------------------------------------- status texts

std::string ShortNumber(double v) {
  if (v == MissingValue) return "*";
  // v != v holds only for NaN.
  if (!std::isfinite(v)) return v != v ? "nan" : (v > 0 ? "inf" : "-inf");
  const double a = std::abs(v);
  char buffer[32];
  // Formats by magnitude: 2.5e6 becomes "2.50e+06", 150.4 becomes "150", 12.3456 becomes "12.35",
  // 0.0123 becomes "0.0123", and 0.0001 becomes "1.00e-04".
  if (a == 0.0)
    return "0";
  else if (a >= 1e6 || a < 1e-3)
    std::snprintf(buffer, sizeof buffer, "%.2e", v);
  else if (a >= 100)
    std::snprintf(buffer, sizeof buffer, "%.0f", v);
  else if (a >= 1)
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
  else
    std::snprintf(buffer, sizeof buffer, "%.3g", v);
  return buffer;
}

std::string MisfitStatusAfterCalculation(double overall, double profile) {
  return "Misfit " + ShortNumber(overall) + " % (profile " + ShortNumber(profile) + " %)";
}

std::string MisfitStatusOnProfileChange(bool hasObserved, double overall, const arofdoubleM& profileMisfit,
                                        int profile) {
  // Returns "*" without observed data or when the profile has no misfit entry.
  if (!hasObserved || profile < 0 || profile >= profileMisfit.Length()) return "*";
  return MisfitStatusAfterCalculation(overall, profileMisfit[profile]);
}

// ---------------------------------------------------------------- electrodes

std::vector<bool> ElectrodesOfProfile(const SurveyDataset& ds, int profile) {
  // One flag per electrode; all flags stay false when the profile index is out of range.
  std::vector<bool> out(static_cast<std::size_t>(ds.Electrodes.Length()), false);
  if (profile < 0 || profile >= ds.ProfileNodes.Length()) return out;
  const arofcomplexM& nodes = ds.ProfileNodes[profile];
  for (int e = 0; e < ds.Electrodes.Length(); ++e)
    for (const ComplexM& p : nodes)
      if (Near(ds.Electrodes[e].x, p.re) && Near(ds.Electrodes[e].z, p.im)) {
        out[static_cast<std::size_t>(e)] = true;
        break;
      }
  return out;
}

std::array<int, 4> MeasurementElectrodes(const SurveyDataset& ds, MeasurementRef m) {
  std::array<int, 4> out{-1, -1, -1, -1};
  if (m.source < 0 || m.source >= ds.Sources.Length()) return out;
  const source& s = ds.Sources[m.source];
  if (m.receiver < 0 || m.receiver >= s.ReceiverCount()) return out;
  const int n = ds.Electrodes.Length();
  // Indexes outside the electrode list become -1. The result holds C1, C2, P1 and P2, each a valid
  // index or -1.
  const auto valid = [n](int e) { return e >= 0 && e < n ? e : -1; };
  out = {valid(s.c1), valid(s.c2), valid(IntAt(s.p1, m.receiver)), valid(IntAt(s.p2, m.receiver))};
  return out;
}

}  // namespace xbr
