// Tests of the project configuration file: layout, round trips, refusals that
// leave the settings untouched, per-line fallbacks and a seeded mutation run.
#include "data/Configuration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace xbr {
namespace {

namespace fs = std::filesystem;

// Copies a grouping into a std::vector so that EXPECT_EQ can compare two groupings element by
// element and print them on failure.
std::vector<IntPoint> ToVector(const Points& p) { return {p.begin(), p.end()}; }

// Splits on '\n' with getline: "a\nb\n" gives {"a", "b"} with no empty last entry, a final line
// without '\n' is still kept, and a '\r' stays part of its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Puts `end` after every line, the last included, so Join(Lines(t)) gives t back when t ends in
// '\n'; an empty list gives an empty string.
std::string Join(const std::vector<std::string>& lines, const char* end = "\n") {
  std::string s;
  for (const std::string& l : lines) s += l + end;
  return s;
}

// Reads from an in-memory stream, so the parsing tests never touch the disk.
ReadResult Read(const std::string& text, InversionSettings& s) {
  std::istringstream in(text);
  return ReadConfiguration(in, s);
}

// Every option the configuration file carries, far from its default.
InversionSettings Changed(int rows) {
  InversionSettings s;
  s.StopRms = {true, 0.25};
  s.StopReduction = {true, 2.5};
  s.StopIterations = {false, 17};
  s.MinValue = {0.5, -1.5};
  s.MaxValue = {900, 60};
  s.RobustL1 = false;
  s.UseReference = true;
  s.AutoSwitchElectrodes = false;
  s.InversionStyle = kFocused;
  s.secondaryScheme = true;
  s.InitialDamping = 0.05;
  s.FocusThreshold = 0.3;
  s.FocusSharpness = -0.75;
  s.Autoex = true;
  s.SmoothnessRatio = 0.5;
  s.FocusFilter = 1;
  s.SpareReal = 123.456;
  s.LargeModel = true;
  s.SpareReal2 = -7e-12;
  s.DataErrorPercent = 5.5;
  s.DataErrorFloor = 0.002;
  s.DataErrorHuber = 1.5;
  s.DataErrorTermPercent = 0.02;
  s.FactorRule = kFactorDiscrepancy;
  // Widths cycle through 1..19 and the second number rises by one every three rows; Changed(2)
  // gives {1,0},{2,0}, the "1 0" and "2 0" lines checked in LayoutOfTheFile.
  for (int r = 0; r < rows; ++r) s.RowGroups.push_back({1 + r % 19, r / 3});
  return s;
}

// Compares every option the file stores.
void ExpectSameStored(const InversionSettings& a, const InversionSettings& b) {
  // Doubles are compared exactly, so a round trip must restore each value of Changed bit for bit
  // from its decimal form in the file.
  EXPECT_EQ(a.StopRms.enabled, b.StopRms.enabled);
  EXPECT_EQ(a.StopRms.value, b.StopRms.value);
  EXPECT_EQ(a.StopReduction.enabled, b.StopReduction.enabled);
  EXPECT_EQ(a.StopReduction.value, b.StopReduction.value);
  EXPECT_EQ(a.StopIterations.enabled, b.StopIterations.enabled);
  EXPECT_EQ(a.StopIterations.value, b.StopIterations.value);
  EXPECT_EQ(a.MinValue, b.MinValue);
  EXPECT_EQ(a.MaxValue, b.MaxValue);
  EXPECT_EQ(a.RobustL1, b.RobustL1);
  EXPECT_EQ(a.UseReference, b.UseReference);
  EXPECT_EQ(a.AutoSwitchElectrodes, b.AutoSwitchElectrodes);
  EXPECT_EQ(a.InversionStyle, b.InversionStyle);
  EXPECT_EQ(a.secondaryScheme, b.secondaryScheme);
  EXPECT_EQ(a.InitialDamping, b.InitialDamping);
  EXPECT_EQ(a.FocusThreshold, b.FocusThreshold);
  EXPECT_EQ(a.FocusSharpness, b.FocusSharpness);
  EXPECT_EQ(a.Autoex, b.Autoex);
  EXPECT_EQ(a.SmoothnessRatio, b.SmoothnessRatio);
  EXPECT_EQ(a.FocusFilter, b.FocusFilter);
  EXPECT_EQ(a.SpareReal, b.SpareReal);
  EXPECT_EQ(a.LargeModel, b.LargeModel);
  EXPECT_EQ(a.SpareReal2, b.SpareReal2);
  EXPECT_EQ(ToVector(a.RowGroups), ToVector(b.RowGroups));
  EXPECT_EQ(a.DataErrorPercent, b.DataErrorPercent);
  EXPECT_EQ(a.DataErrorFloor, b.DataErrorFloor);
  EXPECT_EQ(a.FactorRule, b.FactorRule);
  EXPECT_EQ(a.DataErrorHuber, b.DataErrorHuber);
  EXPECT_EQ(a.DataErrorTermPercent, b.DataErrorTermPercent);
}

TEST(Configuration, LayoutOfTheFile) {
  const std::vector<std::string> lines = Lines(FormatConfiguration(Changed(2)));
  // 36 = 29 fixed lines (marker through the pair count at index 28) + 2 pair lines + 5 named
  // lines.
  ASSERT_EQ(lines.size(), 36u);
  EXPECT_EQ(lines[0], "KvarXBR2d1.01");
  EXPECT_EQ(lines[1], " 2.50000000000000E-0001");  // minRMS
  EXPECT_EQ(lines[2], "TRUE");                     // useRms
  EXPECT_EQ(lines[5], "17");                       // IterNumb
  EXPECT_EQ(lines[6], "1");
  EXPECT_EQ(lines[7], "FALSE");                    // UseIterNumb
  EXPECT_EQ(lines[10], "-1.50000000000000E+0000");  // minres1
  // Changed sets kFocused, so this pins the number that style is written as.
  EXPECT_EQ(lines[15], "4");                       // InversionStyle
  EXPECT_EQ(lines[26], "1");
  EXPECT_EQ(lines[27], "1");
  EXPECT_EQ(lines[28], "2");
  EXPECT_EQ(lines[29], "1 0");
  EXPECT_EQ(lines[30], "2 0");
  EXPECT_EQ(lines[31], "DataErrorPercent  5.50000000000000E+0000");
  EXPECT_EQ(lines[32], "DataErrorFloor  2.00000000000000E-0003");
  EXPECT_EQ(lines[33], "FactorRule 1");
  EXPECT_EQ(lines[34], "DataErrorHuber  1.50000000000000E+0000");
  EXPECT_EQ(lines[35], "DataErrorTermPercent  2.00000000000000E-0002");
  // Every fixed real is 23 characters: sign or space, one digit, point, 14 digits, 'E', exponent
  // sign and a 4-digit exponent.
  for (int i : {1, 3, 8, 9, 10, 11, 17, 18, 19, 21, 23, 25}) EXPECT_EQ(lines[i].size(), 23u) << i;
}

TEST(Configuration, RoundTripRestoresEveryOptionForAnyGroupingLength) {
  // An empty grouping, a single pair and a long one (pair count 400).
  for (int rows : {0, 1, 400}) {
    SCOPED_TRACE(rows);
    const InversionSettings written = Changed(rows);
    InversionSettings read;
    // The grouping held before reading must be replaced, not appended to, even when the file's
    // grouping is empty.
    read.RowGroups.push_back({3, 0});  // replaced, also by an empty grouping
    const ReadResult r = Read(FormatConfiguration(written), read);
    ASSERT_TRUE(r.ok()) << r.Describe();
    EXPECT_TRUE(r.warnings.empty());
    ExpectSameStored(read, written);
  }
}

TEST(Configuration, FilesWithoutTheNamedLinesKeepTheDefaultsAndUnknownNamesAreWarned) {
  // A file of the earlier layout (the grouping is its last line).
  std::vector<std::string> lines = Lines(FormatConfiguration(Changed(2)));
  // Keeping 31 lines leaves the marker, the fixed lines and both pair lines, and drops every named
  // line.
  lines.resize(31);
  InversionSettings read;
  ReadResult r = Read(Join(lines), read);
  ASSERT_TRUE(r.ok()) << r.Describe();
  EXPECT_TRUE(r.warnings.empty());
  const InversionSettings d;
  EXPECT_EQ(read.DataErrorPercent, d.DataErrorPercent);
  EXPECT_EQ(read.DataErrorFloor, d.DataErrorFloor);
  EXPECT_EQ(read.FactorRule, d.FactorRule);
  EXPECT_EQ(read.DataErrorHuber, d.DataErrorHuber);
  EXPECT_EQ(read.DataErrorTermPercent, d.DataErrorTermPercent);
  EXPECT_EQ(read.InversionStyle, kFocused);

  // Named values out of range keep the previous value; unknown names are skipped.
  lines.push_back("DataErrorPercent 0");
  lines.push_back("FactorRule 7");
  lines.push_back("DataErrorHuber -1");
  lines.push_back("Colour 3");
  r = Read(Join(lines), read);
  ASSERT_TRUE(r.ok()) << r.Describe();
  EXPECT_EQ(r.warnings.size(), 4u);
  EXPECT_EQ(read.DataErrorPercent, d.DataErrorPercent);
  EXPECT_EQ(read.FactorRule, d.FactorRule);
  EXPECT_EQ(ToVector(read.RowGroups), ToVector(Changed(2).RowGroups));
}

TEST(Configuration, TheProjectViewRoundTripsAndEarlierFilesAndReadersKeepGoing) {
  // The later lines show the two fields as vertical exaggeration and pane layout.
  const ProjectView view{2.5, 2};
  const std::string text = FormatConfiguration(Changed(2), view);
  // The view lines follow the named settings; the settings read as before.
  const std::vector<std::string> lines = Lines(text);
  // 36 lines for the settings plus one line for each view field.
  ASSERT_EQ(lines.size(), 38u);
  EXPECT_EQ(lines[37], "PaneLayout 2");
  InversionSettings read;
  ProjectView readView;
  std::istringstream in(text);
  ReadResult r = ReadConfiguration(in, read, &readView);
  ASSERT_TRUE(r.ok()) << r.Describe();
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_EQ(readView, view);
  ExpectSameStored(read, Changed(2));

  // A reader that does not ask for the view skips its lines without a warning.
  InversionSettings plain;
  r = Read(text, plain);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.warnings.empty());
  ExpectSameStored(plain, Changed(2));

