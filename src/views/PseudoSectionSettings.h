// The user settings of a contour image (palettes, level count, margins, switches
// and the user limits of the colour scale), their one-line text form and its
// place in the settings file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Supermath2d.h"

namespace xbr {

class IniFile;
class SettingsStore;

struct PseudoSectionSettings {
  // Band palette, lowest band first, and isoline palette (0x00BBGGRR).
  std::int32_t MinContourColour = 255;       // red
  std::int32_t Contour13Colour = 65535;      // yellow
  std::int32_t Contour23Colour = 32768;      // green
  std::int32_t MaxContourColour = 16711680;  // blue
  std::int32_t MinIsolineColour = 16711680;  // blue
  std::int32_t MaxIsolineColour = 255;       // red
  int LevelCount = 15;
  // Margins around the plot area, in pixels.
  int MarginLeft = 25;
  int MarginTop = 1;
  int MarginRight = 70;
  int MarginBottom = 20;
  bool UseUserLimits = false;
  bool ShowIsolines = true;
  bool LogScale = false;
  bool ShowColourBar = true;
  bool ShowGridPoints = false;  // grid-point labels shown
  double UserMin = MissingValue;
  double UserMax = MissingValue;

  // Largest level count a settings text may set.
  static constexpr int kMaxLevelCount = 1000;

  // Back to the defaults above. The user limits are kept: they follow the data.
  void SetDefaults();

  // 18 numbers, each preceded by one blank: the six colours (min contour, max
  // contour, min isoline, max isoline, 1/3, 2/3), level count, margins left,
  // right, top, bottom, the switches user limits, isolines, log scale, colour
  // bar and grid points as 0/1, then UserMax and UserMin with five (automatic)
  // decimals.
  std::string GetParams() const;

  // Reads a text written by GetParams. With fewer than 18 words, or fewer than
  // 16 of them numbers, nothing changes (false). Words that are not numbers are
  // skipped, so later values move forward; the limits are taken when the text
  // holds them. Level count and margins are kept within sane bounds. The
  // caller recomputes the levels.
  bool ApplyParams(std::string_view text);

  // Section prefix + "_colorbar", key "params".
  void SaveParams(IniFile& ini, std::string_view prefix) const;
  void SaveParams(SettingsStore& store, std::string_view prefix) const;
  // Reads that key (empty when absent) through ApplyParams.
  bool LoadParams(const IniFile& ini, std::string_view prefix);
  bool LoadParams(const SettingsStore& store, std::string_view prefix);
};

std::string PseudoSectionParamsSection(std::string_view prefix);

}  // namespace xbr
