// Cells summarization: preparing, computing and applying the preview.
#include "model/CellsSummarization.h"

#include <algorithm>

#include "base/Supermath2d.h"
#include "model/Summarize.h"

namespace xbr {

// Rebuilds `preview` with the mesh, topography, values, display and colour scale of `source`, then
// fills it with the summarised values. The preview is left read-only.
bool CellsSummarization::Prepare(const TTModelSection2d& source, TTModelSection2d& preview) {
  if (!source.Initialised() || !source.IsConsistent()) return false;
  arofcomplexM topography;
  // Topography points are paired only up to the shorter of TopoX and TopoZ.
  for (std::size_t k = 0; k < source.TopoX.size() && k < source.TopoZ.size(); ++k)
    topography.push_back({source.TopoX[k], source.TopoZ[k]});

  preview.ReadOnly = false;
  preview.TopoCoefficient = source.TopoCoefficient;
  if (!preview.Initialise(source.XNodes, source.ZNodes, topography, source.HalfSpace)) return false;
  preview.Layers[0] = source.Layers[0].DeepCopy();
  preview.Display.UnitLabel = source.Display.UnitLabel;
  preview.Display.ShowMesh = false;
  preview.Display.ShowBorders = true;
  preview.Display.BorderThreshold = 1;
  ColourScale& sc = preview.Scale;
  sc.ColourMin = source.Scale.ColourMin;
  sc.ColourMax = source.Scale.ColourMax;
  sc.ScaleMode = source.Scale.ScaleMode;
  sc.ColourSteps = source.Scale.ColourSteps;
  sc.MaxColour = source.Scale.MaxColour;
  sc.UpperColour = source.Scale.UpperColour;
  sc.LowerColour = source.Scale.LowerColour;
  sc.MinColour = source.Scale.MinColour;
  sc.RebuildPalette();
  // This must run before Compute, because Compute builds its transform from
  // preview.Scale.SignedLogFactor.
  sc.UpdateSignedLogFactor();

  // Compute treats lowest == highest as a uniform layer and copies it unchanged.
  lowest = MatrixMinOf(source.Layers[0]);
  highest = MatrixMaxOf(source.Layers[0]);
  transformMode = SummaryTransformMode(source.Scale.ScaleMode, lowest, transformMode);
  // The stored limit and factor are clamped to this section. For example, LastRow 29 gives a
  // maximum of 30, so a saved layerLimit of 50 becomes 30.
  layerLimitMax = source.LastRow + 1;
  layerLimit = std::clamp(layerLimit, 0, layerLimitMax);
  factor = std::clamp(factor, kFactorMin, kFactorMax);
  // The result is not checked. If Compute fails, the preview keeps the copied source layer.
  Compute(source, preview);
  preview.ReadOnly = true;
  return true;
}

bool CellsSummarization::Compute(const TTModelSection2d& source, TTModelSection2d& preview) const {
  if (!source.Initialised() || !preview.Initialised() ||
      !HasShape(source.Layers[0], preview.LastCol + 1, preview.LastRow + 1))
    return false;
  const ararofdoubleM& values = source.Layers[0];
  if (lowest == highest) {
    preview.Layers[0] = values.DeepCopy();
    return true;
  }
  const SummaryTransform transform =
      MakeSummaryTransform(transformMode, preview.Scale.SignedLogFactor);
  const ararofdoubleM result =
      operation == SummaryOperation::Blocks
          ? SummarizeBlocks(values, factor, layerLimit, transform)
          : SummarizeSmooth(values, factor, layerLimit, transform);
  // An empty result leaves the preview's layer as it was and reports failure.
  if (result.empty()) return false;
  preview.Layers[0] = result;
  return true;
}

void CellsSummarization::SetOperation(SummaryOperation op, int rows) {
  operation = op;
  // Blocks always uses limit 0. For other operations, rows is clamped to the layerLimitMax set by
  // the last Prepare.
  layerLimit = op == SummaryOperation::Blocks ? 0 : std::clamp(rows, 0, layerLimitMax);
}

bool CellsSummarization::ApplyPreview(const TTModelSection2d& preview, TTModelSection2d& source) {
  if (!preview.Initialised()) return false;
  // Returns whether LoadValues accepted the preview's layer.
  return source.LoadValues(preview.Layers[0]);
}

}  // namespace xbr
