/*
 * Keeps the contour-image settings and turns them into one line of blank-separated numbers and
 * back again. SaveParams and LoadParams store that line under key "params" in the section prefix +
 * "_colorbar". The SettingsStore overloads go through its IniFile. GetParams writes the positions
 * that ApplyParams reads by index, so the two must change together.
 */
#include "views/PseudoSectionSettings.h"

#include <algorithm>

#include "data/IniFile.h"
#include "data/SettingsFile.h"

namespace xbr {

void PseudoSectionSettings::SetDefaults() {
  // The user limits are saved before the whole object is reset and put back after it, so only they
  // survive.
  const double userMin = UserMin, userMax = UserMax;
  *this = PseudoSectionSettings{};
  UserMin = userMin;
  UserMax = userMax;
}

std::string PseudoSectionSettings::GetParams() const {
  std::string s;
  auto add = [&s](const std::string& word) {
    s += ' ';
    s += word;
  };
  // The order here fixes the positions 0 to 10 that ApplyParams reads. The 1/3 and 2/3 colours
  // come after the four min and max colours.
  for (long long v : {(long long)MinContourColour, (long long)MaxContourColour,
                      (long long)MinIsolineColour, (long long)MaxIsolineColour,
                      (long long)Contour13Colour, (long long)Contour23Colour, (long long)LevelCount,
                      (long long)MarginLeft, (long long)MarginRight, (long long)MarginTop,
                      (long long)MarginBottom})
    add(std::to_string(v));
  for (bool b : {UseUserLimits, ShowIsolines, LogScale, ShowColourBar, ShowGridPoints})
    add(b ? "1" : "0");
  add(FormatReal(5, true, UserMax));
  add(FormatReal(5, true, UserMin));
  return s;
}

bool PseudoSectionSettings::ApplyParams(std::string_view text) {
  // Both counts are checked. With 16 or 17 numbers, the limit that is not present keeps its
  // current value, because of the length tests at the end.
  if (ParseWords(text).Length() < 18) return false;
  const arofdoubleM v = ParseReals(text);
  if (v.Length() < 16) return false;
  auto integer = [&](int i) {
    // The rounded value is clamped to the 32-bit range before anything is cast to the int32
    // fields.
    const std::int64_t r = RoundHalfEven(v[i]);
    return static_cast<std::int64_t>(std::clamp<std::int64_t>(r, INT32_MIN, INT32_MAX));
  };
  auto margin = [&](int i) { return static_cast<int>(std::clamp<std::int64_t>(integer(i), 0, 10000)); };
  MinContourColour = static_cast<std::int32_t>(integer(0));
  MaxContourColour = static_cast<std::int32_t>(integer(1));
  MinIsolineColour = static_cast<std::int32_t>(integer(2));
  MaxIsolineColour = static_cast<std::int32_t>(integer(3));
  Contour13Colour = static_cast<std::int32_t>(integer(4));
  Contour23Colour = static_cast<std::int32_t>(integer(5));
  // Example: a level count of 2500 becomes kMaxLevelCount (1000), and -3 becomes 0; margins are
  // held to 0..10000 the same way.
  LevelCount = static_cast<int>(std::clamp<std::int64_t>(integer(6), 0, kMaxLevelCount));
  MarginLeft = margin(7);
  MarginRight = margin(8);
  MarginTop = margin(9);
  MarginBottom = margin(10);
  // Any number that rounds to a nonzero value turns a switch on.
  UseUserLimits = integer(11) != 0;
  ShowIsolines = integer(12) != 0;
  LogScale = integer(13) != 0;
  ShowColourBar = integer(14) != 0;
  ShowGridPoints = integer(15) != 0;
  if (v.Length() >= 17) UserMax = v[16];
  if (v.Length() >= 18) UserMin = v[17];
  return true;
}

std::string PseudoSectionParamsSection(std::string_view prefix) {
  return std::string(prefix) + "_colorbar";
}

void PseudoSectionSettings::SaveParams(IniFile& ini, std::string_view prefix) const {
  ini.Set(PseudoSectionParamsSection(prefix), "params", GetParams());
}

void PseudoSectionSettings::SaveParams(SettingsStore& store, std::string_view prefix) const {
  SaveParams(store.Ini(), prefix);
}

bool PseudoSectionSettings::LoadParams(const IniFile& ini, std::string_view prefix) {
  return ApplyParams(ini.ReadString(PseudoSectionParamsSection(prefix), "params"));
}

bool PseudoSectionSettings::LoadParams(const SettingsStore& store, std::string_view prefix) {
  return LoadParams(store.Ini(), prefix);
}

}  // namespace xbr
