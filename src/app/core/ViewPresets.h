// The axis and colour-scale presets of the main window's views: one text per
// display, data quantity and parameter mode, so each combination comes back as
// the user left it. Texts 0..3 and 8 are bottom-axis settings of the data
// panes, 10..13 their colour-scale settings, 18/19 the model section's
// settings and 20/21 the model contour pane's, one per parameter mode; the
// others are the defaults they return to. Kept in the settings file.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace xbr {

class IniFile;

struct ViewPresets {
  static constexpr int kCount = 26;
  // Section of the settings file that holds the stored presets.
  static constexpr std::string_view kSection = "KvarXBR2d_allaxises_difparams";

  // First index of each group; add Case() or the parameter mode.
  static constexpr int GraphAxis = 0;
  static constexpr int GraphAxisDefault = 4;
  static constexpr int PseudoAxis = 8;
  static constexpr int PseudoAxisDefault = 9;
  static constexpr int DataScale = 10;
  static constexpr int DataScaleDefault = 14;
  static constexpr int ModelSection = 18;
  static constexpr int ContourPane = 20;
  static constexpr int ContourPaneDefault = 22;
  static constexpr int ModelSectionDefault = 24;

  std::array<std::string, kCount> Texts;

  // 2 * parameter mode + data quantity.
  static int Case(int parameterMode, int dataQuantity) { return 2 * parameterMode + dataQuantity; }
  // Settings-file key of a stored preset; empty for the defaults, which are not stored.
  static std::string_view Key(int index);

  // Reads every stored preset; a missing key keeps the text there is.
  void Load(const IniFile& ini);
  void Save(IniFile& ini) const;
};

// A colour-scale settings text with its user-limits switch (12th number)
// cleared, the numbers written with two decimals (and more where needed) and
// separated by single blanks. A text that does not hold the 18 numbers comes
// back unchanged.
std::string WithoutUserLimits(std::string_view colourScaleText);

}  // namespace xbr
