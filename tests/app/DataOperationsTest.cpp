// Tests of the weight commands, the model selection files and the section file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "app/core/DataOperations.h"
#include "data/SectionFile.h"

namespace xbr {
namespace {

namespace fs = std::filesystem;

// Short alias for the absent value, used inside the case tables below.
constexpr double kMiss = MissingValue;

class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    // Two random numbers in the folder name keep concurrent test runs from sharing a folder.
    path_ = fs::temp_directory_path() / ("xbr-ops-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload reports failure instead of throwing, so cleanup cannot throw from
    // the destructor.
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// The temporary stream truncates any earlier content and is flushed and closed at the end of the
// statement, so the file is complete when the next line reads it.
void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// ------------------------------------------------------------------ Misfit=>weight

// A dataset whose measurements (split over two sources) carry the given
// observed and calculated apparent values; weights start at 0.5.
SurveyDataset WithValues(const std::vector<std::pair<double, double>>& values, int mode) {
  SurveyDataset ds;
  ds.HasCalculated = true;
  ds.ParameterMode = mode;
  ds.Sources.resize(2);
  for (std::size_t k = 0; k < values.size(); ++k) {
    // The first two measurements go to source 0 and the rest to source 1, so Weights() returns
    // them in the order of `values`.
    source& s = ds.Sources[k < 2 ? 0 : 1];
    s.roa.push_back(values[k].first);
    s.roaCalc.push_back(values[k].second);
    s.weight.push_back(0.5);
  }
  return ds;
}

std::vector<double> Weights(const SurveyDataset& ds) {
  std::vector<double> w;
  for (const source& s : ds.Sources)
    for (double v : s.weight) w.push_back(v);
  return w;
}

// Observed/calculated pairs whose misfit is m in the given mode.
std::pair<double, double> WithMisfit(double m, int mode) {
  // Mode 0 calculates observed times e^m, a factor e^m apart; mode 1 puts observed m above
  // calculated.
  return mode == 0 ? std::pair{20.0, 20.0 * std::exp(m)} : std::pair{5.0 + m, 5.0};
}

TEST(MisfitToWeight, ScaleIsThreeRobustCentresInBothModes) {
  const std::vector<double> misfits = {0, 0.5, 0.5, 0.5, 3};
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    std::vector<std::pair<double, double>> values;
    for (double m : misfits) values.push_back(WithMisfit(m, mode));
    SurveyDataset ds = WithValues(values, mode);
    ASSERT_TRUE(MisfitToWeight(ds));
    const std::vector<double> w = Weights(ds);
    // These fit 1 - m/1.5 clipped at 0, where 1.5 is three times the median misfit 0.5: misfit 0.5
    // gives 2/3 and misfit 3 gives -1, clipped to 0.
    const std::vector<double> expected = {1, 2.0 / 3, 2.0 / 3, 2.0 / 3, 0};
    ASSERT_EQ(w.size(), expected.size());
    for (std::size_t k = 0; k < w.size(); ++k) EXPECT_NEAR(w[k], expected[k], 1e-12) << k;
  }
}

TEST(MisfitToWeight, MeasurementsWithoutAMisfitGetZeroAndDoNotSpoilTheScale) {
  struct Case {
    const char* name;
    int mode;
    std::vector<std::pair<double, double>> values;
    std::vector<double> expected;
  };
  const auto m = [](double v) { return WithMisfit(v, 0); };
  // The first two cases keep the valid misfits {0, 0.5, 0.5, 0.5, 3} of the test above, so the
  // same weights appear beside zeros for invalid pairs; in mode 1 the pair (0.5, 1.0) differs by
  // -0.5 yet gets 2/3 like +0.5. The third case has median misfit 0, hence scale 0.
  const std::vector<Case> cases = {
      {"non-positive and absent values in resistivity mode",
       0,
       {m(0), m(0.5), {0.0, 20.0}, m(0.5), {20.0, -3.0}, m(0.5), {kMiss, 20.0}, m(3)},
       {1, 2.0 / 3, 0, 2.0 / 3, 0, 2.0 / 3, 0, 0}},
      {"absent calculation in polarizability mode; negative values are fine",
       1,
       {{-2.0, -2.0}, {1.5, 1.0}, {3.0, kMiss}, {0.5, 1.0}, {1.0, 0.5}, {4.0, 1.0}},
       {1, 2.0 / 3, 0, 2.0 / 3, 2.0 / 3, 0}},
      {"scale 0: perfect fits get 1, the rest 0",
       0,
       {m(0), m(0), m(0), m(1), {-1.0, 5.0}},
       {1, 1, 1, 0, 0}},
      {"no misfit at all", 0, {{0.0, 1.0}, {kMiss, 1.0}}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurveyDataset ds = WithValues(c.values, c.mode);
    ASSERT_TRUE(MisfitToWeight(ds));
    const std::vector<double> w = Weights(ds);
    ASSERT_EQ(w.size(), c.expected.size());
    for (std::size_t k = 0; k < w.size(); ++k) EXPECT_NEAR(w[k], c.expected[k], 1e-12) << k;
  }

  // Without a calculation nothing happens.
  SurveyDataset ds = WithValues({m(0), m(1)}, 0);
  // With no calculated values the call fails and the starting weights of 0.5 stay.
  ds.HasCalculated = false;
  EXPECT_FALSE(MisfitToWeight(ds));
  EXPECT_EQ(Weights(ds), (std::vector<double>{0.5, 0.5}));
}

TEST(SetWeight, ChangesOnlyTheListedMeasurements) {
  SurveyDataset ds = WithValues({{1, 1}, {1, 1}, {1, 1}, {1, 1}}, 0);
  // References name (source, index): source 2, index 5 of source 1 and source -1 do not exist, so
  // only the first two change and the count is 2.
  const std::vector<MeasurementRef> shown = {{0, 1}, {1, 0}, {2, 0}, {1, 5}, {-1, 0}};
  EXPECT_EQ(SetWeights(ds.Sources, shown, 0.2), 2);
  EXPECT_EQ(Weights(ds), (std::vector<double>{0.5, 0.2, 0.2, 0.5}));
}

// ------------------------------------------------------------------ selection files

// A grid of `columns` x `rows` cells, every cell at 1.
TTModelSection2d Grid(int columns, int rows) {
  // columns + 1 node coordinates bound columns cells, so Grid(3, 5) has cells 0..2 by 0..4.
  arofdoubleM x, z;
  for (int i = 0; i <= columns; ++i) x.push_back(i);
  for (int j = 0; j <= rows; ++j) z.push_back(j);
  TTModelSection2d s;
  EXPECT_TRUE(s.Initialise(x, z, {}, 1));
  return s;
}

TEST(SaveSelection, OneLinePerColumnWithTheSelectedValues) {
  TTModelSection2d s = Grid(3, 5);
  s.SetCellValue(1, 2, 12.5);
  s.SetCellValue(1, 4, 0.003);
  s.SetCellValue(1, 3, 99);  // not selected
  s.Selected[1][2] = true;
  s.Selected[1][4] = true;
  // One line per column: columns 0 and 2 have no selection and give empty lines, column 1 lists
  // its selected rows 2 and 4 each followed by a space; the unselected 99 at row 3 is left out.
  EXPECT_EQ(SelectionText(s),
            "\n" + FormatDefaultReal(12.5) + " " + FormatDefaultReal(0.003) + " \n\n");

  TempFolder folder;
  const fs::path path = folder / "cells.txt";
  ASSERT_TRUE(SaveSelection(path.string(), s));
  // Loading it back into a fresh grid at the same selection restores the cells.
  TTModelSection2d fresh = Grid(3, 5);
  // The anchor is the selected cell (1, 2). The empty first line is skipped, so column 1 of the
  // file fills column 1 from row 2. Its two values land on rows 2 and 3, not on the saved rows 2
  // and 4.
  fresh.Selected[1][2] = true;
  int written = 0;
  ASSERT_TRUE(LoadSelectionFile(path.string(), fresh, &written));
  EXPECT_EQ(written, 2);
  EXPECT_DOUBLE_EQ(fresh.Layers[0][1][2], 12.5);
  EXPECT_DOUBLE_EQ(fresh.Layers[0][1][3], 0.003);  // closed up: rows follow each other
}

TEST(LoadSelection, ValuesAreAnchoredAtTheSmallestSelectedColumnAndRow) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::pair<int, int>> selected;
    std::vector<std::tuple<int, int, double>> expected;  // cells that change
  };
  // Traces on a 5 by 8 grid: the anchor is the smallest selected column and the smallest selected
  // row, even when that pair itself is unselected ((3,5) and (2,7) give (2,5)). Each non-empty
  // file line fills one column downward from the anchor row. Values past row 7 or column 4 are
  // dropped. Only numbers are read from a line. Values are clamped to 1e-6..1e9.
  const std::vector<Case> cases = {
      {"rows of the file go to columns, empty lines skipped",
       "1 2\n\n3\n",
       {{2, 5}},
       {{2, 5, 1}, {2, 6, 2}, {3, 5, 3}}},
      {"column and row minima taken on their own",
       "4\n5 6\n",
       {{3, 5}, {2, 7}},
       {{2, 5, 4}, {3, 5, 5}, {3, 6, 6}}},
      {"values beyond the grid are dropped",
       "7 8 9\n2e9\n0\n",
       {{4, 6}, {4, 7}},
       {{4, 6, 7}, {4, 7, 8}}},
      {"no selection anchors at the first cell", "text 5 more\r\n", {}, {{0, 0, 5}}},
      {"clamped into the value range", "2e9 0\n", {{1, 1}}, {{1, 1, 1e9}, {1, 2, 1e-6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTModelSection2d s = Grid(5, 8);
    for (const auto& [i, j] : c.selected) s.Selected[i][j] = true;
    const ararofdoubleM rows = ParseSelectionText(c.file);
    // The return value is the number of cells written, which equals the number of expected
    // changes.
    EXPECT_EQ(LoadSelection(s, rows), static_cast<int>(c.expected.size()));
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 8; ++j) {
        // Every cell not listed must keep the grid's starting value of 1.
        double want = 1;
        for (const auto& [ei, ej, v] : c.expected)
          if (ei == i && ej == j) want = v;
        EXPECT_EQ(s.Layers[0][i][j], want) << i << "," << j;
      }
  }

  TTModelSection2d s = Grid(2, 2);
  std::string reason;
  // An unreadable file fails and fills in a reason.
  EXPECT_FALSE(LoadSelectionFile("/nonexistent/cells.txt", s, nullptr, &reason));
  EXPECT_FALSE(reason.empty());
  // A read-only section accepts no values: nothing is written and the cell keeps 1.
  s.ReadOnly = true;
  EXPECT_EQ(LoadSelection(s, ParseSelectionText("5\n")), 0);
  EXPECT_EQ(s.Layers[0][0][0], 1);
}

// ------------------------------------------------------------------ section file

TEST(SectionFile, WrittenFileReadsBackWithItsPictureAndCorners) {
  TempFolder folder;
  // Both paths replace the given extension: true gives a .bmp picture beside the .sec file, false
  // an .emf.
  const SectionSavePaths paths = SectionFilePaths((folder / "view.png").string(), true);
  EXPECT_EQ(paths.sectionPath, (folder / "view.sec").string());
  EXPECT_EQ(paths.picturePath, (folder / "view.bmp").string());
  EXPECT_EQ(SectionFilePaths("a/b.dat", false).picturePath, "a/b.emf");

  const SectionExtent extent{-2.5, 0, 100, 37.25};
  ASSERT_TRUE(WriteSectionFile(paths, extent));
  std::ifstream in(paths.sectionPath);
  std::string line1, line2;
  std::getline(in, line1);
  std::getline(in, line2);
  // The picture line holds only the file name, and the second line holds the four extent numbers.
  EXPECT_EQ(line1, "view.bmp");
  EXPECT_EQ(line2, FormatDefaultReal(-2.5) + " " + FormatDefaultReal(0) + " " +
                       FormatDefaultReal(100) + " " + FormatDefaultReal(37.25));

  // A stub picture file is created because reading fails when the picture cannot be found, as the
  // next test shows.
  WriteText(paths.picturePath, "BM");
  const std::optional<SectionFileRecord> r = ReadSectionFile(paths.sectionPath);
  ASSERT_TRUE(r.has_value());
  // On reading, the bare name is resolved against the section file's folder.
  EXPECT_EQ(fs::path(r->picturePath), folder / "view.bmp");
  EXPECT_EQ(r->x1, -2.5);
  EXPECT_EQ(r->z1, 0);
  EXPECT_EQ(r->x2, 100);
  EXPECT_EQ(r->z2, 37.25);
}

TEST(SectionFile, PictureIsFoundOnItsPathOrBesideTheSectionFile) {
  TempFolder folder;
  fs::create_directory(folder / "pics");
  WriteText(folder / "pics" / "far.bmp", "BM");
  WriteText(folder / "near.bmp", "BM");
  const std::string corners = "0 0 10 20\n";
  struct Case {
    const char* name;
    std::string text;
    std::optional<fs::path> picture;  // none: the command ends
  };
  // A picture is searched at its stored path, then relative to the section file, then by file name
  // beside it; backslash paths are split as well. The corner line must hold exactly four numbers.
  const std::vector<Case> cases = {
      {"absolute path that exists", (folder / "pics" / "far.bmp").string() + "\n" + corners,
       folder / "pics" / "far.bmp"},
      {"relative path from the section file's folder", "pics/far.bmp\n" + corners,
       folder / "pics" / "far.bmp"},
      {"missing folder, picture beside the section file", "/no/such/folder/near.bmp\n" + corners,
       folder / "near.bmp"},
      {"backslash path from another system", "C:\\survey\\pics\\near.bmp\r\n" + corners,
       folder / "near.bmp"},
      {"picture nowhere", "/no/such/folder/gone.bmp\n" + corners, std::nullopt},
      {"three numbers", "near.bmp\n0 0 10\n", std::nullopt},
      {"five numbers", "near.bmp\n0 0 10 20 30\n", std::nullopt},
      {"no second line", "near.bmp\n", std::nullopt},
      {"empty picture line", "\n" + corners, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path sec = folder / "case.sec";
    WriteText(sec, c.text);
    std::string reason;
    const std::optional<SectionFileRecord> r = ReadSectionFile(sec.string(), &reason);
    // Printing the reason shows why a case that should load did not.
    ASSERT_EQ(r.has_value(), c.picture.has_value()) << reason;
    if (r) {
      EXPECT_EQ(fs::path(r->picturePath), *c.picture);
      EXPECT_EQ(r->x2, 10);
      EXPECT_EQ(r->z2, 20);
    } else {
      EXPECT_FALSE(reason.empty());
    }
  }
  // A section file that does not exist gives no record.
  EXPECT_FALSE(ReadSectionFile((folder / "absent.sec").string()).has_value());
}

}  // namespace
}  // namespace xbr