  // A file without the view lines leaves the view as it was; values out of range are warned about.
  readView = ProjectView{3.0, 1};
  // Both appended view values are out of range, so each gives a warning and the view keeps {3.0,
  // 1}.
  std::istringstream old(FormatConfiguration(Changed(2)) + "VerticalExaggeration -1\nPaneLayout 5\n");
  r = ReadConfiguration(old, read, &readView);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.warnings.size(), 2u);
  EXPECT_EQ(readView, (ProjectView{3.0, 1}));
}

TEST(Configuration, WrittenAndReadThroughTheFileSystem) {
  // Named by process id, so concurrent test processes use separate folders.
  const fs::path dir = fs::temp_directory_path() / ("xbr-cfg-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "line1.cfg").string();
  std::string error;
  ASSERT_TRUE(WriteConfiguration(path, Changed(5), &error)) << error;
  InversionSettings read;
  ASSERT_TRUE(ReadConfiguration(path, read).ok());
  ExpectSameStored(read, Changed(5));

  // The folder "no" does not exist, so the write must fail and report a reason.
  EXPECT_FALSE(WriteConfiguration((dir / "no" / "x.cfg").string(), Changed(1), &error));
  EXPECT_FALSE(ReadConfiguration((dir / "absent.cfg").string(), read).ok());
  fs::remove_all(dir);
}

TEST(Configuration, RefusedFilesChangeNothing) {
  const std::vector<std::string> good = Lines(FormatConfiguration(Changed(3)));
  struct Case {
    const char* what;
    std::vector<std::string> lines;
  };
  auto with = [&](std::size_t index, const std::string& text) {
    std::vector<std::string> l = good;
    l[index] = text;
    return l;
  };
  auto first = [&](std::size_t n) {
    // first(28) keeps indexes 0..27 and stops just before the pair count.
    return std::vector<std::string>(good.begin(), good.begin() + static_cast<long>(n));
  };
  // With Changed(3) the count is 3; this fourth pair line comes after the named lines.
  std::vector<std::string> extra = good;
  extra.push_back("1 3");
  const std::vector<Case> cases = {
      {"wrong marker", with(0, "KvarXBR2d1.00")},
      {"marker in lower case", with(0, "kvarxbr2d1.01")},
      {"empty file", {}},
      {"ends before the count", first(28)},
      {"count larger than the lines", with(28, "4")},
      {"count smaller than the lines", with(28, "2")},
      {"more pair lines than counted", extra},
      {"count not a number", with(28, "many")},
      {"negative count", with(28, "-3")},
      {"count and no lines", with(28, "1000000000")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The extra group {7,0} is a marker: a refused read must leave even the grouping as it was.
    InversionSettings s = Changed(0);
    s.RowGroups.push_back({7, 0});
    const ReadResult r = Read(Join(c.lines), s);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.reason.empty());
    InversionSettings expect = Changed(0);
    expect.RowGroups.push_back({7, 0});
    ExpectSameStored(s, expect);
  }
}

TEST(Configuration, MarkerNeedOnlyBeContainedAndLineEndsMayVary) {
  std::vector<std::string> lines = Lines(FormatConfiguration(Changed(2)));
  lines[0] = "KvarXBR2d1.01 saved by an older build";
  lines.push_back("");
  // Joined with "\r\n", so every line, the marker included, ends in a carriage return.
  lines.push_back("   ");  // trailing blank lines do not count as pairs
  InversionSettings read;
  const ReadResult r = Read(Join(lines, "\r\n"), read);
  ASSERT_TRUE(r.ok()) << r.Describe();
  ExpectSameStored(read, Changed(2));
}

TEST(Configuration, BooleanLinesAreTrueOnlyForTheWordTrue) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"TRUE", true}, {"True", true}, {"true", true}, {" tRuE \t", true},
      {"yes", false}, {"1", false},   {"truely", false}, {"", false}, {"true false", false}};
  for (const auto& [text, expect] : cases) {
    SCOPED_TRACE(text);
    std::vector<std::string> lines = Lines(FormatConfiguration(InversionSettings()));
    // Both fields are written as TRUE or FALSE, so a case-insensitive word with surrounding blanks
    // trimmed is accepted and anything else means false.
    lines[2] = text;   // useRms
    lines[24] = text;  // LargeModel
    InversionSettings read;
    // Preset to the opposite value, so a reader that simply left the field alone cannot pass.
    read.StopRms.enabled = !expect;
    ASSERT_TRUE(Read(Join(lines), read).ok());
    EXPECT_EQ(read.StopRms.enabled, expect);
    EXPECT_EQ(read.LargeModel, expect);
  }
}

