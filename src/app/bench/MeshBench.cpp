// Timings of the mesh constructor and the cells summarization (see MeshBench.h).
#include "MeshBench.h"
#include "Timing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

#include "base/DynArray.h"
#include "model/ModelConstruct.h"
#include "model/Summarize.h"

namespace xbr::bench {
namespace {

// A line of electrodes 1 m apart from 0 to 160 m, three more 10 m apart
// beyond it (the regular mesh divides those gaps), and boreholes with
// electrodes every metre down to 100 m.
void SurveyNodes(arofdoubleM& x, arofdoubleM& z) {
  for (int i = 0; i <= 160; ++i) x.push_back(i);
  for (int i = 1; i <= 3; ++i) x.push_back(160 + 10 * i);
  for (int j = 0; j <= 100; ++j) z.push_back(j);
}

// A smooth model between about 10 and 1000 ohm-m with a few sharp bodies.
ararofdoubleM ModelGrid(int cols, int rows) {
  ararofdoubleM g;
  for (int c = 0; c < cols; ++c) {
    arofdoubleM col;
    for (int r = 0; r < rows; ++r) {
      double v = 100.0 * std::exp(2.0 * std::sin(c * 0.07) * std::cos(r * 0.11));
      if ((c / 25 + r / 20) % 3 == 0) v *= 3.0;
      col.push_back(v);
    }
    g.push_back(col);
  }
  return g;
}

}  // namespace

std::vector<std::pair<std::string, double>> MeshAndSummaryTimings() {
  std::vector<std::pair<std::string, double>> out;
  std::size_t sink = 0;

  arofdoubleM x, z;
  SurveyNodes(x, z);
  MeshLayout layout;
  const double meshMs = MedianMilliseconds([&] {
    layout = DefaultMeshForSurvey(x, z);
    sink += layout.ResultX.size();
  });
  out.emplace_back("mesh constructor default layout (" +
                       std::to_string(layout.ResultX.size() > 0 ? layout.ResultX.size() - 1 : 0) +
                       " x " +
                       std::to_string(layout.ResultZ.size() > 0 ? layout.ResultZ.size() - 1 : 0) +
                       " cells)",
                   meshMs);

  const int cols = 200, rows = 100;
  const ararofdoubleM grid = ModelGrid(cols, rows);
  const SummaryTransform log = MakeSummaryTransform(1, 1.0);
  for (int passes : {20, 200}) {
    const double ms = MedianMilliseconds([&] { sink += SummarizeSmooth(grid, passes, rows, log).size(); });
    out.emplace_back("Smooth summarization 200 x 100, " + std::to_string(passes) + " passes, log", ms);
  }
  const double blocksMs =
      MedianMilliseconds([&] { sink += SummarizeBlocks(grid, 20, 0, log).size(); });
  out.emplace_back("Blocks summarization 200 x 100, factor 20, log", blocksMs);

  if (sink == 0) out.emplace_back("(no result)", 0.0);  // keeps the work observable
  return out;
}

}  // namespace xbr::bench
