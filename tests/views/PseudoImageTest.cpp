/*
 * Checks PseudoImageValues, which turns one value per measurement into a value per node of the
 * crosshole image, as a weighted mean using the dataset's CrossholeWeights. The results are
 * compared with means recomputed from the stored weight rows and from weights evaluated directly.
 * It also checks that PseudoSectionCore takes the image nodes as its grid, and that
 * ModelNodeValues averages model cells onto their nodes by area. Surveys come from the bench
 * generator and are read through PrepareSurveyText, which fills CrossholeWeights.
 */
#include "views/PseudoImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ForwardBench.h"
#include "SurveyGenerator.h"
#include "data/SurveyDataset.h"
#include "views/PseudoSectionCore.h"

namespace xbr {
namespace {

// Generates and reads one crosshole survey per test. count is the number of measurements, the
// length every value vector must have.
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
  // A missing value. In the expected mean below it adds nothing to the numerator, while its weight
  // still counts in the denominator.
  v[3] = MissingValue;

  const pseudocrosshole& w = ds.CrossholeWeights;
  const ararofdoubleM nodes = PseudoImageValues(w, v);
  ASSERT_EQ(nodes.Length(), w.NodeX.Length());
  int reached = 0;
  for (int i = 0; i < w.NodeX.Length(); ++i) {
    ASSERT_EQ(nodes[i].Length(), w.NodeZ.Length());
    for (int j = 0; j < w.NodeZ.Length(); ++j) {
      // NodeWeightRow(i, j) holds one weight per measurement for node (i, j).
      const arofdoubleM row = w.NodeWeightRow(i, j);
      double num = 0, den = 0;
      for (int r = 0; r < count; ++r) {
        den += row[r];
        if (r != 3) num += v[r] * row[r];
      }
      // A node no measurement reaches has zero total weight and is set to 0 instead of being
      // divided by zero.
      if (den == 0) {
        EXPECT_EQ(nodes[i][j], 0.0);
        continue;
      }
      ++reached;
      EXPECT_NEAR(nodes[i][j], num / den, 1e-9 * std::fabs(num / den));
    }
  }
  // At least one node must be reached, or the loop would have checked nothing but zeros.
  EXPECT_GT(reached, 0);

