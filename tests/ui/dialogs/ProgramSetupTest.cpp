// The program setup dialog: range checks, "Apply", "Cancel" and "Default",
// the parameter-mode labels and bounds, the typed topography coefficient and
// the cells grouping editor.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/ui/ProgramSetupDialog.h"
#include "base/Supermath2d.h"
#include "model/Section2D.h"

namespace xbr {
namespace {

// Returns n node positions 0, step, …, (n-1)·step; Even(4, 1.0) gives 0, 1, 2, 3, which are four
// nodes bounding three columns.
arofdoubleM Even(int n, double step) {
  arofdoubleM a;
  for (int i = 0; i < n; ++i) a.push_back(step * i);
  return a;
}

// Copies pairs into the settings' Points type; in the grouping checks, x is a row's width factor
// and y its group number.
Points Groups(const std::vector<IntPoint>& pairs) {
  Points p;
  for (const IntPoint& q : pairs) p.push_back(q);
  return p;
}

// Converts back to a vector so whole groupings compare with EXPECT_EQ.
std::vector<IntPoint> Pairs(const Points& p) { return {p.begin(), p.end()}; }

// A model section of three columns and `rows` rows, and a dialog attached to it.
struct Harness {
  // The form is attached to these members in the constructor, so it edits these very objects.
  InversionSettings settings;
  TTModelSection2d section;
  TSetupForm form;
  // Counts the form's calls to ParameterPreview.
  int previews = 0;

  // rows + 1 node depths give rows model rows; by default the section has 3 columns and 4 rows.
  explicit Harness(int rows = 4, bool hasObserved = true, int mode = 0) {
    EXPECT_TRUE(section.Initialise(Even(4, 1.0), Even(rows + 1, 1.0), arofcomplexM(), 10.0));
    // The stub returns 7, which the status text shows as the block count; the 12 passed to Attach
    // appears there as the point count.
    form.ParameterPreview = [this] {
      ++previews;
      return 7;
    };
    form.Attach(settings, section, mode, hasObserved, 12);
    // Controls show the settings only after LoadControls, so checks that change settings later
    // call it again.
    form.LoadControls();
  }

