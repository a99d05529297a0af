// Placement of the model picture at a vertical exaggeration.
#include "model/PictureFit.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace xbr {

namespace {

// The largest rectangle of height/width = ratio inside w × h.
PictureFit Inside(double ratio, double w, double h) {
  PictureFit fit;
  // A picture as wide as w is w*ratio tall. If that fits in h, the width limits it; otherwise the
  // height does. Example: ratio 0.5, w 800, h 300 gives 400 > 300, so the picture is 600 × 300.
  if (w * ratio <= h) {
    fit.width = w;
    fit.height = w * ratio;
  } else {
    fit.width = h / ratio;
    fit.height = h;
  }
  return fit;
}

}  // namespace

PictureFit FitPicture(double setting, double modelWidth, double modelDepth,
                      double availableWidth, double availableHeight) {
  const double w = std::max(0.0, availableWidth);
  const double h = std::max(0.0, availableHeight);
  const bool usable = std::isfinite(modelWidth) && std::isfinite(modelDepth) && modelWidth > 0 &&
                      modelDepth > 0 && w > 0 && h > 0 && std::isfinite(setting);
  // Missing or non-positive extents or sizes fill the whole available area. A setting that is not
  // above zero becomes 1.
  if (!usable) return PictureFit{setting > 0 ? setting : 1.0, w, h};
  const double ratio = modelDepth / modelWidth;  // height over width at true scale
  double e = setting;
  // A negative setting also chooses, not only 0. The default is the largest candidate, which is
  // used when none reaches a third of h. Example: model 1000 × 50, pane 800 × 600: 40*c >= 200
  // first holds at c = 5, giving 800 × 200.
  if (!(e > 0)) {
    e = kChosenExaggerations[std::size(kChosenExaggerations) - 1];
    for (double candidate : kChosenExaggerations) {
      if (w * ratio * candidate >= h / 3.0) {
        e = candidate;
        break;
      }
    }
  }
  PictureFit fit = Inside(ratio * e, w, h);
  fit.exaggeration = e;
  return fit;
}

bool StackPanes(int setting, double modelWidth, double modelDepth) {
  if (setting == 1) return false;
  if (setting == 2) return true;
  // Unknown settings choose automatically as well.
  return modelWidth > 0 && modelDepth > 0 && modelWidth >= 3.0 * modelDepth;
}

}  // namespace xbr