  // Equal measurements give that value wherever the node is reached.
  const std::vector<double> seven(count, 7.0);
  const ararofdoubleM flat = PseudoImageValues(w, seven);
  // NodeWeightSums holds each node's total weight; only reached nodes are checked.
  for (int i = 0; i < flat.Length(); ++i)
    for (int j = 0; j < flat[i].Length(); ++j)
      if (w.NodeWeightSums[i][j] != 0) EXPECT_NEAR(flat[i][j], 7.0, 1e-12);
}

TEST_F(PseudoImageSurvey, CoreTakesTheImageNodesAsItsGrid) {
  std::vector<double> v(count, 50.0);
  PseudoSectionCore core;
  // The core shares the node arrays instead of copying them and switches to Data mode.
  core.SetPseudoImage(ds.CrossholeWeights, v);
  EXPECT_EQ(core.Mode, PseudoSectionMode::Data);
  EXPECT_TRUE(core.GridX.SharesStorageWith(ds.CrossholeWeights.NodeX));
  core.Rebuild(true);
  // One vertex per image node. The image has no relief, so every surface offset is 0.
  EXPECT_EQ(core.VertexCount, ds.CrossholeWeights.NodeX.Length() * ds.CrossholeWeights.NodeZ.Length());
  for (double offset : core.SurfaceOffsets) EXPECT_EQ(offset, 0.0);
}

// The image from the factored weights against the image from one weight per
// node and measurement evaluated directly, for vertical and leaning holes.
TEST(PseudoImage, EqualsTheImageOfDirectlyEvaluatedWeights) {
  // Generator arguments plus the expected WeightsStored flag; a nonzero inclination makes the
  // holes lean.
  struct Case {
    int measurements, holes, electrodes, surface;
    double inclination;
    bool weightsStored;  // fewer measurements than distinct terms
  };
  const Case cases[] = {{120, 3, 7, 6, 0.0, true},
                        {120, 3, 7, 6, 0.02, true},
                        {120, 3, 7, 6, -0.3, true},
                        {600, 2, 5, 0, 0.0, false},
                        {600, 2, 5, 0, 0.05, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.measurements << " measurements, inclination "
                                      << c.inclination);
    SurveyDataset ds;
    ASSERT_TRUE(bench::PrepareSurveyText(
        bench::GenerateCrossholeSurveyXbr(c.measurements, c.holes, c.electrodes, c.surface,
                                          c.inclination),
        ds));
    const pseudocrosshole& w = ds.CrossholeWeights;
    EXPECT_EQ(w.WeightsStored, c.weightsStored);
    ASSERT_GT(w.NodeX.Length(), 1);
    ASSERT_GT(w.NodeZ.Length(), 1);
    std::vector<double> v;
    // Scaling by 1 + 0.01 × (r mod 7) keeps the values unequal, so a wrong weight shows up in the
    // mean.
    for (const source& s : ds.Sources)
      for (int r = 0; r < s.ReceiverCount(); ++r) v.push_back(s.roa[r] * (1 + 0.01 * (r % 7)));
    const ararofdoubleM image = PseudoImageValues(w, v);
    for (int i = 0; i < w.NodeX.Length(); ++i) {
      // Each node takes half the spacing to each neighbour. With nodes at 0, 2 and 6, node 1 gets
      // dx = 2 + 4 = 6 and edge node 0 only 2, so area = (dx/2)(dz/2).
      const double dx = (i > 0 ? w.NodeX[i] - w.NodeX[i - 1] : 0.0) +
                        (i + 1 < w.NodeX.Length() ? w.NodeX[i + 1] - w.NodeX[i] : 0.0);
      for (int j = 0; j < w.NodeZ.Length(); ++j) {
        const double dz = (j > 0 ? w.NodeZ[j] - w.NodeZ[j - 1] : 0.0) +
                          (j + 1 < w.NodeZ.Length() ? w.NodeZ[j + 1] - w.NodeZ[j] : 0.0);
        const double area = dx * dz / 4;
        const ComplexM node{w.NodeX[i], w.NodeZ[j]};
        double num = 0, den = 0;
        int m = 0;
        for (const source& s : ds.Sources)
          for (int r = 0; r < s.ReceiverCount(); ++r, ++m) {
            const double sens =
                ArraySensitivity(s.p1xz[r], s.p2xz[r], {s.c1x, s.c1z}, {s.c2x, s.c2z}, node);
            const double k = s.k[r];
            // Direct weight: sensitivity times node area times |k|^0.25, carrying the sign of k. A
            // non-positive product counts as 0, and a positive one is scaled by the measurement's
            // own weight.
            const double raw = (k > 0 ? 1.0 : -1.0) * sens * area * std::pow(std::fabs(k), 0.25);
            const double weight = raw > 0 ? raw * s.weight[r] : 0.0;
            num += v[m] * weight;
            den += weight;
          }
        const double expected = den == 0 ? 0.0 : num / den;
        EXPECT_NEAR(image[i][j], expected, 1e-12 * std::fabs(expected)) << i << "," << j;
        // The stored node sums must equal the direct denominators as well.
        EXPECT_NEAR(w.NodeWeightSums[i][j], den, 1e-12 * den) << i << "," << j;
      }
    }
  }
}

// x {0, 1, 3} and z {0, 1} make two cells side by side, and cells[i][j] holds column i, row j.
// Edge nodes touch one cell and take its value, while middle nodes weigh the two cells by their
// areas, 1 and 2.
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
  // Arithmetic: (1·10 + 2·1000)/3.
  EXPECT_NEAR(arith[1][1], (10.0 + 2000.0) / 3.0, 1e-9);
}

}  // namespace
}  // namespace xbr
