// Switching the displayed parameter between resistivity and polarizability:
// the dataset exchanges its observed and calculated families, the model
// section exchanges layer 0 with its second parameter, and each parameter gets
// back the colour range, cursor and half-space value it had when it was last
// shown.
#pragma once

#include <array>
#include <optional>

#include "data/SurveyDataset.h"
#include "engine/InversionSettings.h"
#include "model/Section2D.h"

namespace xbr {

// What the section shows of one parameter, kept while the other is displayed.
struct ParameterView {
  double ColourMin = 0.0;
  double ColourMax = 0.0;
  std::uint8_t ScaleMode = ColourScale::Logarithmic;
  double SignedLogFactor = 1.0;
  double CursorValue = 0.0;
  double HalfSpace = 0.0;
};

struct ParameterViews {
  std::array<std::optional<ParameterView>, 2> perMode;
};

// The unit label of each parameter: ρ with "m" for resistivity, η with "m"
// for polarizability.
const char* ParameterUnitLabel(int mode);

// Switches to `mode` (0 resistivity, 1 polarizability). Refused (false,
// nothing changed) when the mode is already shown, is not 0 or 1, or
// polarizability is asked for without polarizability data. The section part
// is done only when the section holds a model with its second parameter; the
// undo ring is restarted there (a snapshot of the other parameter must not be
// restored into this one). The focusing thresholds of the two modes are
// exchanged in `settings`.
bool SwitchParameterMode(SurveyDataset& ds, TTModelSection2d& section, InversionSettings& settings,
                         ParameterViews& views, int mode);

}  // namespace xbr
