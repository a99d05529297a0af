// Tests of the native ".xbr" reader and the general-array ".dat" reader.
#include "data/DataReader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace xbr {
namespace {

// Tests the two survey readers: ReadNativeData for ".xbr" text and ReadRes2dInvData for RES2DINV
// general-array ".dat" text, plus their file wrappers ReadNativeFile and OpenRes2dInvDataFile.
// Each test feeds text through an istringstream (ReadXbr, ReadDat) or a fixture path into a
// SurveyDataset. It then checks the ReadResult code (-1 refused, 0 read, 1 read with a model
// section), the reason and line of a refusal, the warnings, and the cells stored by row index,
// where kMiss marks an absent cell. Table-driven cases with SCOPED_TRACE keep each variant named
// in failure output. Some tests reuse one dataset across reads to show that a refusal keeps its
// earlier content while an accepted read replaces it.
constexpr double kMiss = MissingValue;

// Appends the terminator after every line, the last one included, so {"a", "b"} gives "a\nb\n" and
// an empty list gives "".
std::string Join(const std::vector<std::string>& lines, const char* end = "\n") {
  std::string s;
  for (const std::string& l : lines) s += l + end;
  return s;
}

// Wraps the text in a stream so the tests need no files; the default ReadOptions leaves x
// coordinates as read, as the "no options" case shows.
ReadResult ReadXbr(const std::string& text, SurveyDataset& ds, const ReadOptions& options = {}) {
  std::istringstream in(text);
  return ReadNativeData(in, ds, options);
}

// Same wrapping for the ".dat" reader, which takes no options.
ReadResult ReadDat(const std::string& text, SurveyDataset& ds) {
  std::istringstream in(text);
  return ReadRes2dInvData(in, ds);
}

// Builds the path from the build-supplied XBR_SOURCE_DIR; an empty name yields the fixtures
// directory itself, which the unopenable-file test relies on.
std::string Fixture(const std::string& name) {
  return std::string(XBR_SOURCE_DIR) + "/tests/data/fixtures/" + name;
}

// Eleven tokens, so a measurement line needs 11 tokens here. Column names match regardless of
// case, since other headers spell them "c1x".
const std::string kWriterHeader = "prof  C1x  C2x P1x  P2x C1z  C2z  P1z  P2z  res  weight";

// ------------------------------------------------------------------ native header

struct HeaderCase {
  const char* name;
  std::string header;
  std::string data;  // used twice, so that two measurements are read
  // Expected ReadResult code: 0 when the header is accepted, -1 when the file is refused.
  int code;
  std::string reason;  // substring of the refusal reason
  // Expected SresHeader, which is true only when the header names its resistance column "SRES".
  bool sres = false;
  // Expected HasEta, which is set by an eta_a column.
  bool eta = false;
  std::vector<std::pair<int, double>> expect;  // (row index, value) of the rows read
};

// The header alone decides which token position feeds which row index, and whether the file is
// accepted at all. The data line is given twice because fewer than two measurements refuse the
// file.
TEST(NativeReader, HeaderDecidesColumnsAndAcceptance) {
  // In the "id" case the unknown token takes position 1 but no row, so 17 is dropped and 5 goes to
  // C1x. Without a profile column Profile reads 0, while a missing weight column leaves Weight at
  // kMiss.
  const std::vector<HeaderCase> cases = {
      {"writer header, H = 11", kWriterHeader, "3 0 1 2 3 4 5 6 7 8.5 2", 0, "", false, false,
       {{row::Profile, 3}, {row::C1x, 0}, {row::P2x, 3}, {row::C1z, 4}, {row::P2z, 7},
        {row::Res, 8.5}, {row::Roa, kMiss}, {row::Weight, 2}, {row::Eta, kMiss}}},
      {"sres is the resistance column", "pr c1x c2x p1x p2x c1z c2z p1z p2z SRES weight",
       "0 0 1 2 3 0 0 0 0 -4.25 1", 0, "", true, false, {{row::Res, -4.25}}},
      {"ro_a without res", "pr c1x c2x p1x p2x c1z c2z p1z p2z ro_a weight",
       "0 0 1 2 3 0 0 0 0 55 1", 0, "", false, false, {{row::Roa, 55}, {row::Res, kMiss}}},
      {"eta_a sets HasEta", "pr c1x c2x p1x p2x c1z c2z p1z p2z ro_a eta_a",
       "0 0 1 2 3 0 0 0 0 55 3.5", 0, "", false, true, {{row::Roa, 55}, {row::Eta, 3.5}}},
      {"unknown token shifts positions, no profile column",
       "id c1x c2x p1x p2x c1z c2z p1z p2z res", "17 5 6 7 8 1 1 1 1 9", 0, "", false, false,
       {{row::Profile, 0}, {row::C1x, 5}, {row::Res, 9}, {row::Weight, kMiss}}},
      {"pole-pole: only C1 and P1", "c1x c1z p1x p1z res", "1 2 3 4 5", 0, "", false, false,
       {{row::C1x, 1}, {row::C2x, kMiss}, {row::P1z, 4}, {row::Res, 5}}},
      {"no resistance or apparent resistivity", "pr c1x c2x p1x p2x c1z c2z p1z p2z weight",
       "0 0 1 2 3 0 0 0 0 1", -1, "no resistance or apparent resistivity"},
      {"no C1x or C2x", "pr p1x p2x c1z c2z p1z p2z res", "0 2 3 0 0 0 0 1", -1, "C1 x or C2 x"},
      {"no P1z or P2z", "pr c1x c2x p1x p2x c1z c2z res", "0 0 1 2 3 0 0 1", -1, "P1 z or P2 z"},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    SurveyDataset ds;
    const ReadResult r = ReadXbr(Join({c.header, c.data, c.data}), ds);
    // A fatal assertion returns from the whole test, so a wrong code here hides the remaining
    // cases.
    ASSERT_EQ(r.code, c.code) << r.Describe();
    if (c.code < 0) {
      // The reason is matched as a substring, so the full wording may grow around it.
      EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
      EXPECT_EQ(r.line, 1);
      continue;
    }
    EXPECT_EQ(ds.SresHeader, c.sres);
    EXPECT_EQ(ds.HasEta, c.eta);
    ASSERT_EQ(ds.DataRows.size(), 2u);
    // Only the first row is checked; the second row was read from the same text.
    for (const auto& [index, value] : c.expect) EXPECT_EQ(ds.DataRows[0][index], value) << index;
  }
}

TEST(NativeReader, DataLinesExtraNodesAndSectionMarks) {
  const std::string text = Join({
      kWriterHeader,
      "1 0 1 2 3 0 0 0 0 10.5 1",   // measurement
      "1 0 1 2 3 0 0 0 0 10.5",     // 10 tokens < H: not a measurement
      "1 0 1 2 3 0 0 0 0 * 1",      // no resistance: dropped
      "2 0 1 2 3 0 0 0 0 2,5 *",    // decimal comma; absent weight
      "*** 12.5 0",                 // extra node
      "*** 12.5",                   // one number: nothing
      "Model",                      // upper case does not end the data part
      "* 0 * 2 3 0 0 0 0 4 1",      // "*" is absent
      "model",                      // ends the data part
      "1 0 1 2 3 0 0 0 0 99 1",
  });
  SurveyDataset ds;
  const ReadResult r = ReadXbr(text, ds);
  ASSERT_EQ(r.code, 0) << r.Describe();
  ASSERT_EQ(ds.DataRows.size(), 3u);
  // The comma in "2,5" is read as a decimal point, giving 2.5.
  EXPECT_EQ(ds.DataRows[0][row::Res], 10.5);
  EXPECT_EQ(ds.DataRows[1][row::Res], 2.5);
  EXPECT_EQ(ds.DataRows[1][row::Weight], kMiss);
  // A "*" in the profile position stores kMiss, unlike a header without a profile column, which
  // gives 0.
  EXPECT_EQ(ds.DataRows[2][row::Profile], kMiss);
  EXPECT_EQ(ds.DataRows[2][row::C2x], kMiss);
  EXPECT_EQ(ds.DataRows[2][row::Res], 4.0);
  // Every row holds 13 cells whatever the header, so columns the header lacks still have a slot.
  for (std::size_t i = 0; i < ds.DataRows.size(); ++i) EXPECT_EQ(ds.DataRows[i].size(), 13u);
  ASSERT_EQ(ds.ExtraNodes.size(), 1u);
  // Only "*** 12.5 0" makes a node; "*** 12.5" with a single number adds nothing.
  EXPECT_EQ(ds.ExtraNodes[0], (ComplexM{12.5, 0}));
  // What follows "model" is a (damaged) model section, not a measurement.
  EXPECT_FALSE(ds.HasModel);
  // The single warning goes with the model section that was left out; the accepted data still
  // gives code 0.
  EXPECT_EQ(r.warnings.size(), 1u);
}

TEST(NativeReader, NumbersThatAreNotNumbersOrOutOfRangeAreRefused) {
  // Column order follows this header, not the writer's order. There are no profile or weight
  // columns, and ro_a carries the value.
  const std::string header = "c1x c1z c2x c2z p1x p1z p2x p2z ro_a";
  // A pole-pole style line: C2 and P2 are "*", and 100 is the apparent resistivity.
  const std::string good = "0 1 * * 5 1 * * 100";
  struct Case {
    std::string line;  // the second measurement line (line 3)
    int code;
    // Expected line of the refusal; it is not checked for accepted cases.
    int line_;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"0 1 * * O.00 1 * * 100", -1, 3, "column 5 (p1x): \"O.00\" is not a number"},
      {"0 1 * * 5 1 * * nan", -1, 3, "column 9 (ro_a): \"nan\" is not a number"},
      {"0 inf * * 5 1 * * 100", -1, 3, "column 2 (c1z): \"inf\" is not a number"},
      {"0 1 * * 5 1 * * 1e400", -1, 3, "column 9 (ro_a): \"1e400\" is not a number"},
      {"0 1e300 * * 5 1 * * 100", -1, 3, "column 2 (c1z): 1e+300 lies beyond the coordinate range"},
      {"-1.5e7 1 * * 5 1 * * 100", -1, 3, "column 1 (c1x): -1.5e+07 lies beyond"},
      {"*** 1e8 0", -1, 3, "extra node (1e+08, 0) lies beyond the coordinate range"},
      {"topo\n0 0\n1e300 5", -1, 5, "topography point (1e+300, 5) lies beyond"},
      // Text without any number in its columns is not a measurement.
      {"these are some words and not data at all\n" + good, 0, 0, ""},
      {"1e7 1 * * -1e7 1e7 * * 100", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SurveyDataset ds;
    // With case 9 the word line is skipped and the good line after it is the second measurement.
    const ReadResult r = ReadXbr(Join({header, good, c.line}), ds);
    ASSERT_EQ(r.code, c.code) << r.Describe();
    if (c.code == 0) continue;
    EXPECT_EQ(r.line, c.line_);
    // rfind(prefix, 0) == 0 tests that the reason starts with the prefix. Column numbers are
    // 1-based positions in the header, named by their header token.
    EXPECT_EQ(r.reason.rfind(c.reason, 0), 0u) << r.reason;
    // A refusal stores nothing, so the fresh dataset stays empty.
    EXPECT_TRUE(ds.DataRows.empty());
  }
  // A model grid line out of range leaves the model section out.
  SurveyDataset ds;
  // "0 1e300" is the x line of the model; its bad value costs only the model, so the code is 0
  // with one warning instead of 1.
  const ReadResult r = ReadXbr(Join({header, good, good, "model", "0 1e300", "0 1", "10 1 100",
                                     "10", "0 0"}),
                               ds);
  ASSERT_EQ(r.code, 0) << r.Describe();
  EXPECT_FALSE(ds.HasModel);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_NE(r.warnings[0].find("beyond the coordinate range"), std::string::npos);
}

// Options change only the four x coordinates; every z is written as 3 and must come back as 3.
TEST(NativeReader, ReadOptionsActOnXOnly) {
  struct Case {
    const char* name;
    ReadOptions options;
    std::string x;
    double expected;
  };
  ReadOptions reverseShift;
  reverseShift.reverse = true;
  reverseShift.shift = true;
  reverseShift.shiftValue = 100;
  ReadOptions all = reverseShift;
  all.replace = true;
  all.replaceOld = 5;
  all.replaceNew = 7;
  ReadOptions replaceOnly;
  replaceOnly.replace = true;
  replaceOnly.replaceOld = 5;
  replaceOnly.replaceNew = 7;
  // "replace, reverse, shift" gives 93 because replacement comes first: 5 becomes 7, reversing
  // gives -7, and shifting by 100 gives 93. Had reversal come first, -5 would not match the old
  // value and the result would be 95.
  const std::vector<Case> cases = {
      {"no options", {}, "10", 10},
      {"reverse and shift 100", reverseShift, "10", 90},
      {"replace 5 by 7, reverse, shift", all, "5", 93},
      {"replace hits only the old value", replaceOnly, "6", 6},
      {"replace", replaceOnly, "5", 7},
      {"absent x stays absent", all, "*", kMiss},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds 11 tokens for kWriterHeader: profile 0, the same x four times, z 3 four times,
    // resistance 1 and weight 1.
    const std::string line = "0 " + c.x + " " + c.x + " " + c.x + " " + c.x + " 3 3 3 3 1 1";
    SurveyDataset ds;
    ASSERT_EQ(ReadXbr(Join({kWriterHeader, line, line}), ds, c.options).code, 0);
    // Checks the second row; both rows come from the same text.
    for (int col : {row::C1x, row::C2x, row::P1x, row::P2x})
      EXPECT_EQ(ds.DataRows[1][col], c.expected) << col;
    for (int col : {row::C1z, row::C2z, row::P1z, row::P2z}) EXPECT_EQ(ds.DataRows[1][col], 3);
  }
}

TEST(NativeReader, TooFewMeasurementsOrEmptyFileRefused) {
  struct Case {
    std::string text;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"", "file is empty"},
      {Join({kWriterHeader}), "no measurements (at least 2 needed)"},
      {Join({kWriterHeader, "0 0 1 2 3 0 0 0 0 5 1", "0 0 1 2 3 0 0 0 0 * 1"}),
       "only 1 measurement (at least 2 needed)"},
  };
  for (const Case& c : cases) {
    SurveyDataset ds;
    const ReadResult r = ReadXbr(c.text, ds);
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(r.line, 0);
  }
}

