// End-to-end runs of `xbr2d info` on the bundled examples and on bad input.
#include <gtest/gtest.h>

#include "Xbr2dRunner.h"

#include <filesystem>
#include <fstream>
#include <cmath>
#include <sstream>
#include <string>

namespace {

using xbr::test::CliRun;
using xbr::test::Items;
using xbr::test::RunXbr2d;

// Builds the path of a bundled example under XBR_SOURCE_DIR.
std::string Example(const char* name) { return std::string(XBR_SOURCE_DIR) + "/examples/" + name; }

TEST(Xbr2dInfo, ExamplesReadAndSummarise) {
  struct Case {
    const char* file;
    const char* data;
    const char* eta;
    const char* model;
  };
  // Each case gives the expected number of data, whether polarizability data are present and
  // whether the file holds a model section. The .xbr and .dat forms of one survey must give the
  // same count.
  const Case cases[] = {
      {"crosshole-two-boreholes.xbr", "228", "no", "no"},
      {"crosshole-two-boreholes.dat", "228", "no", "no"},
      {"crosshole-polarizability.xbr", "228", "yes", "no"},
      {"slope-with-model.xbr", "15", "no", "yes"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunXbr2d("info " + Example(c.file));
    ASSERT_EQ(run.status, 0) << c.file << "\n" << run.err;
    auto items = Items(run.out);
    EXPECT_EQ(items["Number of data"], c.data) << c.file;
    EXPECT_EQ(items["Polarizability"], c.eta) << c.file;
    EXPECT_EQ(items["Model section"], c.model) << c.file;
    // None of the examples has data flagged as bad, so the percentage prints as 0.0.
    EXPECT_EQ(items["Percent of bad data"], "0.0") << c.file;
  }
}

TEST(Xbr2dInfo, NativeAndDatFormsOfOneSurveyAgree) {
  auto xbr = Items(RunXbr2d("info " + Example("crosshole-two-boreholes.xbr")).out);
  auto dat = Items(RunXbr2d("info " + Example("crosshole-two-boreholes.dat")).out);
  // Both file forms must report the same electrode count and the same number of data levels.
  EXPECT_EQ(xbr["Unical electrodes number"], "31");
  EXPECT_EQ(dat["Unical electrodes number"], xbr["Unical electrodes number"]);
  EXPECT_EQ(dat["Number of data levels"], xbr["Number of data levels"]);
  // The .dat sorts borehole-only data by the current borehole and the rest
  // into profile -999.
  EXPECT_EQ(dat["Profiles"], "-999.0, 0.0, 10.0");
  // The native file keeps every measurement in profile 0.
  EXPECT_EQ(xbr["Profiles"], "0.0");
  // The slope example carries both a model and topography, so info reports its cell count and its
  // topography points.
  auto model = Items(RunXbr2d("info " + Example("slope-with-model.xbr")).out);
  EXPECT_EQ(model["Forward modeling cells number"], "50");
  EXPECT_EQ(model["Number of topography points"], "11");
}

TEST(Xbr2dInfo, MissingAndRefusedFiles) {
  const CliRun missing = RunXbr2d("info /nonexistent/survey.xbr");
  // Status 2 marks a file that could not be read or was refused; running info without a file is a
  // usage error with status 1.
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;

  const std::filesystem::path bad =
      std::filesystem::temp_directory_path() / "xbr2d-test-bad-array.dat";
  {
    std::ofstream f(bad);
    // A small .dat file that the reader must refuse. The error has to name the offending line and
    // leave standard output empty.
    f << "title\n1.0\n11\n2\n1\n0\nMeasured data\n2 0 1 5 1 10\n2 0 1 6 1 10\n";
  }
  const CliRun refused = RunXbr2d("info " + bad.string());
  std::filesystem::remove(bad);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("Error in data file!"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("line 3"), std::string::npos) << refused.err;
  EXPECT_TRUE(refused.out.empty());

  EXPECT_EQ(RunXbr2d("info").status, 1);
}

TEST(Xbr2dInfo, ReceiversCloserThanTheToleranceOpen) {
  // Two P1 positions within 1e-5 of each other in both x and z.
  const CliRun run = RunXbr2d("info " + std::string(XBR_SOURCE_DIR) +
                              "/tests/data/fixtures/near_coincident_receivers.xbr");
  ASSERT_EQ(run.status, 0) << run.err;
  // Both near-coincident rows survive as separate data.
  EXPECT_EQ(Items(run.out)["Number of data"], "2");
}

}  // namespace

namespace {

// Converting the .dat example to .xbr and reading both files back must give the same summary
// items.
TEST(Xbr2dFiles, ConvertThenReadGivesTheSameSurvey) {
  const auto dir = std::filesystem::temp_directory_path() / "xbr2d-test-convert";
  std::filesystem::create_directories(dir);
  const std::string out = (dir / "converted.xbr").string();
  const CliRun conv = RunXbr2d("convert " + Example("crosshole-two-boreholes.dat") + " " + out);
  ASSERT_EQ(conv.status, 0) << conv.err;
  auto original = Items(RunXbr2d("info " + Example("crosshole-two-boreholes.dat")).out);
  auto converted = Items(RunXbr2d("info " + out).out);
  for (const char* key : {"Number of data", "Unical electrodes number", "Number of data levels",
                          "Profiles", "Sources"})
    EXPECT_EQ(converted[key], original[key]) << key;

  // grid writes the named .dat file plus a boundary file and two level files named after its stem.
  const CliRun grid = RunXbr2d("grid " + Example("slope-with-model.xbr") + " " + (dir / "g.dat").string());
  ASSERT_EQ(grid.status, 0) << grid.err;
  for (const char* f : {"g.dat", "g.bln", "glin.lvl", "glog.lvl"})
    EXPECT_TRUE(std::filesystem::exists(dir / f)) << f;
  std::ifstream g(dir / "g.dat");
  std::string header;
  std::getline(g, header);
  // The first line of the grid file is a column header with fixed spacing.
  EXPECT_EQ(header, "X   Z   log_Rho  Rho");
  std::filesystem::remove_all(dir);

  // A missing input file gives status 2 for convert, as it does for info.
  EXPECT_EQ(RunXbr2d("convert /nonexistent.dat /tmp/x.xbr").status, 2);
}

}  // namespace

namespace {

TEST(Xbr2dForward, HalfSpaceSurveyTableAndProjectOutput) {
  const auto dir = std::filesystem::temp_directory_path() / "xbr2d-test-forward";
  std::filesystem::create_directories(dir);
  const std::string out = (dir / "modelled.xbr").string();
  const std::string survey = std::string(XBR_SOURCE_DIR) + "/bench/surveys/surface-line.xbr";
  // Runs the forward solver on a surface line, printing a table to stdout and writing a project
  // with -o.
  const CliRun run = RunXbr2d("forward " + survey + " --table -o " + out);
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string header;
  std::getline(lines, header);
  // The columns are tab-separated: the electrode coordinates, k, the calculated resistance and the
  // calculated apparent resistivity.
  EXPECT_EQ(header, "c1x\tc1z\tc2x\tc2z\tp1x\tp1z\tp2x\tp2z\tk\tres_calc\troa_calc");
  // The observed values are the exact half-space response, which the default
  // secondary scheme reproduces.
  int rows = 0;
  std::string line;
  double worst = 0;
  // Table rows end at the first line that starts with "misfit". The last column of each row is
  // parsed as the calculated apparent resistivity.
  while (std::getline(lines, line) && line.rfind("misfit", 0) != 0) {
    const double roa = std::stod(line.substr(line.rfind('\t') + 1));
    worst = std::max(worst, std::fabs(roa - 100.0));
    ++rows;
  }
  // There are 800 measurements, each within 1e-6 of 100.
  EXPECT_EQ(rows, 800);
  EXPECT_LT(worst, 1e-6);
  // The loop must have stopped on the misfit summary and not at the end of the output.
  EXPECT_EQ(line.rfind("misfit: ", 0), 0u) << line;
  auto written = Items(RunXbr2d("info " + out).out);
  EXPECT_EQ(written["Number of data"], "800");
  EXPECT_EQ(written["Model section"], "yes");
  // Writing a project also writes a .cfg file beside it.
  EXPECT_TRUE(std::filesystem::exists(dir / "modelled.cfg"));

  // --cell lays the default grid out with cells of the size given; a file
  // with a stored model refuses it, as do sizes that are not positive.
  const auto columns = [](const std::string& err) {
    // Reads the number after "model: " in the verbose log on stderr, or returns -1 when it is
    // absent.
    const std::size_t at = err.find("model: ");
    return at == std::string::npos ? -1 : std::stoi(err.substr(at + 7));
  };
  const CliRun usual = RunXbr2d("forward " + survey + " --verbose");
  const CliRun fine = RunXbr2d("forward " + survey + " --verbose --cell 0.25");
  ASSERT_EQ(fine.status, 0) << fine.err;
  // Quarter-metre cells must give more than 1.5 times the default count; 2a > 3b states that ratio
  // in integers.
  EXPECT_GT(2 * columns(fine.err), 3 * columns(usual.err)) << fine.err;
  EXPECT_NE(fine.err.find("(default grid)"), std::string::npos);
  // out is the project written above, which holds a stored model, so --cell is refused with status
  // 1.
  EXPECT_EQ(RunXbr2d("forward " + out + " --cell 0.25").status, 1);
  // Zero, negative, non-numeric and infinite cell sizes are all refused as usage errors.
  for (const char* bad : {"0", "-1", "x", "inf"}) EXPECT_EQ(RunXbr2d("forward " + survey + " --cell " + bad).status, 1) << bad;
  std::filesystem::remove_all(dir);

  // An unknown scheme name is a usage error.
  EXPECT_EQ(RunXbr2d("forward " + survey + " --scheme sideways").status, 1);
}

}  // namespace