  template <class W>
  W* Get(const char* name) {
    // A missing child is reported as a failure under its name, and the null pointer is still
    // returned.
    W* w = form.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
};

// Text of an edit box or of an editable combo box.
QString TextOf(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  // Any widget that is not a line edit is taken to be a combo box.
  return qobject_cast<QComboBox*>(w)->currentText();
}

void SetTextOf(QWidget* w, const QString& text) {
  if (auto* e = qobject_cast<QLineEdit*>(w))
    e->setText(text);
  else
    qobject_cast<QComboBox*>(w)->setEditText(text);
}

TEST(ProgramSetup, EntriesOutsideTheirRangeKeepThePreviousValue) {
  using Member = std::function<double(Harness&)>;
  const Member damping = [](Harness& s) { return s.settings.InitialDamping; };
  const Member minValue0 = [](Harness& s) { return s.settings.MinValue[0]; };
  const Member minValue1 = [](Harness& s) { return s.settings.MinValue[1]; };
  const Member maxValue0 = [](Harness& s) { return s.settings.MaxValue[0]; };
  const Member maxValue1 = [](Harness& s) { return s.settings.MaxValue[1]; };
  const Member sharpness = [](Harness& s) { return s.settings.FocusSharpness; };
  const Member threshold = [](Harness& s) { return s.settings.FocusThreshold; };
  const Member topo = [](Harness& s) { return s.section.TopoCoefficient; };
  const Member rms = [](Harness& s) { return s.settings.StopRms.value; };
  const Member reduction = [](Harness& s) { return s.settings.StopReduction.value; };
  const Member ratio = [](Harness& s) { return s.settings.SmoothnessRatio; };
  struct Case {
    const char* control;
    int mode;
    const char* text;
    Member member;
    double expected;
    const char* shownAfter;  // what the box shows after "Apply"
  };
  // Worked rows: "0,05" is read with the comma as decimal point and stored as 0.05, while "abc"
  // and "6" leave the loaded 0.01. In mode 1 the MinValue box edits MinValue[1], so "-2" is stored
  // there and "25" is refused.
  const std::vector<Case> cases = {
      {"SmoothingFactor", 0, "0,05", damping, 0.05, "0.05"},
      {"SmoothingFactor", 0, "abc", damping, 0.01, "0.01"},
      {"SmoothingFactor", 0, "6", damping, 0.01, "0.01"},
      {"MinValue", 0, "0", minValue0, 0.01, "0.01"},
      {"MinValue", 1, "0", minValue1, 0.0, "0.0"},
      {"MinValue", 1, "-2", minValue1, -2.0, "-2.0"},
      {"MinValue", 1, "25", minValue1, 0.0, "0.0"},
      {"MaxValue", 0, "150", maxValue0, 150.0, "150.0"},
      {"MaxValue", 1, "150", maxValue1, 30.0, "30.0"},
      {"FocusSharpness", 0, "-3", sharpness, -3.0, "-3.00"},
      {"FocusSharpness", 0, "1.5", sharpness, 0.5, "0.50"},
      {"FocusThreshold", 0, "0.00001", threshold, 0.01, "0.010"},
      {"FocusThreshold", 0, "5", threshold, 5.0, "5.00"},
      {"TopoCoefficient", 0, "-1", topo, -1.0, "-1.00"},
      {"TopoCoefficient", 0, "6", topo, 1.0, "1.00"},
      {"RmsError", 0, "0.0005", rms, 0.1, "0.1"},
      {"RmsError", 0, "2", rms, 2.0, "2.0"},
      {"Reduction", 0, "0.05", reduction, 1.0, "1.0"},
      {"Reduction", 0, "10", reduction, 10.0, "10.0"},
      {"SmoothnessRatio", 0, "20", ratio, 1.0, "1.0"},
      {"SmoothnessRatio", 0, "2", ratio, 2.0, "2.0"},
  };
  // A fresh harness per case makes each expected value either the typed number or the harness
  // default.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " \"" + c.text + "\" mode " + std::to_string(c.mode));
    Harness s(4, true, c.mode);
    QWidget* box = s.Get<QWidget>(c.control);
    SetTextOf(box, c.text);
    s.form.Apply();
    // After Apply the box shows the stored value in its own format, taken or refused alike; for
    // example, -3 becomes "-3.00".
    EXPECT_DOUBLE_EQ(c.member(s), c.expected);
    EXPECT_EQ(TextOf(box), c.shownAfter);
  }
}

TEST(ProgramSetup, UntouchedBoxesKeepEveryDigit) {
  Harness s;
  s.settings.InitialDamping = 0.0123456;
  s.settings.FocusSharpness = 0.123456;
  s.settings.MaxValue[0] = 1234.5678;
  s.section.TopoCoefficient = 0.123456;
  // The settings were changed after the harness loaded, so LoadControls must run again for the
  // boxes to show them.
  s.form.LoadControls();
  EXPECT_EQ(s.Get<QLineEdit>("TopoCoefficient")->text(), "0.12");
  QSignalSpy rebuild(&s.form, &TSetupForm::MeshRebuildRequired);
  // Apply without edits keeps every digit, so rounded texts such as "0.12" are not read back into
  // the settings.
  s.form.Apply();
  EXPECT_DOUBLE_EQ(s.settings.InitialDamping, 0.0123456);
  EXPECT_DOUBLE_EQ(s.settings.FocusSharpness, 0.123456);
  EXPECT_DOUBLE_EQ(s.settings.MaxValue[0], 1234.5678);
  EXPECT_DOUBLE_EQ(s.section.TopoCoefficient, 0.123456);
  // An unchanged topography coefficient asks for no mesh rebuild.
  EXPECT_EQ(rebuild.count(), 0);
}

TEST(ProgramSetup, ApplyWritesBackCancelDoesNotButTheStyleStays) {
  Harness s;
  QSignalSpy rebuild(&s.form, &TSetupForm::MeshRebuildRequired);
  // before is a snapshot that the settings after Cancel are compared with.
  const InversionSettings before = CopySettings(s.settings);

  // Stop criteria: a check box enables its value control at once.
  auto* useRms = s.Get<QCheckBox>("UseRms");
  auto* rms = s.Get<QComboBox>("RmsError");
  EXPECT_FALSE(rms->isEnabled());
  useRms->setChecked(true);
  EXPECT_TRUE(rms->isEnabled());

  s.Get<QSpinBox>("IterationsCount")->setValue(25);
  s.Get<QCheckBox>("UseIterations")->setChecked(false);
  s.Get<QComboBox>("FocusFilter")->setCurrentIndex(1);
  s.Get<QCheckBox>("Robust")->setChecked(false);
  s.Get<QCheckBox>("Reference")->setChecked(true);
  s.Get<QCheckBox>("SwitchElectrodes")->setChecked(false);
  s.Get<QComboBox>("Scheme")->setCurrentIndex(0);
  s.Get<QComboBox>("SmoothingFactor")->setEditText("0.2");
  // The style is taken at once.
  s.Get<QComboBox>("Style")->setCurrentIndex(kMarquardt);
  // The style combo writes InversionStyle as soon as it changes, before any Apply.
  EXPECT_EQ(s.settings.InversionStyle, kMarquardt);

  // reject is Cancel: the style stays, but every other edit above is dropped.
  s.form.reject();
  EXPECT_EQ(s.settings.InversionStyle, kMarquardt);
  EXPECT_EQ(s.settings.StopRms.enabled, before.StopRms.enabled);
  EXPECT_EQ(s.settings.StopIterations.value, before.StopIterations.value);
  EXPECT_EQ(s.settings.StopIterations.enabled, before.StopIterations.enabled);
  EXPECT_EQ(s.settings.FocusFilter, before.FocusFilter);
  EXPECT_EQ(s.settings.RobustL1, before.RobustL1);
  EXPECT_EQ(s.settings.secondaryScheme, before.secondaryScheme);
  EXPECT_DOUBLE_EQ(s.settings.InitialDamping, before.InitialDamping);
  EXPECT_EQ(rebuild.count(), 0);

  // The same entries again, then "Apply".
  useRms->setChecked(true);
  s.Get<QSpinBox>("IterationsCount")->setValue(25);
  s.Get<QCheckBox>("UseIterations")->setChecked(false);
  s.Get<QComboBox>("FocusFilter")->setCurrentIndex(1);
  s.Get<QCheckBox>("Robust")->setChecked(false);
  s.Get<QCheckBox>("Reference")->setChecked(true);
  s.Get<QCheckBox>("SwitchElectrodes")->setChecked(false);
  s.Get<QComboBox>("Scheme")->setCurrentIndex(0);
  s.Get<QComboBox>("SmoothingFactor")->setEditText("0.2");
  s.Get<QComboBox>("Style")->setCurrentIndex(kOccam);
  // All edits are entered again, with the style changed to kOccam, and this time they are kept.
  s.form.Apply();
  // Apply also closes the dialog as accepted.
  EXPECT_EQ(s.form.result(), QDialog::Accepted);
  EXPECT_TRUE(s.settings.StopRms.enabled);
  EXPECT_EQ(s.settings.StopIterations.value, 25);
  EXPECT_FALSE(s.settings.StopIterations.enabled);
  EXPECT_EQ(s.settings.FocusFilter, 1);
  EXPECT_FALSE(s.settings.RobustL1);
  EXPECT_TRUE(s.settings.UseReference);
  EXPECT_FALSE(s.settings.AutoSwitchElectrodes);
  EXPECT_FALSE(s.settings.secondaryScheme);
  EXPECT_DOUBLE_EQ(s.settings.InitialDamping, 0.2);
  EXPECT_EQ(s.settings.InversionStyle, kOccam);
  EXPECT_EQ(rebuild.count(), 1);  // the scheme changed

  // Applying the same scheme again asks for no rebuild.
  s.form.Apply();
  EXPECT_EQ(rebuild.count(), 1);
}

TEST(ProgramSetup, StyleSetsEnablingAndTheEquationHint) {
  struct Case {
    int style;
    bool focusing, damping;
    const char* hint;
  };
  // Per style, the case gives whether the focusing group and damping box are enabled, and the
  // equation shown as the style's tooltip.
  const std::vector<Case> cases = {
      {kSmoothnessConstrained, false, false, "(J^J+@F)m = J^d"},
      {kOccam, false, true, "(J^J+@F)m = J^d-@Fm"},
      {kMarquardt, false, false, "(J^J+@I)m = J^d"},
      {kBlocks, false, false, "(J^J+@F)m = J^d"},
      {kFocused, true, true, "(J^J+@FR)m = J^d-@FRm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    Harness s;
    // The style is set directly and reloaded, so the enabling comes from LoadControls and not from
    // a combo change.
    s.settings.InversionStyle = c.style;
    s.form.LoadControls();
    EXPECT_EQ(s.Get<QGroupBox>("FocusingParameters")->isEnabled(), c.focusing);
    EXPECT_EQ(s.Get<QComboBox>("SmoothingFactor")->isEnabled(), c.damping);
    EXPECT_EQ(s.Get<QComboBox>("Style")->toolTip(), c.hint);
    // The smoothness ratio is disabled for "Marquardt", decided on loading only.
    EXPECT_EQ(s.Get<QComboBox>("SmoothnessRatio")->isEnabled(), c.style != kMarquardt);
  }
}

TEST(ProgramSetup, DefaultRestoresItsOptionsAndLeavesTheRest) {
  // The case is run with and without observed data, since that decides whether Default touches the
  // grouping.
  for (const bool hasObserved : {true, false}) {
    SCOPED_TRACE(hasObserved ? "with data" : "without data");
    Harness s(4, hasObserved);
    InversionSettings& st = s.settings;
    // Each field below is set away from its default so that each restoration is visible.
    st.FocusThreshold = 2;
    st.InactiveFocusThreshold = 3;
    st.FocusSharpness = 0.1;
    st.StopRms = {true, 5};
    st.StopReduction = {true, 5};
    st.StopIterations = {false, 30};
    st.FocusFilter = 1;
    st.UseReference = true;
    st.AutoSwitchElectrodes = false;
    st.InversionStyle = kFocused;
    st.secondaryScheme = false;
    st.InitialDamping = 1;
    st.SmoothnessRatio = 5;
    st.Autoex = true;
    // Not touched by "Default":
    st.RobustL1 = false;
    st.MinValue = {0.5, 2};
    st.MaxValue = {900, 40};
    st.LineSearch = false;
    s.section.TopoCoefficient = 3;
    s.form.SetSurfaceLayers(2);
    // A valid grouping for four rows, in which rows 1 and 2 share group 1.
    const std::vector<IntPoint> grouping = {{1, 0}, {1, 1}, {1, 1}, {3, 2}};
    st.RowGroups = Groups(grouping);
    st.LargeModel = hasObserved;
    s.form.LoadControls();

    // RestoreDefaults writes the settings at once; no Apply is needed.
    s.form.RestoreDefaults();
    EXPECT_DOUBLE_EQ(st.FocusThreshold, 0.01);
    EXPECT_DOUBLE_EQ(st.InactiveFocusThreshold, 0.01);
    EXPECT_DOUBLE_EQ(st.FocusSharpness, 0.5);
    EXPECT_FALSE(st.StopRms.enabled);
    EXPECT_DOUBLE_EQ(st.StopRms.value, 0.1);
    EXPECT_FALSE(st.StopReduction.enabled);
    EXPECT_DOUBLE_EQ(st.StopReduction.value, 1);
    EXPECT_TRUE(st.StopIterations.enabled);
    EXPECT_EQ(st.StopIterations.value, 10);
    EXPECT_EQ(st.FocusFilter, 0);
    EXPECT_FALSE(st.UseReference);
    EXPECT_TRUE(st.AutoSwitchElectrodes);
    EXPECT_EQ(st.InversionStyle, kSmoothnessConstrained);
    EXPECT_TRUE(st.secondaryScheme);
    EXPECT_DOUBLE_EQ(st.InitialDamping, 0.01);
    EXPECT_DOUBLE_EQ(st.SmoothnessRatio, 1);
    EXPECT_FALSE(st.Autoex);
    EXPECT_FALSE(st.RobustL1);
    EXPECT_DOUBLE_EQ(st.MinValue[0], 0.5);
    EXPECT_DOUBLE_EQ(st.MinValue[1], 2);
    EXPECT_DOUBLE_EQ(st.MaxValue[0], 900);
    EXPECT_DOUBLE_EQ(st.MaxValue[1], 40);
    EXPECT_FALSE(st.LineSearch);
    EXPECT_DOUBLE_EQ(s.section.TopoCoefficient, 3);
    EXPECT_EQ(s.form.SurfaceLayers(), 2);
    // The controls show the restored values; the dialog stays usable.
    EXPECT_EQ(s.Get<QComboBox>("SmoothingFactor")->currentText(), "0.01");
    EXPECT_EQ(s.Get<QComboBox>("Style")->currentIndex(), kSmoothnessConstrained);
    EXPECT_FALSE(s.Get<QComboBox>("RmsError")->isEnabled());
    if (hasObserved) {
      EXPECT_TRUE(st.LargeModel);
      EXPECT_TRUE(s.Get<QCheckBox>("Grouping")->isChecked());
      // With data the grouping is rebuilt: the first row stays alone in group 0, and rows 1 to 3
      // each get a group of their own with width factor 2.
      EXPECT_EQ(Pairs(st.RowGroups), (std::vector<IntPoint>{{1, 0}, {2, 1}, {2, 2}, {2, 3}}));
      EXPECT_TRUE(InversionSettings::RowGroupsAreValid(st.RowGroups));
      // Column 1 of row 3 shows that row's width factor.
      EXPECT_EQ(s.Get<QTableWidget>("GroupingGrid")->item(3, 1)->text(), "2");
    } else {
      EXPECT_FALSE(st.LargeModel);
      EXPECT_FALSE(s.Get<QCheckBox>("Grouping")->isChecked());
      // Without data the grouping is left exactly as set and LargeModel stays cleared.
      EXPECT_EQ(Pairs(st.RowGroups), grouping);
    }
  }
}

TEST(ProgramSetup, SurfaceLayersLiveOnlyInTheSpinBox) {
  Harness s;
  // The spin box starts at 0 even though nothing was set.
  EXPECT_EQ(s.form.SurfaceLayers(), 0);
  s.form.SetSurfaceLayers(5);
  // 5 is not kept; the box holds 3 on this four-row section.
  EXPECT_EQ(s.form.SurfaceLayers(), 3);
  s.settings.SurfaceLayers = 1;
  s.form.LoadControls();
  s.form.Apply();
  EXPECT_EQ(s.form.SurfaceLayers(), 3);
  // Neither LoadControls nor Apply moves the value between settings.SurfaceLayers and the spin
  // box.
  EXPECT_EQ(s.settings.SurfaceLayers, 1);
}

TEST(ProgramSetup, ParameterModeRelabelsAndPicksItsBounds) {
  // In mode 1 the bound boxes read and write index 1 of MinValue and MaxValue.
  Harness s(4, true, 1);
  auto* minBox = s.Get<QComboBox>("MinValue");
  auto* maxBox = s.Get<QComboBox>("MaxValue");
  EXPECT_EQ(s.Get<QLabel>("MinLabel")->text(), "Min polarizability");
  EXPECT_EQ(s.Get<QLabel>("MaxLabel")->text(), "Max polarizability");
  // The drop-down lists change with the mode as well as the labels.
  EXPECT_EQ(minBox->itemText(4), "5");
  EXPECT_EQ(maxBox->itemText(0), "99");
  EXPECT_EQ(minBox->currentText(), "0.0");
  EXPECT_EQ(maxBox->currentText(), "30.0");
  minBox->setEditText("1");
  maxBox->setEditText("50");
  s.form.Apply();
  EXPECT_DOUBLE_EQ(s.settings.MinValue[1], 1);
  EXPECT_DOUBLE_EQ(s.settings.MaxValue[1], 50);
  // The index 0 bounds keep their loaded values, 0.01 and 5000.
  EXPECT_DOUBLE_EQ(s.settings.MinValue[0], 0.01);
  EXPECT_DOUBLE_EQ(s.settings.MaxValue[0], 5000);

  // The mode buttons exchange the thresholds; the dialog edits the active one.
  s.settings.FocusThreshold = 0.2;
  // After the exchange, FocusThreshold holds the previously inactive 0.01, which the box shows
  // below, and InactiveFocusThreshold holds 0.2.
  s.settings.ExchangeFocusThresholds();
  // The switch back to mode 0 relabels the boxes on the next LoadControls.
  s.form.SetParameterMode(0);
  s.form.LoadControls();
  EXPECT_EQ(s.Get<QLabel>("MinLabel")->text(), "Min resistivity");
  EXPECT_EQ(s.Get<QLabel>("MaxLabel")->text(), "Max resistivity");
  EXPECT_EQ(minBox->itemText(0), "0.0001");
  EXPECT_EQ(maxBox->itemText(0), "100000");
  EXPECT_EQ(minBox->currentText(), "0.01");
  EXPECT_EQ(s.Get<QLineEdit>("FocusThreshold")->text(), "0.010");
  s.Get<QLineEdit>("FocusThreshold")->setText("0.5");
  s.form.Apply();
  EXPECT_DOUBLE_EQ(s.settings.FocusThreshold, 0.5);
  // Apply writes only the active threshold; the exchanged 0.2 stays in the inactive one.
  EXPECT_DOUBLE_EQ(s.settings.InactiveFocusThreshold, 0.2);
}

TEST(ProgramSetup, TypedTopographyCoefficientTakesEffectAtOnce) {
  Harness s;
  int redraws = 0;
  // Counts the section redraws the form triggers.
  s.section.OnRedraw = [&] { ++redraws; };
  QSignalSpy rebuild(&s.form, &TSetupForm::MeshRebuildRequired);
  QSignalSpy status(&s.form, &TSetupForm::PreviewStatus);
  auto* topo = s.Get<QLineEdit>("TopoCoefficient");

  topo->clear();
  QTest::keyClicks(topo, "2,5");  // "2" is taken, "2," is 2 again, "2,5" 2.5
  // Each accepted change asks for a rebuild, redraws the section and reruns the preview, so two
  // changes give two rebuilds and at least two redraws and previews.
  EXPECT_DOUBLE_EQ(s.section.TopoCoefficient, 2.5);
  EXPECT_EQ(rebuild.count(), 2);
  EXPECT_GE(redraws, 2);
  EXPECT_GE(s.previews, 2);
  ASSERT_GE(status.count(), 1);
  // 12 is the point count passed to Attach, and 7 is the ParameterPreview stub's result.
  EXPECT_EQ(status.last().at(0).toString(), "12 points,  7 blocks");

  // The same value again asks for nothing more (a pending rebuild stays the
  // main window's); a value out of range is not taken.
  topo->setText("2.");
  // Typing "5" after "2." gives 2.5, the current value, so nothing more is emitted.
  QTest::keyClicks(topo, "5");
  EXPECT_EQ(rebuild.count(), 2);
  topo->selectAll();
  // "6" replaces the selected text; it is out of range, so the coefficient stays 2.5.
  QTest::keyClicks(topo, "6");
  EXPECT_DOUBLE_EQ(s.section.TopoCoefficient, 2.5);
  EXPECT_EQ(rebuild.count(), 2);

  // "Cancel" keeps what was typed.
  s.form.reject();
  EXPECT_DOUBLE_EQ(s.section.TopoCoefficient, 2.5);
}

TEST(ProgramSetup, GroupingRulesKeepAValidGrouping) {
  // Factor, Number, Widths and Heights select SetGroupFactor, SetGroupNumber, SetWidthsFrom and
  // SetHeightsFrom.
  enum Op { Factor, Number, Widths, Heights };
  struct Case {
    const char* what;
    std::vector<IntPoint> start;
    Op op;
    int row, value;
    bool accepted;
    std::vector<IntPoint> expected;
  };
  // Rows are zero-based and each pair is (width factor, group); in four, rows 1 and 2 share group
  // 1.
  const std::vector<IntPoint> four = {{1, 0}, {1, 1}, {1, 1}, {1, 2}};
  const std::vector<IntPoint> six = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}};
  // Traces: factor 3 on row 2 also sets row 1, since both are in group 1. Setting row 2 of groups
  // 0, 1, 2, 3 to 3 joins row 3's group, so the groups become 0, 1, 2, 2 and row 3 takes row 2's
  // factor 4. Setting row 3 to 3 under group 0 closes the jump to 1.
  const std::vector<Case> cases = {
      {"factor for the whole band", four, Factor, 2, 3, true, {{1, 0}, {3, 1}, {3, 1}, {1, 2}}},
      {"factor 20 refused", four, Factor, 1, 20, false, four},
      {"factor 0 refused", four, Factor, 1, 0, false, four},
      {"first row's group is fixed", four, Number, 0, 1, false, four},
      {"negative group", four, Number, 1, -1, false, four},
      {"group past the last row", four, Number, 3, 4, false, four},
      {"group above the next row's", {{1, 0}, {1, 1}, {1, 1}, {1, 1}}, Number, 1, 2, false,
       {{1, 0}, {1, 1}, {1, 1}, {1, 1}}},
      {"join the band below, taking this row's factor",
       {{1, 0}, {1, 1}, {4, 2}, {2, 3}}, Number, 2, 3, true, {{1, 0}, {1, 1}, {4, 2}, {4, 2}}},
      {"a jump is closed", {{1, 0}, {1, 0}, {1, 0}, {1, 0}}, Number, 3, 3, true,
       {{1, 0}, {1, 0}, {1, 0}, {1, 1}}},
      {"falling below the row above gives a band of its own", {{1, 0}, {1, 1}, {1, 1}, {1, 2}},
       Number, 2, 0, true, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},
      {"heights of three from the third row", six, Heights, 2, 3, true,
       {{1, 0}, {1, 1}, {1, 2}, {1, 2}, {1, 2}, {1, 3}}},
      {"widths of 20 from the second row", four, Widths, 1, 20, true,
       {{1, 0}, {20, 1}, {20, 1}, {20, 2}}},
      {"widths of 5 from the third row take its band too", four, Widths, 2, 5, true,
       {{1, 0}, {5, 1}, {5, 1}, {5, 2}}},
      {"widths of 100 refused", four, Widths, 1, 100, false, four},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The section gets as many rows as the grouping has pairs, so each grouping fits its model.
    Harness s(static_cast<int>(c.start.size()));
    s.settings.RowGroups = Groups(c.start);
    bool accepted = false;
    switch (c.op) {
      case Factor: accepted = s.form.SetGroupFactor(c.row, c.value); break;
      case Number: accepted = s.form.SetGroupNumber(c.row, c.value); break;
      case Widths: accepted = s.form.SetWidthsFrom(c.row, c.value); break;
      case Heights: accepted = s.form.SetHeightsFrom(c.row, c.value); break;
    }
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(Pairs(s.settings.RowGroups), c.expected);
    // In each case, accepted or refused, the grouping left behind passes the validity check.
    EXPECT_TRUE(InversionSettings::RowGroupsAreValid(s.settings.RowGroups));
  }
}

TEST(ProgramSetup, GroupingCheckBoxWorksOnlyWithData) {
  {
    Harness s(4, false);
    s.settings.RowGroups = Groups({{1, 0}});
    s.settings.LargeModel = true;  // e.g. from a project configuration
    s.form.LoadControls();
    // Without observed data, LoadControls clears LargeModel even when the settings had it set.
    EXPECT_FALSE(s.settings.LargeModel);
    auto* box = s.Get<QCheckBox>("Grouping");
    EXPECT_FALSE(box->isChecked());
    // Without data a click does not check the box, and the grouping ends up empty.
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(s.settings.LargeModel);
    EXPECT_TRUE(s.settings.RowGroups.empty());
    EXPECT_FALSE(s.Get<QTableWidget>("GroupingGrid")->isEnabled());
  }
  Harness s(3, true);
  QSignalSpy status(&s.form, &TSetupForm::PreviewStatus);
  auto* box = s.Get<QCheckBox>("Grouping");
  auto* grid = s.Get<QTableWidget>("GroupingGrid");
  // With data, a click turns grouping on and builds one group per row, each with width factor 1.
  box->click();
  EXPECT_TRUE(s.settings.LargeModel);
  EXPECT_EQ(Pairs(s.settings.RowGroups), (std::vector<IntPoint>{{1, 0}, {1, 1}, {1, 2}}));
  EXPECT_TRUE(grid->isEnabled());
  ASSERT_EQ(grid->rowCount(), 3);
  // Column 0 shows the row number counted from one.
  EXPECT_EQ(grid->item(2, 0)->text(), "3");
  EXPECT_EQ(grid->item(2, 2)->text(), "3");  // group 2 shows as ID 3
  // Turning grouping on emits exactly one preview status.
  EXPECT_EQ(status.count(), 1);
  // A second click turns grouping off and clears the groups again.
  box->click();
  EXPECT_FALSE(s.settings.LargeModel);
  EXPECT_TRUE(s.settings.RowGroups.empty());
  EXPECT_FALSE(grid->isEnabled());
}

TEST(ProgramSetup, GridSpinEditorsAndInputBoxes) {
  Harness s(4, true);
  s.settings.LargeModel = true;
  // SeparateRowGroups(4) gives each of the four rows its own group.
  s.settings.RowGroups = InversionSettings::SeparateRowGroups(4);
  s.form.LoadControls();
  // The form is shown so editors open and the live spin box can be picked by visibility.
  s.form.show();
  auto* grid = s.Get<QTableWidget>("GroupingGrid");
  ASSERT_TRUE(grid->isEnabled());

  // "Width" of row 2: a spin step applies at once; 20 is refused and the
  // editor shows the row's factor again; leaving the cell applies nothing twice.
  grid->edit(grid->model()->index(1, 1));
  auto* spin = grid->findChild<QSpinBox*>("GroupingSpin");
  ASSERT_NE(spin, nullptr);
  spin->stepUp();
  EXPECT_EQ(s.settings.RowGroups[1].x, 2);
  EXPECT_EQ(grid->item(1, 1)->text(), "2");
  spin->setValue(20);
  // 20 is refused, so the factor stays 2 and the spin box is set back to it.
  EXPECT_EQ(s.settings.RowGroups[1].x, 2);
  EXPECT_EQ(spin->value(), 2);
  // Return commits the editor; the factor stays 2, so the step already applied is not applied
  // again.
  QTest::keyClick(spin, Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(s.settings.RowGroups[1].x, 2);

  // "ID" of row 3 set to 2 joins row 2's band, which takes the moved row's factor.
  grid->edit(grid->model()->index(2, 2));
  spin = nullptr;
  // An earlier editor may still exist as a hidden child, so only the visible one is taken.
  for (QSpinBox* candidate : grid->findChildren<QSpinBox*>("GroupingSpin"))
    if (candidate->isVisible()) spin = candidate;
  ASSERT_NE(spin, nullptr);
  // ID 2 is group 1: row 2 joins row 1's band, and the band takes row 2's factor 1, replacing row
  // 1's 2.
  spin->setValue(2);
  EXPECT_EQ(Pairs(s.settings.RowGroups), (std::vector<IntPoint>{{1, 0}, {1, 1}, {1, 1}, {1, 2}}));
  QTest::keyClick(spin, Qt::Key_Return);
  // The factor is changed behind the grid; the ID cell of row 3 still shows its group, 2, as "3".
  s.settings.RowGroups[3].x = 4;
  EXPECT_EQ(grid->item(3, 2)->text(), "3");

  // Right-click on an "ID" cell: asked again until a whole number 1 .. 99.
  std::vector<QString> answers = {"abc", "0", "2"};
  std::vector<std::pair<QString, QString>> asked;
  // The hook replaces the text prompt: it records each caption and offered text, answers from the
  // list, and returns nullopt once the list is empty.
  s.form.AskText = [&](const QString& caption, const QString& text) -> std::optional<QString> {
    asked.emplace_back(caption, text);
    if (answers.empty()) return std::nullopt;
    const QString a = answers.front();
    answers.erase(answers.begin());
    return a;
  };
  // "abc" and "0" are refused and asked again; "2" sets heights of two from row 0, so rows 0 and 1
  // share group 0.
  emit grid->customContextMenuRequested(grid->visualRect(grid->model()->index(0, 2)).center());
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0], std::make_pair(QString("Set heights"), QString("1")));
  EXPECT_EQ(Pairs(s.settings.RowGroups), (std::vector<IntPoint>{{1, 0}, {1, 0}, {1, 1}, {4, 1}}));

