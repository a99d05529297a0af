// Tests of the grid file, its outline and the colour-level files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/GridFile.h"
#include "base/Supermath2d.h"

namespace xbr {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Two columns by two rows: column 0 holds 10 over 100, column 1 holds 1000
// over 10, so every node mean of decimal logarithms is easy to follow.
TTModelSection2d TwoByTwo(const arofcomplexM& topography = {}) {
  TTModelSection2d s;
  s.HasSecond = true;
  EXPECT_TRUE(s.Initialise(arofdoubleM{0, 10, 20}, arofdoubleM{0, 5, 15}, topography, 1));
  const double rho[2][2] = {{10, 100}, {1000, 10}};
  const double eta[2][2] = {{1, 2}, {3, 6}};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      s.SetCellValue(i, j, rho[i][j]);
      s.SecondValues[i][j] = eta[i][j];
    }
  return s;
}

TEST(GridFile, OneLinePerNodeWithFourCellMeansClampedAtTheEdges) {
  const TTModelSection2d section = TwoByTwo();
  GridFileOptions options;
  options.hasEta = true;
  std::string text;
  ASSERT_TRUE(GridFileText(section, options, text));
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 1u + 9u);
  EXPECT_EQ(lines[0], "X   Z   log_Rho  Rho  Etha");

  // (x line, z line) -> mean log10 resistivity and mean polarizability of the
  // cells (i, j), (i+1, j), (i+1, j+1), (i, j+1), indices clamped.
  struct Node {
    double x, z, logRho, eta;
  };
  const std::vector<Node> expected = {
      {0, 0, (1 + 3 + 1 + 2) / 4.0, (1 + 3 + 6 + 2) / 4.0},
      {0, -5, (2 + 1 + 1 + 2) / 4.0, (2 + 6 + 6 + 2) / 4.0},
      {0, -15, (2 + 1 + 1 + 2) / 4.0, (2 + 6 + 6 + 2) / 4.0},
      {10, 0, (3 + 3 + 1 + 1) / 4.0, (3 + 3 + 6 + 6) / 4.0},
      {10, -5, 1, 6},
      {10, -15, 1, 6},
      // The last x line uses the last column twice.
      {20, 0, (3 + 3 + 1 + 1) / 4.0, (3 + 3 + 6 + 6) / 4.0},
      {20, -5, 1, 6},
      {20, -15, 1, 6},
  };
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(lines[k + 1]);
    const arofdoubleM v = ParseReals(lines[k + 1]);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_DOUBLE_EQ(v[0], expected[k].x);
    EXPECT_DOUBLE_EQ(v[1], expected[k].z);
    EXPECT_NEAR(v[2], expected[k].logRho, 0.006);
    EXPECT_NEAR(v[3], std::pow(10.0, expected[k].logRho), 0.006);
    EXPECT_NEAR(v[4], expected[k].eta, 0.006);
  }
  // With polarizability the line ends with its value; surface nodes are 0, not -0.
  EXPECT_EQ(lines[1], "0.00 0.00 1.75 56.23 3.00");

  // Without it the header is shorter and every line ends with a blank.
  options.hasEta = false;
  ASSERT_TRUE(GridFileText(section, options, text));
  EXPECT_EQ(Lines(text)[0], "X   Z   log_Rho  Rho");
  EXPECT_EQ(Lines(text)[1], "0.00 0.00 1.75 56.23 ");
}