// A refused read must not touch the dataset: the counts from the first, accepted read survive the
// second.
TEST(NativeReader, RefusedFileLeavesDatasetUntouched) {
  SurveyDataset ds;
  const std::string good = Join({kWriterHeader, "0 0 1 2 3 0 0 0 0 5 1", "0 0 1 2 3 0 0 0 0 6 1",
                                 "*** 1 2", "topo", "0 1", "9 1"});
  ASSERT_EQ(ReadXbr(good, ds).code, 0);
  ASSERT_EQ(ReadXbr(Join({"c1x c1z p1x p1z weight", "1 2 3 4 5", "1 2 3 4 5"}), ds).code, -1);
  EXPECT_EQ(ds.DataRows.size(), 2u);
  EXPECT_EQ(ds.ExtraNodes.size(), 1u);
  EXPECT_EQ(ds.Topography.size(), 2u);
}

// ------------------------------------------------------------------ topography and model

const std::vector<std::string> kModelRes = {
    "0 1 2",              // x lines: 2 columns
    "0 1 2 3",            // z lines: 3 cells per column
    "10 1 100 0.5",       // start, colour min, max, topography coefficient
    "11 12 13",           // column 1
    "21 22 23",           // column 2
    "1 100 1 100 1 100",  // limits of column 1
    "2 200 2 200 2 200",  // limits of column 2
};
// The polarizability block repeats the resistivity layout for the same 2 by 3 grid, but its header
// has three numbers and no topography coefficient.
const std::vector<std::string> kModelEta = {
    "0.5 0 5",            // polarizability header
    "0.1 0.2 0.3",        // column 1
    "0.4 0.5 0.6",        // column 2
    "0 10 0 10 0 10",     // limits
    "0 20 0 20 0 20",
};
// The same eleven columns as kWriterHeader plus eta_a, which makes the reader expect the
// polarizability block.
const std::string kEtaHeader = "prof C1x C2x P1x P2x C1z C2z P1z P2z res weight eta_a";

