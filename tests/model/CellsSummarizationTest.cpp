// Tests of the cells summarization window's state: preparing the preview,
// switching the operation, computing and applying.
#include "model/CellsSummarization.h"

#include <gtest/gtest.h>

#include <cmath>

namespace xbr {
namespace {

arofdoubleM Even(int count, double step) {
  arofdoubleM out;
  for (int k = 0; k < count; ++k) out.push_back(k * step);
  return out;
}

// 5 x 5 cells of 0.001 (the floor is 1e-6) with a 10 in the middle, linear scale.
TTModelSection2d Spike() {
  TTModelSection2d s;
  EXPECT_TRUE(s.Initialise(Even(6, 1.0), Even(6, 1.0), arofcomplexM{{0, 1}, {5, 0}}, 0.001));
  s.Scale.ScaleMode = ColourScale::Linear;
  s.Scale.MaxColour = 0x123456;
  s.Display.UnitLabel = "unit";
  s.SetCellValue(2, 2, 10);
  return s;
}

TEST(CellsSummarization, PrepareCopiesTheModelAndTheScale) {
  TTModelSection2d source = Spike();
  TTModelSection2d preview;
  CellsSummarization w;
  w.SetOperation(SummaryOperation::Blocks, 5);
  ASSERT_TRUE(w.Prepare(source, preview));
  EXPECT_TRUE(preview.ReadOnly);
  EXPECT_EQ(preview.LastCol, 4);
  EXPECT_TRUE(preview.TopoOn);
  EXPECT_EQ(preview.HalfSpace, source.HalfSpace);
  EXPECT_EQ(preview.Scale.ScaleMode, ColourScale::Linear);
  EXPECT_EQ(preview.Scale.Palette[0], 0x123456);
  EXPECT_EQ(preview.Display.UnitLabel, "unit");
  EXPECT_FALSE(preview.Display.ShowMesh);
  EXPECT_EQ(preview.Display.BorderThreshold, 1);
  EXPECT_EQ(w.lowest, 0.001);
  EXPECT_EQ(w.highest, 10);
  EXPECT_EQ(w.transformMode, 0);
  EXPECT_EQ(w.layerLimitMax, 5);
  EXPECT_EQ(w.layerLimit, 0);  // Blocks from the first row

  // Logarithmic scale with positive values: logarithms; the mode survives a
  // signed logarithmic scale.
  source.Scale.ScaleMode = ColourScale::Logarithmic;
  ASSERT_TRUE(w.Prepare(source, preview));
  EXPECT_EQ(w.transformMode, 1);
  source.Scale.ScaleMode = ColourScale::SignedLogarithmic;
  ASSERT_TRUE(w.Prepare(source, preview));
  EXPECT_EQ(w.transformMode, 1);

  TTModelSection2d empty;
  EXPECT_FALSE(w.Prepare(empty, preview));
}

// One smoothing pass on a linear scale: the spike of 10 becomes 2 and so do
// its four neighbours; an edge cell beside a 10 averages four values (2.5).
// End layer 0 changes nothing. The source keeps its values until applied.
TEST(CellsSummarization, SmoothPreviewAndApply) {
  TTModelSection2d source = Spike();
  source.SetCellValue(0, 4, 10);  // left edge, bottom row
  TTModelSection2d preview;
  CellsSummarization w;
  w.SetOperation(SummaryOperation::Smooth, 5);
  ASSERT_TRUE(w.Prepare(source, preview));
  EXPECT_EQ(w.layerLimit, 5);
  w.factor = 1;  // one pass (below the field's range, set directly)
  ASSERT_TRUE(w.Compute(source, preview));
  const auto& v = preview.Layers[0];
  EXPECT_NEAR(v[2][2], 2.0, 1e-3);
  EXPECT_NEAR(v[1][2], 2.0, 1e-3);
  EXPECT_NEAR(v[2][1], 2.0, 1e-3);
  EXPECT_NEAR(v[0][3], (10 + 3 * 0.001) / 4, 1e-9);  // above the edge cell: (0,2),(0,3),(1,3),(0,4)
  EXPECT_EQ(source.Layers[0][2][2], 10);

  w.layerLimit = 0;
  ASSERT_TRUE(w.Compute(source, preview));
  EXPECT_EQ(preview.Layers[0][2][2], 10);

  w.layerLimit = 5;
  ASSERT_TRUE(w.Compute(source, preview));
  ASSERT_TRUE(CellsSummarization::ApplyPreview(preview, source));
  EXPECT_NEAR(source.Layers[0][2][2], 2.0, 1e-3);
  source.ReadOnly = true;
  EXPECT_FALSE(CellsSummarization::ApplyPreview(preview, source));
}

// Blocks on a logarithmic scale from 10 to 1000 with factor 2: classes 0, 1, 2;
// a model whose values are all equal is copied unchanged.
TEST(CellsSummarization, BlocksAndTheUniformModel) {
  TTModelSection2d source;
  ASSERT_TRUE(source.Initialise(Even(5, 1.0), Even(2, 1.0), arofcomplexM(), 10));
  source.SetCellValue(1, 0, 20);    // step ln(100) / 2: 10 and 20 fall into class 1
  source.SetCellValue(2, 0, 1000);  // class 3; (3, 0) keeps 10 in a block of its own
  TTModelSection2d preview;
  CellsSummarization w;
  w.SetOperation(SummaryOperation::Blocks, 1);
  ASSERT_TRUE(w.Prepare(source, preview));
  EXPECT_EQ(w.transformMode, 1);
  w.factor = 2;
  ASSERT_TRUE(w.Compute(source, preview));
  // 10 and 20 share class 1: one block of geometric mean sqrt(200).
  EXPECT_NEAR(preview.Layers[0][0][0], std::sqrt(200.0), 1e-9);
  EXPECT_NEAR(preview.Layers[0][1][0], std::sqrt(200.0), 1e-9);
  EXPECT_NEAR(preview.Layers[0][2][0], 1000, 1e-9);
  EXPECT_NEAR(preview.Layers[0][3][0], 10, 1e-9);

  TTModelSection2d flat;
  ASSERT_TRUE(flat.Initialise(Even(4, 1.0), Even(3, 1.0), arofcomplexM(), 50));
  ASSERT_TRUE(w.Prepare(flat, preview));
  for (const auto& column : preview.Layers[0])
    for (double x : column) EXPECT_EQ(x, 50);
}

}  // namespace
}  // namespace xbr
