// Colour ramps for colour bars and palettes.
//
// Colours are 0x00BBGGRR integers: red in bits 0-7, green in 8-15, blue in 16-23.
#include <algorithm>
#include <cstdint>

#include "base/Supermath2d.h"

namespace xbr {

namespace {

int Channel(std::int32_t colour, int shift) { return (colour >> shift) & 0xFF; }

}  // namespace

arofintM ColourRamp(int n, const arofintM& palette, int m) {
  if (n < 0) return arofintM();
  arofintM out(static_cast<std::size_t>(n) + 1);
  if (palette.empty()) return out;
  const int lastColour = palette.Length() - 1;
  auto colourAt = [&](int i) { return palette[std::clamp(i, 0, lastColour)]; };

  if (m >= n) {
    for (int i = 0; i <= n; ++i) out[i] = colourAt(i);
    return out;
  }
  // Palette colour i sits at index n*i/m; the indices between two neighbours
  // blend them channel by channel.
  for (int i = 0; i < m; ++i) {
    const int start = static_cast<int>(static_cast<std::int64_t>(n) * i / m);
    const int end = static_cast<int>(static_cast<std::int64_t>(n) * (i + 1) / m);
    const std::int32_t from = colourAt(i);
    const std::int32_t to = colourAt(i + 1);
    for (int index = start; index <= end; ++index) {
      const double f = end > start ? static_cast<double>(index - start) / (end - start) : 0.0;
      std::int32_t colour = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const int a = Channel(from, shift);
        const int b = Channel(to, shift);
        const auto value = static_cast<std::int32_t>(RoundHalfEven(a + f * (b - a)));
        colour |= std::clamp(value, 0, 255) << shift;
      }
      out[index] = colour;
    }
  }
  return out;
}

}  // namespace xbr
