// Cells summarization: value classes, connected blocks and their means,
// neighbour smoothing, all in the colour scale's domain.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/Supermath2d.h"
#include "model/Summarize.h"

namespace xbr {
namespace {

using Columns = std::vector<std::vector<double>>;  // [column][row]

ararofdoubleM Grid(const Columns& cols) {
  ararofdoubleM g;
  for (const auto& c : cols) {
    arofdoubleM col;
    for (double v : c) col.push_back(v);
    g.push_back(col);
  }
  return g;
}

Columns Plain(const ararofdoubleM& g) {
  Columns out;
  for (const arofdoubleM& c : g) out.emplace_back(c.begin(), c.end());
  return out;
}

template <class T>
std::vector<std::vector<T>> PlainInts(const DynArray<DynArray<T>>& g) {
  std::vector<std::vector<T>> out;
  for (const auto& c : g) out.emplace_back(c.begin(), c.end());
  return out;
}

void ExpectGrid(const ararofdoubleM& got, const Columns& want, double tol = 1e-12) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t c = 0; c < want.size(); ++c) {
    ASSERT_EQ(got[c].size(), want[c].size());
    for (std::size_t r = 0; r < want[c].size(); ++r)
      EXPECT_NEAR(got[c][r], want[c][r], tol * std::max(1.0, std::fabs(want[c][r])))
          << "cell (" << c << ", " << r << ")";
  }
}

ararofboolM Mask(std::size_t cols, std::size_t rows, std::vector<std::pair<int, int>> cells) {
  ararofboolM m;
  for (std::size_t c = 0; c < cols; ++c) m.push_back(arofboolM(rows, false));
  for (auto [c, r] : cells) m[c][r] = true;
  return m;
}

const SummaryTransform Linear = MakeSummaryTransform(0, 1);
const SummaryTransform Log = MakeSummaryTransform(1, 1);

TEST(SummarizeClasses, ClassesInTheScaleDomain) {
  // Logarithmic, 10 .. 1000, factor 2: step ln(100) / 2, classes 1, 2, 3
  // before shifting.
  EXPECT_EQ(PlainInts(ValueClasses(Grid({{10, 100, 1000}}), 2, Log.toDomain)),
            (std::vector<std::vector<int>>{{0, 1, 2}}));
  // Linear, step 1: halves go to the even class.
  EXPECT_EQ(PlainInts(ValueClasses(Grid({{0, 0.5}, {1.5, 2.5}, {3.5, 4}}), 4, Linear.toDomain)),
            (std::vector<std::vector<int>>{{0, 0}, {2, 2}, {4, 4}}));
  // Negative domain values (logarithms of values below 1) shift up to 0.
  EXPECT_EQ(PlainInts(ValueClasses(Grid({{0.001, 0.1}}), 2, Log.toDomain)),
            (std::vector<std::vector<int>>{{0, 2}}));
  // All equal: there is nothing to classify.
  EXPECT_TRUE(ValueClasses(Grid({{5, 5}, {5, 5}}), 3, Linear.toDomain).empty());
}

