// Tests of the INI reader and writer: round trips, tolerance of damaged files,
// refusal of entries that could not be read back, and a seeded mutation run.
#include "data/IniFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace xbr {
namespace {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Every section with its entries, in order: the whole observable content.
std::vector<std::pair<std::string, Entries>> Content(const IniFile& ini) {
  // Because the result is plain vectors, one == compares section order, key order, names and
  // values together, so a round trip that reorders anything fails.
  std::vector<std::pair<std::string, Entries>> out;
  for (const std::string& s : ini.Sections()) out.emplace_back(s, ini.Entries(s));
  return out;
}

// Scratch directory for one test, under the system temp folder. Its name joins the process id and
// the current test's name, so concurrent processes and different tests get separate folders. The
// whole tree is removed when the object goes out of scope.
class TempFolder {
 public:
  TempFolder() {
    path_ = fs::temp_directory_path() /
            ("xbr-ini-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clearing first removes leftovers from an earlier run with the same name, so the later count
    // of directory entries starts from an empty folder.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() { fs::remove_all(path_); }
  // Only builds a path inside the folder and creates nothing, so the test decides which files
  // exist.
  fs::path operator/(const std::string& name) const { return path_ / name; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Binary mode keeps every byte, "\r" included, so the comparison sees exactly what Save wrote. A
// file that cannot be opened gives an empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Section names with backslashes or "]", and values holding ";", "=", brackets, outer blanks,
// quotes, a lone quote, a tab or nothing, must all survive Serialize followed by Parse.
TEST(IniFile, RoundTripKeepsSectionsKeysAndAwkwardValues) {
  IniFile ini;
  ASSERT_TRUE(ini.Set("\\Software\\KvarXBR2d\\ModelSection", "Palette", "1 2 3"));
  ASSERT_TRUE(ini.Set("common", "LastPath", "/data/a;b=c [x].xbr"));
  ASSERT_TRUE(ini.Set("common", "Spaced", "  two blanks around  "));
  ASSERT_TRUE(ini.Set("common", "Quoted", "\"already quoted\""));
  ASSERT_TRUE(ini.Set("common", "Lonely", "\""));
  ASSERT_TRUE(ini.Set("common", "Empty", ""));
  ASSERT_TRUE(ini.Set("odd]name", "k", "tab\tinside"));
  ASSERT_TRUE(ini.Set("\\Software\\KvarXBR2d\\ModelSection", "Grid", "0"));
  ASSERT_TRUE(ini.AddSection("nothing yet"));
  // Setting an existing key replaces its value where it stands: Keys below still lists LastPath
  // first.
  ASSERT_TRUE(ini.Set("common", "LastPath", "/replaced.xbr"));  // keeps its place

  const std::string text = ini.Serialize();
  // The first section created is written first, so the first output line is its header.
  EXPECT_EQ(text.substr(0, text.find('\n')), "[\\Software\\KvarXBR2d\\ModelSection]");
  EXPECT_EQ(ini.Keys("common"),
            (std::vector<std::string>{"LastPath", "Spaced", "Quoted", "Lonely", "Empty"}));

  const IniFile back = IniFile::Parse(text);
  EXPECT_EQ(Content(back), Content(ini));
  // The parsed copy serializes to the identical text, so the output depends only on the content.
  EXPECT_EQ(back.Serialize(), text);  // deterministic
  // Section and key lookup ignore case: these spellings still find "Grid" in the mixed-case
  // section.
  EXPECT_EQ(back.ReadString("\\SOFTWARE\\kvarxbr2d\\modelsection", "grid"), "0");
}

TEST(IniFile, ReadsDamagedFilesByTheRules) {
  // With "long=" in front, this value makes the line longer than kMaxIniLineLength, so the reader
  // drops the whole line.
  const std::string longValue(kMaxIniLineLength, 'x');
  const std::string text =
      "\xEF\xBB\xBF"
      "orphan=before any section\r\n"
      "[common]\r\n"
      "; a comment=not a key\r\n"
      "  DataType = 1  \r\n"
      "no equals sign here\r\n"
      "=empty key\r\n"
      "Quoted=\" padded \"\r\n"
      "long=" + longValue + "\r\n"
      "[unterminated\r\n"
      "still=common\r"
      "\r\n"
      "[other]\n"
      "a=1\n"
      "[COMMON]\n"
      "datatype=2\n"
      "LastPath=x\n"
      "[]\n"
      "lost=in an unnamed section\n"
      "[ other ]\n"
      "b=2\n"
      "a=3";
  // Dropped: the BOM, the entry before any section, the comment, the line without "=", the empty
  // key, the overlong line, "[]" and its entry. "still" stays in common because "[unterminated"
  // opens nothing, and a lone "\r" ends a line. "[COMMON]" reopens common, where datatype=2
  // replaces the value but keeps the first spelling of the key. "[ other ]" is trimmed to other,
  // where a=3 replaces a=1 without a final newline. Outer quotes are stripped and the blanks
  // inside them stay.
  const IniFile ini = IniFile::Parse(text);
  EXPECT_EQ(Content(ini),
            (std::vector<std::pair<std::string, Entries>>{
                {"common",
                 {{"DataType", "2"}, {"Quoted", " padded "}, {"still", "common"}, {"LastPath", "x"}}},
                {"other", {{"a", "3"}, {"b", "2"}}}}));
  EXPECT_FALSE(ini.HasKey("common", "long"));
  EXPECT_FALSE(ini.HasKey("common", "; a comment"));
}

TEST(IniFile, RefusesEntriesThatWouldNotReadBack) {
  struct Case {
    const char* what;
    std::string section, key, value;
  };
  // Each case would write a line that Parse reads differently or drops: blanks are trimmed, line
  // breaks split lines, "=" splits the key, a leading ";" or "[" reads as a comment or header, and
  // a line that is too long is skipped.
  const std::vector<Case> cases = {
      {"empty section", "", "k", "v"},
      {"blank around section", " s", "k", "v"},
      {"line break in section", "a\nb", "k", "v"},
      {"empty key", "s", "", "v"},
      {"equals in key", "s", "a=b", "v"},
      {"comment key", "s", ";k", "v"},
      {"section-like key", "s", "[k", "v"},
      {"blank around key", "s", "k ", "v"},
      {"line feed in value", "s", "k", "a\nb"},
      {"carriage return in value", "s", "k", "a\rb"},
      {"line too long", "s", "k", std::string(kMaxIniLineLength, 'v')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IniFile ini;
    // Each case starts from the same one-entry file, so a refused Set can be shown to change
    // nothing, not even by adding its section.
    ini.Set("s", "k", "old");
    EXPECT_FALSE(ini.Set(c.section, c.key, c.value));
    // The written form is a header line, then one key=value line per entry, each ending in "\n".
    EXPECT_EQ(ini.Serialize(), "[s]\nk=old\n");
  }
}

TEST(IniFile, EraseKeepsTheOrderOfWhatRemains) {
  IniFile ini = IniFile::Parse("[a]\nx=1\ny=2\nz=3\n[b]\nk=v\n[c]\n");
  // EraseKey ignores case, so "Y" removes y. Then the lower-case call returns false because the
  // key is already gone.
  EXPECT_TRUE(ini.EraseKey("a", "Y"));
  EXPECT_FALSE(ini.EraseKey("a", "y"));
  EXPECT_TRUE(ini.EraseSection("b"));
  EXPECT_TRUE(ini.Set("a", "w", "4"));
  // What remains keeps its order and w goes to the end of a. The empty section c is still written,
  // and an empty line separates sections.
  EXPECT_EQ(ini.Serialize(), "[a]\nx=1\nz=3\nw=4\n\n[c]\n");
  EXPECT_EQ(ini.ReadString("a", "z"), "3");
}

TEST(IniFile, SaveAndLoadThroughTheFileSystem) {
  TempFolder dir;
  const fs::path file = dir / "KvarXBR2d.in";
  IniFile ini;
  ini.Set("\\Software\\KvarXBR2d\\ModelSection", "k", "v");
  std::string error;
  // On failure Save explains why in the error string, which is streamed into the assertion
  // message.
  ASSERT_TRUE(ini.Save(file.string(), &error)) << error;

  IniFile back;
  ASSERT_TRUE(back.Load(file.string(), &error)) << error;
  EXPECT_EQ(Content(back), Content(ini));
  // Only the target remains: the temporary file was renamed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // A save that cannot happen reports it and leaves the old file alone.
  ini.Set("x", "y", "z");
  // The folder "missing" does not exist, so Save fails. The ReadAll below shows the old file still
  // holds the earlier content and not the new x entry.
  EXPECT_FALSE(ini.Save((dir / "missing" / "KvarXBR2d.in").string(), &error));
  EXPECT_FALSE(error.empty());
  // The written file ends with "\n" and has no "\r", so Save uses bare line feeds.
  EXPECT_EQ(ReadAll(file), "[\\Software\\KvarXBR2d\\ModelSection]\nk=v\n");

  // A missing file reads as empty.
  IniFile none = IniFile::Parse("[s]\nk=v\n");
  // Loading a file that does not exist returns false and also discards what the object held:
  // section s is gone.
  EXPECT_FALSE(none.Load((dir / "absent.in").string(), &error));
  EXPECT_TRUE(none.Sections().empty());
}

// Damaged files in all sorts of ways: the reader must neither crash nor
// produce anything its own writer cannot reproduce exactly.
TEST(IniFile, MutatedFilesParseAndReadBackUnchanged) {
  // Written out by hand, so that the seed does not depend on the writer.
  const std::string seed =
      "[common]\nLastPath=/home/user/survey one.xbr\nminRMS=0.1\n\n"
      "[\\Software\\KvarXBR2d\\ModelSection]\nColors=1 2 3 4 5\nSpaced=\" x \"\n"
      "Quoted=\"\"q\"\"\n\n[FileOpen]\n1=/a.xbr\n\n[ps_axi_axes]\nleft=1;2;3=4\n";
  // Most of these bytes have a meaning to the reader: brackets, "=", ";", quotes, line ends,
  // blanks, backslash, the BOM bytes, NUL and a high byte.
  const std::string alphabet = {'[', ']', '=', ';', '"', '\r', '\n', '\t', ' ', '\\',
                                 '\xEF', '\xBB', '\xBF', '\0', '\xFF', 'a', 'Z', '1'};

  // A fixed seed replays the same edits on every run, so a failing round number can be reproduced.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 3000; ++round) {
    std::string text = seed;
    // One to eight edits per round.
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      // at can equal text.size(), so inserts may append at the end; overwrite, delete and
      // duplicate check at < size first.
      const std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
      switch (rng() % 5) {
        case 0:  // overwrite a byte
          if (at < text.size()) text[at] = alphabet[rng() % alphabet.size()];
          break;
        case 1:  // insert a byte
          text.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        case 2:  // delete a run
          if (at < text.size()) text.erase(at, 1 + rng() % 6);
          break;
        case 3:  // duplicate a run (duplicate sections and keys)
          if (at < text.size()) text.insert(at, text.substr(at, 1 + rng() % 40));
          break;
        case 4:  // random byte
          text.insert(at, 1, static_cast<char>(rng() & 0xFF));
          break;
      }
    }
    // Rounds 0, 500, ..., 2500 (six in all) lengthen the last line past the limit, so the reader's
    // dropping of long lines is exercised too.
    if (round % 500 == 0) text += std::string(kMaxIniLineLength + 1, 'k');
    const IniFile first = IniFile::Parse(text);
    const IniFile second = IniFile::Parse(first.Serialize());
    // ASSERT stops at the first mismatch and reports its round, because later rounds share the
    // random stream.
    ASSERT_EQ(Content(second), Content(first)) << "round " << round;
  }
}

}  // namespace
}  // namespace xbr
