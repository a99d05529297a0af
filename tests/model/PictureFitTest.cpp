// Tests of the model picture's placement at a vertical exaggeration.
#include "model/PictureFit.h"

#include <gtest/gtest.h>

namespace xbr {
namespace {

TEST(PictureFit, FitsThePictureAtTheChosenOrGivenExaggeration) {
  struct Case {
    double setting, modelWidth, modelDepth, w, h;
    double exaggeration, width, height;
  };
  const Case cases[] = {
      // A cross-hole model deeper than wide: true scale, limited by the height.
      {0, 20, 40, 500, 800, 1, 400, 800},
      // Nearly square in a wide pane: true scale, limited by the height.
      {0, 100, 80, 1000, 400, 1, 500, 400},
      // A long surface line: 1:1 would be 25 px of 600; the first to reach 200 px is 10× (250).
      {0, 400, 10, 1000, 600, 10, 1000, 250},
      // Shallow but tall enough at 2×: 1000 · 0.1 · 2 = 200 ≥ 600 / 3.
      {0, 100, 10, 1000, 600, 2, 1000, 200},
      // A set exaggeration is kept, also when it makes the picture height-limited.
      {5, 100, 40, 1000, 600, 5, 300, 600},
      {1, 400, 10, 1000, 600, 1, 1000, 25},
      // Degenerate extents fill the pane.
      {0, 0, 10, 300, 200, 1, 300, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.setting << " " << c.modelWidth << "x" << c.modelDepth);
    const PictureFit fit = FitPicture(c.setting, c.modelWidth, c.modelDepth, c.w, c.h);
    EXPECT_DOUBLE_EQ(fit.exaggeration, c.exaggeration);
    EXPECT_NEAR(fit.width, c.width, 1e-9);
    EXPECT_NEAR(fit.height, c.height, 1e-9);
  }
}

TEST(PictureFit, PanesStackForLongSectionsUnlessTheUserChose) {
  EXPECT_TRUE(StackPanes(0, 300, 50));
  EXPECT_FALSE(StackPanes(0, 100, 50));
  EXPECT_FALSE(StackPanes(1, 300, 50));
  EXPECT_TRUE(StackPanes(2, 100, 50));
  EXPECT_FALSE(StackPanes(0, 0, 0));
}

}  // namespace
}  // namespace xbr