TEST(Configuration, DamagedValueLinesKeepTheirSettings) {
  std::vector<std::string> lines = Lines(FormatConfiguration(Changed(3)));
  // The expectation of 0.5 shows a comma is taken as the decimal point and the trailing words are
  // ignored without a warning.
  lines[1] = "0,5 trailing words";  // read from the start of the line
  lines[5] = "twelve";              // IterNumb
  lines[6] = "garbage";             // ignored line
  lines[9] = "1e9";                 // maxres0 above its range
  lines[15] = "9";                  // no such style
  lines[17] = "";                   // DampingFac
  lines[26] = "x";                  // ignored line
  lines[23] = "nan";                // SpareReal
  InversionSettings read;
  read.StopIterations.value = 33;
  const ReadResult r = Read(Join(lines), read);
  ASSERT_TRUE(r.ok()) << r.Describe();
  EXPECT_EQ(r.warnings.size(), 5u);

  // Each damaged line keeps what `read` held before, its default, or 33 for IterNumb.
  InversionSettings expect = Changed(3);
  expect.StopRms.value = 0.5;
  expect.StopIterations.value = 33;
  expect.MaxValue[0] = 5000;
  expect.InversionStyle = 0;
  expect.InitialDamping = 0.01;
  expect.SpareReal = 0;
  ExpectSameStored(read, expect);
}