  // Right-click on a "Width" cell offers the row's factor; cancelling changes nothing.
  asked.clear();
  // The answers are used up, so the prompt returns nullopt, as a cancelled prompt would.
  emit grid->customContextMenuRequested(grid->visualRect(grid->model()->index(3, 1)).center());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::make_pair(QString("Set widths"), QString("4")));
  EXPECT_EQ(Pairs(s.settings.RowGroups), (std::vector<IntPoint>{{1, 0}, {1, 0}, {1, 1}, {4, 1}}));
  EXPECT_TRUE(InversionSettings::RowGroupsAreValid(s.settings.RowGroups));
  s.form.hide();
}

TEST(ProgramSetup, SmoothnessRatioEllipse) {
  struct Case {
    const char* text;
    QSize size;
  };
  // Ratios of 1 and above give width 20 / ratio and height 20; below 1 the height is 20 · ratio.
  // For example, 3 gives 6.67, rounded to 7, and 0,25 gives 5.
  const std::vector<Case> cases = {
      {"1", {20, 20}},   {"2", {10, 20}},   {"3", {7, 20}},   {"0,25", {20, 5}},
      {"0.125", {20, 2}},  // 2.5 rounds to the even neighbour
      {"abc", {20, 2}},    // not a number: the ellipse stays
      {"200", {20, 2}},    // outside the preview's range
  };
  Harness s;
  auto* ratio = s.Get<QComboBox>("SmoothnessRatio");
  // Cases run in order on one harness, so a refused text leaves the size from the case before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ratio->setEditText(c.text);
    EXPECT_EQ(s.form.RatioEllipseSize(), c.size);
  }
}

