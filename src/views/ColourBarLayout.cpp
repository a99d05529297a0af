/*
 * Places the colour bar beside the plot rectangle. The fixed-width frame is split into N equal
 * boxes, highest band at the top. Each inner boundary gets a mark with its isoline colour and, if
 * it clears the previous label, the text from LevelLabel.
 */
#include "views/ColourBarLayout.h"

#include <cmath>

#include "base/Supermath2d.h"
#include "views/ContourLevels.h"

namespace xbr {

ColourBarGeometry LayoutColourBar(int plotTop, int plotBottom, int plotRight, double textHeight,
                                  const arofdoubleM& levels, const arofintM& fillColours,
                                  const arofintM& lineColours) {
  ColourBarGeometry g;
  g.left = plotRight + kColourBarGap;
  g.right = g.left + kColourBarWidth;
  g.top = plotTop;
  g.bottom = plotBottom;
  const int N = fillColours.Length();
  // With no fill colours only the frame is set.
  if (N == 0) return g;
  const double H = plotBottom - plotTop;
  const int levelCount = N - 1;

  g.boxes.reserve(N);
  for (int i = 0; i < N; ++i) {
    ColourBarBox box;
    // Both edges are rounded from exact fractions, so neighbouring boxes share an edge: with H =
    // 100 and N = 3 this gives 0–33, 33–67, 67–100.
    box.top = static_cast<int>(RoundHalfEven(plotTop + i * H / N));
    box.bottom = static_cast<int>(RoundHalfEven(plotTop + (i + 1) * H / N));
    box.colour = fillColours[N - 1 - i];
    g.boxes.push_back(box);
  }

  bool anyWritten = false;
  double lastBottom = 0;
  for (int i = 1; i < N; ++i) {
    // Boundary i from the top lies between bands N-i and N-1-i, which is level N-1-i: with N = 4,
    // boundary 1 is level 2.
    const int k = levelCount - i;
    if (k < 0 || k >= levels.Length()) continue;
    ColourBarMark mark;
    mark.y = plotTop + i * H / N;
    mark.level = k;
    mark.colour = k < lineColours.Length() ? lineColours[k] : 0;
    const double labelTop = mark.y - textHeight / 2;
    // Labels are placed greedily from the top; with text 12 px high and boundaries 10 px apart,
    // every other label is written.
    if (!anyWritten || labelTop >= lastBottom) {
      mark.labelled = true;
      mark.labelTop = static_cast<int>(RoundHalfEven(labelTop));
      mark.label = LevelLabel(levels, k);
      lastBottom = mark.y + textHeight / 2;
      anyWritten = true;
    }
    g.marks.push_back(mark);
  }
  return g;
}

}  // namespace xbr