TEST(Configuration, AnUnusableGroupingKeepsThePreviousOne) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"one number", "2"}, {"zero width", "0 1"}, {"group jumps", "1 5"}};
  for (const auto& [what, pair] : cases) {
    SCOPED_TRACE(what);
    std::vector<std::string> lines = Lines(FormatConfiguration(Changed(3)));
    lines[30] = pair;
    InversionSettings read;
    read.RowGroups.push_back({4, 0});
    const ReadResult r = Read(Join(lines), read);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.warnings.size(), 1u);
    // The rejected grouping is dropped as a whole, and the grouping held before, {4,0}, stays.
    EXPECT_EQ(ToVector(read.RowGroups), (std::vector<IntPoint>{{4, 0}}));
    EXPECT_EQ(read.InversionStyle, kFocused);  // the rest of the file is taken
  }
  // Extra numbers after the pair are ignored; reals round to whole numbers.
  std::vector<std::string> lines = Lines(FormatConfiguration(Changed(2)));
  lines[29] = "3 0 99 words";
  // The expected {2,1} shows the leading word passed over and 2.0 taken as 2.
  lines[30] = "x 2.0 1";
  InversionSettings read;
  ASSERT_TRUE(Read(Join(lines), read).ok());
  EXPECT_EQ(ToVector(read.RowGroups), (std::vector<IntPoint>{{3, 0}, {2, 1}}));
}

