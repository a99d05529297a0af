// Tests of the inversion settings record: range checks of the setters, the
// setup dialog's default button and the cells-grouping rules.
#include "engine/InversionSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/Supermath2d.h"

namespace xbr {
namespace {

// Builds a Points list by pushing each pair in order, so test cases can be written as brace lists
// of IntPoint.
Points Groups(std::vector<IntPoint> pairs) {
  Points p;
  for (const IntPoint& q : pairs) p.push_back(q);
  return p;
}

// Copies a Points list into a std::vector<IntPoint>, so EXPECT_EQ can compare it with a brace-list
// literal and print both sides when they differ.
std::vector<IntPoint> ToVector(const Points& p) { return {p.begin(), p.end()}; }

// Entry texts as the setup dialog and the menus hand them over: parsed with
// the field's range, then offered to the setter. A refused text must leave
// the previous value in place.
struct EntryCase {
  const char* what;
  std::string text;
  bool accepted;
  double expect;  // value after the entry (the previous one when refused)
};

// One numeric field of the record: its parse range, and its setter and getter wrapped as
// functions, so a single loop can drive every field through its own cases.
struct EntryField {
  const char* name;
  RealRange range;
  // Returns whether the value was taken; the test expects this to match whether the text parsed.
  std::function<bool(InversionSettings&, double)> set;
  std::function<double(const InversionSettings&)> get;
  std::vector<EntryCase> cases;
};

// Each refused case expects the value a freshly constructed InversionSettings holds. For example,
// refused damping texts expect 0.01 and a refused polarizability maximum expects 30.
TEST(InversionSettings, EntriesOutsideTheirRangeKeepThePreviousValue) {
  const std::vector<EntryField> fields = {
      {"damping", InversionRange::InitialDamping,
       [](InversionSettings& s, double v) { return s.SetInitialDamping(v); },
       [](const InversionSettings& s) { return s.InitialDamping; },
       {{"comma decimal", "0,05", true, 0.05},
        {"not a number", "abc", false, 0.01},
        {"upper bound inclusive", "5", true, 5.0},
        {"above", "5.0001", false, 0.01},
        {"below", "0.000001", false, 0.01}}},
      {"resistivity minimum", InversionRange::MinValue[0],
       [](InversionSettings& s, double v) { return s.SetMinValue(0, v); },
       [](const InversionSettings& s) { return s.MinValue[0]; },
       {{"zero refused", "0", false, 0.01}, {"lower bound", "0.00001", true, 0.00001}}},
      {"polarizability minimum", InversionRange::MinValue[1],
       [](InversionSettings& s, double v) { return s.SetMinValue(1, v); },
       [](const InversionSettings& s) { return s.MinValue[1]; },
       {{"zero", "0", true, 0.0},
        {"negative has no bound", "-4", true, -4.0},
        {"above 20", "21", false, 0.0}}},
      {"polarizability maximum", InversionRange::MaxValue[1],
       [](InversionSettings& s, double v) { return s.SetMaxValue(1, v); },
       [](const InversionSettings& s) { return s.MaxValue[1]; },
       {{"150", "150", false, 30.0}, {"99", "99", true, 99.0}, {"0", "0", false, 30.0}}},
      {"sharpness", InversionRange::FocusSharpness,
       [](InversionSettings& s, double v) { return s.SetFocusSharpness(v); },
       [](const InversionSettings& s) { return s.FocusSharpness; },
       {{"negative accepted", "-3", true, -3.0}, {"above one", "1.5", false, 0.5}}},
      {"topography coefficient", InversionRange::TopoCoefficient,
       [](InversionSettings& s, double v) { return s.SetTopoCoefficient(v); },
       [](const InversionSettings& s) { return s.TopoCoefficient; },
       {{"negative accepted", "-1", true, -1.0}, {"six", "6", false, 1.0}}},
      {"factor decay", InversionRange::FactorDecay,
       [](InversionSettings& s, double v) { return s.SetFactorDecay(v); },
       [](const InversionSettings& s) { return s.FactorDecay; },
       {{"comma", "2,5", true, 2.5}, {"five", "5", false, 1.2}}},
      {"log barrier", InversionRange::LogBarrier,
       [](InversionSettings& s, double v) { return s.SetLogBarrier(v); },
       [](const InversionSettings& s) { return s.LogBarrier; },
       {{"upper bound", "1e8", true, 1e8}, {"infinite", "inf", false, 10.0}}},
  };
  for (const EntryField& f : fields) {
    for (const EntryCase& c : f.cases) {
      SCOPED_TRACE(std::string(f.name) + ": " + c.what);
      // A new record for each case, so a value accepted in an earlier case cannot become the
      // "previous value" that a later refused case must keep.
      InversionSettings s;
      // Parse applies the field's range and returns MissingValue for unreadable or out-of-range
      // text. For example, "5.0001" for damping is above the inclusive bound 5 and gives
      // MissingValue.
      const double parsed = f.range.Parse(c.text);
      EXPECT_EQ(parsed != MissingValue, c.accepted);
      // The setter is the final gate: it must refuse MissingValue as well.
      EXPECT_EQ(f.set(s, parsed), c.accepted);
      EXPECT_DOUBLE_EQ(f.get(s), c.expect);
    }
  }
}

TEST(InversionSettings, IntegerChoicesRefuseValuesOutsideTheirLists) {
  InversionSettings s;
  // Style codes outside the list, such as 5 or -1, are refused, and the last accepted style stays.
  EXPECT_TRUE(s.SetInversionStyle(kFocused));
  EXPECT_FALSE(s.SetInversionStyle(5));
  EXPECT_FALSE(s.SetInversionStyle(-1));
  EXPECT_EQ(s.InversionStyle, kFocused);

  // The iteration count accepts 1 to 50: 0 and 51 are refused, 50 is taken.
  EXPECT_FALSE(s.SetStopIterationsCount(0));
  EXPECT_FALSE(s.SetStopIterationsCount(51));
  EXPECT_TRUE(s.SetStopIterationsCount(50));
  EXPECT_EQ(s.StopIterations.value, 50);

  EXPECT_FALSE(s.SetSurfaceLayers(4));
  EXPECT_FALSE(s.SetFocusFilter(2));
  EXPECT_FALSE(s.SetSolver(2));
  EXPECT_FALSE(s.SetMinValue(2, 1.0));  // no third parameter mode
  EXPECT_EQ(s.SurfaceLayers, 0);
  EXPECT_EQ(s.FocusFilter, 0);
  EXPECT_EQ(s.Solver, 0);
}

// Every field set here differs from what the button restores, so each EXPECT shows the button
// actually wrote it rather than finding it already in place.
TEST(InversionSettings, DefaultButtonRestoresOptionsAndBuildsTheGroupingWithData) {
  InversionSettings s;
  s.InversionStyle = kMarquardt;
  s.InitialDamping = 3;
  s.SmoothnessRatio = 5;
  s.FocusThreshold = 2;
  s.InactiveFocusThreshold = 3;
  s.FocusSharpness = 0.1;
  s.FocusFilter = 1;
  s.StopRms = {true, 5};
  s.StopReduction = {true, 7};
  s.StopIterations = {false, 33};
  s.UseReference = true;
  s.AutoSwitchElectrodes = false;
  s.secondaryScheme = false;
  s.Autoex = true;
  // Left alone by the button:
  s.RobustL1 = false;
  s.MinValue = {1, -2};
  s.MaxValue = {100, 50};
  s.TopoCoefficient = 3;
  s.SurfaceLayers = 2;
  s.LineSearch = false;
  s.Solver = 1;

  // Each scenario works on its own copy of the same altered record, so the with-data run cannot
  // affect the modelling run.
  InversionSettings withData = CopySettings(s);
  // With observed data and a count of 4, the grouping becomes one width-1 group numbered 0
  // followed by width-2 groups numbered 1, 2 and 3, and LargeModel is switched on.
  withData.RestoreSetupDefaults(true, 4);
  const InversionSettings d;
  EXPECT_EQ(withData.InversionStyle, d.InversionStyle);
  EXPECT_EQ(withData.InitialDamping, d.InitialDamping);
  EXPECT_EQ(withData.SmoothnessRatio, d.SmoothnessRatio);
  EXPECT_EQ(withData.FocusThreshold, 0.01);
  EXPECT_EQ(withData.InactiveFocusThreshold, 0.01);
  EXPECT_EQ(withData.FocusSharpness, 0.5);
  EXPECT_EQ(withData.FocusFilter, 0);
  EXPECT_FALSE(withData.StopRms.enabled);
  EXPECT_EQ(withData.StopRms.value, 0.1);
  EXPECT_FALSE(withData.StopReduction.enabled);
  EXPECT_EQ(withData.StopReduction.value, 1.0);
  EXPECT_TRUE(withData.StopIterations.enabled);
  EXPECT_EQ(withData.StopIterations.value, 10);
  EXPECT_FALSE(withData.UseReference);
  EXPECT_TRUE(withData.AutoSwitchElectrodes);
  EXPECT_TRUE(withData.secondaryScheme);
  EXPECT_FALSE(withData.Autoex);
  EXPECT_TRUE(withData.LargeModel);
  EXPECT_EQ(ToVector(withData.RowGroups),
            (std::vector<IntPoint>{{1, 0}, {2, 1}, {2, 2}, {2, 3}}));

  EXPECT_FALSE(withData.RobustL1);
  EXPECT_EQ(withData.MinValue, s.MinValue);
  EXPECT_EQ(withData.MaxValue, s.MaxValue);
  EXPECT_EQ(withData.TopoCoefficient, 3);
  EXPECT_EQ(withData.SurfaceLayers, 2);
  EXPECT_FALSE(withData.LineSearch);
  EXPECT_EQ(withData.Solver, 1);

  // Without observed data the grouping and the large-model switch stay.
  InversionSettings modelling = CopySettings(s);
  // Two equal pairs are a valid grouping (the group number may repeat), so the test sees whether
  // the button leaves it unchanged.
  modelling.RowGroups = Groups({{3, 0}, {3, 0}});
  modelling.RestoreSetupDefaults(false, 4);
  EXPECT_FALSE(modelling.LargeModel);
  EXPECT_EQ(ToVector(modelling.RowGroups), (std::vector<IntPoint>{{3, 0}, {3, 0}}));
  // The style is still restored to smoothness-constrained when no data are present.
  EXPECT_EQ(modelling.InversionStyle, kSmoothnessConstrained);
}

// The rule, as the cases show: the first group number is 0, each later one equals or exceeds the
// previous by exactly one, and every width lies from 1 to 99; an empty list is valid.
TEST(InversionSettings, RowGroupsMustRiseByAtMostOneFromZero) {
  struct Case {
    const char* what;
    std::vector<IntPoint> pairs;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"empty", {}, true},
      {"every cell its own block", {{1, 0}, {1, 1}, {1, 2}}, true},
      {"default button", {{1, 0}, {2, 1}, {2, 2}}, true},
      {"bands of three", {{1, 0}, {1, 1}, {1, 2}, {1, 2}, {1, 2}, {1, 3}}, true},
      {"widths up to 99", {{99, 0}, {99, 0}}, true},
      {"first group not zero", {{1, 1}, {1, 2}}, false},
      {"jump of two", {{1, 0}, {1, 2}}, false},
      {"falling group", {{1, 0}, {1, 1}, {1, 0}}, false},
      {"width zero", {{0, 0}}, false},
      {"width 100", {{100, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Points p = Groups(c.pairs);
    EXPECT_EQ(InversionSettings::RowGroupsAreValid(p), c.valid);
    InversionSettings s;
    // A known earlier grouping, so a refused SetRowGroups can be seen leaving it in place.
    s.RowGroups = Groups({{5, 0}});
    EXPECT_EQ(s.SetRowGroups(p), c.valid);
    const std::vector<IntPoint> kept = {{5, 0}};
    // Accepted lists must be stored exactly as given, including their order.
    EXPECT_EQ(ToVector(s.RowGroups), c.valid ? c.pairs : kept);
  }
  // SeparateRowGroups(n) gives n groups of width 1 numbered 0 to n-1.
  EXPECT_EQ(ToVector(InversionSettings::SeparateRowGroups(3)),
            (std::vector<IntPoint>{{1, 0}, {1, 1}, {1, 2}}));
}

TEST(InversionSettings, CopiesDoNotShareTheGrouping) {
  InversionSettings a;
  a.RowGroups = Groups({{1, 0}, {1, 1}});
  InversionSettings b = CopySettings(a);
  // Both changing an element and growing the list must leave a untouched, so the copy must not
  // share the list's storage.
  b.RowGroups[1].x = 7;
  b.RowGroups.push_back({1, 2});
  EXPECT_EQ(ToVector(a.RowGroups), (std::vector<IntPoint>{{1, 0}, {1, 1}}));

  // The setter takes its own copy as well.
  Points edited = Groups({{1, 0}});
  a.SetRowGroups(edited);
  // Editing the caller's list after the call must not reach a's grouping.
  edited[0].x = 9;
  EXPECT_EQ(a.RowGroups[0].x, 1);
}

}  // namespace
}  // namespace xbr
