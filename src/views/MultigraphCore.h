// The toolkit-free part of a data-graph curve set: how its curves are coloured
// (interpolated palette, one constant colour or random colours), the fixed
// line, marker and border colours, the shared curve look, the twelve-number
// settings text and its place in the settings file.
//
// The chart side (views/ui/Multigraphics.h, class multigraph) inherits these
// members and adds the curves on a host chart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/DynArray.h"

namespace xbr {

class IniFile;
class SettingsStore;

class MultigraphCore {
 public:
  enum ColourModeKind { Interpolate = 0, Constant = 1, Random = 2 };
  static constexpr int kRandomColourCount = 10001;

  // Draws the random colours (from `seed` when given, so tests can repeat
  // them; otherwise from the system's entropy source), sets the defaults and
  // keeps them as the default settings text and default series options.
  explicit MultigraphCore(std::optional<std::uint32_t> seed = std::nullopt);

  // ---- settings (colours are 0x00BBGGRR)
  int CurveCount = 0;  // number of curves wanted; set by the host
  int ColourMode = Interpolate;
  std::int32_t PaletteMin = 255;      // red
  std::int32_t Palette13 = 65535;     // yellow
  std::int32_t Palette23 = 32768;     // green (0, 128, 0)
  std::int32_t PaletteMax = 16711680; // blue
  std::int32_t SingleColour = 0;      // black
  bool FixedLine = false;
  std::int32_t LineColour = 0;
  bool FixedPointer = true;
  std::int32_t PointerColour = 16777215;  // white
  bool FixedBorder = false;
  std::int32_t BorderColour = 0;
  // The shared curve look (CurveAppearance text).
  std::string SeriesOptions;

  // ---- colours
  // One colour per curve, filled by ComputeCurveColours.
  arofintM CurveColours;
  const arofintM& RandomColours() const { return randomColours_; }

  // CurveColours gets CurveCount entries (none when CurveCount <= 0):
  // Interpolate takes entries 0 … CurveCount-1 of ColourRamp(CurveCount,
  // palette, 3), so the first curve has PaletteMin and none reaches
  // PaletteMax unless there are fewer than four curves (then the palette
  // colours in order); Constant gives SingleColour to all; Random gives curve
  // i the random colour i, starting again from the first after the last.
  void ComputeCurveColours();

  // ---- settings text
  // Twelve integers separated by single blanks: PaletteMin, Palette13,
  // Palette23, PaletteMax, SingleColour, FixedLine, FixedPointer, FixedBorder,
  // LineColour, BorderColour, PointerColour, ColourMode.
  std::string GetGraphParams() const;
  // Parses the text as integers (words that are not numbers are skipped, so
  // later numbers move forward). With fewer than twelve numbers nothing
  // changes (false). Colours keep their low 24 bits, flags are non-zero for
  // true and a colour mode outside 0 … 2 becomes the nearest mode.
  bool ApplyGraphParams(std::string_view text);

  // The factory settings taken at construction, and back to them (settings
  // text and series options; CurveCount and the colours already computed are
  // left alone).
  const std::string& DefaultGraphParams() const { return defaultParams_; }
  const std::string& DefaultSeriesOptions() const { return defaultSeriesOptions_; }
  void RestoreDefaults();

  // ---- settings file: section prefix + "_multigraph", keys "mgparams"
  // (GetGraphParams) and "seroptions" (SeriesOptions).
  void SaveGraphParams(IniFile& ini, std::string_view prefix) const;
  void SaveGraphParams(SettingsStore& store, std::string_view prefix) const;
  // A missing "mgparams" changes nothing; "seroptions" replaces SeriesOptions
  // only when present and readable as a curve look. True when anything was read.
  bool LoadGraphParams(const IniFile& ini, std::string_view prefix);
  bool LoadGraphParams(const SettingsStore& store, std::string_view prefix);

 private:
  arofintM randomColours_;
  std::string defaultParams_;
  std::string defaultSeriesOptions_;
};

std::string MultigraphSection(std::string_view prefix);

}  // namespace xbr
