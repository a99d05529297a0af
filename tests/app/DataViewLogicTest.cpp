// What the data panes show and what the mouse does to the measurements,
// without a display: pseudo-section values, titles, picking a graph point,
// row numbering, weight toggles, value dragging, misfit texts, presets.
#include "app/core/DataViewLogic.h"
#include "views/ChartMarkup.h"

#include <gtest/gtest.h>

#include "app/core/ViewPresets.h"
#include "data/IniFile.h"
#include "base/Supermath2d.h"

namespace xbr {
namespace {

constexpr double M = MissingValue;

// One source with the given receivers' observed and calculated values.
source Receivers(arofdoubleM res, arofdoubleM roa, arofdoubleM resCalc, arofdoubleM roaCalc) {
  source s;
  s.res = res;
  s.roa = roa;
  s.resCalc = resCalc;
  s.roaCalc = roaCalc;
  const std::size_t n = static_cast<std::size_t>(res.Length());
  s.weight = arofdoubleM(n, 1.0);
  s.k = arofdoubleM(n, 1.0);
  s.resEta = arofdoubleM(n, 0.0);
  s.etaa = arofdoubleM(n, 0.0);
  s.p1 = arofintM(n, -1);
  s.p2 = arofintM(n, -1);
  s.group = arofintM(n, 0);
  s.levelIndex = arofintM(n, 0);
  s.profileIndex = arofintM(n, 0);
  s.posAlong = arofdoubleM(n, 0.0);
  return s;
}

TEST(DataViewValues, PseudoSectionValueByPaneQuantityModeAndMisfit) {
  // Receiver 0: roa -120, res -2.4, calculated roa -90, res -1.8.
  const source s = Receivers({-2.4, M, 3.0, 1.0}, {-120, 50, M, 100}, {-1.8, 1.0, 1.0, M}, {-90, 60, 1.0, 200});
  struct Case {
    bool observed;
    int quantity, calcView, mode;
    bool hasObserved;
    int receiver;
    double expected;
  };
  const Case cases[] = {
      {true, 0, 0, 0, true, 0, 120},     // apparent resistivity: absolute value
      {true, 0, 0, 1, true, 0, -120},    // apparent polarizability keeps its sign
      {true, 1, 0, 0, true, 0, 2.4},     // resistance: absolute value
      {false, 0, 0, 0, true, 0, 90},     // calculated apparent resistivity
      {false, 0, 0, 1, true, 0, -90},    // calculated apparent polarizability
      {false, 1, 0, 0, true, 0, 1.8},    // calculated resistance
      {false, 1, 1, 0, true, 0, (-90.0 - -120.0) / 1e-8 * 100},  // misfit: divisor at least 1e-8
      {false, 0, 1, 0, true, 3, M},      // no calculated resistance
      {false, 0, 1, 0, true, 1, (60.0 - 50.0) / 50.0 * 100},
      {true, 0, 0, 0, true, 1, M},       // observed resistance missing
      {false, 0, 0, 0, true, 2, M},      // roa missing while observed data exist
      {false, 0, 0, 0, false, 2, 1.0},   // ... but not without observed data
  };
  for (const Case& c : cases) {
    DataViewState view;
    view.DataQuantity = c.quantity;
    view.CalcView = c.calcView;
    const double v = MeasurementValue(s, c.receiver, c.observed, view, c.mode, c.hasObserved);
    if (c.expected == M)
      EXPECT_EQ(v, M) << c.observed << c.quantity << c.calcView << c.mode << c.receiver;
    else
      EXPECT_DOUBLE_EQ(v, c.expected) << c.observed << c.quantity << c.calcView << c.mode << c.receiver;
  }
}

TEST(DataViewValues, TitlesAndCaptions) {
  struct Case {
    bool observed;
    int quantity, calcView, mode, display;
    const char* title;
    const char* caption;
  };
  const Case cases[] = {
      {true, 0, 0, 0, 0, "Observed apparent resistivity data", "\u03c1a / \u03a9\u00b7m"},
      {true, 0, 1, 1, 0, "Observed apparent polarizability data", "\u03b7a / %"},
      {true, 1, 0, 1, 0, "Observed resistance data", "R / \u03a9"},
      {false, 0, 0, 0, 0, "Calculated apparent resistivity data", "\u03c1a / \u03a9\u00b7m"},
      {false, 0, 0, 1, 0, "Calculated apparent polarizability data", "\u03b7a / %"},
      {false, 1, 0, 0, 0, "Calculated resistance data", "R / \u03a9"},
      {false, 1, 1, 1, 0, "Relative difference data", "misfit / %"},
      // The graphics-plot draws calculated values whatever the misfit switch says.
      {false, 0, 1, 0, 1, "Calculated apparent resistivity data", "\u03c1a / \u03a9\u00b7m"},
  };
  for (const Case& c : cases) {
    DataViewState view;
    view.DataQuantity = c.quantity;
    view.CalcView = c.calcView;
    view.DataDisplay = c.display;
    EXPECT_EQ(DataTitle(c.observed, view, c.mode), c.title);
    EXPECT_EQ(MarkupPlainText(ValueCaption(c.observed, view, c.mode)), c.caption);
  }
  EXPECT_EQ(MarkupPlainText(ModelUnitCaption(0)), "\u03c1m / \u03a9\u00b7m");
  EXPECT_EQ(MarkupPlainText(ModelUnitCaption(1)), "\u03b7m / %");
  SurveyDataset ds;
  ds.ProfileNumbers = {3, 7};
  ds.CurrentProfile = 1;
  EXPECT_EQ(PaneTitle(ds, true, DataViewState{}), "Observed apparent resistivity data,  pr " + FormatReal(0, true, 7));
}

// Two sources; curve (group) 0 holds measurements of both profiles.
SurveyDataset PickingSurvey() {
  SurveyDataset ds;
  source a = Receivers({1, 2, 3}, {10, 20, 30}, {1.5, 2.5, 3.5}, {15, 25, 35});
  a.posAlong = {1.0, 2.0, 3.0};
  a.group = {0, 0, 1};
  a.levelIndex = {2, 2, 2};
  a.profileIndex = {0, 1, 0};
  source b = Receivers({4, 20.0 / 10}, {40, 20}, {4.5, 5.5}, {45, 55});
  b.posAlong = {4.0, 2.0};
  b.group = {1, 0};
  b.levelIndex = {2, 3};
  b.profileIndex = {0, 1};
  ds.Sources = {a, b};
  ds.CurrentProfile = 1;
  return ds;
}

TEST(DataViewPicking, FindsTheFirstMatchingMeasurementOfTheCurveAndProfile) {
  SurveyDataset ds = PickingSurvey();
  DataViewState pole;  // Iso-Pole, apparent values
  // Receiver 1 of source 0 and receiver 1 of source 1 share curve 0, value
  // 20 and position 2 on profile 1: the first in measurement order wins.
  EXPECT_EQ(FindMeasurementPoint(ds, 0, true, pole, 20.0, 2.0), (MeasurementRef{0, 1}));
  // Iso-Pole matches within the tolerances, Iso-PsZ only exactly.
  EXPECT_EQ(FindMeasurementPoint(ds, 0, true, pole, 20.0 + 5e-9, 2.0 + 5e-6), (MeasurementRef{0, 1}));
  DataViewState psz = pole;
  psz.GraphGrouping = 1;
  EXPECT_FALSE(FindMeasurementPoint(ds, 2, true, psz, 20.0 + 5e-9, 2.0).Valid());
  EXPECT_EQ(FindMeasurementPoint(ds, 3, true, psz, 20.0, 2.0), (MeasurementRef{1, 1}));
  // The calculated pane compares calculated values; resistances by quantity.
  EXPECT_EQ(FindMeasurementPoint(ds, 0, false, pole, 55.0, 2.0), (MeasurementRef{1, 1}));
  DataViewState resistance = pole;
  resistance.DataQuantity = 1;
  EXPECT_EQ(FindMeasurementPoint(ds, 0, true, resistance, 2.0, 2.0), (MeasurementRef{0, 1}));
  // Another profile's measurement, a wrong curve or no curve match nothing.
  EXPECT_FALSE(FindMeasurementPoint(ds, 0, true, pole, 10.0, 1.0).Valid());
  EXPECT_FALSE(FindMeasurementPoint(ds, 1, true, pole, 20.0, 2.0).Valid());
  EXPECT_FALSE(FindMeasurementPoint(ds, -1, true, pole, 20.0, 2.0).Valid());
}

TEST(DataViewPicking, RowsSkipMeasurementsWithoutApparentResistivityInPolarizabilityMode) {
  SurveyDataset ds = PickingSurvey();
  ds.Sources[0].etaa[1] = M;  // in polarizability mode this field holds the apparent resistivity
  EXPECT_EQ(RowOfMeasurement(ds, 1, 0), 3);
  EXPECT_EQ(MeasurementOfRow(ds, 4), (MeasurementRef{1, 1}));
  EXPECT_EQ(MeasurementOfRow(ds, 5), (MeasurementRef{-1, -1}));
  ds.ParameterMode = 1;
  EXPECT_EQ(RowOfMeasurement(ds, 0, 1), -1);
  EXPECT_EQ(RowOfMeasurement(ds, 1, 0), 2);
  EXPECT_EQ(MeasurementOfRow(ds, 2), (MeasurementRef{1, 0}));
  EXPECT_EQ(MeasurementOfRow(ds, 4), (MeasurementRef{-1, -1}));
  EXPECT_EQ(RowOfMeasurement(ds, 5, 0), -1);
  for (int row = 0; row < 4; ++row) {
    const MeasurementRef m = MeasurementOfRow(ds, row);
    EXPECT_EQ(RowOfMeasurement(ds, m.source, m.receiver), row);
  }
}

TEST(DataViewEditing, WeightTogglesAndDraggedValues) {
  double w = 0.3;
  w = ToggledWeight(w);
  EXPECT_EQ(w, 0.0);
  EXPECT_EQ(ToggledWeight(w), 1.0);
  EXPECT_EQ(ToggledWeight(0.5), 0.0);

  source s = Receivers({2, 2}, {100, 100}, {2, 2}, {100, 100});
  s.k = {50, 0};
  ASSERT_TRUE(ApplyDraggedValue(s, 0, 150, 0, 0));  // apparent resistivity 100 -> 150, k = 50
  EXPECT_DOUBLE_EQ(s.res[0], 3.0);
  EXPECT_DOUBLE_EQ(s.roa[0], 150.0);
  ASSERT_TRUE(ApplyDraggedValue(s, 0, 4, 1, 0));  // resistance
  EXPECT_DOUBLE_EQ(s.roa[0], 200.0);
  EXPECT_FALSE(ApplyDraggedValue(s, 1, 150, 0, 0));  // k = 0: refused, unchanged
  EXPECT_DOUBLE_EQ(s.res[1], 2.0);
  EXPECT_DOUBLE_EQ(s.roa[1], 100.0);

  // Polarizability mode: res holds the unpolarized resistance R, resEta the
  // polarized one, roa the apparent polarizability in percent.
  s.resEta = {1.0, 1.0};
  ASSERT_TRUE(ApplyDraggedValue(s, 0, 10, 0, 1));
  EXPECT_DOUBLE_EQ(s.res[0], 1.0 / 0.9);
  ASSERT_TRUE(ApplyDraggedValue(s, 0, 1.25, 1, 1));
  EXPECT_DOUBLE_EQ(s.roa[0], 20.0);
  EXPECT_FALSE(ApplyDraggedValue(s, 0, 100, 0, 1));  // 100 % divides by zero
  EXPECT_FALSE(ApplyDraggedValue(s, 0, 0, 1, 1));
  EXPECT_DOUBLE_EQ(s.roa[0], 20.0);
}

TEST(DataViewEditing, ElectrodeAltClickSetsTheWeightOfEveryMeasurementUsingIt) {
  SurveyDataset ds = PickingSurvey();
  ds.Electrodes = elecarray(3);
  ds.Electrodes[0].x = 0;
  ds.Electrodes[1].x = 5;
  ds.Electrodes[2].x = 5;
  ds.Electrodes[2].z = 3;
  ds.Sources[0].c1 = 0;
  ds.Sources[1].c1 = 1;
  ds.Sources[0].p1 = {1, -1, 2};
  ds.Sources[1].p1 = {0, 0};
  EXPECT_EQ(SetWeightAtElectrode(ds, 5 + 5e-6, 0, 0.0), 3);  // source 1 (both) and receiver 0 of source 0
  EXPECT_EQ(ds.Sources[0].weight[0], 0.0);
  EXPECT_EQ(ds.Sources[0].weight[1], 1.0);
  EXPECT_EQ(ds.Sources[0].weight[2], 1.0);
  EXPECT_EQ(ds.Sources[1].weight[1], 0.0);
  EXPECT_EQ(SetWeightAtElectrode(ds, 7, 0, 0.0), 0);
}

TEST(DataViewStatus, MisfitTexts) {
  EXPECT_EQ(MisfitStatusAfterCalculation(3.2, 2.5), "Misfit 3.20 % (profile 2.50 %)");
  EXPECT_EQ(MisfitStatusOnProfileChange(true, 3.2, {1.0, 2.5}, 1), "Misfit 3.20 % (profile 2.50 %)");
  EXPECT_EQ(MisfitStatusOnProfileChange(false, 3.2, {1.0, 2.5}, 1), "*");
  EXPECT_EQ(MisfitStatusOnProfileChange(true, 3.2, {}, 0), "*");
}

TEST(DataViewStatus, ShortNumbersStayShort) {
  const std::pair<double, const char*> cases[] = {
      {21.4712, "21.47"}, {0.0316, "0.0316"}, {3.16e-32, "3.16e-32"}, {4500.4, "4500"},
      {-2.5, "-2.50"},    {0.0, "0"},         {2.5e7, "2.50e+07"},    {MissingValue, "*"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(ShortNumber(v), text) << v;
}

TEST(DataViewStatus, ElectrodesOfTheProfileAndOfAMeasurement) {
  SurveyDataset ds = PickingSurvey();
  ds.Electrodes = elecarray(3);
  ds.Electrodes[1].x = 2;
  ds.Electrodes[2].x = 2;
  ds.Electrodes[2].z = 4;
  ds.ProfileNodes = DynArray<arofcomplexM>(2);
  ds.ProfileNodes[1] = {ComplexM{2 + 5e-6, 4}, ComplexM{0, 0}};
  EXPECT_EQ(ElectrodesOfProfile(ds, 1), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(ElectrodesOfProfile(ds, 0), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(ElectrodesOfProfile(ds, 5), (std::vector<bool>{false, false, false}));

  ds.Sources[1].c1 = 2;
  ds.Sources[1].c2 = -1;
  ds.Sources[1].p1 = {0, 1};
  ds.Sources[1].p2 = {-1, 7};  // an index beyond the table counts as absent
  EXPECT_EQ(MeasurementElectrodes(ds, {1, 1}), (std::array<int, 4>{2, -1, 1, -1}));
  EXPECT_EQ(MeasurementElectrodes(ds, {1, 2}), (std::array<int, 4>{-1, -1, -1, -1}));
}

TEST(ViewPresetsText, StoredKeysRoundTripAndUserLimitsAreCleared) {
  ViewPresets presets;
  for (int i = 0; i < ViewPresets::kCount; ++i) presets.Texts[static_cast<std::size_t>(i)] = "t" + std::to_string(i);
  IniFile ini;
  presets.Save(ini);
  EXPECT_EQ(ini.ReadString(ViewPresets::kSection, "graphaxis10"), "t2");
  EXPECT_EQ(ini.ReadString(ViewPresets::kSection, "pseudoaxis"), "t8");
  EXPECT_EQ(ini.ReadString(ViewPresets::kSection, "graphcb11"), "t13");
  EXPECT_EQ(ini.ReadString(ViewPresets::kSection, "modelcb1"), "t19");
  EXPECT_EQ(ini.ReadString(ViewPresets::kSection, "modelcb10"), "t20");
  EXPECT_EQ(ini.Keys(ViewPresets::kSection).size(), 13u);  // the defaults are not stored

  ViewPresets loaded;
  loaded.Texts.fill("built");
  ini.EraseKey(ViewPresets::kSection, "modelcb0");
  loaded.Load(ini);
  EXPECT_EQ(loaded.Texts[2], "t2");
  EXPECT_EQ(loaded.Texts[18], "built");  // a missing key keeps the built text
  EXPECT_EQ(loaded.Texts[4], "built");
  EXPECT_EQ(ViewPresets::Case(1, 0), 2);

  const std::string text = " 255 65535 32768 16711680 16711680 255 15 25 70 1 20 1 1 0 1 0 * 3.5";
  const arofstrM words = ParseWords(WithoutUserLimits(text));
  ASSERT_EQ(words.Length(), 18);
  EXPECT_EQ(words[0], FormatReal(2, true, 255));
  EXPECT_EQ(words[11], "0");  // user limits off
  EXPECT_EQ(words[12], FormatReal(2, true, 1));
  EXPECT_EQ(words[16], "*");  // an absent limit keeps its place
  EXPECT_EQ(words[17], FormatReal(2, true, 3.5));
  EXPECT_EQ(WithoutUserLimits(" 1 2 3"), " 1 2 3");
}

}  // namespace
}  // namespace xbr
