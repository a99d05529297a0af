/*
 * Implements the colour and settings-text logic of a curve set. The constructor draws a fixed pool
 * of random colours, then records the factory settings text and curve look. ComputeCurveColours
 * fills one colour per curve according to ColourMode. GetGraphParams and ApplyGraphParams turn the
 * twelve settings into a blank-separated text and back. The save and load pairs store that text
 * and the curve-look text in one section per prefix, and the SettingsStore overloads pass straight
 * through to its IniFile.
 */
#include "views/MultigraphCore.h"

#include <algorithm>
#include <random>

#include "data/IniFile.h"
#include "data/SettingsFile.h"
#include "base/Supermath2d.h"
#include "views/CurveAppearance.h"

namespace xbr {

namespace {

constexpr int kGraphParamCount = 12;

// Keeps the low 24 bits only, so 0x12FF0000 becomes 0xFF0000 and -1 becomes 0xFFFFFF; a stored
// colour never exceeds 0xFFFFFF.
std::int32_t Colour24(std::int32_t v) { return v & 0xFFFFFF; }

}  // namespace

// For example, prefix "left" gives the section "left_multigraph".
std::string MultigraphSection(std::string_view prefix) { return std::string(prefix) + "_multigraph"; }

MultigraphCore::MultigraphCore(std::optional<std::uint32_t> seed) {
  // A given seed makes the pool the same on every construction with that seed.
  std::mt19937 engine(seed ? *seed : std::random_device{}());
  std::uniform_int_distribution<std::int32_t> channel(0, 255);
  randomColours_.reserve(kRandomColourCount);
  for (int i = 0; i < kRandomColourCount; ++i)
    randomColours_.push_back(channel(engine) | (channel(engine) << 8) | (channel(engine) << 16));
  SeriesOptions = CurveAppearance{}.ToText();
  defaultSeriesOptions_ = SeriesOptions;
  // Runs after SeriesOptions is set and the member initializers have run, so both default texts
  // capture the header's factory values.
  defaultParams_ = GetGraphParams();
}

void MultigraphCore::ComputeCurveColours() {
  // A negative CurveCount is treated as zero curves, which leaves CurveColours empty.
  const int n = std::max(CurveCount, 0);
  CurveColours = arofintM(static_cast<std::size_t>(n));
  if (n == 0) return;
  switch (ColourMode) {
    case Constant:
      for (int i = 0; i < n; ++i) CurveColours[i] = SingleColour;
      break;
    case Random:
      // The modulo reuses the pool: curve 10001 gets the same colour as curve 0.
      for (int i = 0; i < n; ++i) CurveColours[i] = randomColours_[i % kRandomColourCount];
      break;
    default: {
      const arofintM ramp = ColourRamp(n, arofintM{PaletteMin, Palette13, Palette23, PaletteMax}, 3);
      for (int i = 0; i < n; ++i) CurveColours[i] = ramp[i];
      break;
    }
  }
}

std::string MultigraphCore::GetGraphParams() const {
  const std::int32_t values[kGraphParamCount] = {PaletteMin,   Palette13,        Palette23,    PaletteMax,
                                                 SingleColour, FixedLine,        FixedPointer, FixedBorder,
                                                 LineColour,   BorderColour,     PointerColour, ColourMode};
  std::string text;
  for (int i = 0; i < kGraphParamCount; ++i) {
    if (i > 0) text += ' ';
    text += std::to_string(values[i]);
  }
  return text;
}

bool MultigraphCore::ApplyGraphParams(std::string_view text) {
  const arofintM v = ParseInts(text);
  // With fewer than twelve numbers nothing is assigned; numbers past the twelfth are ignored.
  if (v.Length() < kGraphParamCount) return false;
  PaletteMin = Colour24(v[0]);
  Palette13 = Colour24(v[1]);
  Palette23 = Colour24(v[2]);
  PaletteMax = Colour24(v[3]);
  SingleColour = Colour24(v[4]);
  FixedLine = v[5] != 0;
  FixedPointer = v[6] != 0;
  FixedBorder = v[7] != 0;
  LineColour = Colour24(v[8]);
  BorderColour = Colour24(v[9]);
  PointerColour = Colour24(v[10]);
  // Out-of-range modes snap to the nearest end: 5 becomes Random (2) and -1 becomes Interpolate
  // (0).
  ColourMode = std::clamp<std::int32_t>(v[11], Interpolate, Random);
  return true;
}

void MultigraphCore::RestoreDefaults() {
  // defaultParams_ always holds twelve numbers from GetGraphParams, so this call always takes
  // effect.
  ApplyGraphParams(defaultParams_);
  SeriesOptions = defaultSeriesOptions_;
}

void MultigraphCore::SaveGraphParams(IniFile& ini, std::string_view prefix) const {
  const std::string section = MultigraphSection(prefix);
  ini.Set(section, "mgparams", GetGraphParams());
  ini.Set(section, "seroptions", SeriesOptions);
}

void MultigraphCore::SaveGraphParams(SettingsStore& store, std::string_view prefix) const {
  SaveGraphParams(store.Ini(), prefix);
}

bool MultigraphCore::LoadGraphParams(const IniFile& ini, std::string_view prefix) {
  const std::string section = MultigraphSection(prefix);
  bool read = false;
  if (const auto params = ini.Get(section, "mgparams")) read = ApplyGraphParams(*params);
  if (const auto options = ini.Get(section, "seroptions")) {
    // Only a text that reads as a curve look replaces the current one.
    CurveAppearance look;
    if (look.FromText(*options)) {
      // Stores the re-serialised text, so SeriesOptions takes ToText's form rather than the raw
      // file text.
      SeriesOptions = look.ToText();
      read = true;
    }
  }
  return read;
}

bool MultigraphCore::LoadGraphParams(const SettingsStore& store, std::string_view prefix) {
  return LoadGraphParams(store.Ini(), prefix);
}

}  // namespace xbr
