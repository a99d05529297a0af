#include "views/PseudoImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ForwardBench.h"
#include "SurveyGenerator.h"
#include "data/SurveyDataset.h"
#include "views/PseudoSection2d.h"

namespace xbr {
namespace {

class PseudoImageSurvey : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bench::PrepareSurveyText(bench::GenerateCrossholeSurveyXbr(80, 2, 6, 6), ds));
    count = ds.MeasurementCount();
    ASSERT_GT(count, 10);
    ASSERT_GT(ds.CrossholeWeights.NodeX.Length(), 1);
    ASSERT_GT(ds.CrossholeWeights.NodeZ.Length(), 1);
  }
  SurveyDataset ds;
  int count = 0;
};

TEST_F(PseudoImageSurvey, NodeValueIsTheWeightedMeanOfTheMeasurements) {
  // The measurements' apparent resistivities in measurement order.
  std::vector<double> v;
  for (const source& s : ds.Sources)
    for (int r = 0; r < s.ReceiverCount(); ++r) v.push_back(s.roa[r]);
  ASSERT_EQ(static_cast<int>(v.size()), count);
  v[3] = MissingValue;

  const pseudocrosshole& w = ds.CrossholeWeights;
  const ararofdoubleM nodes = PseudoImageValues(w, v);
  ASSERT_EQ(nodes.Length(), w.NodeX.Length());
  int reached = 0;
  for (int i = 0; i < w.NodeX.Length(); ++i) {
    ASSERT_EQ(nodes[i].Length(), w.NodeZ.Length());
    for (int j = 0; j < w.NodeZ.Length(); ++j) {
      double num = 0, den = 0;
      for (int r = 0; r < count; ++r) {
        den += w.NodeWeights[i][j][r];
        if (r != 3) num += v[r] * w.NodeWeights[i][j][r];
      }
      if (den == 0) {
        EXPECT_EQ(nodes[i][j], 0.0);
        continue;
      }
      ++reached;
      EXPECT_NEAR(nodes[i][j], num / den, 1e-9 * std::fabs(num / den));
    }
  }
  EXPECT_GT(reached, 0);

  // Equal measurements give that value wherever the node is reached.
  const std::vector<double> seven(count, 7.0);
  const ararofdoubleM flat = PseudoImageValues(w, seven);
  for (int i = 0; i < flat.Length(); ++i)
    for (int j = 0; j < flat[i].Length(); ++j)
      if (w.NodeWeightSums[i][j] != 0) EXPECT_NEAR(flat[i][j], 7.0, 1e-12);
}

TEST_F(PseudoImageSurvey, CoreTakesTheImageNodesAsItsGrid) {
  std::vector<double> v(count, 50.0);
  PseudoSectionCore core;
  core.SetPseudoImage(ds.CrossholeWeights, v);
  EXPECT_EQ(core.Mode, PseudoSectionMode::Data);
  EXPECT_TRUE(core.GridX.SharesStorageWith(ds.CrossholeWeights.NodeX));
  core.Rebuild(true);
  EXPECT_EQ(core.VertexCount, ds.CrossholeWeights.NodeX.Length() * ds.CrossholeWeights.NodeZ.Length());
  for (double offset : core.SurfaceOffsets) EXPECT_EQ(offset, 0.0);
}

TEST(ModelNodeValues, AreaWeightedMeansOfTheTouchingCells) {
  const arofdoubleM x = {0, 1, 3};  // widths 1 and 2
  const arofdoubleM z = {0, 1};
  const ararofdoubleM cells = {{10.0}, {1000.0}};
  const ararofdoubleM geo = ModelNodeValues(x, z, cells, true);
  ASSERT_EQ(geo.Length(), 3);
  ASSERT_EQ(geo[1].Length(), 2);
  EXPECT_NEAR(geo[0][0], 10.0, 1e-12);
  EXPECT_NEAR(geo[2][1], 1000.0, 1e-9);
  // Middle nodes: exp((1 ln 10 + 2 ln 1000) / 3) = 10^(7/3).
  EXPECT_NEAR(geo[1][0], std::pow(10.0, 7.0 / 3.0), 1e-9);
  const ararofdoubleM arith = ModelNodeValues(x, z, cells, false);
  EXPECT_NEAR(arith[1][1], (10.0 + 2000.0) / 3.0, 1e-9);
}

}  // namespace
}  // namespace xbr
