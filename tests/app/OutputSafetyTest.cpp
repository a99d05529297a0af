// What xbr2d writes, and what it must never write over: inputs, files the user
// did not name, read-only files, and half of a project/configuration pair.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Xbr2dRunner.h"

namespace {

namespace fs = std::filesystem;
using xbr::test::CliRun;
using xbr::test::RunXbr2d;

std::string Example(const char* name) { return std::string(XBR_SOURCE_DIR) + "/examples/" + name; }

std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class OutputSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("xbr2d-output-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A field survey pair X.xbr / X.dat and a small project with a model.
    fs::copy_file(Example("crosshole-two-boreholes.xbr"), dir_ / "X.xbr");
    fs::copy_file(Example("crosshole-two-boreholes.dat"), dir_ / "X.dat");
    fs::copy_file(Example("slope-with-model.xbr"), dir_ / "P.xbr");
  }
  void TearDown() override {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir_, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  std::string P(const char* name) const { return (dir_ / name).string(); }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

TEST_F(OutputSafety, InputsAndUnnamedSiblingsAreNotWrittenOver) {
  const std::string xbr = Slurp(P("X.xbr")), dat = Slurp(P("X.dat")), project = Slurp(P("P.xbr"));
  struct Case {
    std::string args;
    const char* says;
  };
  const std::vector<Case> refused = {
      // The grid's name becomes X.dat: the field survey beside X.xbr.
      {"grid " + P("X.xbr") + " " + P("X.xbr"), "was not named"},
      // The grid would be the survey it is made from, forced or not.
      {"grid " + P("X.dat") + " " + P("X.dat"), "is the input file"},
      {"grid " + P("X.dat") + " " + P("X.dat") + " --force", "is the input file"},
      {"forward " + P("P.xbr") + " -o " + P("P.xbr"), "is the input file"},
      {"convert " + P("X.xbr") + " " + P("X.xbr"), "is the input file"},
      // convert X.dat X.dat would write X.xbr, which exists and was not named.
      {"convert " + P("X.dat") + " " + P("X.dat"), "was not named"},
      // invert -o X writes X.xbr: not the input X.dat, but not named either.
      {"invert " + P("X.dat") + " -o " + P("X") + " --iterations 1", "was not named"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.args);
    const CliRun run = RunXbr2d(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  EXPECT_EQ(Slurp(P("X.xbr")), xbr);
  EXPECT_EQ(Slurp(P("X.dat")), dat);
  EXPECT_EQ(Slurp(P("P.xbr")), project);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"P.xbr", "X.dat", "X.xbr"}));

  // Asked for with --force, the project is replaced by the calculated variant.
  const CliRun forced = RunXbr2d("forward " + P("P.xbr") + " -o " + P("P.xbr") + " --force");
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_NE(Slurp(P("P.xbr")), project);
  EXPECT_TRUE(fs::exists(dir_ / "P.cfg"));
}

TEST_F(OutputSafety, ReadOnlyTargetsAreRefusedWithTheReason) {
  std::ofstream(P("out.xbr")) << "kept\n";
  fs::permissions(P("out.xbr"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The permission bits themselves say read-only, also for the superuser.
  struct stat st {};
  ASSERT_EQ(::stat(P("out.xbr").c_str(), &st), 0);
  ASSERT_EQ(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH), 0u);

  for (const std::string& args : {"convert " + P("X.xbr") + " " + P("out.xbr"),
                                  "forward " + P("P.xbr") + " -o " + P("out.xbr")}) {
    SCOPED_TRACE(args);
    const CliRun run = RunXbr2d(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("read-only"), std::string::npos) << run.err;
    EXPECT_EQ(Slurp(P("out.xbr")), "kept\n");
    EXPECT_FALSE(fs::exists(dir_ / "out.cfg"));
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"P.xbr", "X.dat", "X.xbr", "out.xbr"}));
}

TEST_F(OutputSafety, ProjectAndConfigurationAreWrittenAsAPair) {
  // The configuration cannot be written (its name is taken by a folder): the
  // run fails and the project beside it is neither created nor changed.
  fs::create_directory(dir_ / "new.cfg");
  CliRun run = RunXbr2d("forward " + P("P.xbr") + " -o " + P("new.xbr"));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("new.cfg"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir_ / "new.xbr"));

  std::ofstream(P("old.xbr")) << "old project\n";
  fs::create_directory(dir_ / "old.cfg");
  run = RunXbr2d("forward " + P("P.xbr") + " -o " + P("old.xbr"));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(Slurp(P("old.xbr")), "old project\n");

  // A read-only configuration refuses the pair before the project is touched.
  std::ofstream(P("ro.cfg")) << "settings\n";
  fs::permissions(P("ro.cfg"), fs::perms::owner_read);
  run = RunXbr2d("forward " + P("P.xbr") + " -o " + P("ro.xbr"));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("read-only"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir_ / "ro.xbr"));
  EXPECT_EQ(Slurp(P("ro.cfg")), "settings\n");

  // No temporary file is left behind by any of the failures.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"P.xbr", "X.dat", "X.xbr", "new.cfg", "old.cfg",
                                                 "old.xbr", "ro.cfg"}));
}

TEST_F(OutputSafety, GridFilesAreWrittenAsOneSet) {
  // The last file of the set cannot be written: the earlier ones are put back.
  std::ofstream(P("glin.lvl")) << "old levels\n";
  fs::create_directory(dir_ / "glog.lvl");
  const CliRun run = RunXbr2d("grid " + P("P.xbr") + " " + P("g.dat"));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(Slurp(P("glin.lvl")), "old levels\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"P.xbr", "X.dat", "X.xbr", "glin.lvl", "glog.lvl"}));
}

TEST_F(OutputSafety, ConvertRefusesASurveyTheReaderWouldRefuse) {
  std::ofstream(P("empty.dat")) << "title\n1.0\n12\n0\n1\n0\nMeasured data\n";
  const CliRun run = RunXbr2d("convert " + P("empty.dat") + " " + P("empty.xbr"));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("0 measurements"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir_ / "empty.xbr"));
}

TEST(Xbr2dMemory, RunningOutOfMemoryEndsWithAMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve their shadow memory beyond any address-space limit";
#endif
  // Under a 256 MB address-space limit the image weights of 50,000
  // measurements (about 0.9 GB) cannot be allocated.
  const std::string cmd = "ulimit -v 262144 && exec " + std::string(XBR2D_EXE) +
                          " bench prepare --measurements 50000 --repeat 1 --threads 1 2>&1";
  FILE* pipe = ::popen(("sh -c '" + cmd + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  const int rc = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(rc)) << output;  // not killed by an abort
  EXPECT_EQ(WEXITSTATUS(rc), 2) << output;
  EXPECT_NE(output.find("out of memory"), std::string::npos) << output;
}

}  // namespace
