/*
 * Checks the editor functions that turn a survey's sources into a flat table of measurement rows
 * and back. Rows are numbered through the sources in order, one row per receiver, so a row index
 * maps to a source and receiver pair. Cell text, editability, typed entries and electrode removal
 * all address the survey by that row index and a column constant, and they write straight into the
 * source arrays. The last test covers the node-grid helpers that fill missing nodes and rescale
 * the grid.
 */
#include "app/core/ElectrodeEditor.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/Supermath2d.h"

namespace xbr {
namespace {

// A dipole source at (0,0)-(1,0) with n receivers, each k = 50.
source MakeSource(int n, bool dipole = true) {
  source s;
  s.c1 = 0;
  // A pole source has -1 as its second electrode index and missing C2 coordinates, which the
  // editor shows as "*".
  s.c2 = dipole ? 1 : -1;
  s.c1x = 0;
  s.c1z = 0;
  s.c2x = dipole ? 1.0 : MissingValue;
  s.c2z = dipole ? 0.0 : MissingValue;
  for (int r = 0; r < n; ++r) {
    s.p1.push_back(2);
    s.p2.push_back(3);
    // Receiver r has P1 at x = 2 + r and P2 at x = 3 + r, so the removal tests can tell the two
    // apart by x.
    s.p1xz.push_back(ComplexM{2.0 + r, 0.0});
    s.p2xz.push_back(ComplexM{3.0 + r, 0.0});
    s.k.push_back(50.0);
    s.res.push_back(1.0);
    s.resEta.push_back(0.9);
    s.roa.push_back(50.0);
    s.etaa.push_back(60.0);  // in polarizability mode: the apparent resistivity
    s.weight.push_back(1.0);
    s.profile.push_back(1);
  }
  return s;
}

// Eleven measurement rows in all, from 4, 2 and 5 receivers; the last source is a pole source.
SurveyDataset ThreeSources() {
  SurveyDataset ds;
  ds.Sources.push_back(MakeSource(4));
  ds.Sources.push_back(MakeSource(2));
  ds.Sources.push_back(MakeSource(5, false));
  ds.ProfileNumbers.push_back(1);
  ds.HasObserved = true;
  return ds;
}

TEST(ElectrodeEditor, RowsCountMeasurementsOverSources) {
  const SurveyDataset ds = ThreeSources();
  // Rows 0 to 3 belong to the first source, so row 4 is the first receiver of the second source.
  // Row 10 is the last valid row and row 11 is one past the end.
  EXPECT_EQ(MeasurementOfRow(ds, 4), (MeasurementRef{1, 0}));  // grid row 5
  EXPECT_TRUE(MeasurementOfRow(ds, 10).Valid());
  EXPECT_FALSE(MeasurementOfRow(ds, 11).Valid());
  EXPECT_FALSE(MeasurementOfRow(ds, -1).Valid());
  const std::vector<MeasurementRef> rows = MeasurementRows(ds);
  ASSERT_EQ(rows.size(), 11u);
  for (int k = 0; k < 11; ++k) EXPECT_EQ(rows[k], MeasurementOfRow(ds, k));
  // Row 10 lies in the pole source, so its C2x shows "*", and the Id column shows the row index
  // plus one.
  EXPECT_EQ(EditorCellText(ds, 10, editorcol::C2x), "*");
  EXPECT_EQ(EditorCellText(ds, 10, editorcol::Id), "11");
  // The header text depends on the parameter mode passed as the second argument.
  EXPECT_EQ(EditorHeader(editorcol::Value, 0), "ra");
  EXPECT_EQ(EditorHeader(editorcol::Value, 1), "ha%");
}

TEST(ElectrodeEditor, CoordinatesToTheCentimetreAndCalculatedAndMisfitColumns) {
  SurveyDataset ds = ThreeSources();
  ds.Sources[0].p1xz[0] = ComplexM{1.75, 12.126};
  EXPECT_EQ(EditorCellText(ds, 0, editorcol::P1x), "1.75");
  // Coordinates are printed with two decimals, so 12.126 rounds to 12.13.
  EXPECT_EQ(EditorCellText(ds, 0, editorcol::P1z), "12.13");
  // Without calculated data both columns stay empty.
  EXPECT_EQ(EditorCellText(ds, 0, editorcol::Calculated), "");
  EXPECT_EQ(EditorCellText(ds, 0, editorcol::Misfit), "");
  // Every receiver gets a calculated value of 55, and the flag must also be set before the columns
  // show it.
  for (source& s : ds.Sources) s.roaCalc = arofdoubleM(s.roa.Length(), 55.0);
  ds.HasCalculated = true;
  EXPECT_EQ(EditorCellText(ds, 0, editorcol::Calculated), FormatReal(1, true, 55.0));
  // The misfit is a percentage of the observed value: 5 / 50 × 100 = 10.
  EXPECT_EQ(EditorCellText(ds, 0, editorcol::Misfit), "10.00");  // (55 − 50) / 50
  ds.Sources[0].roa[1] = 0.0;
  // An observed value of zero shows "*" in place of a misfit.
  EXPECT_EQ(EditorCellText(ds, 1, editorcol::Misfit), "*");
  EXPECT_EQ(EditorHeader(editorcol::Calculated, 1), "ha% calc");
}

TEST(ElectrodeEditor, OnlyTheShownQuantityAndTheWeightMayBeEdited) {
  for (int column = 0; column < editorcol::Count; ++column) {
    // With observed data, mode 0 opens only Value and Weight, and mode 1 opens only Resistance and
    // Weight. Without observed data no column is editable.
    EXPECT_EQ(EditorMayEdit(true, 0, column), column == editorcol::Value || column == editorcol::Weight);
    EXPECT_EQ(EditorMayEdit(true, 1, column), column == editorcol::Resistance || column == editorcol::Weight);
    EXPECT_FALSE(EditorMayEdit(false, 0, column));
  }
}

TEST(ElectrodeEditor, ValueAndWeightEntries) {
  SurveyDataset ds = ThreeSources();
  // Apparent resistivity 100 with k = 50 gives a resistance of 2.
  EditorEdit e = ApplyEditorEntry(ds, 0, editorcol::Value, "100", 0);
  ASSERT_EQ(e.result, EditorEditResult::Value);
  // res = roa / k, so 100 / 50 = 2. The result also names the paired column and its new text so
  // the grid can refresh that cell.
  EXPECT_DOUBLE_EQ(ds.Sources[0].res[0], 2.0);
  EXPECT_EQ(e.otherColumn, editorcol::Resistance);
  EXPECT_EQ(e.otherText, FormatReal(0, true, 2.0));
  EXPECT_TRUE(e.onCurrentProfile);
  // The shown text again changes nothing.
  EXPECT_EQ(ApplyEditorEntry(ds, 0, editorcol::Value, FormatReal(0, true, 100.0), 0).result,
            EditorEditResult::Unchanged);
  // A resistance entry sets the apparent value.
  EXPECT_EQ(ApplyEditorEntry(ds, 1, editorcol::Resistance, "3", 1).result, EditorEditResult::Value);
  // In the reverse direction, roa = res × k = 3 × 50 = 150.
  EXPECT_DOUBLE_EQ(ds.Sources[0].roa[1], 150.0);
  // The value column of the other quantity is not editable.
  EXPECT_EQ(ApplyEditorEntry(ds, 1, editorcol::Resistance, "3", 0).result, EditorEditResult::Rejected);

  struct Case {
    const char* text;
    EditorEditResult result;
    double weight;
  };
  // The cases run in order on the same cell, so each expected weight is what remains after that
  // entry. 1.5 is refused and 1 stays; "0,5" is read with the comma as decimal separator; −1 is
  // taken; text is refused and −1 stays.
  const Case weights[] = {{"1,5", EditorEditResult::Rejected, 1.0},
                          {"0,5", EditorEditResult::Weight, 0.5},
                          {"-1", EditorEditResult::Weight, -1.0},
                          {"abc", EditorEditResult::Rejected, -1.0}};
  for (const Case& c : weights) {
    EXPECT_EQ(ApplyEditorEntry(ds, 2, editorcol::Weight, c.text, 0).result, c.result) << c.text;
    EXPECT_DOUBLE_EQ(ds.Sources[0].weight[2], c.weight) << c.text;
  }
  ds.HasObserved = false;
  // Weights, like values, can no longer be edited once the survey has no observed data.
  EXPECT_EQ(ApplyEditorEntry(ds, 2, editorcol::Weight, "0.5", 0).result, EditorEditResult::Rejected);
}

TEST(ElectrodeEditor, PolarizabilityEntriesKeepTheFieldsTied) {
  SurveyDataset ds = ThreeSources();
  // In mode 1, entries in both the Value and the Resistance column are still accepted and rewrite
  // the stored fields checked below.
  ds.ParameterMode = 1;
  ASSERT_EQ(ApplyEditorEntry(ds, 0, editorcol::Value, "10", 0).result, EditorEditResult::Value);
  EXPECT_DOUBLE_EQ(ds.Sources[0].res[0], 0.9 / 0.9);
  ASSERT_EQ(ApplyEditorEntry(ds, 1, editorcol::Resistance, "1.8", 1).result, EditorEditResult::Value);
  EXPECT_DOUBLE_EQ(ds.Sources[0].roa[1], 50.0);
}

TEST(ElectrodeEditor, ShiftPressRemovesElectrodes) {
  SurveyDataset ds = ThreeSources();
  // C1 of a dipole source: every measurement of the source becomes a pole
  // source with the former C2.
  ASSERT_TRUE(RemoveEditorElectrode(ds, 4, editorcol::C1x));
  // Rows 4 and 5 are the two receivers of the second source, and both now show the former C2 at x
  // = 1 as C1.
  for (int k : {4, 5}) {
    EXPECT_EQ(EditorCellText(ds, k, editorcol::C1x), "1.00");
    EXPECT_EQ(EditorCellText(ds, k, editorcol::C2x), "*");
  }
  // The electrode indices move as well: C1 takes C2's index 1, and C2 becomes -1.
  EXPECT_EQ(ds.Sources[1].c1, 1);
  EXPECT_EQ(ds.Sources[1].c2, -1);
  EXPECT_EQ(ds.Sources[0].c2, 1);  // other sources untouched
  // A pole source: nothing to remove.
  EXPECT_FALSE(RemoveEditorElectrode(ds, 4, editorcol::C1x));
  EXPECT_FALSE(RemoveEditorElectrode(ds, 4, editorcol::C2z));
  // P1 takes P2's place on that receiver only.
  ASSERT_TRUE(RemoveEditorElectrode(ds, 1, editorcol::P1z));
  // Receiver 1 had P1 at x = 3 and P2 at x = 4; now P1 is at 4 and P2 is missing.
  EXPECT_EQ(ds.Sources[0].p1xz[1].re, 4.0);
  EXPECT_EQ(ds.Sources[0].p2xz[1].re, MissingValue);
  EXPECT_EQ(ds.Sources[0].p2xz[0].re, 3.0);
  // Receiver 1 has no P2 left, so removing it fails.
  EXPECT_FALSE(RemoveEditorElectrode(ds, 1, editorcol::P2x));
  EXPECT_DOUBLE_EQ(ds.Sources[0].k[1], 50.0);  // nothing else changes
}

TEST(ElectrodeEditor, DistributionNodesAreFilledAndScaled) {
  ararofdoubleM nodes;
  for (int i = 0; i < 3; ++i) {
    arofdoubleM column;
    for (int j = 0; j < 3; ++j) column.push_back(1.0 + i + j);
    nodes.push_back(column);
  }
  // Node (1,1) has the neighbours 2, 2, 4 and 4, whose mean is 3. The corner node (0,0) has only 2
  // and 2.
  nodes[1][1] = MissingValue;  // at an electrode
  nodes[0][0] = MissingValue;
  FillMissingNodes(nodes);
  EXPECT_DOUBLE_EQ(nodes[0][0], (2.0 + 2.0) / 2.0);
  EXPECT_DOUBLE_EQ(nodes[1][1], (2.0 + 3.0 + 4.0 + 3.0) / 4.0);
  ScaleDistribution(nodes);
  // The largest node is 5, so the expected constant is max(2, 5 / 100) = 2, and node (2,2) becomes
  // SignedLog(5, 2).
  const double a = std::max(2.0, 5.0 / 100.0);
  EXPECT_DOUBLE_EQ(nodes[2][2], SignedLog(5.0, a));
}

}  // namespace
}  // namespace xbr
