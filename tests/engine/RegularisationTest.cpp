// Tests of the inversion's regularisation: grouping of cells into parameters,
// averaging, the flatness filter (smoothness ratio, surface layers, grouped
// parameters), weakening across user boundary lines, focusing weights and the
// reference model.
#include "engine/Regularisation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/Supermath2d.h"

namespace xbr {
namespace {

arofdoubleM Reals(std::vector<double> v) {
  arofdoubleM a;
  for (double x : v) a.push_back(x);
  return a;
}

// Grid with the given boundaries, every cell at `value`.
RegularisationGrid MakeGrid(std::vector<double> xs, std::vector<double> zs, double value = 10.0) {
  RegularisationGrid g;
  g.XNodes = Reals(xs);
  g.ZNodes = Reals(zs);
  g.Values.resize(xs.size() - 1, arofdoubleM(zs.size() - 1, value));
  return g;
}

RegularisationGrid UnitGrid(int columns, int rows, double value = 10.0) {
  std::vector<double> xs, zs;
  for (int i = 0; i <= columns; ++i) xs.push_back(i);
  for (int j = 0; j <= rows; ++j) zs.push_back(j);
  return MakeGrid(xs, zs, value);
}

void SetFixed(RegularisationGrid& g, std::vector<IntPoint> cells) {
  g.Fixed.resize(static_cast<std::size_t>(g.Columns()),
                 arofboolM(static_cast<std::size_t>(g.Rows()), false));
  for (const IntPoint& c : cells) g.Fixed[c.x][c.y] = true;
}

InversionSettings Grouped(std::vector<IntPoint> pairs) {
  InversionSettings s;
  s.LargeModel = true;
  for (const IntPoint& p : pairs) s.RowGroups.push_back(p);
  return s;
}

// ParameterOfCell written row by row (rows[j][i]) for readable expectations.
std::vector<std::vector<int>> ByRows(const ParameterMap& m) {
  std::vector<std::vector<int>> rows(m.ParameterOfCell.empty() ? 0 : m.ParameterOfCell[0].size());
  for (const auto& column : m.ParameterOfCell)
    for (std::size_t j = 0; j < column.size(); ++j) rows[j].push_back(column[j]);
  return rows;
}

// Couplings of a filter as {min, max} → weight. Checks on the way that each
// coupling appears exactly once in each of its two lists, with one weight.
std::map<std::pair<int, int>, double> Couplings(const FlatnessFilterLists& filter) {
  std::map<std::pair<int, int>, std::vector<double>> seen;
  for (std::size_t p = 0; p < filter.size(); ++p)
    for (const FilterEntry& e : filter[p]) {
      EXPECT_EQ(e.own, static_cast<int>(p));
      seen[{e.own, e.neighbour}].push_back(e.weight);
    }
  std::map<std::pair<int, int>, double> out;
  for (const auto& [key, weights] : seen) {
    const auto mirror = seen.find({key.second, key.first});
    EXPECT_EQ(weights.size(), 1u) << key.first << "→" << key.second << " listed more than once";
    EXPECT_TRUE(mirror != seen.end()) << key.first << "→" << key.second << " has no mirror";
    if (mirror != seen.end() && !weights.empty() && !mirror->second.empty())
      EXPECT_DOUBLE_EQ(weights[0], mirror->second[0]) << "asymmetric " << key.first << "," << key.second;
    if (key.first < key.second && !weights.empty()) out[key] = weights[0];
  }
  return out;
}

// ---------------------------------------------------------------- parameters

TEST(Regularisation, GroupingBandsFactorsAndFixedCells) {
  struct Case {
    const char* what;
    RegularisationGrid grid;
    InversionSettings settings;
    bool honourFixed;
    std::vector<std::vector<int>> expect;  // by rows
    std::vector<IntPoint> firstCells;      // CellsOfParameter[0] in order
  };
  RegularisationGrid fixedMiddle = UnitGrid(3, 1);
  SetFixed(fixedMiddle, {{1, 0}});
  RegularisationGrid fixedInBand = UnitGrid(4, 2);
  SetFixed(fixedInBand, {{0, 0}, {0, 1}, {1, 0}, {1, 1}});
  InversionSettings groupsOff = Grouped({{3, 0}, {3, 0}});
  groupsOff.LargeModel = false;

  std::vector<Case> cases = {
      {"default: every cell its own parameter, rows as bands", UnitGrid(3, 2), {}, true,
       {{0, 1, 2}, {3, 4, 5}}, {{0, 0}}},
      {"grouping ignored while large models are off", UnitGrid(3, 2), groupsOff, true,
       {{0, 1, 2}, {3, 4, 5}}, {{0, 0}}},
      {"factor 3 on a band of two rows and seven columns", UnitGrid(7, 2),
       Grouped({{3, 0}, {3, 0}}), true, {{0, 0, 0, 1, 1, 1, 2}, {0, 0, 0, 1, 1, 1, 2}},
       {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
      {"bands with their own factors, offset by the earlier bands", UnitGrid(4, 3),
       Grouped({{1, 0}, {2, 1}, {2, 1}}), true, {{0, 1, 2, 3}, {4, 4, 5, 5}, {4, 4, 5, 5}},
       {{0, 0}}},
      {"the first row's factor holds for its band", UnitGrid(4, 2), Grouped({{2, 0}, {4, 0}}),
       true, {{0, 0, 1, 1}, {0, 0, 1, 1}}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
      {"a fixed cell is left out and numbering skips it", fixedMiddle, {}, true, {{0, -1, 1}},
       {{0, 0}}},
      {"fixed flags not honoured", fixedMiddle, {}, false, {{0, 1, 2}}, {{0, 0}}},
      {"a group whose cells are all fixed has no parameter", fixedInBand,
       Grouped({{2, 0}, {2, 0}}), true, {{-1, -1, 0, 0}, {-1, -1, 0, 0}},
       {{2, 0}, {2, 1}, {3, 0}, {3, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParameterMap m;
    ASSERT_TRUE(BuildParameters(c.grid, c.settings, c.honourFixed, m));
    EXPECT_EQ(ByRows(m), c.expect);
    EXPECT_TRUE(ParameterMapFits(m, c.grid.Columns(), c.grid.Rows()));
    int maxLabel = -1;
    for (const auto& row : c.expect)
      for (int p : row) maxLabel = std::max(maxLabel, p);
    EXPECT_EQ(m.ParameterCount, maxLabel + 1);
    ASSERT_GE(m.ParameterCount, 1);
    EXPECT_EQ(m.CellsOfParameter[0], c.firstCells);
  }
}

TEST(Regularisation, BlocksArePatchesOfEqualValue) {
  // 4 × 3: a wall of 100 in column 1 splits the background of 10 in two, and
  // an island of 100 sits at (3, 1). 10.0001 rounds to the code of 10. Fixed
  // flags do not apply to this style.
  RegularisationGrid g = UnitGrid(4, 3, 10.0);
  for (int j = 0; j < 3; ++j) g.Values[1][j] = 100.0;
  g.Values[3][1] = 100.0;
  g.Values[2][2] = 10.0001;
  SetFixed(g, {{0, 0}});
  InversionSettings s;
  s.InversionStyle = kBlocks;
  ParameterMap m;
  ASSERT_TRUE(BuildParameters(g, s, true, m));
  EXPECT_EQ(m.ParameterCount, 4);
  EXPECT_EQ(ByRows(m), (std::vector<std::vector<int>>{{0, 1, 2, 2}, {0, 1, 2, 3}, {0, 1, 2, 2}}));
  EXPECT_EQ(m.CellsOfParameter[2], (std::vector<IntPoint>{{2, 0}, {2, 1}, {2, 2}, {3, 0}, {3, 2}}));

  // A zero (polarizability) counts as the smallest cell value 1e-6.
  RegularisationGrid zero = UnitGrid(2, 2, 5.0);
  zero.Values[0][0] = 0.0;
  zero.Values[0][1] = 1e-6;
  ASSERT_TRUE(BuildParameters(zero, s, true, m));
  EXPECT_EQ(ByRows(m), (std::vector<std::vector<int>>{{0, 1}, {0, 1}}));

  // Cells of one value that touch only at a corner are separate patches.
  RegularisationGrid checkerboard = UnitGrid(2, 2, 5.0);
  checkerboard.Values[0][0] = 50.0;
  checkerboard.Values[1][1] = 50.0;
  ASSERT_TRUE(BuildParameters(checkerboard, s, true, m));
  EXPECT_EQ(m.ParameterCount, 4);
  EXPECT_EQ(ByRows(m), (std::vector<std::vector<int>>{{0, 2}, {1, 3}}));
}

TEST(Regularisation, RefusedInputsLeaveTheMapAlone) {
  const ParameterMap sentinel{1, {{0}}, {{{0, 0}}}};
  struct Case {
    const char* what;
    RegularisationGrid grid;
    InversionSettings settings;
  };
  RegularisationGrid nan = UnitGrid(2, 2);
  nan.Values[1][1] = std::numeric_limits<double>::quiet_NaN();
  RegularisationGrid descending = MakeGrid({0, 2, 1}, {0, 1});
  RegularisationGrid ragged = UnitGrid(2, 2);
  ragged.Values[1].resize(1);
  RegularisationGrid badFixed = UnitGrid(2, 2);
  badFixed.Fixed.resize(1, arofboolM(2, false));
  RegularisationGrid badRelief = UnitGrid(2, 2);
  badRelief.Relief = Reals({0, 1});
  RegularisationGrid noRows = MakeGrid({0, 1}, {0});
  std::vector<Case> cases = {
      {"value not a number", nan, {}},
      {"boundaries not increasing", descending, {}},
      {"values of the wrong shape", ragged, {}},
      {"fixed flags of the wrong shape", badFixed, {}},
      {"relief of the wrong length", badRelief, {}},
      {"no rows", noRows, {}},
      {"grouping factor 0", UnitGrid(2, 2), Grouped({{0, 0}, {1, 1}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParameterMap m = sentinel;
    EXPECT_FALSE(BuildParameters(c.grid, c.settings, true, m));
    EXPECT_EQ(m.ParameterCount, 1);
    EXPECT_EQ(m.ParameterOfCell, sentinel.ParameterOfCell);
  }
}

TEST(Regularisation, AGroupingForAnotherRowCountGivesOneParameterPerCell) {
  // The rows changed after the grouping was set up (large models on): the
  // parameter preview and the sensitivity view still get parameters, every
  // cell its own, as the inversion start arranges.
  for (const int groupingRows : {1, 4}) {
    SCOPED_TRACE(groupingRows);
    std::vector<IntPoint> pairs;
    for (int r = 0; r < groupingRows; ++r) pairs.push_back({2, r});
    ParameterMap m;
    ASSERT_TRUE(BuildParameters(UnitGrid(3, 2), Grouped(pairs), false, m));
    EXPECT_EQ(m.ParameterCount, 6);
    EXPECT_TRUE(ParameterMapFits(m, 3, 2));
  }
}

TEST(Regularisation, AveragingIsAreaWeightedPerParameter) {
  // Column widths 1, 3, 1; one row. Columns 0–1 form one parameter.
  RegularisationGrid g = MakeGrid({0, 1, 4, 5}, {0, 2});
  const InversionSettings s = Grouped({{2, 0}});
  ParameterMap m;
  ASSERT_TRUE(BuildParameters(g, s, true, m));
  ASSERT_EQ(m.ParameterCount, 2);

  // Resistivity: mean of ln v, weights 2 and 6 → ln = (0·2 + 4·6) / 8 = 3.
  g.Values[0][0] = 1.0;
  g.Values[1][0] = std::exp(4.0);
  g.Values[2][0] = 7.0;
  ASSERT_TRUE(AverageParameters(g, m, 0));
  EXPECT_NEAR(g.Values[0][0], std::exp(3.0), 1e-9);
  EXPECT_NEAR(g.Values[1][0], std::exp(3.0), 1e-9);
  EXPECT_NEAR(g.Values[2][0], 7.0, 1e-12);
  std::vector<double> pv;
  ASSERT_TRUE(TransformedParameters(g.Values, m, 0, 0.0, pv));
  EXPECT_NEAR(pv[0], 3.0, 1e-12);
  EXPECT_NEAR(pv[1], std::log(7.0), 1e-12);

  // Polarizability: plain mean (2·2 + 6·6) / 8 = 5; its variable is SignedLog.
  g.Values[0][0] = 2.0;
  g.Values[1][0] = 6.0;
  ASSERT_TRUE(AverageParameters(g, m, 1));
  EXPECT_DOUBLE_EQ(g.Values[0][0], 5.0);
  EXPECT_DOUBLE_EQ(g.Values[1][0], 5.0);
  ASSERT_TRUE(TransformedParameters(g.Values, m, 1, 0.5, pv));
  EXPECT_DOUBLE_EQ(pv[0], SignedLog(5.0, 0.5));
  EXPECT_FALSE(TransformedParameters(g.Values, m, 1, 0.0, pv)) << "no threshold";

  // A zero resistivity has no logarithm: refused, nothing written.
  g.Values[0][0] = 0.0;
  g.Values[1][0] = 3.0;
  EXPECT_FALSE(AverageParameters(g, m, 0));
  EXPECT_EQ(g.Values[1][0], 3.0);
  EXPECT_FALSE(TransformedParameters(g.Values, m, 0, 0.0, pv));
}

// ---------------------------------------------------------------- flatness filter

TEST(Regularisation, DefaultFilterIsTheFivePointLaplacian) {
  RegularisationGrid g = UnitGrid(3, 3);
  ParameterMap m;
  ASSERT_TRUE(BuildParameters(g, {}, true, m));
  ASSERT_EQ(m.ParameterCount, 9);
  FlatnessFilterLists f;
  ASSERT_TRUE(BuildFlatnessFilter(g, m, {}, {}, f));
  const auto couplings = Couplings(f);
  // p = 3·row + column: every pair of edge neighbours, weight 1, nothing else.
  std::map<std::pair<int, int>, double> expect;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      if (i + 1 < 3) expect[{3 * j + i, 3 * j + i + 1}] = 1.0;
      if (j + 1 < 3) expect[{3 * j + i, 3 * j + i + 3}] = 1.0;
    }
  EXPECT_EQ(couplings, expect);
  EXPECT_EQ(f[4].size(), 4u) << "interior parameter";
  EXPECT_EQ(f[0].size(), 2u) << "corner parameter";

  // A fixed cell in the middle: no coupling to it and none across it.
  SetFixed(g, {{1, 1}});
  ASSERT_TRUE(BuildParameters(g, {}, true, m));
  ASSERT_TRUE(BuildFlatnessFilter(g, m, {}, {}, f));
  const auto ring = Couplings(f);
  EXPECT_EQ(ring.size(), 8u);
  for (const auto& [pair, w] : ring) {
    const IntPoint a = m.CellsOfParameter[pair.first][0], b = m.CellsOfParameter[pair.second][0];
    EXPECT_EQ(std::abs(a.x - b.x) + std::abs(a.y - b.y), 1) << "coupling of non-neighbours";
  }
}

TEST(Regularisation, SmoothnessRatioWeightsLateralAgainstVertical) {
  struct Case {
    double ratio, lateral, vertical;
  };
  const std::vector<Case> cases = {
      {10.0, 0.1, 1.0}, {0.1, 1.0, 0.1}, {1.0, 1.0, 1.0}, {2.0, 0.5, 1.0}, {0.5, 1.0, 0.5}};
  RegularisationGrid g = UnitGrid(3, 2);
  ParameterMap m;
  ASSERT_TRUE(BuildParameters(g, {}, true, m));
  for (const Case& c : cases) {
    SCOPED_TRACE("ratio " + std::to_string(c.ratio));
    InversionSettings s;
    s.SmoothnessRatio = c.ratio;
    FlatnessFilterLists f;
    ASSERT_TRUE(BuildFlatnessFilter(g, m, s, {}, f));
    const auto couplings = Couplings(f);
    EXPECT_EQ(couplings.size(), 7u);
    for (const auto& [pair, w] : couplings) {
      const bool sameRow = pair.first / 3 == pair.second / 3;
      EXPECT_DOUBLE_EQ(w, sameRow ? c.lateral : c.vertical) << pair.first << "-" << pair.second;
    }
  }
}

TEST(Regularisation, SurfaceLayersWeakenCouplingsIntoCellsAtElectrodes) {
  // 3 × 2 cells, p = 3·row + column, one electrode at grid node (1, 0): it lies
  // on cells (0, 0) and (1, 0).
  RegularisationGrid g = UnitGrid(3, 2);
  ParameterMap m;
  ASSERT_TRUE(BuildParameters(g, {}, true, m));
  const std::vector<IntPoint> electrodes = {{1, 0}};
  struct Case {
    int layers;
    std::map<std::pair<int, int>, double> expect;
  };
  const std::map<std::pair<int, int>, double> uniform = {
      {{0, 1}, 1}, {{1, 2}, 1}, {{0, 3}, 1}, {{1, 4}, 1}, {{2, 5}, 1}, {{3, 4}, 1}, {{4, 5}, 1}};
  const std::map<std::pair<int, int>, double> weakened = {
      {{0, 1}, 1.0},  // built by (1, 0), which touches the electrode itself
      {{1, 2}, 0.2},  // (2, 0) couples into (1, 0)
      {{0, 3}, 0.2},  // (0, 1) couples upward into (0, 0)
      {{1, 4}, 0.2},  // (1, 1) couples upward into (1, 0)
      {{2, 5}, 1.0}, {{3, 4}, 1.0}, {{4, 5}, 1.0}};
  for (const Case& c : std::vector<Case>{{0, uniform}, {1, uniform}, {2, weakened}, {3, weakened}}) {
    SCOPED_TRACE("surface layers " + std::to_string(c.layers));
    InversionSettings s;
    s.SurfaceLayers = c.layers;
    FlatnessFilterLists f;
    ASSERT_TRUE(BuildFlatnessFilter(g, m, s, electrodes, f));
    const auto got = Couplings(f);
    ASSERT_EQ(got.size(), c.expect.size());
    for (const auto& [pair, w] : c.expect) EXPECT_DOUBLE_EQ(got.at(pair), w) << pair.first << "-" << pair.second;
  }
}

TEST(Regularisation, GroupedParametersShareTheirBoundary) {
  // Column widths 1, 2, 1, 2; rows of height 1; factor 2 in both rows:
  // A = cols 0–1 row 0, B = cols 2–3 row 0, C, D below them. C's top meets A
  // along both columns: the shared edge (1 + 2) over the centre distance 1.
  // A and B share an edge of 1 at a distance (3 + 2) / 2 (B's box width and
  // the width of the column left of it).
  RegularisationGrid g = MakeGrid({0, 1, 3, 4, 6}, {0, 1, 2});
  ParameterMap m;
  ASSERT_TRUE(BuildParameters(g, Grouped({{2, 0}, {2, 1}}), true, m));
  ASSERT_EQ(m.ParameterCount, 4);
  FlatnessFilterLists f;
  ASSERT_TRUE(BuildFlatnessFilter(g, m, {}, {}, f));
  auto got = Couplings(f);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_DOUBLE_EQ(got.at({0, 2}), 3.0);
  EXPECT_DOUBLE_EQ(got.at({1, 3}), 3.0);
  EXPECT_DOUBLE_EQ(got.at({0, 1}), 0.4);
  EXPECT_DOUBLE_EQ(got.at({2, 3}), 0.4);

  // A wide parameter under two narrow ones gets one coupling per neighbour,
  // each from the length of its own column's edge.
  RegularisationGrid h = MakeGrid({0, 1, 4}, {0, 1, 2});
  ASSERT_TRUE(BuildParameters(h, Grouped({{1, 0}, {2, 1}}), true, m));
  ASSERT_EQ(m.ParameterCount, 3);
  ASSERT_TRUE(BuildFlatnessFilter(h, m, {}, {}, f));
  got = Couplings(f);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_DOUBLE_EQ(got.at({0, 2}), 1.0);
  EXPECT_DOUBLE_EQ(got.at({1, 2}), 3.0);
  EXPECT_DOUBLE_EQ(got.at({0, 1}), 0.5);
}

TEST(Regularisation, RoughnessFollowsTheCellShape) {
  // A linear trend m = x + 2z across a 4 m × 4 m square: its lateral and
  // vertical roughness stay (up to the discretisation) what they are on 1 m
  // cells when the columns are halved, instead of the lateral part halving
  // and the vertical part doubling.
  struct Parts {
    double lateral = 0.0, vertical = 0.0;
  };
  const auto roughness = [](double dx, double dz) {
    std::vector<double> x, z;
    for (double v = 0; v <= 4 + 1e-9; v += dx) x.push_back(v);
    for (double v = 0; v <= 4 + 1e-9; v += dz) z.push_back(v);
    RegularisationGrid g = MakeGrid(x, z);
    ParameterMap m;
    EXPECT_TRUE(BuildParameters(g, InversionSettings{}, true, m));
    FlatnessFilterLists f;
    EXPECT_TRUE(BuildFlatnessFilter(g, m, InversionSettings{}, {}, f));
    Parts parts;
    for (const auto& list : f)
      for (const FilterEntry& e : list) {
        const IntPoint a = m.CellsOfParameter[e.own].front(), b = m.CellsOfParameter[e.neighbour].front();
        const double ma = x[a.x] + 2 * z[a.y], mb = x[b.x] + 2 * z[b.y];
        const double term = 0.5 * e.weight * (ma - mb) * (ma - mb);  // each coupling is listed twice
        (a.y == b.y ? parts.lateral : parts.vertical) += term;
      }
    return parts;
  };
  const Parts square = roughness(1.0, 1.0), narrow = roughness(0.5, 1.0);
  EXPECT_NEAR(narrow.lateral / square.lateral, 1.0, 0.2);
  EXPECT_NEAR(narrow.vertical / square.vertical, 1.0, 0.2);
}

TEST(Regularisation, FilterOnlyForRegularisedStylesAndCheckedInputs) {
  RegularisationGrid g = UnitGrid(2, 2);
  ParameterMap m;
  ASSERT_TRUE(BuildParameters(g, {}, true, m));
  for (int style : {kMarquardt, kBlocks}) {
    InversionSettings s;
    s.InversionStyle = style;
    FlatnessFilterLists f;
    ASSERT_TRUE(BuildFlatnessFilter(g, m, s, {}, f));
    ASSERT_EQ(f.size(), 4u);
    for (const auto& list : f) EXPECT_TRUE(list.empty()) << "style " << style;
  }
  FlatnessFilterLists untouched(1);
  InversionSettings zero;
  zero.SmoothnessRatio = 0.0;
  EXPECT_FALSE(BuildFlatnessFilter(g, m, zero, {}, untouched));
  InversionSettings notANumber;
  notANumber.SmoothnessRatio = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(BuildFlatnessFilter(g, m, notANumber, {}, untouched));
  EXPECT_FALSE(BuildFlatnessFilter(UnitGrid(3, 2), m, {}, {}, untouched)) << "map of another grid";
  ParameterMap broken = m;
  broken.ParameterOfCell[1][1] = 0;  // cell (1, 1) no longer maps to its listed parameter
  EXPECT_FALSE(BuildFlatnessFilter(g, broken, {}, {}, untouched));
  EXPECT_EQ(untouched.size(), 1u);
}

// ---------------------------------------------------------------- user boundaries

TEST(Regularisation, BoundaryLinesWeakenExactlyTheCouplingsTheyCross) {
  struct Case {
    const char* what;
    BoundaryPolylines lines;
    arofdoubleM relief;
    std::vector<std::pair<int, int>> separated;  // p = 3·row + column on a 3 × 3 grid
  };
  const std::vector<Case> cases = {
      {"horizontal line in the upper part of row 1", {{{-0.5, 1.4}, {3.5, 1.4}}}, {},
       {{0, 3}, {1, 4}, {2, 5}}},
      {"horizontal line in the lower part of row 1", {{{-0.5, 1.6}, {3.5, 1.6}}}, {},
       {{3, 6}, {4, 7}, {5, 8}}},
      {"vertical line in column 1", {{{1.3, -0.5}, {1.3, 3.5}}}, {}, {{0, 1}, {3, 4}, {6, 7}}},
      // The turn at (1.5, 1.4) inside cell (1, 1) becomes the entry and exit
      // points; the piece between them cuts that cell's left and bottom edges.
      {"line turning inside a cell", {{{-0.5, 1.4}, {1.5, 1.4}, {1.5, 3.5}}}, {},
       {{0, 3}, {3, 4}, {4, 7}}},
      // Relief 1 under the right half with coefficient 0: column 2 hangs one
      // unit lower and column 1's cells are slanted; the line at depth 2.4
      // runs through row 2 on the left, row 1 on the right and cuts column 1's
      // slanted cell diagonally. "Along" is a range test: the vertical right
      // edge of cell 6 lies within the ranges of the slanted edge 4|7, so
      // (4, 6) is recorded although the two cells are not coupled.
      {"cells follow the relief", {{{-0.5, 2.4}, {3.5, 2.4}}}, Reals({0, 0, 1, 1}),
       {{2, 5}, {3, 6}, {4, 5}, {4, 6}, {4, 7}}},
      // Only cell 4 is crossed at two edges, left and slanted top; its top is
      // the cut edge 1|4. The vertical edges 1|2 and 3|4 lie within that
      // edge's ranges, so the coupling 1–2 is weakened too.
      {"range test on a slanted cut edge", {{{0.5, 1.5}, {1.7, 1.5}}}, Reals({0, 0, 1, 1}),
       {{1, 2}, {1, 3}, {1, 4}}},
      {"a single point is no line", {{{1.5, 1.5}}}, {}, {}},
      {"line outside the model", {{{-5, -1}, {10, -1}}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegularisationGrid g = UnitGrid(3, 3);
    g.Relief = c.relief;
    g.TopoCoefficient = 0.0;
    ParameterMap m;
    ASSERT_TRUE(BuildParameters(g, {}, true, m));
    FlatnessFilterLists f;
    ASSERT_TRUE(BuildFlatnessFilter(g, m, {}, {}, f));
    const auto before = Couplings(f);
    std::vector<std::pair<int, int>> separated;
    ASSERT_TRUE(testb(g, m, c.lines, f, &separated));
    EXPECT_EQ(separated, c.separated);
    const auto after = Couplings(f);  // still symmetric
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [pair, w] : before) {
      const bool crossed = std::find(c.separated.begin(), c.separated.end(), pair) != c.separated.end();
      EXPECT_DOUBLE_EQ(after.at(pair), crossed ? 0.1 * w : w) << pair.first << "-" << pair.second;
    }
  }
}

TEST(Regularisation, BoundaryTestRefusesBadInput) {
  RegularisationGrid g = UnitGrid(2, 2);
  ParameterMap m;
  ASSERT_TRUE(BuildParameters(g, {}, true, m));
  FlatnessFilterLists f;
  ASSERT_TRUE(BuildFlatnessFilter(g, m, {}, {}, f));
  const auto before = Couplings(f);
  EXPECT_FALSE(testb(g, m, {{{-1, 0.5}, {std::numeric_limits<double>::infinity(), 0.5}}}, f));
  FlatnessFilterLists shorter(2);
  EXPECT_FALSE(testb(g, m, {{{-1, 0.5}, {3, 0.5}}}, shorter));
  EXPECT_EQ(Couplings(f), before);
}

// ---------------------------------------------------------------- focusing

TEST(Regularisation, FocusingWeightsFollowTheModelDifferences) {
  EXPECT_DOUBLE_EQ(FocusWeight(2.0, 2.0, 0.01), 1.0);
  EXPECT_DOUBLE_EQ(FocusWeight(0.0, 0.1, 0.01), 0.5);   // Δ² = ε
  EXPECT_DOUBLE_EQ(FocusWeight(1.0, -2.0, 0.09), 0.09 / 9.09);
  EXPECT_DOUBLE_EQ(FocusWeight(3.0, 1.0, 0.5), FocusWeight(1.0, 3.0, 0.5));

  RegularisationGrid g = UnitGrid(3, 1);
  ParameterMap m;
  ASSERT_TRUE(BuildParameters(g, {}, true, m));
  FlatnessFilterLists f;
  ASSERT_TRUE(BuildFlatnessFilter(g, m, {}, {}, f));
  const std::vector<double> values = {0.0, 0.1, 1.0};

  InversionSettings focused;
  focused.InversionStyle = kFocused;
  focused.FocusThreshold = 0.01;
  std::vector<std::vector<double>> w;
  ASSERT_TRUE(FocusingWeights(f, focused, values, w));
  ASSERT_EQ(w.size(), 3u);
  for (std::size_t p = 0; p < f.size(); ++p)
    for (std::size_t e = 0; e < f[p].size(); ++e) {
      const bool smallStep = (f[p][e].own + f[p][e].neighbour) == 1;  // the 0–1 coupling
      EXPECT_DOUBLE_EQ(w[p][e], smallStep ? 0.5 : 0.01 / (0.81 + 0.01));
    }

  for (int style : {kSmoothnessConstrained, kOccam}) {
    InversionSettings s;
    s.InversionStyle = style;
    ASSERT_TRUE(FocusingWeights(f, s, {}, w));
    for (const auto& list : w)
      for (double x : list) EXPECT_EQ(x, 1.0);
  }
  EXPECT_FALSE(FocusingWeights(f, focused, std::vector<double>{0.0, 1.0}, w)) << "values short";
  focused.FocusThreshold = 0.0;
  EXPECT_FALSE(FocusingWeights(f, focused, values, w)) << "ε must be positive";
}

TEST(Regularisation, FocusingValuesOwnOrOtherParameter) {
  RegularisationGrid g = UnitGrid(3, 1);
  ParameterMap m;
  ASSERT_TRUE(BuildParameters(g, Grouped({{2, 0}}), true, m));  // cells 0–1, cell 2
  const std::vector<double> own = {0.25, 0.75};
  ararofdoubleM other;
  other.resize(3, arofdoubleM(1, 0.0));
  other[0][0] = std::exp(1.0);  // first cell of parameter 0
  other[1][0] = std::exp(9.0);
  other[2][0] = std::exp(5.0);

  InversionSettings s;
  std::vector<double> v;
  ASSERT_TRUE(FocusingValues(s, 1, m, own, other, 0.5, v));
  EXPECT_EQ(v, own);

  s.FocusFilter = 1;
  // Polarizability mode: ln of the resistivity grid at each parameter's first cell.
  ASSERT_TRUE(FocusingValues(s, 1, m, own, other, 0.5, v));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_DOUBLE_EQ(v[0], 1.0);
  EXPECT_DOUBLE_EQ(v[1], 5.0);
  // Resistivity mode: SignedLog of the polarizability grid; needs the threshold.
  other[0][0] = 4.0;
  ASSERT_TRUE(FocusingValues(s, 0, m, own, other, 2.0, v));
  EXPECT_DOUBLE_EQ(v[0], SignedLog(4.0, 2.0));
  EXPECT_FALSE(FocusingValues(s, 0, m, own, other, 0.0, v));
  ararofdoubleM wrongShape;
  wrongShape.resize(2, arofdoubleM(1, 1.0));
  EXPECT_FALSE(FocusingValues(s, 1, m, own, wrongShape, 0.5, v));
}

// ---------------------------------------------------------------- reference

TEST(Regularisation, ReferenceByRobustCentreIgnoresOutliers) {
  RegularisationGrid g = UnitGrid(5, 1);
  ParameterMap m;
  ASSERT_TRUE(BuildParameters(g, {}, true, m));
  const std::vector<double> pv = {0.0, 0.1, -0.1, 0.0, 5.0};  // mean 1, robust centre 0
  std::vector<double> ref;
  ASSERT_TRUE(ReferenceModel(g.Values, m, pv, {}, 0, 0.0, ref));
  EXPECT_EQ(ref, std::vector<double>(5, 0.0));
  EXPECT_FALSE(ReferenceModel(g.Values, m, std::vector<double>{0.0, 1.0}, {}, 0, 0.0, ref));
}

TEST(Regularisation, ReferenceByAveragingWindow) {
  // 3 × 2 cells, ln values: row 0 = 0, 3, 6; row 1 = 10 everywhere.
  RegularisationGrid g = UnitGrid(3, 2);
  for (int i = 0; i < 3; ++i) {
    g.Values[i][0] = std::exp(3.0 * i);
    g.Values[i][1] = std::exp(10.0);
  }
  struct Case {
    const char* what;
    InversionSettings grouping;
    int columns, rows;
    std::vector<double> expect;
  };
  const std::vector<Case> cases = {
      {"one column either side", {}, 1, 0, {1.5, 3.0, 4.5, 10.0, 10.0, 10.0}},
      {"one column and one row", {}, 1, 1, {5.75, 6.5, 7.25, 5.75, 6.5, 7.25}},
      {"window of the cell alone", {}, 0, 0, {0.0, 3.0, 6.0, 10.0, 10.0, 10.0}},
      // Cells 0 and 1 of row 0 form one parameter: windows {0, 3} and {0, 3, 6}
      // overlap and count twice: 12 / 5.
      {"overlapping windows of a grouped parameter", Grouped({{2, 0}, {1, 1}}), 1, 0,
       {2.4, 4.5, 10.0, 10.0, 10.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParameterMap m;
    ASSERT_TRUE(BuildParameters(g, c.grouping, true, m));
    InversionSettings s;
    s.UseAverageWindow = true;
    s.AverageWindowColumns = c.columns;
    s.AverageWindowRows = c.rows;
    std::vector<double> pv, ref;
    ASSERT_TRUE(TransformedParameters(g.Values, m, 0, 0.0, pv));
    ASSERT_TRUE(ReferenceModel(g.Values, m, pv, s, 0, 0.0, ref));
    ASSERT_EQ(ref.size(), c.expect.size());
    for (std::size_t p = 0; p < ref.size(); ++p) EXPECT_NEAR(ref[p], c.expect[p], 1e-12) << p;
  }
  InversionSettings negative;
  negative.UseAverageWindow = true;
  negative.AverageWindowColumns = -1;
  ParameterMap m;
  ASSERT_TRUE(BuildParameters(g, {}, true, m));
  std::vector<double> pv, ref;
  ASSERT_TRUE(TransformedParameters(g.Values, m, 0, 0.0, pv));
  EXPECT_FALSE(ReferenceModel(g.Values, m, pv, negative, 0, 0.0, ref));
}

}  // namespace
}  // namespace xbr
