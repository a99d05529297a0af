// Summarize: the computations of the cells summarization window.
//
// "Blocks" merges edge-connected cells whose values fall into the same value
// class into blocks of one mean value; "Smooth" replaces cells by the mean of
// themselves and their edge neighbours, pass after pass. Both work in the
// domain of the colour scale (linear, logarithmic or signed logarithmic), so
// that on a logarithmic display values are averaged geometrically.
//
// Grids are indexed [column][row], row 0 at the top, as the model section's
// layers are. The source grid is never modified; results are new grids.
#pragma once

#include <functional>

#include "base/DynArray.h"

namespace xbr {

using ValueTransform = std::function<double(double)>;

// A transform into the colour-scale domain and its inverse.
struct SummaryTransform {
  ValueTransform toDomain;
  ValueTransform fromDomain;
};

// Transform mode of the window: 0 linear, 1 logarithmic, 2 signed logarithmic.
// A linear scale gives 0; a logarithmic scale 1 when every value is positive
// (lowest > 0), else 2; any other scale keeps the previous mode.
int SummaryTransformMode(int scaleMode, double lowest, int previousMode);

// Identity, natural logarithm, or the signed logarithm with factor a, with
// their inverses. Any other mode is taken as linear.
SummaryTransform MakeSummaryTransform(int mode, double signedLogFactor);

// Value class of every cell: round(T(v) / step), step = (T(highest) - T(lowest))
// / contrastFactor, shifted so that the smallest class is 0. Empty when the
// grid is empty or ragged, a value or transformed value is not finite,
// contrastFactor < 1, or all values are equal (there are no classes to form).
ararofintM ValueClasses(const ararofdoubleM& values, int contrastFactor,
                        const ValueTransform& toDomain);

// Labels every maximal set of edge-connected cells (no diagonal steps) of equal
// class with a block number 0, 1, ..., numbered in the order a scan over
// columns (outer, left to right) and rows (inner, top to bottom) first meets
// them. Returns the number of blocks; labels takes the grid's shape.
int LabelBlocks(const ararofintM& classes, ararofintM& labels);

// "Blocks" with contrast factor n and start layer s: every cell takes the
// inverse transform of the mean transformed value of its block; rows 0 .. s-1
// keep their values (they still belong to the blocks they touch).
//
// "Smooth" with factor n and end layer e: n passes, each giving every cell in
// rows 0 .. e-1 the mean transformed value of itself and its existing edge
// neighbours as they were before the pass; rows e and below keep their values.
//
// keep (optional, the grid's shape) marks cells that keep their values, for
// example fixed cells; they still take part in their neighbours' means and
// blocks, like the rows outside the layer limit.
//
// Both return an independent grid. With all values equal it is an unchanged
// copy. It is empty when the input is refused: empty or ragged grid, a keep
// mask of another shape, a missing transform, a factor below 1, a value or
// transformed value that is not finite.
ararofdoubleM SummarizeBlocks(const ararofdoubleM& values, int contrastFactor, int startLayer,
                              const SummaryTransform& transform, const ararofboolM& keep = {});
ararofdoubleM SummarizeSmooth(const ararofdoubleM& values, int passes, int endLayer,
                              const SummaryTransform& transform, const ararofboolM& keep = {});

}  // namespace xbr