// Header, two measurements (lines 2, 3), "model" (line 4), model lines from 5.
std::string Project(bool eta, const std::vector<std::string>& modelLines) {
  std::vector<std::string> lines;
  // The measurements differ in C1x..P2x and resistance so that both rows can be told apart; with
  // eta the second one carries eta 3.
  if (eta) {
    lines = {kEtaHeader, "0 0 1 2 3 0 0 0 0 5 1 2", "0 1 2 3 4 0 0 0 0 6 1 3", "model"};
  } else {
    lines = {kWriterHeader, "0 0 1 2 3 0 0 0 0 5 1", "0 1 2 3 4 0 0 0 0 6 1", "model"};
  }
  lines.insert(lines.end(), modelLines.begin(), modelLines.end());
  return Join(lines);
}

// a is taken by value, so the caller's vector is left as it was.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(NativeReader, ModelSectionRead) {
  SurveyDataset ds;
  ReadResult r = ReadXbr(Project(false, kModelRes), ds);
  // Code 1, not 0, reports that a model section was read.
  ASSERT_EQ(r.code, 1) << r.Describe();
  EXPECT_TRUE(ds.HasModel);
  EXPECT_TRUE(r.warnings.empty());
  ASSERT_EQ(ds.ModelX.size(), 3u);
  // Three x lines bound 2 columns, and four z lines bound 3 cells per column.
  ASSERT_EQ(ds.ModelZ.size(), 4u);
  ASSERT_EQ(ds.ModelValues[0].size(), 2u);
  // ModelValues[0] holds resistivity; [1][2] is column 2, cell 3, read from "21 22 23".
  EXPECT_EQ(ds.ModelValues[0][1][2], 23);
  ASSERT_EQ(ds.ModelLimits[0].size(), 2u);
  ASSERT_EQ(ds.ModelLimits[0][1].size(), 3u);
  // Each limits row holds 6 numbers as 3 pairs, one pair per cell of that column.
  EXPECT_EQ(ds.ModelLimits[0][1][0], (ComplexM{2, 200}));
  EXPECT_EQ(ds.StartValue[0], 10);
  EXPECT_EQ(ds.ColourRange[0], (ComplexM{1, 100}));
  EXPECT_EQ(ds.TopoCoefficient, 0.5);
  // Without eta_a no polarizability block is read, so ModelValues[1] stays empty.
  EXPECT_TRUE(ds.ModelValues[1].empty());

  // The polarizability block follows when the header has eta_a; a header line
  // of three numbers sets the topography coefficient to 0.
  std::vector<std::string> model = Concat(kModelRes, kModelEta);
  // Drops the fourth number from the resistivity header, which sets the coefficient to 0.
  model[2] = "10 1 100";
  // Reusing ds shows that the second read replaces the first one's model.
  r = ReadXbr(Project(true, model), ds);
  ASSERT_EQ(r.code, 1) << r.Describe();
  EXPECT_EQ(ds.TopoCoefficient, 0.0);
  // Index 1 of StartValue and ColourRange comes from the polarizability header "0.5 0 5".
  EXPECT_EQ(ds.StartValue[1], 0.5);
  EXPECT_EQ(ds.ColourRange[1], (ComplexM{0, 5}));
  ASSERT_EQ(ds.ModelValues[1].size(), 2u);
  EXPECT_EQ(ds.ModelValues[1][1][0], 0.4);
  ASSERT_EQ(ds.ModelLimits[1].size(), 2u);
  EXPECT_EQ(ds.ModelLimits[1][0][2], (ComplexM{0, 10}));
  // The eta_a column of the second measurement, "... 1 3", lands in row::Eta.
  EXPECT_EQ(ds.DataRows[1][row::Eta], 3);
}

