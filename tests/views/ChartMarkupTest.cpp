/*
 * Checks how chart markup, made of font tags that switch between the symbol and arial fonts, turns
 * into text. MarkupPlainText gives the visible characters with symbol-font letters mapped to
 * Greek. ParseChartMarkup splits the text into runs that carry the font choice and the size
 * change.
 */
#include "views/ChartMarkup.h"

#include <gtest/gtest.h>

namespace xbr {
namespace {

TEST(ChartMarkup, UnitLabelsAndLegendTexts) {
  struct Case {
    const char* markup;
    const char* plain;
  };
  const Case cases[] = {
      {"<font name=symbol>r<font name=arial size=-3>m", "ρm"},
      {"<font name=symbol>h<font name=arial size=-3>m", "ηm"},
      {"<font name=symbol>Se<font name=arial size=-3>d", "Σεd"},
      {"<font name=arial>W<font name=symbol>e<font name=arial size=-3>d", "Wεd"},
      {"Ohm <b>m", "Ohm <b>m"},  // not a font tag: kept as text
      {"a<font name=symbol", "a<font name=symbol"},  // unterminated tag
      {"", ""},
  };
  // Each failure message prints the markup that failed.
  for (const auto& c : cases) EXPECT_EQ(MarkupPlainText(c.markup), c.plain) << c.markup;
}

TEST(ChartMarkup, RunsCarrySymbolAndSize) {
  const auto runs = ParseChartMarkup("<font name=symbol>r<font name=arial size=-3>m");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(runs[0].symbol);
  // The letter r in the symbol font comes out as ρ.
  EXPECT_EQ(runs[0].text, std::u32string(U"ρ"));
  EXPECT_FALSE(runs[1].symbol);
  // size=-3 becomes a size change of -3 relative to the base font.
  EXPECT_EQ(runs[1].sizeDelta, -3);
  EXPECT_EQ(runs[1].text, std::u32string(U"m"));
}

}  // namespace
}  // namespace xbr
