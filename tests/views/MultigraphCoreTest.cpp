/*
 * Checks MultigraphCore's curve colours and its settings text. ComputeCurveColours fills
 * CurveColours from ColourMode and CurveCount: Interpolate blends along the palette from
 * PaletteMin, Constant repeats SingleColour, and Random reads a table seeded by the constructor
 * argument. GetGraphParams and ApplyGraphParams map the settings to a line of twelve numbers.
 * SaveGraphParams and LoadGraphParams keep that line in a section named after a prefix, next to
 * the series options text that CurveAppearance::ToText produces.
 */
#include "views/MultigraphCore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include "data/IniFile.h"
#include "data/SettingsFile.h"
#include "views/CurveAppearance.h"

namespace xbr {
namespace {

// Colours keep red in the low byte, so red is 255 (0x0000FF) and blue is 0xFF0000; yellow is red
// plus full green.
constexpr std::int32_t kRed = 255, kYellow = 65535, kGreen = 32768, kBlue = 16711680;

// All calls share g, so palette changes made earlier stay in force. The result is a copy, so later
// calls cannot change it.
std::vector<std::int32_t> Colours(MultigraphCore& g, int mode, int count) {
  g.ColourMode = mode;
  g.CurveCount = count;
  g.ComputeCurveColours();
  return std::vector<std::int32_t>(g.CurveColours.begin(), g.CurveColours.end());
}

TEST(MultigraphColours, InterpolateFollowsThePaletteWithoutReachingItsEnd) {
  MultigraphCore g(1);
  struct Case {
    int count;
    std::vector<std::int32_t> expected;
  };
  // Halfway between green (0, 0x80, 0) and blue (0, 0, 0xFF) gives green 0x40 and blue 127.5,
  // rounded to 0x80. In this byte order that is 0x804000.
  const std::vector<Case> cases = {
      {0, {}},
      {1, {kRed}},
      {2, {kRed, kYellow}},
      {3, {kRed, kYellow, kGreen}},
      // The fourth curve halfway between green (0,128,0) and blue (0,0,255).
      {4, {kRed, kYellow, kGreen, 0x804000}},
  };
  for (const Case& c : cases) EXPECT_EQ(Colours(g, MultigraphCore::Interpolate, c.count), c.expected) << c.count;

  // Many curves: first is PaletteMin, none is PaletteMax, every anchor colour appears.
  const auto many = Colours(g, MultigraphCore::Interpolate, 30);
  ASSERT_EQ(many.size(), 30u);
  EXPECT_EQ(many.front(), kRed);
  EXPECT_EQ(std::count(many.begin(), many.end(), kBlue), 0);
  EXPECT_EQ(many[10], kYellow);
  EXPECT_EQ(many[20], kGreen);

  // A user palette is honoured.
  g.PaletteMin = 0x000010;
  g.Palette13 = 0x000020;
  EXPECT_EQ(Colours(g, MultigraphCore::Interpolate, 2), (std::vector<std::int32_t>{0x10, 0x20}));
}

TEST(MultigraphColours, ConstantAndRandom) {
  MultigraphCore g(7);
  // Constant uses the count only for the length and repeats SingleColour.
  g.SingleColour = 0x123456;
  EXPECT_EQ(Colours(g, MultigraphCore::Constant, 3), (std::vector<std::int32_t>(3, 0x123456)));

  // Random: curve i takes random colour i, all within 24 bits, the same for
  // the same seed, and cycling beyond the last random colour.
  const auto random = Colours(g, MultigraphCore::Random, MultigraphCore::kRandomColourCount + 2);
  const arofintM& table = g.RandomColours();
  ASSERT_EQ(table.Length(), MultigraphCore::kRandomColourCount);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(random[i], table[i]);
  EXPECT_EQ(random[MultigraphCore::kRandomColourCount], table[0]);
  EXPECT_EQ(random[MultigraphCore::kRandomColourCount + 1], table[1]);
  std::set<std::int32_t> distinct;
  for (std::int32_t c : table) {
    // No bit above the low 24 may be set.
    EXPECT_EQ(c & ~0xFFFFFF, 0);
    distinct.insert(c);
  }
  EXPECT_GT(distinct.size(), 9000u);  // not a constant or a short cycle

  MultigraphCore same(7), other(8);
  EXPECT_EQ(std::vector<std::int32_t>(same.RandomColours().begin(), same.RandomColours().end()),
            std::vector<std::int32_t>(table.begin(), table.end()));
  // A different seed must differ somewhere in the first three colours.
  const bool otherSeedSameStart = other.RandomColours()[0] == table[0] &&
                                  other.RandomColours()[1] == table[1] && other.RandomColours()[2] == table[2];
  EXPECT_FALSE(otherSeedSameStart);
}

// Word order, as the assignments below show: the four palette anchors, one more number, the
// FixedLine, FixedPointer and FixedBorder flags, then LineColour, BorderColour, PointerColour and
// the colour mode. Mode 2 is Random.
TEST(MultigraphParams, TextLayoutDefaultsAndRejects) {
  MultigraphCore g(1);
  const std::string factory = "255 65535 32768 16711680 0 0 1 0 0 0 16777215 0";
  EXPECT_EQ(g.GetGraphParams(), factory);
  EXPECT_EQ(g.DefaultGraphParams(), factory);

  ASSERT_TRUE(g.ApplyGraphParams("1 2 3 4 5 1 0 1 6 7 8 2"));
  EXPECT_EQ(g.GetGraphParams(), "1 2 3 4 5 1 0 1 6 7 8 2");
  EXPECT_TRUE(g.FixedLine);
  EXPECT_FALSE(g.FixedPointer);
  EXPECT_TRUE(g.FixedBorder);
  EXPECT_EQ(g.LineColour, 6);
  EXPECT_EQ(g.BorderColour, 7);
  EXPECT_EQ(g.PointerColour, 8);
  EXPECT_EQ(g.ColourMode, MultigraphCore::Random);

  // The factory text restores the factory settings.
  ASSERT_TRUE(g.ApplyGraphParams(factory));
  EXPECT_EQ(g.GetGraphParams(), factory);

  // Fewer than twelve numbers: nothing changes, even when words pad it out.
  EXPECT_FALSE(g.ApplyGraphParams("1 2 3 4 5 6 7 8 9 10 11"));
  EXPECT_FALSE(g.ApplyGraphParams("1 2 3 4 5 a 6 7 8 9 10 11"));
  EXPECT_EQ(g.GetGraphParams(), factory);

  // Words that are not numbers are skipped and later numbers move forward;
  // colours keep 24 bits and the mode stays within its range.
  ASSERT_TRUE(g.ApplyGraphParams("junk 1 2 3 4 5 0 1 0 -1 16777217 9 7 extra"));
  EXPECT_EQ(g.PaletteMin, 1);
  EXPECT_EQ(g.LineColour, 0xFFFFFF);
  EXPECT_EQ(g.BorderColour, 1);
  EXPECT_EQ(g.PointerColour, 9);
  EXPECT_EQ(g.ColourMode, MultigraphCore::Random);
}

TEST(MultigraphParams, RoundTripThroughTheSettingsFile) {
  // The folder is emptied first so that a file from an earlier run cannot satisfy the load checks.
  const auto dir = std::filesystem::temp_directory_path() / "xbr_multigraph_settings";
  std::filesystem::remove_all(dir);
  const auto path = dir / "kvarxbr2d.in";

  MultigraphCore observed(1), calculated(2);
  ASSERT_TRUE(observed.ApplyGraphParams("10 20 30 40 50 1 0 1 60 70 80 1"));
  CurveAppearance look;
  look.PointerSize = 5;
  look.LineStyle = CurveAppearance::Dot;
  look.MarksFont = "DejaVu Sans";
  observed.SeriesOptions = look.ToText();
  calculated.ColourMode = MultigraphCore::Random;
  {
    // The store is scoped so that its Save completes and it is gone before a fresh store reads the
    // same file.
    SettingsStore store(path);
    observed.SaveGraphParams(store, "KvarXBR2d_mg_o");
    calculated.SaveGraphParams(store, "KvarXBR2d_mg_t");
    ASSERT_TRUE(store.Save());
  }
  SettingsStore store(path);
  ASSERT_TRUE(store.Load());
  // Each prefix gets its own section, "<prefix>_multigraph", with the twelve numbers under
  // mgparams. calculated changed only its mode, so its line is the factory one ending in 2.
  EXPECT_EQ(store.Ini().ReadString("KvarXBR2d_mg_o_multigraph", "mgparams"), "10 20 30 40 50 1 0 1 60 70 80 1");
  EXPECT_EQ(store.Ini().ReadString("KvarXBR2d_mg_t_multigraph", "mgparams"),
            "255 65535 32768 16711680 0 0 1 0 0 0 16777215 2");

  MultigraphCore o(3), t(4);
  // Cores with other seeds get back both the numbers and the series options text, which parses
  // back to the same appearance.
  ASSERT_TRUE(o.LoadGraphParams(store, "KvarXBR2d_mg_o"));
  ASSERT_TRUE(t.LoadGraphParams(store, "KvarXBR2d_mg_t"));
  EXPECT_EQ(o.GetGraphParams(), observed.GetGraphParams());
  EXPECT_EQ(o.SeriesOptions, observed.SeriesOptions);
  CurveAppearance back;
  ASSERT_TRUE(back.FromText(o.SeriesOptions));
  EXPECT_EQ(back, look);
  EXPECT_EQ(t.ColourMode, MultigraphCore::Random);
  EXPECT_EQ(t.SeriesOptions, t.DefaultSeriesOptions());

  // Missing section: nothing read, nothing changed; unreadable series options are ignored.
  MultigraphCore untouched(5);
  // A missing section returns false and leaves the factory values.
  EXPECT_FALSE(untouched.LoadGraphParams(store, "absent"));
  EXPECT_EQ(untouched.GetGraphParams(), untouched.DefaultGraphParams());
  // A section holding only unreadable series options also returns false and keeps the default
  // options. LoadGraphParams takes an IniFile as well as a store.
  IniFile ini = IniFile::Parse("[p_multigraph]\nseroptions=garbage words\n");
  EXPECT_FALSE(untouched.LoadGraphParams(ini, "p"));
  EXPECT_EQ(untouched.SeriesOptions, untouched.DefaultSeriesOptions());

  // Back to the factory settings.
  o.RestoreDefaults();
  EXPECT_EQ(o.GetGraphParams(), o.DefaultGraphParams());
  EXPECT_EQ(o.SeriesOptions, o.DefaultSeriesOptions());
  std::filesystem::remove_all(dir);
}

TEST(CurveAppearanceText, RoundTripAndDamagedTexts) {
  // ToText writes key=value words in a fixed order with font last. The round trip with a
  // three-word font name checks that its spaces survive.
  const CurveAppearance factory;
  EXPECT_EQ(factory.ToText(),
            "line=1 width=1 style=0 linecolour=0 pointer=1 shape=0 size=2 fill=16777215 border=0 marks=1 "
            "markssize=7 markscolour=0 font=Small Fonts");

  CurveAppearance a;
  a.LineVisible = false;
  a.LineWidth = 3;
  a.LineStyle = CurveAppearance::DashDot;
  a.LineColour = 0x0000FF;
  a.PointerVisible = false;
  a.PointerShape = CurveAppearance::Star;
  a.PointerSize = 6;
  a.PointerColour = 0x00FF00;
  a.BorderColour = 0xFF0000;
  a.MarksVisible = false;
  a.MarksSize = 11;
  a.MarksColour = 0x808080;
  a.MarksFont = "Liberation Sans Narrow";
  CurveAppearance b;
  ASSERT_TRUE(b.FromText(a.ToText()));
  EXPECT_EQ(b, a);

  // Out-of-range numbers are limited, bad values and unknown words skipped.
  CurveAppearance c;
  // width is capped at kMaxLineWidth, style -4 rises to 0, and size=x is skipped so the default 2
  // stays. shape 12 drops to the last shape, fill=-1 leaves PointerColour at 0xFFFFFF, and
  // markssize rises to kMinMarksSize. bogus and noequals are ignored, and the call still succeeds.
  ASSERT_TRUE(c.FromText("width=999 style=-4 size=x shape=12 fill=-1 bogus=3 noequals markssize=1"));
  EXPECT_EQ(c.LineWidth, CurveAppearance::kMaxLineWidth);
  EXPECT_EQ(c.LineStyle, 0);
  EXPECT_EQ(c.PointerSize, 2);
  EXPECT_EQ(c.PointerShape, CurveAppearance::kPointerShapeCount - 1);
  EXPECT_EQ(c.PointerColour, 0xFFFFFF);
  EXPECT_EQ(c.MarksSize, CurveAppearance::kMinMarksSize);

  CurveAppearance d = a;
  // A text with no known key returns false and changes nothing.
  EXPECT_FALSE(d.FromText(""));
  EXPECT_FALSE(d.FromText("nothing known here"));
  EXPECT_EQ(d, a);
}

}  // namespace
}  // namespace xbr