TEST(NativeReader, DamagedModelSectionIsLeftOutWithWarning) {
  struct Case {
    const char* name;
    bool eta;
    int edit;              // index into the model lines to replace (-1 none)
    std::string replacement;
    std::size_t keep;      // model lines kept (truncation)
    int line;              // line named by the warning
    std::string reason;
  };
  const std::size_t all = 12;
  const std::vector<Case> cases = {
      {"one x line", false, 0, "0", all, 5, "1 x lines"},
      {"no z line numbers", false, 1, "depths", all, 6, "0 z lines"},
      {"header with two numbers", false, 2, "10 1", all, 7, "header has 2 numbers"},
      {"value row too short", false, 4, "21 22", all, 9, "resistivity row 2 has 2 values"},
      {"value row too long", false, 4, "21 22 23 24", all, 9, "has 4 values (3 expected)"},
      {"absent cell value", false, 3, "11 * 13", all, 8, "row 1 has 2 values"},
      {"nan cell value", false, 3, "11 nan 13", all, 8, "row 1 has 2 values"},
      {"odd limits row", false, 6, "2 200 2 200 2", all, 11, "limits row 2 has 5 numbers"},
      {"truncated in the value rows", false, -1, "", 4, 9, "ends before resistivity row 2"},
      {"limits block missing", false, -1, "", 5, 10, "ends before resistivity limits row 1"},
      {"polarizability block missing", true, -1, "", 7, 12, "polarizability header"},
      {"polarizability row wrong", true, 9, "0.4 0.5", all, 14, "polarizability row 2"},
      {"polarizability limits wrong", true, 11, "0 20", all, 16, "polarizability limits row 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> model = c.eta ? Concat(kModelRes, kModelEta) : kModelRes;
    if (c.edit >= 0) model[static_cast<std::size_t>(c.edit)] = c.replacement;
    if (c.keep < model.size()) model.resize(c.keep);

    SurveyDataset ds;
    // Left-over arrays show that a dropped model also clears what an earlier read stored.
    ds.ModelX = arofdoubleM{9, 9};  // left over from an earlier project
    ds.ModelValues[0].push_back(arofdoubleM{1});
    const ReadResult r = ReadXbr(Project(c.eta, model), ds);
    // The measurements are still accepted; the model is lost with a warning, so the code is 0
    // rather than 1.
    ASSERT_EQ(r.code, 0) << r.Describe();
    EXPECT_EQ(ds.DataRows.size(), 2u);
    EXPECT_FALSE(ds.HasModel);
    EXPECT_TRUE(ds.ModelX.empty());
    EXPECT_TRUE(ds.ModelZ.empty());
    EXPECT_TRUE(ds.ModelValues[0].empty());
    EXPECT_TRUE(ds.ModelLimits[0].empty());
    EXPECT_TRUE(ds.ModelValues[1].empty());
    ASSERT_EQ(r.warnings.size(), 1u);
    // Each warning starts with "line N: ", where N is the 1-based line of the damage.
    EXPECT_EQ(r.warnings[0].rfind("line " + std::to_string(c.line) + ": ", 0), 0u)
        << r.warnings[0];
    EXPECT_NE(r.warnings[0].find(c.reason), std::string::npos) << r.warnings[0];
  }
}

TEST(NativeReader, TopographySection) {
  // After "topo" each line gives one point from its first two numbers. "11,5" reads as 11.5, "x 3"
  // is skipped, and "extra" after two numbers is ignored.
  const std::vector<std::string> head = {kWriterHeader, "0 0 1 2 3 0 0 0 0 5 1",
                                         "0 1 2 3 4 0 0 0 0 6 1", "topo",
                                         "0 10", "5 11,5", "x 3", "10 12 extra"};
  SurveyDataset ds;
  // To the end of the file.
  ReadResult r = ReadXbr(Join(head), ds);
  ASSERT_EQ(r.code, 0);
  // The point (0, 10) is index 0, followed by (5, 11.5) and (10, 12).
  ASSERT_EQ(ds.Topography.size(), 3u);
  EXPECT_EQ(ds.Topography[1], (ComplexM{5, 11.5}));
  EXPECT_EQ(ds.Topography[2], (ComplexM{10, 12}));

  // Followed by a model section; after "topo" the mark is found in any case.
  for (const char* mark : {"model", "Model"}) {
    SCOPED_TRACE(mark);
    r = ReadXbr(Join(Concat(Concat(head, {mark}), kModelRes)), ds);
    // On failure this shows the warning when there is one, since a dropped model gives no refusal
    // reason.
    ASSERT_EQ(r.code, 1) << (r.warnings.empty() ? r.Describe() : r.warnings[0]);
    EXPECT_EQ(ds.Topography.size(), 3u);
    EXPECT_EQ(ds.ModelValues[0][0][0], 11);
  }
}

TEST(NativeReader, CrLfLineEndsReadLikeLf) {
  // Trailing text after the model is included so both versions end the same way.
  const std::string lf = Project(true, Concat(Concat(kModelRes, kModelEta), {"trailing text"}));
  std::string crlf;
  for (char c : lf) {
    // Puts "\r" before each "\n", so every line in crlf ends in "\r\n".
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  SurveyDataset a, b;
  ASSERT_EQ(ReadXbr(lf, a).code, 1);
  const ReadResult r = ReadXbr(crlf, b);
  ASSERT_EQ(r.code, 1) << r.Describe();
  ASSERT_EQ(a.DataRows.size(), b.DataRows.size());
  for (std::size_t i = 0; i < a.DataRows.size(); ++i)
    for (int k = 0; k < row::Count; ++k) EXPECT_EQ(a.DataRows[i][k], b.DataRows[i][k]);
  // Compares all 2 columns by 3 cells of the polarizability values and limits.
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(a.ModelValues[1][i][k], b.ModelValues[1][i][k]);
      EXPECT_EQ(a.ModelLimits[1][i][k], b.ModelLimits[1][i][k]);
    }
}

TEST(NativeReader, LineLengthCap) {
  const std::string data = "0 0 1 2 3 0 0 0 0 5 1";
  // Pads with blanks up to the given length; the length must be at least data.size(), or the
  // subtraction wraps.
  auto padded = [&](std::size_t length) { return data + std::string(length - data.size(), ' '); };

  SurveyDataset ds;
  // A line of exactly the cap (also with "\r\n") is read.
  ReadResult r = ReadXbr(kWriterHeader + "\n" + padded(kMaxLineLength) + "\r\n" + data + "\n", ds);
  EXPECT_EQ(r.code, 0) << r.Describe();
  EXPECT_EQ(ds.DataRows.size(), 2u);

  // One character more refuses the file at that line.
  r = ReadXbr(Join({kWriterHeader, data, padded(kMaxLineLength + 1), data}), ds);
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.line, 3);
  EXPECT_NE(r.reason.find("longer than"), std::string::npos);

  // In the model section it only costs the model.
  std::vector<std::string> model = kModelRes;
  model[3] = padded(kMaxLineLength + 1);
  r = ReadXbr(Project(false, model), ds);
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0].rfind("line 8: ", 0), 0u) << r.warnings[0];
}