TEST(ProgramSetup, OpeningHidesMeshLinesAndRebuildsAMismatchedGrouping) {
  Harness s(3, true);
  s.settings.LargeModel = true;
  // One pair does not match the three-row section.
  s.settings.RowGroups = Groups({{1, 0}});  // from another model
  s.section.Display.ShowMesh = true;
  s.section.Display.ShowBorders = true;
  int redraws = 0;
  s.section.OnRedraw = [&] { ++redraws; };
  bool meshShown = true, bordersShown = true;
  int page = -1;
  QString title;
  // The zero-delay timer fires inside Open's event loop while the dialog is shown; it records the
  // state there and clicks Cancel to end it.
  QTimer::singleShot(0, &s.form, [&] {
    meshShown = s.section.Display.ShowMesh;
    bordersShown = s.section.Display.ShowBorders;
    page = s.Get<QTabWidget>("Pages")->currentIndex();
    title = s.form.windowTitle();
    s.form.findChild<QPushButton*>("Cancel")->click();
  });
  // Open attaches the dialog, shows it and returns its exec result.
  EXPECT_EQ(s.form.Open(s.settings, s.section, 0, true, 12), QDialog::Rejected);
  EXPECT_FALSE(meshShown);
  EXPECT_FALSE(bordersShown);
  EXPECT_EQ(page, 1);  // "Options"
  EXPECT_EQ(title, "Program setup");
  // Mesh and border display come back once the dialog has closed.
  EXPECT_TRUE(s.section.Display.ShowMesh);
  EXPECT_TRUE(s.section.Display.ShowBorders);
  // The section is redrawn at least once for the display changes.
  EXPECT_GE(redraws, 1);
  // Rebuilt on showing, and kept after "Cancel" like every grouping edit.
  EXPECT_EQ(Pairs(s.settings.RowGroups), (std::vector<IntPoint>{{1, 0}, {1, 1}, {1, 2}}));
}

}  // namespace
}  // namespace xbr
