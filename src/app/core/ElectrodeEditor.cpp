/*
 * Turns the survey's measurements into the text of an editor grid and writes typed entries back
 * into them, then computes the node values behind the sensitivity distribution view. Every row
 * number goes through MeasurementOfRow, so grid rows and the data panes count measurements the
 * same way. EditorMayEdit gates entries, ApplyEditorEntry stores one and reports which other cell
 * to rewrite, and RemoveEditorElectrode shifts an electrode pair. SensitivityNodeValues evaluates
 * the kernel at each grid node and patches unusable nodes with FillMissingNodes; ScaleDistribution
 * is left to the caller.
 */
#include "app/core/ElectrodeEditor.h"

#include <algorithm>
#include <cmath>

#include "data/CrossholeWeights.h"
#include "base/Supermath2d.h"

namespace xbr {

// The table is indexed by the editorcol constants; an index outside 0..Count-1 gives an empty
// header. In polarizability mode (parameterMode 1) only the value and calculated headers change.
std::string EditorHeader(int column, int parameterMode) {
  static const char* kHeaders[editorcol::Count] = {"ID",  "C1x", "C2x", "P1x", "P2x", "C1z",  "C2z",    "P1z",
                                                   "P2z", "ra",  "R",   "weight", "pr", "ra calc", "misfit %"};
  if (column < 0 || column >= editorcol::Count) return {};
  if (column == editorcol::Value && parameterMode == 1) return "ha%";
  if (column == editorcol::Calculated && parameterMode == 1) return "ha% calc";
  return kHeaders[column];
}

// MeasurementOfRow walks the survey on every call; to fill a whole grid, use the overload taking a
// MeasurementRef from MeasurementRows.
std::string EditorCellText(const SurveyDataset& ds, int k, int column) {
  const MeasurementRef m = MeasurementOfRow(ds, k);
  if (!m.Valid()) return {};
  return EditorCellText(ds, m, k, column);
}

std::string EditorCellText(const SurveyDataset& ds, MeasurementRef m, int k, int column) {
  // A reference beyond the current sources or receivers gives an empty cell instead of reading out
  // of range.
  if (!m.Valid() || m.source >= ds.Sources.Length() || m.receiver >= ds.Sources[m.source].ReceiverCount())
    return {};
  const source& s = ds.Sources[m.source];
  const int r = m.receiver;
  // Coordinates to the centimetre: borehole electrodes are often 0.25 m apart.
  const auto coordinate = [](double v) { return FormatReal(2, false, v); };
  // Calculated cells appear only when the dataset has calculated values and this receiver's
  // roaCalc array reaches index r.
  const bool calculated = ds.HasCalculated && r < s.roaCalc.Length();
  switch (column) {
    case editorcol::Id: return std::to_string(k + 1);
    case editorcol::C1x: return coordinate(s.c1x);
    case editorcol::C2x: return coordinate(s.c2x);
    case editorcol::P1x: return coordinate(s.p1xz[r].re);
    case editorcol::P2x: return coordinate(s.p2xz[r].re);
    case editorcol::C1z: return coordinate(s.c1z);
    case editorcol::C2z: return coordinate(s.c2z);
    case editorcol::P1z: return coordinate(s.p1xz[r].im);
    case editorcol::P2z: return coordinate(s.p2xz[r].im);
    case editorcol::Value: return FormatReal(1, true, s.roa[r]);
    case editorcol::Resistance: return FormatReal(2, true, s.res[r]);
    case editorcol::Weight: return FormatReal(0, true, s.weight[r]);
    case editorcol::Profile: return std::to_string(s.profile[r]);
    case editorcol::Calculated: return calculated ? FormatReal(1, true, s.roaCalc[r]) : std::string();
    case editorcol::Misfit: {
      if (!calculated || !ds.HasObserved) return {};
      const double obs = s.roa[r], calc = s.roaCalc[r];
      // The misfit shows "*" when either value is missing or not finite, and when the observed
      // value is 0, which would divide by zero. For example, observed 100 and calculated 110 give
      // 10.
      if (IsMissing(obs) || IsMissing(calc) || obs == 0.0 || !std::isfinite(obs) || !std::isfinite(calc)) return "*";
      return FormatReal(2, false, 100.0 * (calc - obs) / obs);
    }
    default: return {};
  }
}

// Weights are editable whenever observed data exist. The value and resistance columns are editable
// only when dataQuantity selects them (0 and 1), so the edited column is the quantity the panes
// show.
bool EditorMayEdit(bool hasObserved, int dataQuantity, int column) {
  if (!hasObserved) return false;
  if (column == editorcol::Weight) return true;
  return (column == editorcol::Value && dataQuantity == 0) ||
         (column == editorcol::Resistance && dataQuantity == 1);
}

EditorEdit ApplyEditorEntry(SurveyDataset& ds, int k, int column, const std::string& text,
                            int dataQuantity) {
  EditorEdit edit;
  if (!ds.HasObserved || !EditorMayEdit(true, dataQuantity, column)) return edit;
  const MeasurementRef m = MeasurementOfRow(ds, k);
  if (!m.Valid()) return edit;
  edit.measurement = m;
  source& s = ds.Sources[m.source];
  const int r = m.receiver;

  if (column == editorcol::Weight) {
    // ParseFloatInRange returns MissingValue to refuse an entry; result then stays Rejected and
    // nothing is stored.
    const double v = ParseFloatInRange(text, true, 0, 1);
    if (v == MissingValue) return edit;
    s.weight[r] = v;
    edit.result = EditorEditResult::Weight;
    return edit;
  }

  const bool apparent = column == editorcol::Value;
  const double stored = apparent ? s.roa[r] : s.res[r];
  // The entry is compared with the stored value as FormatReal(0, true, …) renders it; an equal
  // text stores nothing.
  if (text == FormatReal(0, true, stored)) {
    edit.result = EditorEditResult::Unchanged;
    return edit;
  }
  const double v = ParseFloatInRange(text, true, 0, 0);
  if (v == MissingValue) return edit;
  const bool polarizability = ds.ParameterMode == 1;
  // Resistivity mode: res = roa / k, so roa 100 with k 50 gives res 2. Polarizability mode: res =
  // resEta / (1 − roa/100), so roa 20 with resEta 8 gives res 10.
  if (apparent) {
    s.roa[r] = v;
    if (!polarizability)
      s.res[r] = s.roa[r] / s.k[r];
    else
      s.res[r] = s.resEta[r] / (1.0 - s.roa[r] / 100.0);
    edit.otherColumn = editorcol::Resistance;
    edit.otherText = FormatReal(0, true, s.res[r]);
  } else {
    s.res[r] = v;
    if (!polarizability)
      s.roa[r] = std::abs(s.res[r] * s.k[r]);
    else
      s.roa[r] = 100.0 * (1.0 - s.resEta[r] / s.res[r]);
    edit.otherColumn = editorcol::Value;
    edit.otherText = FormatReal(0, true, s.roa[r]);
  }
  // An out-of-range profile index yields -1, which the caller uses to decide whether the data
  // panes must redraw.
  const int current = ds.CurrentProfile >= 0 && ds.CurrentProfile < ds.ProfileNumbers.Length()
                          ? ds.ProfileNumbers[ds.CurrentProfile]
                          : -1;
  edit.onCurrentProfile = s.profile[r] == current;
  edit.result = EditorEditResult::Value;
  return edit;
}

bool RemoveEditorElectrode(SurveyDataset& ds, int k, int column) {
  const MeasurementRef m = MeasurementOfRow(ds, k);
  if (!m.Valid()) return false;
  source& s = ds.Sources[m.source];
  const int r = m.receiver;
  // C1 can be removed only when C2 exists; C2 then takes its slot, so a source keeps one current
  // electrode.
  switch (column) {
    case editorcol::C1x:
    case editorcol::C1z:
      if (s.c2x == MissingValue) return false;
      s.c1 = s.c2;
      s.c1x = s.c2x;
      s.c1z = s.c2z;
      s.c2 = -1;
      s.c2x = s.c2z = MissingValue;
      return true;
    case editorcol::C2x:
    case editorcol::C2z:
      // C2 is removed only when both current electrodes exist; the P cases below keep the same
      // rule per receiver.
      if (s.c1x == MissingValue || s.c2x == MissingValue) return false;
      s.c2 = -1;
      s.c2x = s.c2z = MissingValue;
      return true;
    case editorcol::P1x:
    case editorcol::P1z:
      if (s.p2xz[r].re == MissingValue) return false;
      s.p1[r] = s.p2[r];
      s.p1xz[r] = s.p2xz[r];
      s.p2[r] = -1;
      s.p2xz[r] = ComplexM{MissingValue, MissingValue};
      return true;
    case editorcol::P2x:
    case editorcol::P2z:
      if (s.p1xz[r].re == MissingValue || s.p2xz[r].re == MissingValue) return false;
      s.p2[r] = -1;
      s.p2xz[r] = ComplexM{MissingValue, MissingValue};
      return true;
    default:
      return false;
  }
}

// Columns may differ in length, since each neighbour is checked against its own column. A missing
// node with neighbours 2 (left) and 4 (up), the others missing, becomes 3.
void FillMissingNodes(ararofdoubleM& nodes) {
  const int columns = nodes.Length();
  for (int i = 0; i < columns; ++i)
    for (int j = 0; j < nodes[i].Length(); ++j) {
      if (nodes[i][j] != MissingValue) continue;
      double sum = 0.0;
      int count = 0;
      const auto take = [&](int a, int b) {
        if (a < 0 || a >= columns || b < 0 || b >= nodes[a].Length()) return;
        const double v = nodes[a][b];
        if (v == MissingValue || !std::isfinite(v)) return;
        sum += v;
        ++count;
      };
      take(i - 1, j);
      take(i, j - 1);
      take(i + 1, j);
      take(i, j + 1);
      nodes[i][j] = count > 0 ? sum / count : 0.0;
    }
}

void ScaleDistribution(ararofdoubleM& nodes) {
  // The start bounds are replaced by the first value; an empty grid loops over nothing.
  double smallest = 1e19, largest = -1e19;
  for (const arofdoubleM& column : nodes)
    for (double v : column) {
      smallest = std::min(smallest, std::abs(v));
      largest = std::max(largest, std::abs(v));
    }
  // The floor keeps a from falling far below the largest value: absolute values from 0.001 to 10
  // give a = max(0.001, 0.1) = 0.1.
  const double a = std::max(smallest, largest / 100.0);
  // The negated test also catches NaN; an all-zero grid gives a = 0 and is zeroed.
  if (!(a > 0.0)) {
    for (arofdoubleM& column : nodes)
      for (double& v : column) v = 0.0;
    return;
  }
  for (arofdoubleM& column : nodes)
    for (double& v : column) v = SignedLog(v, a);
}

ararofdoubleM SensitivityNodeValues(const SurveyDataset& ds, const TTModelSection2d& section, int s,
                                    int r) {
  ararofdoubleM nodes;
  // An invalid measurement index or an uninitialised section gives an empty grid.
  if (s < 0 || s >= ds.Sources.Length() || r < 0 || r >= ds.Sources[s].ReceiverCount() ||
      !section.Initialised())
    return nodes;
  const source& src = ds.Sources[s];
  // An index outside the electrode list, such as -1 for an absent electrode, becomes a point whose
  // x is MissingValue.
  const auto point = [&](int e) {
    if (e < 0 || e >= ds.Electrodes.Length()) return ComplexM{MissingValue, 0.0};
    return ComplexM{ds.Electrodes[e].x, ds.Electrodes[e].zRef};
  };
  const ComplexM c1 = point(src.c1), c2 = point(src.c2), p1 = point(src.p1[r]), p2 = point(src.p2[r]);
  // A NaN or any value at or above half of MissingValue is marked missing, then filled from its
  // neighbours below.
  constexpr double kUnusable = MissingValue / 2.0;  // the kernel's value at an electrode
  for (int i = 0; i < section.XNodes.Length(); ++i) {
    arofdoubleM column;
    for (int j = 0; j < section.ZNodes.Length(); ++j) {
      const ComplexM n{section.XNodes[i], section.NodeElevation(i, j)};
      const double v = ArraySensitivity(p1, p2, c1, c2, n);
      column.push_back(std::isnan(v) || v >= kUnusable ? MissingValue : v);
    }
    nodes.push_back(column);
  }
  FillMissingNodes(nodes);
  return nodes;
}

}  // namespace xbr
