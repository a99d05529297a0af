// End-to-end runs of `xbr2d invert`: progress lines, the summary, the written
// project (whose forward response reproduces the reported misfit), and usage
// errors.
#include <gtest/gtest.h>

#include "Xbr2dRunner.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

using xbr::test::CliRun;
using xbr::test::Items;
const auto Xbr2d = xbr::test::RunXbr2d;

const std::string kSurvey = std::string(XBR_SOURCE_DIR) + "/examples/crosshole-two-boreholes.xbr";

TEST(Xbr2dInvert, ProgressSummaryAndProject) {
  struct Case {
    const char* options;
    const char* scheme;  // forward options that reproduce the inversion's last calculation
    int iterations;
  };
  const Case cases[] = {{"--iterations 3 --scheme secondary --rule scan", "secondary", 3},
                        {"--iterations 2 --style occam --scheme total --rule scan", "total", 2},
                        {"--iterations 1 --refine 2", "secondary --refine 2", 1}};
  const auto dir = std::filesystem::temp_directory_path() / ("xbr2d-test-invert-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string out = (dir / "inverted.xbr").string();
    const CliRun run = Xbr2d("invert " + kSurvey + " -o " + out + " " + c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    // One progress line per iteration, numbered in order.
    std::istringstream err(run.err);
    std::string line;
    int progressLines = 0;
    while (std::getline(err, line))
      if (line.rfind("iteration ", 0) == 0) {
        ++progressLines;
        EXPECT_EQ(line.rfind("iteration " + std::to_string(progressLines) + "  RMS ", 0), 0u) << line;
        EXPECT_NE(line.find("misfit "), std::string::npos);
        EXPECT_NE(line.find("factor "), std::string::npos);
      }
    EXPECT_EQ(progressLines, c.iterations);
    auto items = Items(run.out);
    EXPECT_EQ(items["iterations"], std::to_string(c.iterations));
    ASSERT_EQ(items.count("misfit"), 1u);
    const double misfit = std::stod(items["misfit"]);
    EXPECT_GT(std::stod(items["objective"]), 0.0);
    EXPECT_TRUE(std::filesystem::exists(dir / "inverted.cfg"));
    // The project carries the inverted model: its forward response has the
    // reported misfit, well below that of the file's own model.
    const CliRun before = Xbr2d(std::string("forward ") + kSurvey + " --scheme " + c.scheme);
    const CliRun after = Xbr2d("forward " + out + " --scheme " + c.scheme);
    ASSERT_EQ(after.status, 0) << after.err;
    const double start = std::stod(Items(before.out)["misfit"]);
    const double reread = std::stod(Items(after.out)["misfit"]);
    EXPECT_NEAR(reread, misfit, 0.002 * misfit + 1e-3);
    EXPECT_LT(misfit, 0.5 * start);
  }
  // --quiet: no progress lines. --coverage: one line per model cell, the best
  // constrained cell at 1. --huber reaches the settings the .cfg keeps.
  const std::string coverage = (dir / "coverage.txt").string();
  const CliRun quiet = Xbr2d("invert " + kSurvey + " -o " + (dir / "q.xbr").string() +
                             " --iterations 1 --quiet --huber 0 --coverage " + coverage);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find("iteration "), std::string::npos);
  EXPECT_EQ(Items(quiet.out)["iterations"], "1");
  std::ifstream cells(coverage);
  std::string header;
  ASSERT_TRUE(std::getline(cells, header));
  EXPECT_EQ(header, "# x z coverage");
  double x, z, value, largest = 0.0;
  int lines = 0;
  while (cells >> x >> z >> value) {
    ++lines;
    EXPECT_GE(value, 0.0);
    EXPECT_LE(value, 1.0);
    largest = std::max(largest, value);
  }
  EXPECT_GT(lines, 100);
  EXPECT_DOUBLE_EQ(largest, 1.0);
  std::ifstream cfg(dir / "q.cfg");
  const std::string cfgText((std::istreambuf_iterator<char>(cfg)), std::istreambuf_iterator<char>());
  EXPECT_NE(cfgText.find("DataErrorHuber  0.00000000000000E+0000"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(Xbr2dInvert, WarnsWhenTheFloorSetsMostErrors) {
  // The default floor is 0; a floor of 10 ohm is above all of the example's
  // resistances, as 5e-5 ohm is above most resistances of a conductive site.
  const auto dir = std::filesystem::temp_directory_path() / ("xbr2d-test-floor-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string out = (dir / "f.xbr").string();
  const CliRun plain = Xbr2d("invert " + kSurvey + " -o " + out + " --iterations 1 --quiet");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err.find("error floor"), std::string::npos) << plain.err;
  const CliRun high = Xbr2d("invert " + kSurvey + " -o " + out + " --iterations 1 --quiet --force --floor 10");
  ASSERT_EQ(high.status, 0) << high.err;
  EXPECT_NE(high.err.find("warning: 228 of 228 resistances are so small that the error floor of 10 ohm"),
            std::string::npos)
      << high.err;
  std::filesystem::remove_all(dir);
}

TEST(Xbr2dInvert, UsageErrorsAndMissingFiles) {
  struct Case {
    std::string args;
    int status;
  };
  const Case cases[] = {
      {"invert " + kSurvey, 1},                                        // no output
      {"invert " + kSurvey + " -o x.xbr --style wavy", 1},
      {"invert " + kSurvey + " -o x.xbr --scheme sideways", 1},
      {"invert " + kSurvey + " -o x.xbr --iterations 0", 1},
      {"invert " + kSurvey + " -o x.xbr --iterations 51", 1},
      {"invert " + kSurvey + " -o x.xbr --iterations 3x", 1},
      {"invert " + kSurvey + " -o x.xbr --refine 0", 1},
      {"invert " + kSurvey + " -o x.xbr --refine 17", 1},
      {"invert " + kSurvey + " -o x.xbr --huber -1", 1},
      {"invert " + kSurvey + " -o x.xbr --huber many", 1},
      {"invert /nonexistent/survey.xbr -o x.xbr", 2},
      {"invert " + kSurvey + " -o x.xbr --cfg /nonexistent/settings.cfg", 2},
  };
  for (const Case& c : cases) {
    const CliRun run = Xbr2d(c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
    EXPECT_TRUE(run.out.empty()) << c.args;
  }
}

}  // namespace
