// ColourScale: the value-to-colour mapping of the model section.
//
// Holds the colour range, the scale mode (linear, logarithmic, signed
// logarithmic), the signed-log factor and the palette, and does every
// computation of the colour scale that needs no drawing: colour index,
// normalised position, value difference, the colour-bar mapping in both
// directions and the search for colour-bar tick steps.
#pragma once

#include <cstdint>
#include <vector>

#include "base/DynArray.h"

namespace xbr {

// Global range of every cell value and of the colour range.
inline constexpr double ValueFloor = 1e-6;
inline constexpr double ValueCeiling = 1e9;

// Colours are 0x00BBGGRR integers.
inline constexpr std::int32_t kColourRed = 255;
inline constexpr std::int32_t kColourYellow = 65535;
inline constexpr std::int32_t kColourGreen = 32768;  // (0, 128, 0)
inline constexpr std::int32_t kColourBlue = 16711680;

// Ticks chosen for a colour bar: positions in the transformed domain of the
// scale (values, decimal logarithms or signed logarithms) and the step between
// them (0 when a single middle tick is used or nothing fits).
struct ColourBarTicks {
  double step = 0.0;
  std::vector<double> positions;
};

class ColourScale {
 public:
  enum Mode : std::uint8_t { Linear = 0, Logarithmic = 1, SignedLogarithmic = 2 };

  ColourScale();

  // Colour range, always ColourMin < ColourMax once set through SetColourRange.
  double ColourMin = 0.1;
  double ColourMax = 10.0;
  std::uint8_t ScaleMode = Logarithmic;
  double SignedLogFactor = 1.0;

  // Palette: ColourSteps + 1 colours ramped through the four anchors, entry 0 at
  // the top of the scale (MaxColour).
  int ColourSteps = 250;
  std::int32_t MaxColour = kColourRed;
  std::int32_t UpperColour = kColourYellow;
  std::int32_t LowerColour = kColourGreen;
  std::int32_t MinColour = kColourBlue;
  arofintM Palette;

  // Rebuilds Palette from ColourSteps and the anchors (ColourSteps below 1
  // is treated as 1).
  void RebuildPalette();

  // Index 0..ColourSteps of v: 0 at ColourMax, ColourSteps at ColourMin; values
  // outside the range take the end indices, a NaN the bottom one.
  int ColourIndex(double v) const;
  std::int32_t ColourOf(double v) const;
  // (T(max) - T(v)) / (T(max) - T(min)) without clamping: 0 at the top, 1 at
  // the bottom of the scale.
  double NormalisedPosition(double v) const;
  // Percent of the scale between a and b, both clamped into the range first.
  double ValueDifference(double a, double b) const;
  // Value at pixel row y of a bar spanning rows top .. bottom (top is ColourMax).
  double ValueAtBarPosition(double y, double top, double bottom) const;
  // Pixel row of v on that bar, clamped to the bar; `clamped` tells whether the
  // clamping was needed (v outside the colour range). In logarithmic mode a
  // value <= 0 is taken as ColourMin.
  double BarRow(double v, double top, double bottom, bool* clamped = nullptr) const;

  // Accepts lower < upper (and lower > 0 in logarithmic mode), both finite, when
  // clamping them into [ValueFloor, ValueCeiling] keeps them ordered. The current
  // range is clamped into the global range in any case, as far as it stays ordered.
  bool SetColourRange(double lower, double upper);
  // SignedLogFactor := 10^(max(e(ColourMax), e(ColourMin)) - 3), e(v) the
  // decimal exponent ceil(log10|v|) (-100 for 0).
  void UpdateSignedLogFactor();

  // The mode the mapping actually uses: a logarithmic scale whose minimum is not
  // positive is mapped as signed logarithmic (the colour bar switches it so).
  std::uint8_t EffectiveMode() const;
  // Logarithmic scale with a non-positive minimum becomes signed logarithmic;
  // done before the colour bar is drawn. Returns true when the mode changed.
  bool EnsureDrawableMode();

  // The scale's transformed domain: identity, decimal logarithm, or signed
  // logarithm with SignedLogFactor. Ratios and means of transformed values do
  // not depend on the logarithm's base, so these serve every averaging and
  // classing done "in the scale's domain".
  double ToScaleDomain(double v) const;
  double FromScaleDomain(double t) const;
  static double ToScaleDomain(std::uint8_t mode, double v, double signedLogFactor);
  static double FromScaleDomain(std::uint8_t mode, double t, double signedLogFactor);

  // Tick search for a colour bar: lower/upper in the transformed domain, label
  // and bar heights in pixels. Returns no ticks for unusable input.
  static ColourBarTicks SearchTicks(double lower, double upper, double labelHeight,
                                    double barHeight);
  // Ticks of this scale as values (transformed back).
  std::vector<double> TickValues(double labelHeight, double barHeight) const;

 private:
  // The transform whose differences are compared: identity, natural logarithm
  // or signed logarithm.
  double Transform(double v) const;
  double InverseTransform(double t) const;
  double ClampToRange(double v) const;
  double Factor() const;
};

}  // namespace xbr
