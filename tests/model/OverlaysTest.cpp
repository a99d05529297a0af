/*
 * Checks the overlay readers and writers against small, hand-made inputs. It covers boundary
 * polyline files with their pens, carotage lists that point at separate log files, levelling of
 * logs by group, and logs taken from or put into one column of a model section. File tests write
 * into a fresh directory under the system temporary directory, made by TempDir, and read the files
 * back from there.
 */
#include "model/Overlays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace xbr {
namespace {

namespace fs = std::filesystem;

// Any directory left from an earlier run under the same name is removed first, so each test starts
// with an empty directory.
fs::path TempDir(const char* name) {
  fs::path dir = fs::temp_directory_path() / (std::string("xbr-overlays-") + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void Write(const fs::path& path, const std::string& text) {
  // Binary mode keeps the text byte for byte, with no newline translation on any platform.
  std::ofstream(path, std::ios::binary) << text;
}

TEST(BoundaryFile, TwoPolylinesRoundTripWithTheirPens) {
  std::vector<BoundaryLine> lines(2);
  lines[0].points = {{0.5, 1.25}, {3.0, 2.0}, {7.125, 2.5}};
  lines[0].pen = BoundaryPen{0x0000FF, 2, 0};
  lines[1].points = {{-1.0, 0.0}, {4.0, 9.5}};
  lines[1].pen = BoundaryPen{0xFF8000, 1, 2};
  const fs::path file = TempDir("bnd") / "lines.bnd";
  ASSERT_TRUE(WriteBoundaryFile(file.string(), lines));
  const auto read = ReadBoundaryFile(file.string());
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2u);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ((*read)[k].pen, lines[k].pen);
    ASSERT_EQ((*read)[k].points.size(), lines[k].points.size());
    for (std::size_t q = 0; q < lines[k].points.size(); ++q) {
      EXPECT_DOUBLE_EQ((*read)[k].points[q].re, lines[k].points[q].re);
      EXPECT_DOUBLE_EQ((*read)[k].points[q].im, lines[k].points[q].im);
    }
  }
}

TEST(BoundaryFile, ShortLinesAreSkippedAndMalformedFilesRefused) {
  const auto read = ParseBoundaryFile("5\n255 1 0\n1 2 3 4\n\n");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);  // the one-number line went with its pen
  EXPECT_EQ(read->front().pen, BoundaryPen{});
  // The refused texts are, in order: a non-numeric coordinate, an odd count of coordinates, a
  // non-numeric pen, empty text, blank lines only, and a file whose only polyline is too short.
  // Each must also give a reason.
  const char* refused[] = {"1 2 x 4\n0 1 0\n", "1 2 3\n0 1 0\n", "1 2 3 4\nred pen\n", "", "\n\n", "7\n0 1 0\n"};
  for (const char* text : refused) {
    std::string reason;
    EXPECT_FALSE(ParseBoundaryFile(text, &reason)) << text;
    EXPECT_FALSE(reason.empty()) << text;
  }
}

TEST(CarotageList, MissingLogFilesAreSkippedWithTheirName) {
  const fs::path dir = TempDir("crt");
  // The header words line is skipped, which leaves three points. A third and a fourth column,
  // where present, go to firstExtra and secondExtra at that point's index, and -1 marks an absent
  // one.
  Write(dir / "a.log", "1 10\n2 12 7\nheader words\n3 8 1 2\n");
  Write(dir / "b.log", "1 100\n2 100\n");
  // Each entry takes three lines: the log path, the hole name and seven numbers. a.log is relative
  // to the list's directory, while b.log is given as a full path. The last number of the third
  // entry is 1, so its values are stored as natural logarithms.
  Write(dir / "list.crt",
        "a.log\nFirst hole\n5 10 0 0 1 0 0\n"
        "missing.log\nLost hole\n6 10 0 0 1 0 0\n" +
            (dir / "b.log").string() + "\nThird hole\n8 10 0 0 1 0 1\n");
  const auto list = ReadCarotageList((dir / "list.crt").string());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->logs.size(), 2u);
  ASSERT_EQ(list->messages.size(), 1u);
  EXPECT_NE(list->messages[0].find("missing.log"), std::string::npos);
  const carotagedata& a = list->logs[0];
  EXPECT_EQ(a.name, "First hole");
  EXPECT_EQ(a.points.Length(), 3);
  EXPECT_EQ(a.firstExtra[1], 7);
  EXPECT_EQ(a.firstExtra[0], -1);
  EXPECT_EQ(a.secondExtra[2], 2);
  EXPECT_DOUBLE_EQ(a.lowest, 8.0);
  EXPECT_DOUBLE_EQ(a.highest, 12.0);
  EXPECT_DOUBLE_EQ(list->logs[1].points[0].im, std::log(100.0));  // log flag

  // A parameter line with only three numbers, or a list that ends after the name, refuses the
  // whole list.
  Write(dir / "short.crt", "a.log\nFirst hole\n5 10 0\n");
  std::string reason;
  EXPECT_FALSE(ReadCarotageList((dir / "short.crt").string(), &reason));
  EXPECT_FALSE(reason.empty());
  Write(dir / "cut.crt", "a.log\nFirst hole\n");
  EXPECT_FALSE(ReadCarotageList((dir / "cut.crt").string()));
}

