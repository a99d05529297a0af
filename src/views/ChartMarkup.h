// The small inline markup of chart texts: "<font name=symbol>" switches to the
// Greek symbol font, "<font name=arial size=-3>" to a smaller font (drawn as a
// subscript), "<font name=arial>" back to the normal font. ParseChartMarkup
// splits a text into runs with the Greek letters already mapped to Unicode, so
// that any painter can draw it.
#pragma once

#include <string>
#include <vector>

namespace xbr {

struct MarkupRun {
  std::u32string text;  // Unicode code points, symbol-font letters mapped to Greek
  bool symbol = false;  // came from the symbol font
  int sizeDelta = 0;    // points added to the base font size (negative: smaller)
};

// Runs in drawing order; empty runs are dropped. Tags that are not font tags
// are kept as text; an unterminated tag is text as well.
std::vector<MarkupRun> ParseChartMarkup(const std::string& markup);

// The Greek letter the symbol font shows for a Latin letter ('r' → ρ,
// 'h' → η, 's' → σ, 'c' → χ, 'S' → Σ ...); other characters are unchanged.
char32_t SymbolFontLetter(char32_t c);

// The text of the runs as UTF-8, without any size information ("ρm").
std::string MarkupPlainText(const std::string& markup);

}  // namespace xbr
