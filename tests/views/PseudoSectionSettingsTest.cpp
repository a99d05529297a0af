/*
 * Checks the one-line parameter text of PseudoSectionSettings. GetParams writes eighteen words and
 * ApplyParams reads them back, clamping out-of-range values. SaveParams and LoadParams keep the
 * line in a "<prefix>_colorbar" section, and PseudoSectionCore::ApplyParams takes the same text
 * and recomputes its contour levels and fill colours.
 */
#include "views/PseudoSectionSettings.h"

#include <gtest/gtest.h>

#include "data/IniFile.h"
#include "views/PseudoSectionCore.h"

namespace xbr {
namespace {

TEST(PseudoSectionSettings, ParamsTextLayout) {
  PseudoSectionSettings s;
  // Six colours come first, the level count is word 7, log scale is word 14, and UserMax and
  // UserMin come last. Unset limits print as "*", set ones with six decimals, and the line starts
  // with a space.
  EXPECT_EQ(s.GetParams(), " 255 16711680 16711680 255 65535 32768 15 25 70 1 20 0 1 0 1 0 * *");
  s.UserMax = 250;
  s.UserMin = 0.5;
  s.LogScale = true;
  EXPECT_EQ(s.GetParams(), " 255 16711680 16711680 255 65535 32768 15 25 70 1 20 0 1 1 1 0 250.000000 0.500000");
}

TEST(PseudoSectionSettings, ApplyParamsRoundTripAndRejects) {
  PseudoSectionSettings a;
  a.MinContourColour = 1;
  a.MaxContourColour = 2;
  a.MinIsolineColour = 3;
  a.MaxIsolineColour = 4;
  a.Contour13Colour = 5;
  a.Contour23Colour = 6;
  a.LevelCount = 7;
  a.MarginLeft = 8;
  a.MarginRight = 9;
  a.MarginTop = 10;
  a.MarginBottom = 11;
  a.UseUserLimits = true;
  a.ShowIsolines = false;
  a.LogScale = true;
  a.ShowColourBar = false;
  a.ShowGridPoints = true;
  a.UserMax = 12.5;
  a.UserMin = 0.25;
  PseudoSectionSettings b;
  ASSERT_TRUE(b.ApplyParams(a.GetParams()));
  EXPECT_EQ(b.GetParams(), a.GetParams());
  EXPECT_EQ(b.UserMin, 0.25);

  // 17 words: ignored entirely.
  PseudoSectionSettings c;
  EXPECT_FALSE(c.ApplyParams(" 1 2 3 4 5 6 7 8 9 10 11 1 0 1 0 1 5"));
  EXPECT_EQ(c.GetParams(), PseudoSectionSettings{}.GetParams());

  // A word that is not a number is skipped and the rest moves forward; "," reads as ".".
  PseudoSectionSettings d;
  // With x skipped, the eighteen words give seventeen numbers. The seventh, 9, goes to LevelCount
  // and the eighth to MarginLeft. The seventeenth, 2, becomes UserMax, and UserMin, with no number
  // left for it, is missing.
  ASSERT_TRUE(d.ApplyParams("1 2 x 3 4 5 6 9 9 9 9 0 1 0 1 0 7,5 2"));
  EXPECT_EQ(d.MinIsolineColour, 3);
  EXPECT_EQ(d.LevelCount, 9);
  EXPECT_EQ(d.MarginLeft, 9);
  EXPECT_EQ(d.UserMax, 2);  // the 17th number
  EXPECT_EQ(d.UserMin, MissingValue);

  // Hand-edited nonsense stays within bounds; tabs separate words too.
  PseudoSectionSettings e;
  // 1e12 levels are capped at kMaxLevelCount, the margin -5 rises to 0, and 99999 falls to 10000.
  ASSERT_TRUE(e.ApplyParams("0\t0 0 0 0 0 1e12 -5 99999 0 0 0 0 0 0 0 1 2"));
  EXPECT_EQ(e.LevelCount, PseudoSectionSettings::kMaxLevelCount);
  EXPECT_EQ(e.MarginLeft, 0);
  EXPECT_EQ(e.MarginRight, 10000);
}

TEST(PseudoSectionSettings, SavedAndLoadedUnderThePrefixSection) {
  PseudoSectionSettings a;
  a.LevelCount = 9;
  a.ShowIsolines = false;
  IniFile ini;
  a.SaveParams(ini, "KvarXBR2d_ps");
  // The line is stored under the key params.
  EXPECT_EQ(ini.ReadString("KvarXBR2d_ps_colorbar", "params"), a.GetParams());
  // Serialising and parsing again checks the written text, not just the in-memory table.
  const IniFile reread = IniFile::Parse(ini.Serialize());
  PseudoSectionSettings b;
  ASSERT_TRUE(b.LoadParams(reread, "KvarXBR2d_ps"));
  EXPECT_EQ(b.LevelCount, 9);
  EXPECT_FALSE(b.ShowIsolines);
  PseudoSectionSettings c;
  // A prefix with no section returns false and leaves the defaults, such as 15 levels.
  EXPECT_FALSE(c.LoadParams(reread, "other"));
  EXPECT_EQ(c.LevelCount, 15);
}

TEST(PseudoSectionSettings, CoreApplyParamsRecomputesLevels) {
  PseudoSectionCore core;
  core.SetGrid({0.0, 1.0, 2.0}, {0.0, 1.0}, {{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}});
  core.Rebuild(true);
  // The default settings give 15 levels.
  core.ComputeLevels();
  ASSERT_EQ(core.Levels.Length(), 15);
  PseudoSectionSettings s;
  s.LevelCount = 4;
  ASSERT_TRUE(core.ApplyParams(s.GetParams()));
  EXPECT_EQ(core.Levels.Length(), 4);
  // Four levels give five fill colours, one more than the number of levels.
  EXPECT_EQ(core.FillColours.Length(), 5);
  s.LevelCount = 0;
  ASSERT_TRUE(core.ApplyParams(s.GetParams()));
  EXPECT_EQ(core.FillColours.Length(), 0);  // no stale colour bar
}

}  // namespace
}  // namespace xbr