// Checks each option that has a range in InversionRange, plus the grouping; booleans, spare reals
// and the named error settings are not checked.
bool AllInRange(const InversionSettings& s) {
  namespace R = InversionRange;
  return R::StopRms.Contains(s.StopRms.value) && R::StopReduction.Contains(s.StopReduction.value) &&
         R::StopIterations.Contains(s.StopIterations.value) &&
         R::MinValue[0].Contains(s.MinValue[0]) && R::MinValue[1].Contains(s.MinValue[1]) &&
         R::MaxValue[0].Contains(s.MaxValue[0]) && R::MaxValue[1].Contains(s.MaxValue[1]) &&
         R::InversionStyle.Contains(s.InversionStyle) &&
         R::InitialDamping.Contains(s.InitialDamping) &&
         R::FocusThreshold.Contains(s.FocusThreshold) &&
         R::FocusSharpness.Contains(s.FocusSharpness) &&
         R::SmoothnessRatio.Contains(s.SmoothnessRatio) && R::FocusFilter.Contains(s.FocusFilter) &&
         InversionSettings::RowGroupsAreValid(s.RowGroups);
}

// Damaged configurations: either refused with nothing changed, or taken with
// every option inside the range the program setup accepts.
TEST(Configuration, MutatedFilesAreRefusedOrGiveValidSettings) {
  const std::string seed = FormatConfiguration(Changed(6));
  // Digits, signs, separators, line breaks, a letter, NUL and 0xFF, so the edits damage numbers,
  // words and the line structure.
  const std::string alphabet = {'0', '1', '9', '-', '.', ',', 'e', 'E', ' ', '\n', '\r', 'T',
                                'x', '\0', '\xFF'};
  // A fixed seed makes every run apply the same 3000 mutations, so a failing round can be replayed
  // by its number.
  std::mt19937 rng(7041);
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = seed;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // `at` may equal the length, so an insert can append at the end; replace and erase need a
      // position inside the text.
      const std::size_t at = rng() % (text.size() + 1);
      switch (rng() % 4) {
        case 0:
          if (at < text.size()) text[at] = alphabet[rng() % alphabet.size()];
          break;
        case 1:
          text.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        case 2:
          // Removes 1 to 8 characters, fewer where the text ends sooner.
          if (at < text.size()) text.erase(at, 1 + rng() % 8);
          break;
        case 3:
          // Inserts any byte value, not only those in the alphabet.
          text.insert(at, 1, static_cast<char>(rng() & 0xFF));
          break;
      }
    }
    InversionSettings s = Changed(2);
    const ReadResult r = Read(text, s);
    if (r.ok()) {
      ++accepted;
      ASSERT_TRUE(AllInRange(s)) << "round " << round;
    } else {
      ExpectSameStored(s, Changed(2));
      // ExpectSameStored reports without stopping, so this stops the loop at the first round that
      // changed a refused file's settings.
      ASSERT_FALSE(HasFailure()) << "round " << round;
    }
  }
  // The mutations must exercise both outcomes to mean anything.
  EXPECT_GT(accepted, 300);
  // Between 10% and about 97% of the 3000 rounds must be accepted.
  EXPECT_LT(accepted, 2900);
}

}  // namespace
}  // namespace xbr
