#include "app/core/ParameterSwitch.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace xbr {

const char* ParameterUnitLabel(int mode) {
  return mode == 1 ? "<font name=symbol>h<font name=arial size=-3>m"
                   : "<font name=symbol>r<font name=arial size=-3>m";
}

namespace {

ParameterView Capture(const TTModelSection2d& s) {
  ParameterView v;
  v.ColourMin = s.Scale.ColourMin;
  v.ColourMax = s.Scale.ColourMax;
  v.ScaleMode = s.Scale.ScaleMode;
  v.SignedLogFactor = s.Scale.SignedLogFactor;
  v.CursorValue = s.CursorValue;
  v.HalfSpace = s.HalfSpace;
  return v;
}

// The view a parameter gets when it is shown for the first time: its start
// value as half-space and cursor, and a range around its values. The
// polarizability (which may be 0) is shown on a linear scale from 0 up to the
// largest of the model and the observed apparent values, so that the model's
// colours compare with the data panes'; a uniform model (the start model)
// sits no higher than the middle of the bar.
ParameterView FirstView(const TTModelSection2d& s, int mode, double start, double dataLargest) {
  double lo = 1e300, hi = -1e300;
  for (int i = 0; i <= s.LastCol; ++i)
    for (int j = 0; j <= s.LastRow; ++j) {
      lo = std::min(lo, s.Layers[0][i][j]);
      hi = std::max(hi, s.Layers[0][i][j]);
    }
  ParameterView v;
  v.HalfSpace = start;
  v.CursorValue = start;
  if (mode == 1) {
    v.ScaleMode = ColourScale::Linear;
    v.ColourMin = std::min(0.0, lo);
    v.ColourMax = std::max({hi, start, dataLargest});
    if (hi <= lo) v.ColourMax = std::max(v.ColourMax, 2.0 * hi);
    if (!(v.ColourMax > v.ColourMin)) v.ColourMax = v.ColourMin + 1.0;
  } else {
    v.ScaleMode = ColourScale::Logarithmic;
    v.ColourMin = std::min(lo, start) / 10.0;
    v.ColourMax = std::max(hi, start) * 10.0;
  }
  return v;
}

void Apply(TTModelSection2d& s, const ParameterView& v) {
  s.Scale.ScaleMode = v.ScaleMode;
  s.Scale.ColourMin = v.ColourMin;
  s.Scale.ColourMax = v.ColourMax;
  s.Scale.SetColourRange(v.ColourMin, v.ColourMax);
  s.Scale.UpdateSignedLogFactor();
  s.CursorValue = v.CursorValue;
  s.HalfSpace = v.HalfSpace;
}

}  // namespace

bool SwitchParameterMode(SurveyDataset& ds, TTModelSection2d& section, InversionSettings& settings,
                         ParameterViews& views, int mode) {
  if (mode != 0 && mode != 1) return false;
  if (mode == ds.ParameterMode) return false;
  if (mode == 1 && !ds.HasEta) return false;

  const int previous = ds.ParameterMode;
  ds.SetParameterMode(mode);
  settings.ExchangeFocusThresholds();

  const bool sectionReady = section.Initialised() && section.IsConsistent() && section.HasSecond &&
                            HasShape(section.SecondValues, section.LastCol + 1, section.LastRow + 1) &&
                            HasShape(section.SecondLimits, section.LastCol + 1, section.LastRow + 1);
  if (!sectionReady) return true;

  views.perMode[previous] = Capture(section);
  const double previousStart = section.HalfSpace;
  for (int i = 0; i <= section.LastCol; ++i)
    for (int j = 0; j <= section.LastRow; ++j) {
      std::swap(section.Layers[0][i][j], section.SecondValues[i][j]);
      std::swap(section.Limits[i][j], section.SecondLimits[i][j]);
    }
  const ParameterView next =
      views.perMode[mode] ? *views.perMode[mode] : FirstView(section, mode, section.SecondStart,
                                                   mode == 1 ? LargestMagnitude(ds.Sources, &source::etaa) : 0.0);
  section.SecondStart = previousStart;
  Apply(section, next);
  section.Display.UnitLabel = ParameterUnitLabel(mode);
  section.ResetUndo();
  section.PushSnapshot();
  if (section.OnRedraw) section.OnRedraw();
  return true;
}

}  // namespace xbr