// ------------------------------------------------------------------ RES2DINV ".dat"

std::vector<std::string> DatLines() {
  // The lines follow the header order given in their comments. The surface block after "Surface
  // electrodes" gives a count and one x per line. Each measurement line gives an electrode count,
  // that many (x, z) pairs, then the value and the IP value. With 3 electrodes the pairs fill C1,
  // P1 and P2; with 2 they fill C1 and P1.
  return {
      "Cross-hole survey",                    // 1
      "0.5",                                  // 2
      "12",                                   // 3 array type
      "5",                                    // 4 measurement count
      "Type of measurement",                  // 5
      "1",                                    // 6 IP flag
      "Surface electrodes",                   // 7
      "3",                                    // 8
      "0,0",                                  // 9  "," becomes a blank
      "5,0 ignored",                          // 10
      "10",                                   // 11
      "Measured data",                        // 12
      "4 4.5 1 4.5 2 6.5 1 6.5 2 100 1.5",    // 13 all underground
      "4 0 0 1 0 2 0 3 0 50 2",               // 14 surface electrodes
      "3 4.5 1 6.5 1 6.5 2 80 3",             // 15
      "2 4.5 1 6.5 1 70 4",                   // 16
      "2 4.5 * 6.5 1 * 5 extra",              // 17
  };
}

