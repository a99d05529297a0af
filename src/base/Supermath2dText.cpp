// Number parsing and formatting of Supermath2d: how every number in the
// program's text files and input boxes is read and written.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "base/Supermath2d.h"

namespace xbr {

namespace {

// Space, tab, carriage return and line feed are the only characters that split tokens and that
// Trim strips.
bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Converts a whole token (already trimmed) as a decimal number; false when the
// token is not a finite number.
bool ConvertNumber(std::string_view token, double& out) {
  if (token.empty()) return false;
  std::string buf(token);
  // Only the first comma becomes a decimal point, so "1,5" reads as 1.5, while "1,5,2" fails
  // because conversion stops at the second comma.
  const std::size_t comma = buf.find(',');
  if (comma != std::string::npos) buf[comma] = '.';
  const char* first = buf.data();
  const char* last = buf.data() + buf.size();
  // std::from_chars does not accept a leading plus sign, so one is skipped here; a lone "+", "+-3"
  // and "++3" still fail.
  if (*first == '+') {
    ++first;
    if (first == last || *first == '-' || *first == '+') return false;
  }
  double v = 0.0;
  const auto res = std::from_chars(first, last, v, std::chars_format::general);
  // The whole token must be used, so "12abc" fails; an out-of-range exponent sets ec and fails
  // too.
  if (res.ec != std::errc() || res.ptr != last) return false;
  // std::from_chars also parses "inf" and "nan", which are refused here.
  if (!std::isfinite(v)) return false;
  out = v;
  return true;
}

std::string_view Trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsSeparator(text[b])) ++b;
  while (e > b && IsSeparator(text[e - 1])) --e;
  return text.substr(b, e - b);
}

template <class F>
void ForEachToken(std::string_view text, F&& f) {
  std::size_t i = 0;
  // position counts every token, including ones a caller later drops, so `skip` counts words, not
  // numbers.
  int position = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSeparator(text[i])) ++i;
    if (i >= text.size()) break;
    std::size_t j = i;
    while (j < text.size() && !IsSeparator(text[j])) ++j;
    f(position++, text.substr(i, j - i));
    i = j;
  }
}

std::string Printf(const char* fmt, int precision, double value) {
  char small[64];
  const int n = std::snprintf(small, sizeof small, fmt, precision, value);
  // snprintf returns the full length without the terminator; when that does not fit in 64 bytes
  // (e.g. "%.*f" of 1e300 needs over 300 digits), the text is formatted again into a buffer of
  // exactly that size.
  if (n >= 0 && n < static_cast<int>(sizeof small)) return std::string(small, n);
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), fmt, precision, value);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

}  // namespace

double ParseFloatInRange(std::string_view text, bool inclusive, double min, double max) {
  double v = 0.0;
  if (!ConvertNumber(Trim(text), v)) return MissingValue;
  // Equal bounds turn off both checks, and a zero bound is never checked: with min 0 and max 10,
  // "-4" passes, while "12" returns MissingValue.
  if (min == max) return v;
  if (min != 0.0) {
    if (inclusive ? !(v >= min) : !(v > min)) return MissingValue;
  }
  if (max != 0.0) {
    if (inclusive ? !(v <= max) : !(v < max)) return MissingValue;
  }
  return v;
}

std::string FormatReal(int digits, bool autoDigits, double value) {
  if (value == MissingValue) return "*";
  int extra = 0;
  if (autoDigits) {
    const double a = std::fabs(value);
    // Auto digits add one decimal for 0, non-finite and |value| >= 1, else ceil(-log10): 0.003
    // gives log10 -2.52, so 3 extra; with digits 2 it prints "0.00300".
    if (a == 0.0 || !std::isfinite(a)) {
      extra = 1;  // 0 counts as log10 = -1
    } else {
      const double lg = std::log10(a);
      extra = lg >= 0.0 ? 1 : static_cast<int>(std::ceil(std::fabs(lg)));
    }
  }
  int decimals = std::max(0, digits) + extra;
  decimals = std::min(decimals, 340);
  return Printf("%.*f", decimals, value);
}

std::string FormatGeneral(int precision, double value) {
  if (value == MissingValue) return "*";
  // 17 significant digits are enough for any double to read back unchanged.
  return Printf("%.*g", std::clamp(precision, 1, 17), value);
}

