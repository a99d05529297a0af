/*
 * Turns the inline font markup of chart texts into drawable runs. ParseChartMarkup walks the
 * string and takes each tag that ParseFontTag accepts as a switch of the current run's symbol flag
 * and size delta. The text between tags is decoded from UTF-8 into code points, and while the
 * symbol flag is set each Latin letter is mapped through the Greek tables. MarkupPlainText
 * re-encodes the runs as UTF-8, so the tags vanish and symbol letters come out as Greek.
 */
#include "views/ChartMarkup.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace xbr {

namespace {

// Lower-case Latin letters a..z as the symbol font draws them.
constexpr char32_t kGreekLower[26] = {
    U'α', U'β', U'χ', U'δ', U'ε', U'φ', U'γ', U'η', U'ι', U'ϕ', U'κ', U'λ', U'μ',
    U'ν', U'ο', U'π', U'θ', U'ρ', U'σ', U'τ', U'υ', U'ϖ', U'ω', U'ξ', U'ψ', U'ζ'};
constexpr char32_t kGreekUpper[26] = {
    U'Α', U'Β', U'Χ', U'Δ', U'Ε', U'Φ', U'Γ', U'Η', U'Ι', U'ϑ', U'Κ', U'Λ', U'Μ',
    U'Ν', U'Ο', U'Π', U'Θ', U'Ρ', U'Σ', U'Τ', U'Υ', U'ς', U'Ω', U'Ξ', U'Ψ', U'Ζ'};

// Casts each char to unsigned char before std::tolower, because passing a negative char is
// undefined; bytes above 0x7F are left as they are.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Decodes UTF-8; malformed bytes are taken as Latin-1 so nothing is lost.
std::u32string Decode(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the count of continuation bytes: 0xC0 and up one, 0xE0 and up two, 0xF0
    // and up three. ASCII and stray continuation bytes count as single characters.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // A sequence that would run past the end is not decoded; a lone trailing 0xC3, for example,
    // becomes U+00C3.
    if (extra == 0 || i + extra >= s.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    // 0x3F >> extra keeps the payload bits of the lead byte. For "é" (C3 A9) this gives 0x03, and
    // the loop then makes (0x03 << 6) | 0x29 = 0xE9.
    char32_t cp = c & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (d & 0x3F);
    }
    // Only the lead byte is taken as Latin-1; the bytes after it are read again on the next pass.
    if (!ok) {
      out.push_back(c);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

// Writes one to four bytes, chosen by the range of cp; for well-formed input this is the inverse
// of Decode.
void Encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads the attributes of a "<font ...>" tag body; false when it is no font tag.
bool ParseFontTag(const std::string& body, bool& symbol, int& sizeDelta) {
  const std::string lower = Lower(body);
  // The lower-cased body must start with "font" followed by whitespace or nothing, so "FONT
  // NAME=SYMBOL" is accepted while "fonts" or "b" stay text.
  if (lower.rfind("font", 0) != 0 || (lower.size() > 4 && !std::isspace(static_cast<unsigned char>(lower[4]))))
    return false;
  // Every font tag resets both values, so "<font name=arial>" after a symbol tag returns to
  // normal-size Latin text.
  symbol = false;
  sizeDelta = 0;
  const auto name = lower.find("name=");
  if (name != std::string::npos) {
    const auto end = lower.find_first_of(" \t", name);
    // The value runs to the next space or tab: "font name=symbol size=-3" gives "symbol".
    const std::string value = lower.substr(name + 5, end == std::string::npos ? std::string::npos : end - name - 5);
    symbol = value == "symbol";
  }
  const auto size = lower.find("size=");
  // atoi reads the sign, so "size=-3" gives -3; a value without digits gives 0.
  if (size != std::string::npos) sizeDelta = std::atoi(lower.c_str() + size + 5);
  return true;
}

}  // namespace

char32_t SymbolFontLetter(char32_t c) {
  if (c >= U'a' && c <= U'z') return kGreekLower[c - U'a'];
  if (c >= U'A' && c <= U'Z') return kGreekUpper[c - U'A'];
  return c;
}

std::vector<MarkupRun> ParseChartMarkup(const std::string& markup) {
  std::vector<MarkupRun> runs;
  MarkupRun current;
  // Empty runs are never stored, so two tags in a row leave no run between them; the style is kept
  // across the flush.
  auto flush = [&] {
    if (!current.text.empty()) runs.push_back(current);
    current.text.clear();
  };
  std::size_t i = 0;
  while (i < markup.size()) {
    if (markup[i] == '<') {
      const auto close = markup.find('>', i + 1);
      bool symbol = false;
      int delta = 0;
      if (close != std::string::npos && ParseFontTag(markup.substr(i + 1, close - i - 1), symbol, delta)) {
        flush();
        current.symbol = symbol;
        current.sizeDelta = delta;
        i = close + 1;
        continue;
      }
    }
    // Plain text up to the next tag.
    auto next = markup.find('<', i + 1);
    if (next == std::string::npos) next = markup.size();
    for (char32_t cp : Decode(markup.substr(i, next - i)))
      current.text.push_back(current.symbol ? SymbolFontLetter(cp) : cp);
    i = next;
  }
  flush();
  return runs;
}

std::string MarkupPlainText(const std::string& markup) {
  std::string out;
  for (const auto& run : ParseChartMarkup(markup))
    for (char32_t cp : run.text) Encode(cp, out);
  return out;
}

}  // namespace xbr