TEST(DatReader, ReadsMeasurementsSurfaceElectrodesAndProfiles) {
  SurveyDataset ds;
  // These seeded values must be reset by the read: topography cleared and SresHeader false.
  ds.Topography.push_back(ComplexM{1, 1});
  ds.SresHeader = true;
  ReadResult r = ReadDat(Join(DatLines()), ds);
  ASSERT_EQ(r.code, 0) << r.Describe();
  EXPECT_TRUE(ds.HasEta);
  EXPECT_FALSE(ds.SresHeader);
  EXPECT_TRUE(ds.Topography.empty());
  // Each surface line gives its first number as x, with z 0.
  ASSERT_EQ(ds.ExtraNodes.size(), 3u);
  EXPECT_EQ(ds.ExtraNodes[0], (ComplexM{0, 0}));
  EXPECT_EQ(ds.ExtraNodes[1], (ComplexM{5, 0}));
  EXPECT_EQ(ds.ExtraNodes[2], (ComplexM{10, 0}));
  ASSERT_EQ(ds.DataRows.size(), 5u);

  const auto& rows = ds.DataRows;
  // Array type 12 puts the value into Roa and the IP value into Eta, and leaves Res and Weight at
  // kMiss. The all-surface row gets profile -999, the others 4.5.
  const std::vector<std::vector<double>> expected = {
      // c1x c1z c2x c2z p1x p1z p2x p2z res roa weight eta profile
      {4.5, 1, 4.5, 2, 6.5, 1, 6.5, 2, kMiss, 100, kMiss, 1.5, 4.5},
      {0, 0, 1, 0, 2, 0, 3, 0, kMiss, 50, kMiss, 2, -999},
      {4.5, 1, kMiss, kMiss, 6.5, 1, 6.5, 2, kMiss, 80, kMiss, 3, 4.5},
      {4.5, 1, kMiss, kMiss, 6.5, 1, kMiss, kMiss, kMiss, 70, kMiss, 4, 4.5},
      {4.5, kMiss, kMiss, kMiss, 6.5, 1, kMiss, kMiss, kMiss, kMiss, kMiss, 5, 4.5},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 13u);
    // Row 5 shows that "*" fields stay kMiss and that "extra" past the expected numbers is
    // ignored.
    for (std::size_t k = 0; k < 13; ++k) EXPECT_EQ(rows[i][k], expected[i][k]) << i << "," << k;
  }

  // Array type 13 puts the value into the resistance; without the IP flag
  // and without a surface block.
  std::vector<std::string> lines = DatLines();
  // The count of 2 matches the two measurement lines kept below, and IP flag 0 makes the reader
  // ignore the IP column.
  lines[2] = "13";
  lines[3] = "2";
  lines[5] = "0";
  lines.erase(lines.begin() + 6, lines.begin() + 11);  // "Measured data" follows line 6
  // Keeps 6 header lines, "Measured data" and the two measurements.
  lines.resize(9);
  r = ReadDat(Join(lines), ds);
  ASSERT_EQ(r.code, 0) << r.Describe();
  EXPECT_FALSE(ds.HasEta);
  EXPECT_TRUE(ds.ExtraNodes.empty());
  ASSERT_EQ(ds.DataRows.size(), 2u);
  // The IP value 1.5 is still in the line but comes out as kMiss because the IP flag is 0.
  EXPECT_EQ(ds.DataRows[0][row::Res], 100);
  EXPECT_EQ(ds.DataRows[0][row::Roa], kMiss);
  EXPECT_EQ(ds.DataRows[0][row::Eta], kMiss);
}

