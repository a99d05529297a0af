// Continuing an inversion on a finer grid: the spike measure, when a run is
// continued and how finely, and the carried-over model.
#include "app/core/GridContinuation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/core/ModelFromSurvey.h"
#include "model/GridOperations.h"

namespace xbr {
namespace {

ararofdoubleM Field(int columns, int rows, double (*f)(int, int)) {
  ararofdoubleM v(columns);
  for (int c = 0; c < columns; ++c) {
    v[c] = arofdoubleM(rows);
    for (int r = 0; r < rows; ++r) v[c][r] = f(c, r);
  }
  return v;
}

TEST(GridContinuation, StrictExtremaAreCellsAboveOrBelowAllFourNeighbours) {
  EXPECT_EQ(StrictExtremaFraction(Field(5, 5, [](int, int) { return 7.0; })), 0.0);
  EXPECT_EQ(StrictExtremaFraction(Field(5, 5, [](int c, int r) { return 1.0 + c + 2.0 * r; })), 0.0);
  // A checkerboard: every interior cell; a single spike: one of nine.
  EXPECT_EQ(StrictExtremaFraction(Field(5, 5, [](int c, int r) { return (c + r) % 2 ? 1.0 : 2.0; })), 1.0);
  EXPECT_NEAR(StrictExtremaFraction(Field(5, 5, [](int c, int r) { return c == 2 && r == 2 ? 9.0 : 1.0 + c; })),
              1.0 / 9.0, 1e-15);
  // Equal neighbours are not exceeded strictly; no interior cells, no extrema.
  EXPECT_EQ(StrictExtremaFraction(Field(5, 5, [](int c, int r) { return c >= 2 && r >= 2 ? 3.0 : 1.0; })), 0.0);
  EXPECT_EQ(StrictExtremaFraction(Field(2, 9, [](int c, int) { return 1.0 + c; })), 0.0);
}

// ln ρ linear in x and depth is carried over exactly between the outermost
// old cell centres and held at the nearest centre beyond them.
TEST(GridContinuation, FinerGridCarriesTheModelOverByBilinearInterpolation) {
  TTModelSection2d s;
  ASSERT_TRUE(s.Initialise(arofdoubleM{0, 2, 4, 6, 8}, arofdoubleM{0, 1, 2, 3}, arofcomplexM(), 100.0));
  const auto truth = [](double x, double z) { return std::exp(3.0 + 0.2 * x - 0.1 * z); };
  for (int c = 0; c <= s.LastCol; ++c)
    for (int r = 0; r <= s.LastRow; ++r) s.SetCellValue(c, r, truth(2.0 * c + 1.0, r + 0.5));
  s.PushSnapshot();
  EXPECT_FALSE(ContinueOnFinerGrid(s, 1));
  ASSERT_TRUE(ContinueOnFinerGrid(s, 2));
  ASSERT_EQ(s.LastCol, 7);
  ASSERT_EQ(s.LastRow, 5);
  for (int c = 0; c <= s.LastCol; ++c)
    for (int r = 0; r <= s.LastRow; ++r) {
      const double x = std::clamp(0.5 * (s.XNodes[c] + s.XNodes[c + 1]), 1.0, 7.0);
      const double z = std::clamp(0.5 * (s.ZNodes[r] + s.ZNodes[r + 1]), 0.5, 2.5);
      EXPECT_NEAR(std::log(s.Layers[0][c][r]), std::log(truth(x, z)), 1e-12) << c << "," << r;
    }
  // Two undo steps: the interpolated model, then the division itself.
  ASSERT_TRUE(s.Undo());
  ASSERT_TRUE(s.Undo());
  EXPECT_EQ(s.LastCol, 3);
  EXPECT_NEAR(s.Layers[0][1][1], truth(3.0, 1.5), 1e-9);
}

// Boreholes at x = 0 and 8 m with electrodes every metre, the default grid
// (half-metre cells) and a model of single-cell spikes fitted to the errors.
struct Spiky {
  SurveyDataset ds;
  TTModelSection2d section;
  InversionSettings settings;
  Spiky() {
    for (int d = 1; d <= 7; ++d)
      for (int e = std::max(1, d - 2); e <= std::min(7, d + 2); ++e) {
        arofdoubleM row(row::Count, MissingValue);
        const double v[8] = {0, double(d), 0, double(d + 1), 8, double(e), 8, double(e + 1)};
        for (int k = 0; k < 8; ++k) row[k] = v[k];
        row[row::Roa] = 100.0;
        row[row::Weight] = 1.0;
        row[row::Profile] = 0.0;
        ds.DataRows.push_back(row);
      }
    ds.PrepareDataset(ReadOptions{}, 1);
    EXPECT_TRUE(BuildModelForSurvey(section, ds));
    for (int c = 0; c <= section.LastCol; ++c)
      for (int r = 0; r <= section.LastRow; ++r) section.Layers[0][c][r] = (c + r) % 2 ? 80.0 : 120.0;
  }
};

TEST(GridContinuation, OnlyASpikyModelFittedOnTheDefaultGridIsContinued) {
  {
    Spiky s;
    // Half-metre cells, a quarter of the 1 m spacing aimed at: two parts.
    EXPECT_EQ(ContinuationParts(s.section, s.ds, s.settings, 1.0, false), 2);
    EXPECT_EQ(ContinuationParts(s.section, s.ds, s.settings, 1.0, true), 0) << "stopped";
    EXPECT_EQ(ContinuationParts(s.section, s.ds, s.settings, 1.3, false), 0) << "data not yet fitted";
  }
  struct Case {
    const char* what;
    void (*change)(Spiky&);
  };
  const Case cases[] = {
      {"scan rule", [](Spiky& s) { s.settings.FactorRule = kFactorScan; }},
      {"Marquardt style", [](Spiky& s) { s.settings.InversionStyle = kMarquardt; }},
      {"polarizability", [](Spiky& s) { s.ds.ParameterMode = 1; }},
      {"a fixed cell", [](Spiky& s) { s.section.Fixed[3][3] = true; }},
      {"bounds on a cell", [](Spiky& s) { s.section.Limits[3][3] = {10.0, 500.0}; }},
      {"a grid the user changed", [](Spiky& s) { ASSERT_TRUE(InsertColumnBoundary(s.section, 4.1)); }},
      {"a smooth model", [](Spiky& s) {
         for (int c = 0; c <= s.section.LastCol; ++c)
           for (int r = 0; r <= s.section.LastRow; ++r) s.section.Layers[0][c][r] = 100.0 + c + r;
       }},
  };
  for (const Case& c : cases) {
    Spiky s;
    c.change(s);
    EXPECT_EQ(ContinuationParts(s.section, s.ds, s.settings, 1.0, false), 0) << c.what;
  }
}

}  // namespace
}  // namespace xbr