std::string FormatDefaultReal(double value) {
  if (!std::isfinite(value)) {
    std::string s = std::isnan(value) ? "Nan" : (value > 0 ? "+Inf" : "-Inf");
    // 23 is the width of a finite result: sign or space, 16 mantissa characters and a
    // six-character exponent.
    return std::string(23 - s.size(), ' ') + s;
  }
  std::string s = Printf("%.*E", 14, value);
  // Widen the exponent to four digits: "E+05" -> "E+0005".
  const std::size_t e = s.find('E');
  if (e != std::string::npos && e + 2 <= s.size()) {
    std::string mant = s.substr(0, e);
    const char sign = s[e + 1];
    std::string digits = s.substr(e + 2);
    while (digits.size() < 4) digits.insert(digits.begin(), '0');
    s = mant + 'E' + sign + digits;
  }
  // Negative values already start with '-', so only the others get a leading space; -0.0 keeps its
  // minus sign.
  if (!std::signbit(value)) s.insert(s.begin(), ' ');
  return s;
}

arofstrM ParseWords(std::string_view text, int skip) {
  arofstrM out;
  ForEachToken(text, [&](int pos, std::string_view tok) {
    if (pos >= skip) out.push_back(std::string(tok));
  });
  return out;
}

arofdoubleM ParseReals(std::string_view text, int skip) {
  arofdoubleM out;
  ForEachToken(text, [&](int pos, std::string_view tok) {
    double v = 0.0;
    if (pos >= skip && ConvertNumber(tok, v)) out.push_back(v);
  });
  return out;
}

std::int64_t RoundHalfEven(double v) {
  if (!std::isfinite(v)) return 0;
  constexpr double lim = 9.0e18;
  if (v > lim) return static_cast<std::int64_t>(lim);
  if (v < -lim) return -static_cast<std::int64_t>(lim);
  // In the default rounding mode nearbyint rounds halves to even: 2.5 gives 2, 3.5 gives 4; the
  // ±9e18 clamp above keeps the cast within int64.
  return static_cast<std::int64_t>(std::nearbyint(v));
}

arofintM ParseInts(std::string_view text, int skip) {
  arofintM out;
  ForEachToken(text, [&](int pos, std::string_view tok) {
    double v = 0.0;
    if (pos >= skip && ConvertNumber(tok, v)) {
      const std::int64_t r = RoundHalfEven(v);
      const std::int64_t lo = std::numeric_limits<std::int32_t>::min();
      const std::int64_t hi = std::numeric_limits<std::int32_t>::max();
      // Values outside int32 saturate, so "3e9" gives 2147483647.
      out.push_back(static_cast<std::int32_t>(std::clamp(r, lo, hi)));
    }
  });
  return out;
}

arofcomplexM ParseComplexes(std::string_view text, int skip) {
  const arofdoubleM reals = ParseReals(text, skip);
  arofcomplexM out;
  for (std::size_t i = 0; i < reals.size(); i += 2) {
    ComplexM c;
    c.re = reals[i];
    // Numbers are taken in pairs; an odd count leaves a last pair with imaginary part 0: "1 2 3"
    // gives (1,2) and (3,0).
    c.im = i + 1 < reals.size() ? reals[i + 1] : 0.0;
    out.push_back(c);
  }
  return out;
}

arofboolM ParseBools(std::string_view text, int skip) {
  const arofintM ints = ParseInts(text, skip);
  arofboolM out;
  // Only the low byte counts: 256 gives false, 257 and -1 give true.
  for (std::int32_t v : ints) out.push_back((v & 0xFF) != 0);
  return out;
}

std::string JoinComplexes(std::string_view prefix, int digits, bool autoDigits,
                          const arofcomplexM& pairs) {
  std::string s(prefix);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) s += ' ';
    s += FormatReal(digits, autoDigits, pairs[i].re);
    // Real and imaginary parts are separated by one space, as ParseComplexes reads them.
    s += ' ';
    s += FormatReal(digits, autoDigits, pairs[i].im);
  }
  return s;
}

std::string JoinReals(std::string_view prefix, int precision, const arofdoubleM& values) {
  std::string s(prefix);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) s += ' ';
    s += FormatGeneral(precision, values[i]);
  }
  return s;
}

}  // namespace xbr
