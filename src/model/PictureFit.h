// PictureFit: where the model picture sits in its pane at a chosen
// vertical exaggeration, and whether the panes are better stacked.
//
// A geophysicist judges shapes at true scale, so the model is drawn 1:1
// unless that leaves a long shallow section as a thin strip; the picture then
// takes the smallest usual exaggeration that gives it a readable height.
#pragma once

namespace xbr {

struct PictureFit {
  double exaggeration = 1.0;  // vertical scale over horizontal scale
  double width = 0.0;         // the picture's size in pixels, inside the available size
  double height = 0.0;
};

// The exaggerations offered when the program chooses.
inline constexpr double kChosenExaggerations[] = {1, 2, 3, 5, 10, 20, 50};

// setting > 0 keeps that exaggeration; 0 chooses one: the first of
// kChosenExaggerations whose picture is at least a third of the available
// height (or fills it). The picture is the largest rectangle of those proportions
// inside the available size; degenerate extents or sizes fill it.
PictureFit FitPicture(double setting, double modelWidth, double modelDepth,
                      double availableWidth, double availableHeight);

// Pane layout: setting 1 side by side, 2 stacked, 0 chooses stacked when the
// model is at least three times wider than deep.
bool StackPanes(int setting, double modelWidth, double modelDepth);

}  // namespace xbr