TEST(GridFile, ResistivityIsTakenFromTheSecondParameterInPolarizabilityMode) {
  const TTModelSection2d resistivityShown = TwoByTwo();
  TTModelSection2d polarizabilityShown = TwoByTwo();
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      const double eta = polarizabilityShown.SecondValues[i][j];
      polarizabilityShown.SecondValues[i][j] = polarizabilityShown.Layers[0][i][j];
      polarizabilityShown.Layers[0][i][j] = eta;
    }
  GridFileOptions options;
  options.hasEta = true;
  std::string expected, text;
  ASSERT_TRUE(GridFileText(resistivityShown, options, expected));
  options.parameterMode = 1;
  ASSERT_TRUE(GridFileText(polarizabilityShown, options, text));
  EXPECT_EQ(text, expected);

  // A model without the values asked for writes nothing.
  TTModelSection2d single;
  ASSERT_TRUE(single.Initialise(arofdoubleM{0, 1}, arofdoubleM{0, 1}, {}, 5));
  std::string reason;
  EXPECT_FALSE(GridFileText(single, options, text, &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(GridFileText(TTModelSection2d{}, GridFileOptions{}, text));
}

TEST(GridFile, TopographyGivesNegativeElevationsAndTheOutline) {
  // Elevation 2 at x = 0 falling to 0 at x = 20: the surface lies 0, 1 and 2
  // below the highest point at the three x lines; the bottom is flat.
  const TTModelSection2d section = TwoByTwo(arofcomplexM{ComplexM{0, 2}, ComplexM{20, 0}});
  GridFileOptions options;
  std::string text;
  ASSERT_TRUE(GridFileText(section, options, text));
  std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_DOUBLE_EQ(ParseReals(lines[1 + 3 * 1])[1], -1.0);  // x line 1, top
  EXPECT_DOUBLE_EQ(ParseReals(lines[1 + 3 * 2])[1], -2.0);  // x line 2, top
  EXPECT_DOUBLE_EQ(ParseReals(lines[1 + 3 * 2 + 2])[1], -17.0);

  // "Real topo coordinates" subtracts the display's axis offset as well.
  options.realTopoOffset = 3.0;
  ASSERT_TRUE(GridFileText(section, options, text));
  EXPECT_DOUBLE_EQ(ParseReals(Lines(text)[1 + 3 * 1])[1], -4.0);

  options.realTopoOffset.reset();
  const std::vector<std::string> outline = Lines(OutlineFileText(section, options));
  const auto pair = [](double x, double z) {
    return FormatDefaultReal(x) + " " + FormatDefaultReal(z);
  };
  const std::vector<std::string> expected = {
      "6,1", pair(0, 0), pair(10, -1), pair(20, -2), pair(20, -17), pair(10, -17), pair(0, -17),
  };
  EXPECT_EQ(outline, expected);
}

TEST(GridFile, LevelFilesListEveryLevelWithItsColours) {
  ContourLevels levels;
  levels.Levels = arofdoubleM{-1, 1, 100};
  levels.LineColours = arofintM{0x00FF00, 0x0000FF, 0x102030};
  levels.FillColours = arofintM{0x000000, 0xFF0000, 0xFFFFFF, 0x00FFFF};
  levels.ShowIsolines = true;

  const std::string header =
      "LVL2\n'Level Flags LColor LStyle LWidth FFGColor FBGColor FPattern FMode\n";
  // A red isoline over blue fill at level 1.
  const std::string redOverBlue =
      " 0 \"R255 G0 B0\" \"Solid\" 0 \"R0 G0 B255\" \"R0 G0 B255\" \"Solid\" 2\n";
  const std::string third =
      " 0 \"R48 G32 B16\" \"Solid\" 0 \"R255 G255 B255\" \"R255 G255 B255\" \"Solid\" 2\n";
  EXPECT_EQ(LevelFileText(levels, false),
            header + FormatDefaultReal(-1) +
                " 0 \"R0 G255 B0\" \"Solid\" 0 \"R0 G0 B0\" \"R0 G0 B0\" \"Solid\" 2\n" +
                FormatDefaultReal(1) + redOverBlue + FormatDefaultReal(100) + third);
  // Decimal logarithms; a level without one is left out.
  EXPECT_EQ(LevelFileText(levels, true),
            header + FormatDefaultReal(0) + redOverBlue + FormatDefaultReal(2) + third);

  levels.ShowIsolines = false;
  const std::vector<std::string> hidden = Lines(LevelFileText(levels, false));
  ASSERT_EQ(hidden.size(), 5u);
  EXPECT_NE(hidden[3].find("\"R255 G0 B0\" \"Invisible\" 0 \"R0 G0 B255\""), std::string::npos);
}

TEST(GridFile, SaveWritesTheGridOutlineAndLevelFilesBesideEachOther) {
  std::random_device rd;
  const fs::path folder = fs::temp_directory_path() / ("xbr-grid-" + std::to_string(rd()));
  fs::create_directories(folder);
  ContourLevels levels;
  levels.Levels = arofdoubleM{10, 100};
  const TTModelSection2d flat = TwoByTwo();
  const TTModelSection2d hilly = TwoByTwo(arofcomplexM{ComplexM{0, 2}, ComplexM{20, 0}});

  GridFileOptions options;
  GridSaveResult r = SaveGridFiles((folder / "model.xyz").string(), hilly, options, true, levels);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.gridPath, (folder / "model.dat").string());
  EXPECT_EQ(r.outlinePath, (folder / "model.bln").string());
  EXPECT_EQ(r.linearLevelsPath, (folder / "modellin.lvl").string());
  EXPECT_EQ(r.logLevelsPath, (folder / "modellog.lvl").string());
  for (const std::string& p : {r.gridPath, r.outlinePath, r.linearLevelsPath, r.logLevelsPath})
    EXPECT_TRUE(fs::is_regular_file(p)) << p;

  // Polarizability mode and no topography: no outline, no logarithmic levels.
  options.parameterMode = 1;
  options.hasEta = true;
  r = SaveGridFiles((folder / "eta").string(), flat, options, false, levels);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_TRUE(fs::is_regular_file(folder / "eta.dat"));
  EXPECT_TRUE(fs::is_regular_file(folder / "etalin.lvl"));
  EXPECT_FALSE(fs::exists(folder / "eta.bln"));
  EXPECT_FALSE(fs::exists(folder / "etalog.lvl"));
  EXPECT_TRUE(r.outlinePath.empty() && r.logLevelsPath.empty());

  // An unwritable grid path stops before anything is written.
  r = SaveGridFiles((folder / "missing" / "grid.dat").string(), flat, GridFileOptions{}, true,
                    levels);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.reason.empty());
  EXPECT_FALSE(fs::exists(folder / "missing"));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace xbr
