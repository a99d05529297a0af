/*
 * Maps each preset index to its settings-file key and moves the stored texts between an IniFile
 * and the Texts array. Default slots have empty keys and are skipped in both directions, so they
 * keep whatever was set in memory. WithoutUserLimits rewrites a colour-scale text word by word.
 */
#include "app/core/ViewPresets.h"

#include "data/IniFile.h"
#include "base/Supermath2d.h"

namespace xbr {

std::string_view ViewPresets::Key(int index) {
  static constexpr std::string_view keys[kCount] = {
      "graphaxis00", "graphaxis01", "graphaxis10", "graphaxis11", "", "", "", "", "pseudoaxis", "",
      "graphcb00",   "graphcb01",   "graphcb10",   "graphcb11",   "", "", "", "", "modelcb0",   "modelcb1",
      "modelcb10",   "modelcb11",   "",            "",            "", ""};
  // An index outside 0..kCount-1 gives an empty key, which Load and Save treat like a default slot
  // and skip.
  return index >= 0 && index < kCount ? keys[index] : std::string_view();
}

void ViewPresets::Load(const IniFile& ini) {
  for (int i = 0; i < kCount; ++i) {
    const std::string_view key = Key(i);
    if (key.empty()) continue;
    if (const auto value = ini.Get(kSection, key)) Texts[static_cast<std::size_t>(i)] = *value;
  }
}

void ViewPresets::Save(IniFile& ini) const {
  for (int i = 0; i < kCount; ++i) {
    const std::string_view key = Key(i);
    if (!key.empty()) ini.Set(kSection, key, Texts[static_cast<std::size_t>(i)]);
  }
}

std::string WithoutUserLimits(std::string_view text) {
  const arofstrM words = ParseWords(text);
  // Fewer than 18 words is not a full colour-scale text and comes back untouched; with 18 or more,
  // every word is rewritten.
  if (words.Length() < 18) return std::string(text);
  std::string out;
  for (int i = 0; i < words.Length(); ++i) {
    std::string word = words[i];
    // Word 11 is the twelfth number, the user-limits switch; it becomes "0" whatever it held.
    if (i == 11) {
      word = "0";
    } else {
      // Words that are not numbers (an absent limit is "*") keep their place.
      const double v = ParseFloatInRange(word);
      if (!IsMissing(v)) word = FormatReal(2, true, v);
    }
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace xbr
