// Where the colour bar of a contour image goes: one box per band (highest band
// at the top), a tick and a label at every level boundary, labels that would
// overlap the previous one left out. Pixel coordinates, y downward.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/DynArray.h"

namespace xbr {

inline constexpr int kColourBarWidth = 15;   // pixels
inline constexpr int kColourBarGap = 10;     // between the plot and the bar
inline constexpr int kColourBarTick = 3;     // tick length right of the bar
inline constexpr int kColourBarLabelGap = 6; // from the bar's right edge to the labels

struct ColourBarBox {
  int top = 0, bottom = 0;
  std::int32_t colour = 0;  // 0x00BBGGRR
};

struct ColourBarMark {
  double y = 0;             // level boundary
  std::int32_t colour = 0;  // tick colour (the isoline colour of the level)
  int level = 0;            // index into the levels
  bool labelled = false;    // the label is written
  int labelTop = 0;
  std::string label;
};

struct ColourBarGeometry {
  int left = 0, right = 0, top = 0, bottom = 0;  // the bar's frame
  std::vector<ColourBarBox> boxes;                // from the top
  std::vector<ColourBarMark> marks;               // from the top
};

// Lays the bar out beside a plot rectangle (top, bottom, right edge) for labels
// of height textHeight. fillColours has one entry more than levels; lineColours
// one per level (missing entries draw black ticks).
ColourBarGeometry LayoutColourBar(int plotTop, int plotBottom, int plotRight, double textHeight,
                                  const arofdoubleM& levels, const arofintM& fillColours,
                                  const arofintM& lineColours);

}  // namespace xbr