TEST(SummarizeClasses, BlocksFollowEdgesNotCorners) {
  ararofintM labels;
  // Diagonal cells of one class stay apart; each triangle of the other class
  // is one block. Rows read top to bottom within each column.
  ararofintM diagonal;
  for (std::vector<int> col : {std::vector<int>{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}) {
    arofintM c;
    for (int v : col) c.push_back(v);
    diagonal.push_back(c);
  }
  EXPECT_EQ(LabelBlocks(diagonal, labels), 5);
  EXPECT_EQ(PlainInts(labels), (std::vector<std::vector<int>>{{0, 1, 1}, {2, 3, 1}, {2, 2, 4}}));

  // A U shape whose arms join only at the bottom is one block.
  ararofintM u;
  for (std::vector<int> col : {std::vector<int>{0, 0, 0}, {1, 1, 0}, {0, 0, 0}}) {
    arofintM c;
    for (int v : col) c.push_back(v);
    u.push_back(c);
  }
  EXPECT_EQ(LabelBlocks(u, labels), 2);
  EXPECT_EQ(PlainInts(labels), (std::vector<std::vector<int>>{{0, 0, 0}, {1, 1, 0}, {0, 0, 0}}));
}

TEST(SummarizeBlocks, BlockMeansInTheScaleDomain) {
  struct Case {
    const char* name;
    Columns values;
    int factor, start;
    const SummaryTransform* t;
    Columns want;
  };
  const double g200 = std::sqrt(200.0), g120 = std::sqrt(120.0), g9e5 = std::sqrt(900000.0);
  const std::vector<Case> cases = {
      // 10 and 20 share a class; the log domain averages them geometrically.
      {"log: geometric mean", {{10, 20}, {1000, 1000}}, 2, 0, &Log, {{g200, g200}, {1000, 1000}}},
      {"linear: arithmetic mean", {{10, 20}, {1000, 1000}}, 2, 0, &Linear, {{15, 15}, {1000, 1000}}},
      // The same classes touching only at corners stay four blocks.
      {"corners keep cells apart", {{10, 1000}, {900, 12}}, 2, 0, &Log, {{10, 1000}, {900, 12}}},
      {"edges merge cells", {{10, 12}, {900, 1000}}, 2, 0, &Log, {{g120, g120}, {g9e5, g9e5}}},
      // Row 0 keeps its value but still counts in its block's mean.
      {"start layer", {{10, 20}, {1000, 1000}}, 2, 1, &Log, {{10, g200}, {1000, 1000}}},
      {"start layer beyond the rows", {{10, 20}, {1000, 1000}}, 2, 9, &Log, {{10, 20}, {1000, 1000}}},
      {"all equal", {{7, 7}, {7, 7}}, 20, 0, &Log, {{7, 7}, {7, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectGrid(SummarizeBlocks(Grid(c.values), c.factor, c.start, *c.t), c.want);
  }
}

TEST(SummarizeBlocks, KeptCellsAndTheSourceAreLeftAlone) {
  const ararofdoubleM source = Grid({{10, 20}, {1000, 1000}});
  const Columns before = Plain(source);
  ararofdoubleM out = SummarizeBlocks(source, 2, 0, Log, Mask(2, 2, {{0, 1}}));
  ExpectGrid(out, {{std::sqrt(200.0), 20}, {1000, 1000}});
  EXPECT_EQ(out[1][0], 1000.0);  // a block of one value keeps it exactly
  out[0][0] = -1;
  EXPECT_EQ(Plain(source), before);
  EXPECT_FALSE(out[0].SharesStorageWith(source[0]));
}

TEST(SummarizeSmooth, NeighbourMeans) {
  struct Case {
    const char* name;
    Columns values;
    int passes, end;
    const SummaryTransform* t;
    Columns want;
  };
  Columns lone(5, std::vector<double>(5, 0.0));
  lone[1][2] = 10;  // column 1: its left neighbour is on the model's edge
  Columns loneWant(5, std::vector<double>(5, 0.0));
  loneWant[1][2] = 2;
  loneWant[2][2] = 2;
  loneWant[1][1] = 2;
  loneWant[1][3] = 2;
  loneWant[0][2] = 2.5;  // four values
  Columns cut = lone;    // end layer 2: rows 0 and 1 only
  cut[1][1] = 2;

  const std::vector<Case> cases = {
      {"one pass", lone, 1, 5, &Linear, loneWant},
      {"end layer 2", lone, 1, 2, &Linear, cut},
      {"end layer 0", lone, 3, 0, &Linear, lone},
      // Every pass reads the values before the pass, not the ones just written.
      {"two passes", {{0}, {9}, {0}}, 2, 1, &Linear, {{3.75}, {4}, {3.75}}},
      {"log: geometric mean", {{1}, {100}}, 1, 1, &Log, {{10}, {10}}},
      {"linear mean", {{1}, {100}}, 1, 1, &Linear, {{50.5}, {50.5}}},
      {"end layer beyond the rows", {{1}, {100}}, 1, 50, &Log, {{10}, {10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectGrid(SummarizeSmooth(Grid(c.values), c.passes, c.end, *c.t), c.want);
  }
  // Untouched rows are bit-for-bit the source values.
  const ararofdoubleM signedGrid = Grid({{-5, 0.1}, {300, 7}});
  const ararofdoubleM out = SummarizeSmooth(signedGrid, 4, 1, MakeSummaryTransform(2, 0.01));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0][1], 0.1);
  EXPECT_EQ(out[1][1], 7);
}

TEST(SummarizeSmooth, KeptCellsHoldTheirValue) {
  Columns lone(3, std::vector<double>(3, 0.0));
  lone[1][1] = 10;
  const ararofdoubleM out = SummarizeSmooth(Grid(lone), 1, 3, Linear, Mask(3, 3, {{1, 1}}));
  ExpectGrid(out, {{0, 2.5, 0}, {2.5, 10, 2.5}, {0, 2.5, 0}});  // 2 in the middle unkept
}

TEST(Summarize, RefusesInputItCannotUse) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ararofdoubleM ragged = Grid({{1, 2}, {3}});
  const ararofdoubleM good = Grid({{1, 2}, {3, 4}});
  const ararofdoubleM withNaN = Grid({{1, nan}, {3, 4}});
  const ararofdoubleM negative = Grid({{-1, 2}, {3, 4}});
  const SummaryTransform none;
  const ararofboolM wrongMask = Mask(3, 2, {});

  EXPECT_TRUE(SummarizeBlocks(ararofdoubleM(), 20, 0, Linear).empty());
  EXPECT_TRUE(SummarizeBlocks(ragged, 20, 0, Linear).empty());
  EXPECT_TRUE(SummarizeBlocks(withNaN, 20, 0, Linear).empty());
  EXPECT_TRUE(SummarizeBlocks(negative, 20, 0, Log).empty());  // ln of a negative value
  EXPECT_TRUE(SummarizeBlocks(good, 0, 0, Linear).empty());
  EXPECT_TRUE(SummarizeBlocks(good, 20, 0, none).empty());
  EXPECT_TRUE(SummarizeBlocks(good, 20, 0, Linear, wrongMask).empty());

  EXPECT_TRUE(SummarizeSmooth(ragged, 20, 2, Linear).empty());
  EXPECT_TRUE(SummarizeSmooth(withNaN, 20, 2, Linear).empty());
  EXPECT_TRUE(SummarizeSmooth(negative, 20, 2, Log).empty());
  EXPECT_TRUE(SummarizeSmooth(good, 0, 2, Linear).empty());
  EXPECT_TRUE(SummarizeSmooth(good, 20, 2, none).empty());
  EXPECT_TRUE(SummarizeSmooth(good, 20, 2, Linear, wrongMask).empty());
}

TEST(Summarize, TransformModeAndTransforms) {
  struct Case {
    int scale;
    double lowest;
    int previous, want;
  };
  for (Case c : {Case{0, -3, 2, 0}, {1, 0.5, 0, 1}, {1, 0, 0, 2}, {1, -1, 1, 2}, {2, 5, 1, 1}, {2, 5, 0, 0}})
    EXPECT_EQ(SummaryTransformMode(c.scale, c.lowest, c.previous), c.want)
        << c.scale << " " << c.lowest << " " << c.previous;

  const SummaryTransform s = MakeSummaryTransform(2, 0.1);
  for (double v : {-250.0, -0.05, 0.0, 3.0, 1e6}) EXPECT_NEAR(s.fromDomain(s.toDomain(v)), v, 1e-9 * std::max(1.0, std::fabs(v)));
  EXPECT_DOUBLE_EQ(s.toDomain(9.9), 2.0);  // log10(1 + 9.9 / 0.1)
  EXPECT_DOUBLE_EQ(Log.toDomain(std::exp(2.0)), 2.0);
}

}  // namespace
}  // namespace xbr
