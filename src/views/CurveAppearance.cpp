/*
 * Converts a CurveAppearance to and from its one-line key=value text. ToText writes every field as
 * a decimal integer in fixed order with the font family last; FromText parses the words into a
 * copy, clamping numbers and masking colours, and copies it back only when at least one key was
 * recognised.
 */
#include "views/CurveAppearance.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace xbr {

namespace {

// The whole text must be one integer: "5x" or an out-of-range number fails. A leading '+' is
// stripped first because from_chars does not accept it.
bool ToInt(std::string_view text, long long& out) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (*first == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && ptr == last;
}

// Blanks and tabs are cut from the front; blanks, tabs, CR and LF from the back.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::string CurveAppearance::ToText() const {
  std::string font = MarksFont;
  // The text is one settings line: no line breaks in the family name.
  std::replace(font.begin(), font.end(), '\n', ' ');
  std::replace(font.begin(), font.end(), '\r', ' ');
  // Flags become 0 or 1 and colours plain decimals.
  auto n = [](long long v) { return std::to_string(v); };
  return "line=" + n(LineVisible) + " width=" + n(LineWidth) + " style=" + n(LineStyle) +
         " linecolour=" + n(LineColour) + " pointer=" + n(PointerVisible) + " shape=" + n(PointerShape) +
         " size=" + n(PointerSize) + " fill=" + n(PointerColour) + " border=" + n(BorderColour) +
         " marks=" + n(MarksVisible) + " markssize=" + n(MarksSize) + " markscolour=" + n(MarksColour) +
         " font=" + std::string(Trim(font));
}

bool CurveAppearance::FromText(std::string_view text) {
  // Working on a copy keeps this object unchanged when the text holds no known key.
  CurveAppearance a = *this;
  bool known = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    if (pos >= text.size()) break;
    const std::size_t start = pos;
    std::size_t end = pos;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    const std::string_view word = text.substr(start, end - start);
    pos = end;
    const std::size_t eq = word.find('=');
    // Words without '=' are skipped.
    if (eq == std::string_view::npos) continue;
    const std::string_view key = word.substr(0, eq);
    if (key == "font") {
      // The family takes the rest of the text.
      const std::string_view family = Trim(text.substr(start + eq + 1));
      if (!family.empty()) a.MarksFont = std::string(family);
      known = true;
      break;
    }
    long long v = 0;
    // A value that does not convert is skipped and does not make the text known.
    if (!ToInt(word.substr(eq + 1), v)) continue;
    // Numbers are clamped into range: width=50 gives 20.
    auto clamp = [v](long long lo, long long hi) { return static_cast<int>(std::clamp(v, lo, hi)); };
    // Only the low 24 bits are kept: -1 gives 0xFFFFFF.
    auto colour = [v] { return static_cast<std::int32_t>(v & 0xFFFFFF); };
    // Any nonzero number turns a flag on; when a key repeats, its last value wins.
    if (key == "line") a.LineVisible = v != 0;
    else if (key == "width") a.LineWidth = clamp(0, kMaxLineWidth);
    else if (key == "style") a.LineStyle = clamp(0, kLineStyleCount - 1);
    else if (key == "linecolour") a.LineColour = colour();
    else if (key == "pointer") a.PointerVisible = v != 0;
    else if (key == "shape") a.PointerShape = clamp(0, kPointerShapeCount - 1);
    else if (key == "size") a.PointerSize = clamp(0, kMaxPointerSize);
    else if (key == "fill") a.PointerColour = colour();
    else if (key == "border") a.BorderColour = colour();
    else if (key == "marks") a.MarksVisible = v != 0;
    else if (key == "markssize") a.MarksSize = clamp(kMinMarksSize, kMaxMarksSize);
    else if (key == "markscolour") a.MarksColour = colour();
    else continue;
    known = true;
  }
  if (!known) return false;
  *this = a;
  return true;
}

}  // namespace xbr
