// Imported-model windows: one per parameter, read-only, following the pointer.
#include "model/ui/ImportedModelWindow.h"

#include <QWidget>

#include <gtest/gtest.h>

#include "model/ui/ModelSectionView.h"

namespace xbr {
namespace {

// The example file holds a model with one or two parameters; one window opens for each, all under
// the same parent.
TEST(ImportedModelWindow, ShowsTheStoredModelReadOnlyAndFollowsThePointer) {
  const std::string path = std::string(XBR_SOURCE_DIR) + "/examples/slope-with-model.xbr";
  const ModelImportResult result = ReadImportedModelFile(path);
  ASSERT_TRUE(result.ok()) << result.Describe();
  QWidget parent;
  const auto windows = OpenImportedModelWindows(*result.Model, &parent);
  ASSERT_EQ(windows.size(), result.Model->Second ? 2u : 1u);
  TImpform& w = *windows.front();
  EXPECT_EQ(w.windowTitle().toStdString(), path);
  TTModelSection2d& s = w.Section();
  EXPECT_TRUE(s.ReadOnly);
  EXPECT_EQ(s.Display.UnitLabel, result.Model->First.Caption);
  ASSERT_EQ(s.LastCol + 1, static_cast<int>(result.Model->Columns()));
  // Loaded values are clamped into 1e-6 .. 1e9 before they reach the section's layer.
  EXPECT_DOUBLE_EQ(s.Layers[0][1][1], std::clamp(result.Model->First.Values[1][1], 1e-6, 1e9));
  // SetCellValue refuses the edit and returns false because the section is read-only.
  EXPECT_FALSE(s.SetCellValue(1, 1, 5.0));  // read-only

  // The midpoint of columns 2 to 3 in x and of rows 1 to 2 in depth lies inside cell (2, 1).
  const double x = (s.XNodes[2] + s.XNodes[3]) / 2;
  const double depth = s.ElevationAt(x, (s.ZNodes[1] + s.ZNodes[2]) / 2);
  w.resize(520, 360);
  w.View()->RedrawAll();
  // The picture is copied so the comparison below sees the outline drawn by FollowPointer.
  const QImage before = w.View()->Picture().copy();
  w.FollowPointer(x, depth);
  EXPECT_EQ(w.View()->HighlightedCell(), QPoint(2, 1));
  EXPECT_NE(w.View()->Picture(), before);  // the outline is drawn on the read-only section
  // A point 100 left of the first node lies off the grid, so the highlight resets to (-1, -1).
  w.FollowPointer(s.XNodes[0] - 100, depth);
  EXPECT_EQ(w.View()->HighlightedCell(), QPoint(-1, -1));
}

TEST(ImportedModelWindow, RefusesAModelThatDoesNotFitItsGrid) {
  ImportedModel model;
  model.XNodes = {0.0, 1.0, 2.0};
  model.ZNodes = {0.0, 1.0};
  // Three x nodes and two z nodes make two cells in one row, and the empty value table cannot fill
  // them, so Load fails and the section stays uninitialised.
  model.First.Values = ararofdoubleM{};  // no values for the two cells
  TImpform w;
  EXPECT_FALSE(w.Load(model, model.First));
  EXPECT_FALSE(w.Section().Initialised());
}

}  // namespace
}  // namespace xbr
