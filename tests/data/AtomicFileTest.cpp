// Tests of whole-file replacement: a write either replaces the file completely
// or leaves the previous one as it was, and never leaves a temporary behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data/AtomicFile.h"

namespace xbr {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    folder_ =
        fs::temp_directory_path() / ("xbr-atomic-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Names in the folder, so that a forgotten temporary file shows.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder_;
};

TEST_F(AtomicFileTest, ReplacesTheWholeFileAndKeepsItsPermissions) {
  const std::string path = Path("data.xbr");
  std::string reason = "stale";
  ASSERT_TRUE(WriteFileAtomically(path, "first version, rather long\n", &reason));
  EXPECT_TRUE(reason.empty());
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  ASSERT_TRUE(WriteFileAtomically(path, "second\n", &reason)) << reason;
  EXPECT_EQ(Slurp(path), "second\n");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Entries(), std::vector<std::string>{"data.xbr"});

  ASSERT_TRUE(WriteFileAtomically(path, ""));
  EXPECT_EQ(Slurp(path), "");
}

TEST_F(AtomicFileTest, FollowsASymbolicLinkAndKeepsIt) {
  const std::string target = Path("real.txt");
  const std::string link = Path("link.txt");
  ASSERT_TRUE(WriteFileAtomically(target, "old"));
  fs::create_symlink("real.txt", link);
  ASSERT_TRUE(WriteFileAtomically(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Slurp(target), "new");
}

TEST_F(AtomicFileTest, FailuresLeaveThePreviousStateAndNoTemporary) {
  // The temporary cannot be created: the folder does not exist.
  std::string reason;
  EXPECT_FALSE(WriteFileAtomically(Path("missing/data.xbr"), "x", &reason));
  EXPECT_EQ(reason, std::strerror(ENOENT));

  // The temporary is written but the rename fails: the target is a folder.
  fs::create_directory(folder_ / "taken");
  ASSERT_TRUE(WriteFileAtomically(Path("taken/keep.txt"), "inside"));
  reason.clear();
  EXPECT_FALSE(WriteFileAtomically(Path("taken"), "x", &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_TRUE(fs::is_directory(folder_ / "taken"));
  EXPECT_EQ(Slurp(Path("taken/keep.txt")), "inside");
  EXPECT_EQ(Entries(), std::vector<std::string>{"taken"});
}

TEST_F(AtomicFileTest, AWriteCutShortLeavesTheOldFileIntact) {
  const std::string path = Path("project.xbr");
  ASSERT_TRUE(WriteFileAtomically(path, "old content\n"));

  // Limit the size of files this process may write, so that the write stops
  // part-way through (the system then refuses further bytes instead of
  // stopping the process, because the signal is ignored).
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 4096;
  auto* const previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string reason;
  const bool written = WriteFileAtomically(path, std::string(100000, 'x'), &reason);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(written);
  EXPECT_EQ(reason, std::strerror(EFBIG));
  EXPECT_EQ(Slurp(path), "old content\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"project.xbr"});
}

TEST_F(AtomicFileTest, ReadOnlyFilesAreRefusedAndKilledWritersTemporariesRemoved) {
  const std::string path = Path("data.xbr");
  ASSERT_TRUE(WriteFileAtomically(path, "old\n"));
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
  std::string reason;
  EXPECT_TRUE(IsReadOnlyFile(path));
  EXPECT_FALSE(WriteFileAtomically(path, "new\n", &reason));
  EXPECT_NE(reason.find("read-only"), std::string::npos) << reason;
  EXPECT_EQ(Slurp(path), "old\n");
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_FALSE(IsReadOnlyFile(path));

  // A temporary of a writer that no longer runs (a child that has ended) is
  // removed by the next write; one of a running process is kept.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  const std::string stale = ".data.xbr.tmp" + std::to_string(child) + "_0";
  const std::string live = ".data.xbr.tmp1_0";  // process 1 always runs
  std::ofstream(Path(stale)) << "half";
  std::ofstream(Path(live)) << "busy";
  ASSERT_TRUE(WriteFileAtomically(path, "new\n"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{live, "data.xbr"}));
}

TEST_F(AtomicFileTest, ASetOfFilesIsPutBackWhenOneFails) {
  std::ofstream(Path("a.txt")) << "old a";
  FileSetTransaction set;
  ASSERT_TRUE(set.Begin({Path("a.txt"), Path("b.txt")}));
  ASSERT_TRUE(WriteFileAtomically(Path("a.txt"), "new a"));
  ASSERT_TRUE(WriteFileAtomically(Path("b.txt"), "new b"));
  set.Restore();
  EXPECT_EQ(Slurp(Path("a.txt")), "old a");
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.txt"});

  std::string reason;
  const auto fails = [](const std::string&, std::string* why) {
    *why = "disk full";
    return false;
  };
  const auto writes = [](const std::string& p, std::string* why) {
    return WriteFileAtomically(p, "written", why);
  };
  EXPECT_FALSE(WriteFilePairAtomically(Path("a.txt"), writes, Path("c.txt"), fails, &reason));
  EXPECT_EQ(reason, Path("c.txt") + ": disk full");
  EXPECT_EQ(Slurp(Path("a.txt")), "old a");
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(WriteFilePairAtomically(Path("a.txt"), writes, Path("c.txt"), writes, &reason));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a.txt", "c.txt"}));
}

}  // namespace
}  // namespace xbr