TEST(DatReader, RefusalsNameTheReasonAndLine) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> edits;  // (0-based line, new text)
    std::size_t keep;                                 // lines kept
    int code;
    int line;
    std::string reason;
  };
  // DatLines has 17 lines, so keep = all leaves them whole.
  const std::size_t all = 17;
  const std::vector<Case> cases = {
      {"array type 11", {{2, "11"}}, all, -1, 3, "array type 11 is not 12 or 13"},
      {"array type 12.4 rounds to 12", {{2, "12.4 general"}}, all, 0, 0, ""},
      {"array type missing", {{2, "general array"}}, all, -1, 3, "array type is not a number"},
      {"negative count", {{3, "-5"}}, all, -1, 4, "measurement count -5 is negative"},
      {"non-numeric count", {{3, "many"}}, all, -1, 4, "measurement count is not a number"},
      {"nan count", {{3, "nan"}}, all, -1, 4, "measurement count is not a number"},
      {"absurd count", {{3, "1e12"}}, all, -1, 18,
       "file announces 1000000000000 measurements but has 5"},
      {"fewer lines than announced", {{3, "7"}}, all, -1, 18,
       "file announces 7 measurements but has 5"},
      {"IP flag not a number", {{5, "yes"}}, all, -1, 6, "IP flag is not a number"},
      {"short header", {}, 2, -1, 0, "file ends before line 3 (6 header lines expected)"},
      {"no measurement or surface line", {{6, "Electrodes"}, {11, "Data"}}, all, -1, 0,
       "no line containing \"measur\" or \"surface\""},
      {"no measurement line after surface block", {{11, "Data"}}, all, -1, 0,
       "no line containing \"measur\" after the surface electrodes"},
      {"absurd surface count", {{7, "1e12"}}, all, -1, 18,
       "file announces 1000000000000 surface electrodes but has 9"},
      {"negative surface count", {{7, "-1"}}, all, -1, 8, "surface electrode count -1 is negative"},
      {"electrode count 5", {{14, "5 0 0 1 0 2 0 3 0 4 0 50 2"}}, all, -1, 15,
       "electrode count 5 is not 2, 3 or 4"},
      {"electrode count missing", {{14, "* 0 0 1 0 2 0 3 0 50 2"}}, all, -1, 15,
       "electrode count * is not 2, 3 or 4"},
      {"blank measurement line", {{14, ""}}, all, -1, 15, "measurement line is empty"},
      {"too few numbers for 4 electrodes", {{12, "4 4.5 1 4.5 2 6.5 1 6.5 2 100"}}, all, -1, 13,
       "4 electrodes need 10 numbers after the count, the line has 9"},
      {"too few numbers for 2 electrodes", {{15, "2 4.5 1 6.5 1 70"}}, all, -1, 16,
       "2 electrodes need 6 numbers after the count, the line has 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = DatLines();
    for (const auto& [index, text] : c.edits) lines[static_cast<std::size_t>(index)] = text;
    // min makes keep = all a no-op.
    lines.resize(std::min(lines.size(), c.keep));
    SurveyDataset ds;
    // Stands for an earlier survey; a refusal must leave this one row in place.
    ds.DataRows.push_back(arofdoubleM(13, 1.0));  // an earlier survey
    const ReadResult r = ReadDat(Join(lines), ds);
    ASSERT_EQ(r.code, c.code) << r.Describe();
    if (c.code == 0) continue;
    EXPECT_EQ(r.line, c.line);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(ds.DataRows.size(), 1u) << "a refused file must leave the dataset alone";
  }
}

