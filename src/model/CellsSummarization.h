// CellsSummarization: the state and steps of the cells summarization window.
//
// The window simplifies the model of a source section into a preview section
// ("Blocks" or "Smooth", Summarize.h) and copies the preview into the source
// when the user applies it. This class prepares the preview from the source,
// recomputes it when the operation or its fields change, and applies it; the
// window only shows the fields and the preview.
#pragma once

#include "model/Section2D.h"

namespace xbr {

enum class SummaryOperation { Blocks = 0, Smooth = 1 };

class CellsSummarization {
 public:
  SummaryOperation operation = SummaryOperation::Smooth;
  int factor = 20;      // "Contrast factor%" (Blocks) or "Smooth factor" (Smooth), 3..200
  int layerLimit = 20;  // "Start layer" (Blocks) or "End layer" (Smooth), 0..layerLimitMax
  int layerLimitMax = 200;
  double lowest = 0.0;  // smallest and largest source value when prepared
  double highest = 0.0;
  int transformMode = 0;  // 0 linear, 1 logarithmic, 2 signed logarithmic; kept between uses

  static constexpr int kFactorMin = 3;
  static constexpr int kFactorMax = 200;
  // The factor recomputes the preview only up to this value.
  static constexpr int kFactorComputeMax = 100;

  // Builds the preview from the source (grid, topography, half-space, layer 0,
  // unit label and colour scale; no mesh, borders at 1 %), takes the value
  // range and the transform mode, sets the layer limit's maximum to the
  // number of rows and computes. The preview is left read-only. False (the
  // preview untouched) for an uninitialised or inconsistent source.
  bool Prepare(const TTModelSection2d& source, TTModelSection2d& preview);

  // The operation's result from the source's layer 0 into the preview's layer
  // 0; an unchanged copy when every value is equal. False when the preview
  // does not match the source's grid or the computation refused the input.
  bool Compute(const TTModelSection2d& source, TTModelSection2d& preview) const;

  // Chooses the operation: the layer limit becomes 0 for Blocks and the
  // number of rows for Smooth.
  void SetOperation(SummaryOperation op, int rows);

  // Copies the preview's layer 0 into the source's layer 0 (the caller
  // redraws). False for a read-only source or a preview of another grid.
  static bool ApplyPreview(const TTModelSection2d& preview, TTModelSection2d& source);
};

}  // namespace xbr
