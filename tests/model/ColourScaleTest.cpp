// Tests of the colour scale (mapping, bar positions, range rules, ticks) and of
// the section's colour-bar commands and settings text.
#include "model/ColourScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "model/Section2D.h"

namespace xbr {
namespace {

// Used to check that index, range and tick code each handle NaN without failing.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sets only the mode and range and does not rebuild the palette; tests that change the step count
// call RebuildPalette themselves.
ColourScale Range(double lo, double hi, std::uint8_t mode) {
  ColourScale s;
  s.ScaleMode = mode;
  s.ColourMin = lo;
  s.ColourMax = hi;
  return s;
}

// 2 x 2 cells on nodes 0, 1, 2, all at the start value.
TTModelSection2d Uniform(double start) {
  TTModelSection2d s;
  EXPECT_TRUE(s.Initialise(arofdoubleM{0, 1, 2}, arofdoubleM{0, 1, 2}, arofcomplexM(), start));
  return s;
}

// ================================================================ mapping

TEST(ColourScaleMapping, PaletteAnchorsAndDefaultStartValue) {
  // The 251 palette entries have anchors at 0, 83, 166 and 250, about a third of 250 apart. Index
  // 0 is the maximum end.
  TTModelSection2d s = Uniform(100.0);
  const ColourScale& c = s.Scale;
  ASSERT_EQ(c.Palette.Length(), 251);
  EXPECT_EQ(c.Palette[0], kColourRed);
  EXPECT_EQ(c.Palette[83], kColourYellow);
  EXPECT_EQ(c.Palette[166], kColourGreen);
  EXPECT_EQ(c.Palette[250], kColourBlue);

  // With start 100 the default range puts 100 at the middle index 125. Values at or above 1000
  // take MaxColour, values at 0.5 or below (negatives too) take MinColour, and NaN takes the last
  // index.
  EXPECT_EQ(c.ColourIndex(100.0), 125);
  EXPECT_EQ(c.ColourOf(s.VisibleValue(0, 0)), c.Palette[125]);
  EXPECT_EQ(c.ColourOf(1e6), c.MaxColour);
  EXPECT_EQ(c.ColourOf(1000.0), c.MaxColour);
  EXPECT_EQ(c.ColourOf(0.5), c.MinColour);
  EXPECT_EQ(c.ColourOf(-3.0), c.MinColour);
  EXPECT_EQ(c.ColourIndex(kNaN), 250);
}

TEST(ColourScaleMapping, LinearIndexRoundsHalvesToEven) {
  ColourScale c = Range(10, 90, ColourScale::Linear);
  // Four steps make indices 0..4, so 90 (the maximum) maps to 0 and 10 (the minimum) to 4.
  c.ColourSteps = 4;
  c.RebuildPalette();
  // Index (90 - v) / 20: 0.5, 1.5, 2.5, 3.5 round to 0, 2, 2, 4.
  const std::vector<std::pair<double, int>> cases{{80, 0}, {60, 2}, {40, 2}, {20, 4}, {90, 0}, {10, 4}};
  for (auto [v, index] : cases) EXPECT_EQ(c.ColourIndex(v), index) << v;
}

TEST(ColourScaleMapping, SignedLogarithmicIsSymmetricAroundZero) {
  ColourScale c = Range(-100, 100, ColourScale::SignedLogarithmic);
  // With factor 1, zero sits at index 125 and the ends at 0 and 250. Mirrored values sum to 250,
  // and larger positive values get smaller indices.
  c.SignedLogFactor = 1.0;
  EXPECT_EQ(c.ColourIndex(0), 125);
  EXPECT_EQ(c.ColourIndex(100), 0);
  EXPECT_EQ(c.ColourIndex(-100), 250);
  EXPECT_EQ(c.ColourIndex(9), 250 - c.ColourIndex(-9));
  EXPECT_LT(c.ColourIndex(50), c.ColourIndex(5));
}

TEST(ColourScaleMapping, NormalisedPositionAndValueDifference) {
  const ColourScale log = Range(10, 1000, ColourScale::Logarithmic);
  EXPECT_DOUBLE_EQ(log.NormalisedPosition(1000), 0.0);
  EXPECT_DOUBLE_EQ(log.NormalisedPosition(10), 1.0);
  EXPECT_DOUBLE_EQ(log.NormalisedPosition(100), 0.5);
  // 10000 is one decade past the top of a two-decade range, so its position is -1/2.
  EXPECT_DOUBLE_EQ(log.NormalisedPosition(10000), -0.5);  // not clamped

  // On a log scale the difference is the share of the bar, in percent, between the two values: 100
  // * ln(1.1) / ln(100), about 2.07.
  EXPECT_NEAR(log.ValueDifference(100, 110), 100 * std::log(1.1) / std::log(100.0), 1e-12);
  EXPECT_NEAR(log.ValueDifference(100, 110), 2.07, 0.005);
  EXPECT_EQ(log.ValueDifference(1, 10), 0.0);  // both clamped to the minimum
  // 5000 and 2 clamp to 1000 and 10, which is the whole span, so the result is 100.
  EXPECT_DOUBLE_EQ(log.ValueDifference(5000, 2), 100.0);

  const ColourScale linear = Range(0, 200, ColourScale::Linear);
  // Linear [0, 200]: a difference of 10 is 5 percent, and 50 lies at (200 - 50) / 200 = 0.75.
  EXPECT_DOUBLE_EQ(linear.ValueDifference(100, 110), 5.0);
  EXPECT_DOUBLE_EQ(linear.NormalisedPosition(50), 0.75);
}

TEST(ColourScaleMapping, BarPositionsInvertEachOther) {
  // Modes 0, 1 and 2 are linear, logarithmic and signed logarithmic. Row 0 is the maximum and row
  // 200 the minimum, and BarRow inverts ValueAtBarPosition inside the range.
  for (std::uint8_t mode : {0, 1, 2}) {
    ColourScale c = Range(10, 1000, mode);
    c.UpdateSignedLogFactor();
    EXPECT_NEAR(c.ValueAtBarPosition(0, 0, 200), 1000, 1e-9) << int(mode);
    EXPECT_NEAR(c.ValueAtBarPosition(200, 0, 200), 10, 1e-9) << int(mode);
    for (double v : {10.0, 37.0, 100.0, 640.0}) {
      // Starts true so the test sees BarRow clear the flag for a value in range. The flag starts
      // false at the later call so the test sees it set.
      bool clamped = true;
      const double row = c.BarRow(v, 0, 200, &clamped);
      EXPECT_FALSE(clamped);
      EXPECT_NEAR(c.ValueAtBarPosition(row, 0, 200), v, 1e-9 * v) << int(mode) << " " << v;
    }
  }
  const ColourScale log = Range(10, 1000, ColourScale::Logarithmic);
  EXPECT_NEAR(log.ValueAtBarPosition(100, 0, 200), 100, 1e-9);
  // The middle row is the geometric mean (100) on the log scale and the arithmetic mean (505) on
  // the linear one.
  EXPECT_NEAR(Range(10, 1000, 0).ValueAtBarPosition(100, 0, 200), 505, 1e-9);
  bool clamped = false;
  EXPECT_EQ(log.BarRow(5000, 0, 200, &clamped), 0);
  EXPECT_TRUE(clamped);
  // On a log scale a negative value is drawn at the minimum row and does not count as clamped.
  EXPECT_EQ(log.BarRow(-1, 0, 200, &clamped), 200);  // taken as the minimum
  EXPECT_FALSE(clamped);
}

TEST(ColourScaleMapping, ScaleDomainRoundTrips) {
  // Logarithmic with factor 1 is log10, so 1000 becomes 3; linear is the identity.
  EXPECT_DOUBLE_EQ(ColourScale::ToScaleDomain(ColourScale::Logarithmic, 1000, 1), 3.0);
  EXPECT_DOUBLE_EQ(ColourScale::ToScaleDomain(ColourScale::Linear, -7, 1), -7.0);
  for (std::uint8_t mode : {0, 1, 2})
    for (double v : {0.02, 1.0, 450.0}) {
      const double t = ColourScale::ToScaleDomain(mode, v, 0.1);
      EXPECT_NEAR(ColourScale::FromScaleDomain(mode, t, 0.1), v, 1e-12 * v) << int(mode);
    }
  for (double v : {-50.0, 0.0, 50.0}) {
    const double t = ColourScale::ToScaleDomain(ColourScale::SignedLogarithmic, v, 0.1);
    // Absolute tolerance here, because the relative form would demand exactness at 0.
    EXPECT_NEAR(ColourScale::FromScaleDomain(ColourScale::SignedLogarithmic, t, 0.1), v, 1e-12);
  }
}

// ================================================================ range rules

TEST(ColourScaleRange, SetColourRangeAcceptsClampsAndRefuses) {
  // Every case starts from [10, 1000] and the global range is [1e-6, 1e9]. Accepted ends are
  // clamped into it. Reversed, equal and NaN pairs are refused and leave the range unchanged. A
  // zero minimum is refused on a log scale but clamped to 1e-6 on a linear one. A pair wholly
  // above 1e9 collapses to one value once clamped and is refused.
  struct Case {
    const char* name;
    std::uint8_t mode;
    double lo, hi;
    bool accepted;
    double min, max;  // range afterwards (starting from [10, 1000])
  } cases[] = {
      {"plain", 1, 2, 20, true, 2, 20},
      {"clamped to the global range", 1, 1e-9, 1e12, true, 1e-6, 1e9},
      {"reversed", 1, 20, 2, false, 10, 1000},
      {"equal", 0, 5, 5, false, 10, 1000},
      {"log with zero minimum", 1, 0, 5, false, 10, 1000},
      {"linear with zero minimum", 0, 0, 5, true, 1e-6, 5},
      {"collapses when clamped", 0, 2e9, 3e9, false, 10, 1000},
      {"NaN", 0, kNaN, 5, false, 10, 1000},
  };
  for (const Case& c : cases) {
    ColourScale s = Range(10, 1000, c.mode);
    EXPECT_EQ(s.SetColourRange(c.lo, c.hi), c.accepted) << c.name;
    EXPECT_EQ(s.ColourMin, c.min) << c.name;
    EXPECT_EQ(s.ColourMax, c.max) << c.name;
  }
  // A refused pair still brings the held range into the global range.
  ColourScale s = Range(-5, 2e9, ColourScale::Linear);
  // A refused pair still clamps the held [-5, 2e9] to [1e-6, 1e9].
  EXPECT_FALSE(s.SetColourRange(3, 1));
  EXPECT_EQ(s.ColourMin, 1e-6);
  EXPECT_EQ(s.ColourMax, 1e9);
}

TEST(ColourScaleRange, SignedLogFactorFollowsDecimalExponents) {
  struct Case {
    double lo, hi, factor;
  } cases[] = {{10, 1000, 1}, {0.001, 0.05, 1e-4}, {0, 20, 0.1}, {-500, 20, 1}, {0, 0, 1e-103}};
  for (const Case& c : cases) {
    ColourScale s = Range(c.lo, c.hi, ColourScale::SignedLogarithmic);
    s.UpdateSignedLogFactor();
    EXPECT_NEAR(s.SignedLogFactor, c.factor, c.factor * 1e-12) << c.lo << " " << c.hi;
  }
}

TEST(ColourScaleRange, LogScaleWithNonPositiveMinimumIsDrawnSignedLog) {
  TTModelSection2d s = Uniform(100.0);
  // A zero minimum is accepted on a log scale. The mode stays Logarithmic, but mapping falls back
  // to signed log, so 50 gets an interior index. EnsureDrawableMode switches the mode once and
  // then reports nothing to do.
  ASSERT_TRUE(s.ColourBarSetMinimum(0));
  EXPECT_EQ(s.Scale.ScaleMode, ColourScale::Logarithmic);
  const int index = s.Scale.ColourIndex(50);  // mapped as signed log meanwhile
  EXPECT_GT(index, 0);
  EXPECT_LT(index, 250);
  EXPECT_TRUE(s.Scale.EnsureDrawableMode());
  EXPECT_EQ(s.Scale.ScaleMode, ColourScale::SignedLogarithmic);
  EXPECT_FALSE(s.Scale.EnsureDrawableMode());
}

// ================================================================ colour-bar commands

TEST(ColourScaleCommands, ConditionsOfTheColourBarCommands) {
  TTModelSection2d s = Uniform(100.0);
  // Counts OnAfterChangeCB calls. Only the two accepted range changes fire it; the refusals do
  // not.
  int events = 0;
  s.OnAfterChangeCB = [&](TTModelSection2d&) { ++events; };

  // A minimum equal to the maximum (1000) is refused, as is a maximum equal to the new minimum
  // (20). 5e9 is accepted and clamped to 1e9.
  EXPECT_FALSE(s.ColourBarSetMinimum(1000));
  EXPECT_TRUE(s.ColourBarSetMinimum(20));
  EXPECT_FALSE(s.ColourBarSetMaximum(20));
  EXPECT_TRUE(s.ColourBarSetMaximum(5e9));
  EXPECT_EQ(s.Scale.ColourMax, 1e9);
  EXPECT_EQ(events, 2);

  // Factors 1 and 1000 are refused. Factor 4 gives 100 / 4 and 100 * 4.
  EXPECT_FALSE(s.ColourBarSetFactor(1));
  EXPECT_FALSE(s.ColourBarSetFactor(1000));
  EXPECT_TRUE(s.ColourBarSetFactor(4));
  EXPECT_EQ(s.Scale.ColourMin, 25);
  EXPECT_EQ(s.Scale.ColourMax, 400);

  // The cursor is refused at the maximum (400) and accepted at the minimum (25).
  EXPECT_FALSE(s.ColourBarSetCursor(400));
  EXPECT_TRUE(s.ColourBarSetCursor(25));
  EXPECT_EQ(s.CursorValue, 25);

  // An accepted half-space change takes one more undo slot.
  const int slots = s.UndoSlotsInUse();
  EXPECT_FALSE(s.ColourBarSetHalfSpace(1e9));
  EXPECT_TRUE(s.ColourBarSetHalfSpace(1e-6));
  EXPECT_EQ(s.HalfSpace, 1e-6);
  EXPECT_EQ(s.UndoSlotsInUse(), slots + 1);

  EXPECT_TRUE(s.ColourBarToggleLog());
  EXPECT_EQ(s.Scale.ScaleMode, ColourScale::Linear);
  EXPECT_TRUE(s.ColourBarToggleLog());
  EXPECT_EQ(s.Scale.ScaleMode, ColourScale::Logarithmic);
}

TEST(ColourScaleCommands, AutomaticRangeFromLayerZero) {
  // A uniform 100 gives one decade on each side of it; with 5 and 3e4 present, the range is
  // exactly the extreme values.
  TTModelSection2d s = Uniform(100.0);
  s.Scale.SetColourRange(1, 2);
  ASSERT_TRUE(s.ColourBarAutomatic());
  EXPECT_DOUBLE_EQ(s.Scale.ColourMin, 10);
  EXPECT_DOUBLE_EQ(s.Scale.ColourMax, 1000);

  s.SetCellValue(0, 0, 5);
  s.SetCellValue(1, 1, 3e4);
  ASSERT_TRUE(s.ColourBarAutomatic());
  EXPECT_EQ(s.Scale.ColourMin, 5);
  EXPECT_EQ(s.Scale.ColourMax, 3e4);
  EXPECT_DOUBLE_EQ(s.Scale.SignedLogFactor, 100.0);  // 10^(e(3e4) - 3), e(3e4) = 5
}

// ================================================================ ticks

TEST(ColourScaleTicks, SearchKeepsTheStepClosestToTheFillTarget) {
  struct Case {
    double lower, upper, label, bar;
    std::vector<double> ticks;
  } cases[] = {
      // Steps tried 10, 5, 1, 0.5, ...: step 1 fills 0.6 of the bar.
      {0, 10, 10, 200, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      // Step 1 overfills (1.1), so the step is doubled.
      {0, 9, 10, 100, {0, 2, 4, 6, 8}},
      // Ticks start at the first multiple of the step inside the range.
      {0.3, 9.2, 10, 100, {2, 4, 6, 8}},
      // Three labels do not fit: a single tick in the middle.
      {0, 10, 10, 30, {5}},
  };
  // Each expected list gives the tick values in the order the search returns them.
  for (const Case& c : cases) {
    const ColourBarTicks t = ColourScale::SearchTicks(c.lower, c.upper, c.label, c.bar);
    ASSERT_EQ(t.positions.size(), c.ticks.size()) << c.lower << " " << c.upper;
    for (std::size_t k = 0; k < c.ticks.size(); ++k)
      EXPECT_NEAR(t.positions[k], c.ticks[k], 1e-12) << c.lower << " " << c.upper;
  }
  // A NaN bound, a zero label size or a reversed range gives no ticks.
  EXPECT_TRUE(ColourScale::SearchTicks(kNaN, 1, 10, 100).positions.empty());
  EXPECT_TRUE(ColourScale::SearchTicks(0, 1, 0, 100).positions.empty());
  EXPECT_TRUE(ColourScale::SearchTicks(2, 1, 10, 100).positions.empty());
}

TEST(ColourScaleTicks, LogarithmicTicksAreDecimalLogarithmsWrittenBack) {
  const ColourScale log = Range(10, 1000, ColourScale::Logarithmic);
  // Ticks are searched in log10 over [1, 3] with a step of 0.5 and written back as powers of ten.
  const std::vector<double> values = log.TickValues(10, 100);
  const std::vector<double> expected{10, std::pow(10, 1.5), 100, std::pow(10, 2.5), 1000};
  ASSERT_EQ(values.size(), expected.size());
  for (std::size_t k = 0; k < values.size(); ++k) EXPECT_NEAR(values[k], expected[k], 1e-9 * expected[k]);
}

// ================================================================ settings text

TEST(ColourScaleSettings, TextRoundTripAndRefusals) {
  TTModelSection2d s = Uniform(100.0);
  // The default text is 21 numbers, the signed-log factor last and written with one decimal place.
  EXPECT_EQ(s.SettingsToText(),
            " 255 16711680 65535 32768 25 70 1 20 8421504 0 16777215 0 10 10 10 1 1 1 1 1 1.0");

  TTModelSection2d t = Uniform(100.0);
  t.Scale.MaxColour = 0x123456;
  t.Display.MarginRight = 55;
  t.Display.ParameterStep = 25;
  t.Display.ShowMesh = false;
  t.Scale.ScaleMode = ColourScale::SignedLogarithmic;
  t.Scale.SignedLogFactor = 0.001;
  ASSERT_TRUE(s.SettingsFromText(t.SettingsToText()));
  EXPECT_EQ(s.SettingsToText(), t.SettingsToText());
  // Palette entry 0 takes the new MaxColour, so reading the text rebuilt the palette.
  EXPECT_EQ(s.Scale.Palette[0], 0x123456);  // palette rebuilt
  EXPECT_EQ(s.Scale.SignedLogFactor, 0.001);

  const std::string before = s.SettingsToText();
  const char* refused[] = {
      " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 1 1 1 1 1",           // 20 numbers
      " 255 0 0 0 25 70 1 20 0 0 0 0 10 10 10 1 1 1 1 7 1.0",    // scale mode 7
      " 255 0 0 0 25 70 1 20 0 0 0 0 10 10 10 1 2 1 1 1 1.0",    // switch 2
      " -1 0 0 0 25 70 1 20 0 0 0 0 10 10 10 1 1 1 1 1 1.0",     // negative colour
      " 255 0 0 0 25 70 1 20 0 0 0 0 10 10 10 1 1 1 1 1 0",      // factor 0
      " 255 0 0 0 25 70 1 20 0 0 0 0 10 10 10 1 1 1 1 1 1e999",  // factor not finite
  };
  // A refused text changes nothing, so no field is applied partly.
  for (const char* text : refused) {
    EXPECT_FALSE(s.SettingsFromText(text)) << text;
    EXPECT_EQ(s.SettingsToText(), before) << text;
  }
  // Numbers are rounded to the nearest integer, halves to even.
  ASSERT_TRUE(s.SettingsFromText(" 255 0 0 0 25 70 1 20 0 0 0 0 12.5 13.5 9.4 1 1 1 1 1 1.0"));
  // The 13th, 14th and 15th numbers are the border threshold, wand tolerance and parameter step:
  // 12.5 becomes 12, 13.5 becomes 14 and 9.4 becomes 9.
  EXPECT_EQ(s.Display.BorderThreshold, 12);
  EXPECT_EQ(s.Display.WandTolerance, 14);
  EXPECT_EQ(s.Display.ParameterStep, 9);
}

TEST(ColourScaleSettings, MarkColourOfSelectedAndFixedCells) {
  SectionDisplaySettings d;
  // Selected and fixed cells are grey, selected ones white and fixed ones black; a cell that is
  // neither gives -1.
  EXPECT_EQ(d.MarkColour(true, true), 0x808080);
  EXPECT_EQ(d.MarkColour(true, false), 0xFFFFFF);
  EXPECT_EQ(d.MarkColour(false, true), 0);
  EXPECT_EQ(d.MarkColour(false, false), -1);
}

}  // namespace
}  // namespace xbr
