// Colour scale of the model section: mapping, bar positions and tick search.
#include "model/ColourScale.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/Supermath2d.h"

namespace xbr {

namespace {

// Returns false for NaN and for both infinities.
bool Finite(double v) { return std::isfinite(v); }

// Decimal exponent used by the signed-log factor; 0 has none and counts as -100.
double DecimalExponent(double v) {
  // Example: v = 250 gives ceil(2.398) = 3, and v = 0.5 gives ceil(-0.301) = 0.
  if (v == 0.0 || !Finite(v)) return -100.0;
  return std::ceil(std::log10(std::fabs(v)));
}

constexpr std::size_t kMaxTicks = 10000;

}  // namespace

// The palette is built at once, so ColourOf works with the default anchors and steps without a
// separate call.
ColourScale::ColourScale() { RebuildPalette(); }

void ColourScale::RebuildPalette() {
  const int n = std::max(1, ColourSteps);
  // Anchors are listed from the top of the scale down, matching entry 0 of Palette at MaxColour.
  arofintM anchors{MaxColour, UpperColour, LowerColour, MinColour};
  Palette = ColourRamp(n, anchors, 3);
}

double ColourScale::Factor() const {
  // A non-finite or non-positive factor falls back to 1.
  return (Finite(SignedLogFactor) && SignedLogFactor > 0.0) ? SignedLogFactor : 1.0;
}

std::uint8_t ColourScale::EffectiveMode() const {
  // The negated test also catches a NaN minimum; an unknown mode above SignedLogarithmic maps
  // linearly.
  if (ScaleMode == Logarithmic && !(ColourMin > 0.0)) return SignedLogarithmic;
  if (ScaleMode > SignedLogarithmic) return Linear;
  return ScaleMode;
}

bool ColourScale::EnsureDrawableMode() {
  // Makes permanent the same switch that EffectiveMode applies on the fly.
  if (ScaleMode == Logarithmic && !(ColourMin > 0.0)) {
    ScaleMode = SignedLogarithmic;
    return true;
  }
  return false;
}

double ColourScale::Transform(double v) const {
  switch (EffectiveMode()) {
    case Logarithmic:
      return std::log(v);
    case SignedLogarithmic:
      return SignedLog(v, Factor());
    default:
      return v;
  }
}

double ColourScale::InverseTransform(double t) const {
  switch (EffectiveMode()) {
    case Logarithmic:
      return std::exp(t);
    case SignedLogarithmic:
      return SignedLogInverse(t, Factor());
    default:
      return t;
  }
}

double ColourScale::ClampToRange(double v) const {
  // A NaN never reaches std::clamp; min/max order the bounds so the clamp is well formed even for
  // an inverted range.
  if (std::isnan(v)) return ColourMin;
  return std::clamp(v, std::min(ColourMin, ColourMax), std::max(ColourMin, ColourMax));
}

int ColourScale::ColourIndex(double v) const {
  const int n = std::max(1, ColourSteps);
  if (std::isnan(v)) return n;
  const double c = ClampToRange(v);
  double position;
  // Example: range 0.1..10, v = 1 gives log(10)/log(100) = 0.5, so index 125 of 250 steps.
  if (EffectiveMode() == Logarithmic) {
    // Ratio form: exact at both ends of the range.
    position = std::log(ColourMax / c) / std::log(ColourMax / ColourMin);
  } else {
    const double span = Transform(ColourMax) - Transform(ColourMin);
    position = (Transform(ColourMax) - Transform(c)) / span;
  }
  // A non-finite position, for example from a zero span, gives the top index.
  if (!Finite(position)) return 0;
  const auto index = RoundHalfEven(n * position);
  return static_cast<int>(std::clamp<std::int64_t>(index, 0, n));
}

std::int32_t ColourScale::ColourOf(double v) const {
  if (Palette.empty()) return 0;
  // Capped at the last entry in case the palette holds fewer than ColourSteps + 1 colours.
  const int index = std::min(ColourIndex(v), Palette.Length() - 1);
  return Palette[static_cast<std::size_t>(index)];
}

double ColourScale::NormalisedPosition(double v) const {
  const double top = Transform(ColourMax);
  return (top - Transform(v)) / (top - Transform(ColourMin));
}

double ColourScale::ValueDifference(double a, double b) const {
  const double span = Transform(ColourMax) - Transform(ColourMin);
  const double d = std::fabs(Transform(ClampToRange(a)) - Transform(ClampToRange(b)));
  // Example: linear range 0..100, a = 20 and b = 70 give 50 percent; the floor on span avoids
  // dividing by zero.
  return 100.0 * d / std::max(span, 1e-10);
}

double ColourScale::ValueAtBarPosition(double y, double top, double bottom) const {
  if (bottom == top) return ColourMin;
  // t runs from 0 at bottom to 1 at top. Example: top 0, bottom 100, y 25 gives t = 0.75; on a log
  // range 0.1..10 that is exp(-2.303 + 0.75 * 4.605), about 3.16.
  const double t = (bottom - y) / (bottom - top);
  const double lo = Transform(ColourMin);
  return InverseTransform(lo + t * (Transform(ColourMax) - lo));
}

double ColourScale::BarRow(double v, double top, double bottom, bool* clamped) const {
  if (EffectiveMode() == Logarithmic && !(v > 0.0)) v = ColourMin;
  const double lo = Transform(ColourMin);
  const double span = Transform(ColourMax) - lo;
  // A zero span puts every value at the bottom row; a NaN t does the same.
  double t = span != 0.0 ? (Transform(v) - lo) / span : 0.0;
  if (std::isnan(t)) t = 0.0;
  // Decided before clamping, so the caller learns the value lay outside the colour range.
  const bool outside = t < 0.0 || t > 1.0;
  if (clamped) *clamped = outside;
  t = std::clamp(t, 0.0, 1.0);
  return bottom - t * (bottom - top);
}

bool ColourScale::SetColourRange(double lower, double upper) {
  bool accepted = false;
  if (Finite(lower) && Finite(upper) && lower < upper &&
      !(ScaleMode == Logarithmic && !(lower > 0.0))) {
    const double lo = std::clamp(lower, ValueFloor, ValueCeiling);
    const double hi = std::clamp(upper, ValueFloor, ValueCeiling);
    // Clamping can collapse the pair, for example both above ValueCeiling becoming equal, which is
    // refused.
    if (lo < hi) {
      ColourMin = lo;
      ColourMax = hi;
      accepted = true;
    }
  }
  if (!accepted) {
    // The held range is brought into the global range too, unless that would
    // collapse it.
    const double lo = std::clamp(ColourMin, ValueFloor, ValueCeiling);
    const double hi = std::clamp(ColourMax, ValueFloor, ValueCeiling);
    if (lo < hi) {
      ColourMin = lo;
      ColourMax = hi;
    }
  }
  return accepted;
}

void ColourScale::UpdateSignedLogFactor() {
  // Example: ColourMax 1000 and ColourMin 0.5 give exponents 3 and 0, so the factor is 10^0 = 1.
  const double e = std::max(DecimalExponent(ColourMax), DecimalExponent(ColourMin));
  SignedLogFactor = std::pow(10.0, e - 3.0);
}

double ColourScale::ToScaleDomain(std::uint8_t mode, double v, double signedLogFactor) {
  switch (mode) {
    case Logarithmic:
      // Decimal logarithm here, unlike the natural logarithm in Transform, so ticks land on powers
      // of ten.
      return std::log10(v);
    case SignedLogarithmic:
      return SignedLog(v, signedLogFactor > 0.0 ? signedLogFactor : 1.0);
    default:
      return v;
  }
}

double ColourScale::FromScaleDomain(std::uint8_t mode, double t, double signedLogFactor) {
  switch (mode) {
    case Logarithmic:
      return std::pow(10.0, t);
    case SignedLogarithmic:
      return SignedLogInverse(t, signedLogFactor > 0.0 ? signedLogFactor : 1.0);
    default:
      return t;
  }
}

double ColourScale::ToScaleDomain(double v) const {
  return ToScaleDomain(EffectiveMode(), v, Factor());
}

double ColourScale::FromScaleDomain(double t) const {
  return FromScaleDomain(EffectiveMode(), t, Factor());
}

ColourBarTicks ColourScale::SearchTicks(double lower, double upper, double labelHeight,
                                        double barHeight) {
  ColourBarTicks out;
  if (!Finite(lower) || !Finite(upper) || !Finite(labelHeight) || !Finite(barHeight) ||
      labelHeight <= 0.0 || barHeight <= 0.0 || upper < lower)
    return out;
  // A bar shorter than three labels, or an empty span, gets one tick in the middle and step 0.
  if (3.0 * labelHeight >= barHeight || upper == lower) {
    out.positions.push_back((lower + upper) / 2.0);
    return out;
  }

  // Index of the first multiple of step at or above lower; the step/1e10 slack counts a bound that
  // misses a multiple only by rounding.
  auto firstIndex = [&](double step) { return std::ceil((lower - step / 1e10) / step); };
  auto count = [&](double step) {
    return std::floor((upper + step / 1e10) / step) - firstIndex(step) + 1.0;
  };
  // Fraction of the bar the labels would fill, with room for one label extra; the search aims at
  // 0.7.
  auto fill = [&](double step) { return (count(step) + 1.0) * labelHeight / barHeight; };

  // Start from the power of ten at or below the span. Example: span 350 gives step 100 and 4
  // ticks; with labels 20 and bar 200, fill = 5 * 20 / 200 = 0.5.
  double step = std::pow(10.0, std::floor(std::log10(upper - lower)));
  double lastFill = fill(step);
  double best = step;
  double bestDistance = std::fabs(lastFill - 0.7);
  double bestCount = count(step);
  double remembered = step;
  for (int trial = 1; trial <= 6; ++trial) {
    // Stops early once the fill is within 0.1 of the target with at least two ticks.
    if (bestDistance < 0.1 && bestCount >= 2.0) break;
    // Odd trials halve or double the step; even trials go a factor of ten from the step held
    // before that halving or doubling.
    if (trial % 2 == 1) {
      remembered = step;
      step = lastFill <= 0.7 ? step / 2.0 : step * 2.0;
    } else {
      step = lastFill <= 0.7 ? remembered / 10.0 : remembered * 10.0;
    }
    lastFill = fill(step);
    const double distance = std::fabs(lastFill - 0.7);
    // Strictly nearer only, so on a tie the earlier step is kept.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = step;
      bestCount = count(step);
    }
  }

  out.step = best;
  const double first = firstIndex(best) * best;
  // Caps the tick count at kMaxTicks.
  const double n = std::min(count(best), static_cast<double>(kMaxTicks));
  for (int k = 0; k < static_cast<int>(n); ++k) out.positions.push_back(first + k * best);
  return out;
}

std::vector<double> ColourScale::TickValues(double labelHeight, double barHeight) const {
  // Ticks are searched in the scale's domain and turned back into values, so a log scale gets
  // ticks at decimal powers.
  const ColourBarTicks ticks = SearchTicks(ToScaleDomain(ColourMin), ToScaleDomain(ColourMax),
                                           labelHeight, barHeight);
  std::vector<double> values;
  values.reserve(ticks.positions.size());
  for (double t : ticks.positions) values.push_back(FromScaleDomain(t));
  return values;
}

}  // namespace xbr