TEST(DatReader, NumbersThatAreNotNumbersOrOutOfRangeAreRefused) {
  struct Case {
    int index;  // 0-based line edited
    std::string text;
    std::string reason;
  };
  // Columns are counted from the electrode count, so in "2 4.5 1 6.5 O.5 ..." column 5 is P1 z.
  // The names follow the role of the field, not a header.
  const std::vector<Case> cases = {
      {15, "2 4.5 1 6.5 O.5 70 4", "column 5 (P1 z): \"O.5\" is not a number"},
      {15, "2 4.5 1 6.5 1 nan 4", "column 6 (apparent resistivity): \"nan\" is not a number"},
      {15, "2 4.5 1 6.5 1 70 inf", "column 7 (IP value): \"inf\" is not a number"},
      {15, "2 4.5 1 6.5 1 1e400 4", "column 6 (apparent resistivity): \"1e400\" is not a number"},
      {15, "2 4.5 1 2e7 1 70 4", "column 4 (P1 x): 2e+07 lies beyond the coordinate range"},
      {8, "1e300", "surface electrode x 1e+300 lies beyond the coordinate range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> lines = DatLines();
    lines[static_cast<std::size_t>(c.index)] = c.text;
    SurveyDataset ds;
    const ReadResult r = ReadDat(Join(lines), ds);
    ASSERT_EQ(r.code, -1);
    // The edited index is 0-based, and the reported line is 1-based.
    EXPECT_EQ(r.line, c.index + 1);
    EXPECT_EQ(r.reason.rfind(c.reason, 0), 0u) << r.reason;
  }
}

TEST(DatReader, DescribePrefixesTheLine) {
  std::vector<std::string> lines = DatLines();
  lines[2] = "11";
  SurveyDataset ds;
  EXPECT_EQ(ReadDat(Join(lines), ds).Describe(), "line 3: array type 11 is not 12 or 13");
  EXPECT_EQ(ReadDat("a\nb\n", ds).Describe(), "file ends before line 3 (6 header lines expected)");
}

// ------------------------------------------------------------------ files

TEST(ReaderFiles, MalformedFixtures) {
  // line -1 skips the line check, and an empty text skips the reason check, for files whose exact
  // refusal is not pinned down.
  struct Case {
    const char* file;
    bool native;
    int code;
    int line;
    std::string text;  // reason on refusal, else the start of the warning
  };
  const std::vector<Case> cases = {
      {"model_truncated.xbr", true, 0, 0,
       "line 11: model section ends before resistivity row 3 of 3"},
      {"model_row_wrong_length.xbr", true, 0, 0, "line 9: resistivity row 2 has 4 values"},
      {"dat_short_of_lines.dat", false, -1, 15, "file announces 10 measurements but has 7"},
      {"dat_electrode_count_5.dat", false, -1, 10, "electrode count 5 is not 2, 3 or 4"},
      {"dat_absurd_count.dat", false, -1, 15,
       "file announces 1000000000000 measurements but has 3"},
      {"binary_garbage.bin", true, -1, -1, ""},
      {"binary_garbage.bin", false, -1, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Fixture(c.file);
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    SurveyDataset ds;
    // Native fixtures go through ReadNativeFile with default options, ".dat" fixtures through
    // OpenRes2dInvDataFile.
    const ReadResult r = c.native ? ReadNativeFile(path, ds, {}) : OpenRes2dInvDataFile(path, ds);
    ASSERT_EQ(r.code, c.code) << r.Describe();
    if (c.code < 0) {
      EXPECT_FALSE(r.reason.empty());
      if (c.line >= 0) EXPECT_EQ(r.line, c.line);
      if (!c.text.empty()) EXPECT_EQ(r.reason, c.text);
    } else {
      EXPECT_FALSE(ds.HasModel);
      // A damaged model still leaves at least two measurements and a single warning.
      EXPECT_GE(ds.DataRows.size(), 2u);
      ASSERT_EQ(r.warnings.size(), 1u);
      EXPECT_EQ(r.warnings[0].rfind(c.text, 0), 0u) << r.warnings[0];
    }
  }
}

TEST(ReaderFiles, UnopenableFileReportsTheSystemMessage) {
  SurveyDataset ds;
  const std::string missing = Fixture("no_such_file.xbr");
  ReadResult r = ReadNativeFile(missing, ds, {});
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.reason, std::strerror(ENOENT));
  EXPECT_EQ(r.Describe(), r.reason);
  r = OpenRes2dInvDataFile(missing, ds);
  EXPECT_EQ(r.reason, std::strerror(ENOENT));
  // A directory opens on some systems but cannot be read as a file.
  r = ReadNativeFile(Fixture(""), ds, {});
  EXPECT_EQ(r.code, -1);
  EXPECT_FALSE(r.reason.empty());
}

TEST(ReaderFiles, RealFieldSurveys) {
  const std::string dir = std::string(XBR_SHARED_DATA_DIR) + "/real/";
  // The field data is optional; the test is skipped when its directory is missing.
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no field data at " << dir;
  struct Case {
    const char* file;
    std::size_t rows;
    bool sres;
    // The row index that must be present in every row: Res for SRES-style files, Roa otherwise.
    int valueColumn;
    bool topography;
  };
  const std::vector<Case> cases = {
      {"crosshole2d.xbr", 1256, true, row::Res, false},
      {"slagdump.xbr", 222, true, row::Res, true},
      {"bedrock.xbr", 1223, false, row::Roa, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    SurveyDataset ds;
    const ReadResult r = ReadNativeFile(dir + c.file, ds, {});
    ASSERT_EQ(r.code, 0) << r.Describe();
    EXPECT_EQ(ds.DataRows.size(), c.rows);
    EXPECT_EQ(ds.SresHeader, c.sres);
    EXPECT_EQ(!ds.Topography.empty(), c.topography);
    for (const arofdoubleM& rowValues : ds.DataRows) {
      ASSERT_EQ(rowValues.size(), 13u);
      // Each row has all 13 cells and a value in the column this file uses.
      ASSERT_NE(rowValues[c.valueColumn], kMiss);
    }
  }
  // The unified-format files are not RES2DINV files: refused, not crashed on.
  for (const char* file : {"crosshole2d.dat", "bedrock.dat", "slagdump.ohm"}) {
    SCOPED_TRACE(file);
    SurveyDataset ds;
    const ReadResult r = OpenRes2dInvDataFile(dir + file, ds);
    EXPECT_EQ(r.code, -1);
    EXPECT_FALSE(r.reason.empty());
    EXPECT_EQ(ReadNativeFile(dir + file, ds, {}).code, -1);
  }
}

}  // namespace
}  // namespace xbr