// Logs 0 and 1 both have levelling 1 in group 1. Their centres 10 and 20 have the mean 15, so each
// log is shifted by 15 minus its own centre. Log 2 has levelling 0 and is left where it is.
TEST(CarotageList, LevellingMovesAGroupToItsMeanCentre) {
  std::vector<carotagedata> logs(3);
  const double centres[3] = {10.0, 20.0, 50.0};
  for (int k = 0; k < 3; ++k) {
    logs[k].centre = centres[k];
    logs[k].points.push_back(ComplexM{1.0, centres[k]});
    logs[k].lowest = logs[k].highest = centres[k];
    logs[k].levelling = k < 2 ? 1 : 0;
    logs[k].group = k < 2 ? 1 : 2;
  }
  LevelLogs(logs);
  EXPECT_DOUBLE_EQ(logs[0].points[0].im, 15.0);
  EXPECT_DOUBLE_EQ(logs[1].points[0].im, 15.0);
  EXPECT_DOUBLE_EQ(logs[1].lowest, 15.0);
  EXPECT_DOUBLE_EQ(logs[2].points[0].im, 50.0);
}

// Four nodes from 0 to 3 on each axis give 3 by 3 cells of size 1, with every cell at 100.
TTModelSection2d ThreeByThree() {
  TTModelSection2d s;
  arofdoubleM x, z;
  for (double v : {0.0, 1.0, 2.0, 3.0}) {
    x.push_back(v);
    z.push_back(v);
  }
  EXPECT_TRUE(s.Initialise(x, z, arofcomplexM{}, 100.0));
  return s;
}

TEST(OneDimensionalLog, ExtractAndLoadBack) {
  TTModelSection2d s = ThreeByThree();
  s.Layers[0][1][0] = 10;
  s.Layers[0][1][1] = 20;
  s.Layers[0][1][2] = 40;
  // x = 1.0 falls on the boundary between columns 0 and 1, so no single column is chosen.
  EXPECT_EQ(ExtractLogText(s, 1.0), "");  // on a boundary
  EXPECT_EQ(ExtractLogText(s, 3.5), "");  // outside
  const std::string text = ExtractLogText(s, 1.5);
  const auto log = ParseLogText(text);
  ASSERT_TRUE(log);
  ASSERT_EQ(log->size(), 3u);
  EXPECT_DOUBLE_EQ((*log)[1].value, 20.0);
  // The middle of row 1 lies halfway between depths 1 and 2.
  EXPECT_DOUBLE_EQ((*log)[1].middle, 1.5);

  // The range 2.0 to 3.0 selects column 2 alone. A reversed range is refused.
  const auto columns = LogColumns(s, 2.0, 3.0);
  ASSERT_TRUE(columns);
  EXPECT_EQ(columns->first, 2);
  EXPECT_EQ(columns->second, 2);
  EXPECT_FALSE(LogColumns(s, 2.5, 1.5));
  EXPECT_EQ(LoadLogIntoColumn(s, 2, *log, LogLoadOptions{}), 3);
  EXPECT_DOUBLE_EQ(s.Layers[0][2][2], 40.0);
  EXPECT_DOUBLE_EQ(s.Limits[2][2].re, 40.0);

  LogLoadOptions averaged;
  averaged.asNewData = false;
  averaged.percentLimits = true;
  averaged.percent = 10;
  // With asNewData off, the log value 10 is combined with the existing 100 as a geometric mean,
  // sqrt(10 · 100). With a 10 percent limit, the lower bound becomes exp(0.9 · ln v), that is v to
  // the power 0.9.
  EXPECT_EQ(LoadLogIntoColumn(s, 0, *log, averaged), 3);
  EXPECT_NEAR(s.Layers[0][0][0], std::sqrt(10.0 * 100.0), 1e-9);  // geometric mean on a log scale
  EXPECT_NEAR(s.Limits[0][0].re, std::exp(std::log(s.Layers[0][0][0]) * 0.9), 1e-9);
  EXPECT_FALSE(ParseLogText("1 2 3\nwords\n"));
}

}  // namespace
}  // namespace xbr
