// Tests of the numeric utility module: arrays, number text, statistics, small
// routines, colour ramps, SVD, splines and Bessel functions.
#include "base/Supermath2d.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace xbr {
namespace {

// Shorthand for the library's missing-value marker, so the tables below can list missing inputs
// and expected missing results compactly.
constexpr double M = MissingValue;

// Lets a test write an array literal inline, for example Reals({1, M, 3}) for a three-element
// array whose middle entry is missing.
arofdoubleM Reals(std::initializer_list<double> v) { return arofdoubleM(v); }

// Copies into a std::vector so that EXPECT_EQ compares whole contents and prints both sides when
// they differ.
std::vector<double> ToVector(const arofdoubleM& a) { return {a.begin(), a.end()}; }

// Rows may have different lengths, and a row may be empty; MatrixExtremes and FillMatrix rely on
// ragged input such as {{1, M}, {}, {-4, 9}}.
ararofdoubleM Matrix(const std::vector<std::vector<double>>& rows) {
  ararofdoubleM out;
  for (const auto& r : rows) {
    arofdoubleM row;
    for (double v : r) row.push_back(v);
    out.push_back(row);
  }
  return out;
}

// A fixed seed makes each matrix the same on every run, so a failing SVD case can be reproduced.
// Entries lie in [-1, 1), which keeps the tolerance scale computed from MatrixMaxOf at 1.
ararofdoubleM RandomMatrix(int m, int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  ararofdoubleM a;
  for (int i = 0; i < m; ++i) {
    // Each row is sized to n first and then filled by index, so every row has exactly n columns.
    arofdoubleM row(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) row[j] = dist(gen);
    a.push_back(row);
  }
  return a;
}

// ================================================================ arrays

TEST(DynArrayTest, AssignmentSharesAndCopyIsIndependent) {
  // Two things are pinned here: plain assignment gives reference semantics, and CopyReals gives
  // value semantics.
  arofdoubleM a = Reals({1, 2, 3});
  // shared refers to the same storage as a, so both the element write and the push_back show
  // through a, which ends as {9, 2, 3, 4}.
  arofdoubleM shared = a;
  shared[0] = 9;
  shared.push_back(4);
  EXPECT_EQ(ToVector(a), (std::vector<double>{9, 2, 3, 4}));

  // CopyReals gives separate storage: writing copy[1] leaves a[1] at 2, and SharesStorageWith
  // reports no sharing.
  arofdoubleM copy = CopyReals(a);
  copy[1] = -1;
  EXPECT_EQ(a[1], 2);
  EXPECT_FALSE(copy.SharesStorageWith(a));
}

// Rows created by sizing an outer array must be independent arrays, whether
// they are created empty, from a fill value or as fields of records.
TEST(DynArrayTest, RowsCreatedBySizingAreIndependent) {
  // Sizing with a count alone gives three empty rows; growing row 0 to four elements must leave
  // row 1 at length 0.
  ararofdoubleM empties(3);
  empties[0].resize(4, 1.0);
  EXPECT_EQ(empties[1].Length(), 0);
  EXPECT_FALSE(empties[0].SharesStorageWith(empties[2]));

  // Each row made from the fill value must get its own storage. A write to row 0 and a push_back
  // on row 1 stay in their own rows, and row 0 keeps length 3.
  ararofdoubleM filled(2, arofdoubleM(3, 5.0));
  filled[0][1] = 7.0;
  filled[1].push_back(8.0);
  EXPECT_EQ(ToVector(filled[0]), (std::vector<double>{5, 7, 5}));
  EXPECT_EQ(ToVector(filled[1]), (std::vector<double>{5, 5, 5, 8}));

  // The same rule holds at three levels: setting cube[0][0][0] to 3 must not show up in any other
  // innermost array.
  arararofdoubleM cube(2, ararofdoubleM(2, arofdoubleM(1)));
  cube[0][0][0] = 3.0;
  EXPECT_EQ(cube[0][1][0], 0.0);
  EXPECT_EQ(cube[1][0][0], 0.0);

  struct Record {
    arofintM items;
  };
  // A DynArray of records grown by resize must give each record its own items array, so a
  // push_back into record 0 leaves record 1 empty.
  DynArray<Record> records;
  records.resize(2);
  records[0].items.push_back(1);
  EXPECT_EQ(records[1].items.Length(), 0);

  // Growing from a value that lives in the array itself.
  arofdoubleM self = Reals({6});
  // The fill value is a reference to the array's own first element, and growing from 1 to 50
  // elements may move the storage; element 49 must still read 6.
  self.resize(50, self[0]);
  EXPECT_EQ(self[49], 6.0);
}

// ================================================================ text and numbers

TEST(ParseFloatInRangeTest, Table) {
  // Each row fixes text, inclusive flag, bounds and the expected result. The rows show four rules:
  // a comma reads as a decimal point, trailing text or a non-finite value gives M, min == max
  // turns bounds off, and a bound equal to 0 is ignored.
  struct Case {
    const char* text;
    bool inclusive;
    double min, max;
    double expected;
  };
  const Case cases[] = {
      {"2,5", true, 1, 3, 2.5},
      {"abc", true, 0, 0, M},
      {"", true, 0, 0, M},
      {"12abc", true, 0, 0, M},
      {"1,5,3", true, 0, 0, M},  // only the first comma becomes a point
      {"3", false, 1, 3, M},
      {"3", true, 1, 3, 3},
      {"1", false, 1, 3, M},
      {"0.5", true, 1, 3, M},
      {"1e9", true, 5, 5, 1e9},    // min == max: no bounds
      {"-5", true, 0, 10, -5},     // lower bound 0 does not apply
      {"50", true, 0, 10, M},
      {"50", true, -10, 0, 50},    // upper bound 0 does not apply
      {"-50", true, -10, 0, M},
      {"nan", true, 0, 0, M},
      {"inf", true, 0, 0, M},
      {"-inf", true, 0, 0, M},
      {" 7 ", true, 0, 0, 7},
      {"+4", true, 0, 0, 4},
      {"-1.5E2", true, 0, 0, -150},
  };
  // The streamed message names the text and bounds, so a failure points to its row of the table.
  for (const Case& c : cases) {
    EXPECT_EQ(ParseFloatInRange(c.text, c.inclusive, c.min, c.max), c.expected)
        << "text '" << c.text << "' bounds " << c.min << "..." << c.max;
  }
}

// With autoDigits set, small values get extra decimals, so 0.001 gives "0.0010" rather than all
// zeros. Without it, digits is the exact number of decimals, so 3.14159 with 2 gives "3.14". A
// missing value always prints as "*".
TEST(FormatTest, FormatRealTable) {
  struct Case {
    int digits;
    bool autoDigits;
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {1, true, M, "*"},        {1, true, 0.0, "0.00"},    {1, true, 12.5, "12.50"},
      {1, true, 0.05, "0.050"}, {1, true, -0.05, "-0.050"}, {0, true, 12.345, "12.3"},
      {1, true, 1.0, "1.00"},   {1, true, 0.5, "0.50"},    {1, true, 0.001, "0.0010"},
      {2, false, 3.14159, "3.14"}, {0, false, 42.0, "42"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatReal(c.digits, c.autoDigits, c.value), c.expected)
        << c.digits << " " << c.autoDigits << " " << c.value;
  }
}

// FormatGeneral drops trailing zeros, so 0.5 gives "0.5" and 12.5 with 3 gives "12.5".
TEST(FormatTest, GeneralAndDefaultReal) {
  EXPECT_EQ(FormatGeneral(6, M), "*");
  EXPECT_EQ(FormatGeneral(6, 0.5), "0.5");
  EXPECT_EQ(FormatGeneral(3, 12.5), "12.5");

  struct Case {
    double value;
    const char* expected;
  };
  // The layout is a sign column (blank when not negative), one leading digit, 14 decimals, E, the
  // exponent sign and four exponent digits: 1 + 1 + 1 + 14 + 1 + 1 + 4 = 23 characters.
  const Case cases[] = {
      {1.0, " 1.00000000000000E+0000"},
      {0.0, " 0.00000000000000E+0000"},
      {-2.5e-7, "-2.50000000000000E-0007"},
      {1e300, " 1.00000000000000E+0300"},
      {123.456, " 1.23456000000000E+0002"},
  };
  for (const Case& c : cases) {
    const std::string s = FormatDefaultReal(c.value);
    EXPECT_EQ(s, c.expected);
    // The fixed width holds even at the largest and smallest exponents shown, 1e300 and -2.5e-7.
    EXPECT_EQ(s.size(), 23u);
  }
}

// Tokens are split on blanks and tabs, and tokens that are not numbers are dropped from the
// result.
TEST(ParseListsTest, PositionsCountEveryTokenAndSkipApplies) {
  EXPECT_EQ(ToVector(ParseReals("1 x\t2,5   3")), (std::vector<double>{1, 2.5, 3}));
  // Skip counts every token, including the non-numeric one. The tokens are "1", "x", "2,5" and
  // "3"; skipping two leaves 2.5 and 3.
  EXPECT_EQ(ToVector(ParseReals("1 x\t2,5   3", 2)), (std::vector<double>{2.5, 3}));
  EXPECT_TRUE(ParseReals("").empty());
  EXPECT_TRUE(ParseReals(" \t ").empty());

  // Runs of blanks and tabs give no empty words. Skipping one word leaves "b" and "c".
  const arofstrM words = ParseWords("  a  b\tc ", 1);
  ASSERT_EQ(words.Length(), 2);
  EXPECT_EQ(words[0], "b");
  EXPECT_EQ(words[1], "c");

  // Each value is rounded half to even, then truncated to an int: 1.5 → 2, 2.5 → 2, -0.5 → 0, and
  // "-3,6" reads as -3.6 → -4. The token "z" is dropped.
  const arofintM ints = ParseInts("1.5 2.5 -0.5 7 z -3,6");
  EXPECT_EQ(std::vector<std::int32_t>(ints.begin(), ints.end()),
            (std::vector<std::int32_t>{2, 2, 0, 7, -4}));

  // After skipping "9", the values 1, 2, 3 remain. They pair as (1, 2) and (3, ?); only the real
  // part of the half-filled last pair is checked.
  const arofcomplexM pairs = ParseComplexes("9 1 2 3", 1);
  ASSERT_EQ(pairs.Length(), 2);  // floor((3 + 1) / 2)
  EXPECT_EQ(pairs[0], (ComplexM{1, 2}));
  EXPECT_EQ(pairs[1].re, 3);

  // 256 reads as false although it is not zero, while 2 reads as true.
  const arofboolM bools = ParseBools("0 1 256 2");
  EXPECT_EQ(std::vector<bool>(bools.begin(), bools.end()),
            (std::vector<bool>{false, true, false, true}));
}

TEST(ParseListsTest, JoinWritesOneBlankBetweenValues) {
  arofcomplexM pairs;
  pairs.push_back({1, 2});
  pairs.push_back({3.5, M});
  // The prefix is copied as is, with no blank added; values then follow one blank apart. With 1
  // digit and autoDigits off, 1 prints "1.0", and the missing imaginary part prints "*".
  EXPECT_EQ(JoinComplexes("P ", 1, false, pairs), "P 1.0 2.0 3.5 *");
  // With no values, the result is the bare prefix with no trailing blank.
  EXPECT_EQ(JoinComplexes("P", 1, false, arofcomplexM()), "P");
  // With 3 digits the reals print in short form, as "1" and "0.5".
  EXPECT_EQ(JoinReals("", 3, Reals({1, 0.5, M})), "1 0.5 *");
}

TEST(RoundHalfEvenTest, HalvesGoToEven) {
  const std::pair<double, std::int64_t> cases[] = {
      {0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {2.4999, 2}, {2.6, 3}};
  // Only exact ties move to the even neighbour; 2.4999 still rounds down to 2 and 2.6 up to 3.
  for (const auto& [v, expected] : cases) EXPECT_EQ(RoundHalfEven(v), expected) << v;
}

// ================================================================ statistics

TEST(StatisticsTest, CountSumMeanSkipMissing) {
  // Missing entries count neither in the number of values nor in the sum, so the mean of {1, M, 3}
  // is 4 / 2 = 2.
  EXPECT_EQ(CountValid(Reals({1, M, 3})), 2);
  EXPECT_EQ(SumValid(Reals({1, M, 3})), 4);
  EXPECT_EQ(MeanValid(Reals({1, M, 3})), 2);
  // With no valid values, the sum is 0 but the mean is M, since there is nothing to divide by.
  EXPECT_EQ(SumValid(Reals({M, M})), 0);
  EXPECT_EQ(MeanValid(Reals({M, M})), M);
  EXPECT_EQ(SumValid(arofdoubleM()), 0);
  EXPECT_EQ(MeanValid(arofdoubleM()), M);
}

// Trace of {1, 2, 100}: the mean is 34.33, so 100 is dropped; {1, 2} has mean 1.5 and equal
// deviations, the first goes, and 2 remains.
TEST(StatisticsTest, RobustCentreDropsFarthestUntilOneIsLeft) {
  EXPECT_EQ(RobustCentre(Reals({1, 2, 100})), 2);
  EXPECT_EQ(RobustCentre(Reals({M, 1, 2, M, 100})), 2);
  EXPECT_EQ(RobustCentre(Reals({4, M, 6})), 6);  // equal deviations: the first goes
  // 50 goes first; the remaining ones have zero deviation and the answer is 1.
  EXPECT_EQ(RobustCentre(Reals({1, 1, 1, 50})), 1);
  EXPECT_EQ(RobustCentre(Reals({5})), 5);
  EXPECT_EQ(RobustCentre(Reals({M})), M);
  EXPECT_EQ(RobustCentre(arofdoubleM()), M);
}

// Filter 0 takes every valid value and filter 1 only values above zero. Filter 2 takes only
// negative values: MaxOf gives the one of largest magnitude and MinOf the smallest, so -7 and -3.
// Filter 3 gives 0 for both.
TEST(StatisticsTest, MaxOfMinOfFilters) {
  struct Case {
    std::vector<double> values;
    int filter;
    double max, min;
  };
  // With nothing selected, the results are the start values -1e20 for max and 1e20 for min. These
  // are not clamps: 3e25 is returned as it stands.
  const Case cases[] = {
      {{-3, -7, 2}, 0, 2, -7},
      {{-3, -7, 2}, 1, 2, 2},
      {{-3, -7, 2}, 2, -7, -3},
      {{-1}, 1, -1e20, -1e20},
      {{0, 3}, 1, 3, 3},
      {{0, -2}, 2, -2, -2},
      {{1}, 2, 1e20, 1e20},
      {{}, 0, -1e20, 1e20},
      {{M}, 0, -1e20, 1e20},
      {{M, 5}, 0, 5, 5},
      {{-5, -2}, 0, -2, -5},
      {{3e25, -3e25}, 0, 3e25, -3e25},
      {{1, 2}, 3, 0, 0},
  };
  for (const Case& c : cases) {
    arofdoubleM a;
    for (double v : c.values) a.push_back(v);
    EXPECT_EQ(MaxOf(a, c.filter), c.max) << "filter " << c.filter << " size " << a.size();
    EXPECT_EQ(MinOf(a, c.filter), c.min) << "filter " << c.filter << " size " << a.size();
  }
}

TEST(StatisticsTest, MatrixExtremes) {
  // Missing entries and empty rows are skipped, so the extremes come from 1, -4 and 9 only.
  const ararofdoubleM rows = Matrix({{1, M}, {}, {-4, 9}});
  EXPECT_EQ(MatrixMaxOf(rows), 9);
  EXPECT_EQ(MatrixMinOf(rows), -4);
  // An empty matrix gives the same start values as an empty array in MaxOf and MinOf.
  EXPECT_EQ(MatrixMaxOf(ararofdoubleM()), -1e20);
  EXPECT_EQ(MatrixMinOf(ararofdoubleM()), 1e20);
}

// ================================================================ fills and copies

TEST(FillCopyTest, FillsSetEveryElement) {
  // Each fill writes every element of an already sized array and leaves its length unchanged.
  arofdoubleM r(3);
  FillReals(r, 2.5);
  EXPECT_EQ(ToVector(r), (std::vector<double>{2.5, 2.5, 2.5}));
  arofintM n(2);
  FillInts(n, -4);
  EXPECT_EQ(n[1], -4);
  arofboolM b(2);
  FillBools(b, true);
  EXPECT_TRUE(b[0] && b[1]);
  arofcomplexM c(2);
  FillComplexes(c, {1, 2});
  EXPECT_EQ(c[1], (ComplexM{1, 2}));
  // Filling singles twice, with 0 and then 1.5, shows that each value overwrites the previous one.
  arofsingleM s(3, 7.0f);
  FillSingles(s, 0.0f);
  EXPECT_EQ(s[2], 0.0f);
  FillSingles(s, 1.5f);
  EXPECT_EQ(s[0], 1.5f);
  // On a ragged matrix, each row is filled over its own length, so the rows keep two and one
  // elements.
  ararofdoubleM m = Matrix({{1, 2}, {3}});
  FillMatrix(m, -1);
  EXPECT_EQ(ToVector(m[0]), (std::vector<double>{-1, -1}));
  EXPECT_EQ(ToVector(m[1]), (std::vector<double>{-1}));
}

// CopyMatrix copies every row as well as the outer array, so changes to a row of the copy do not
// reach the original.
TEST(FillCopyTest, MatrixCopiesAreIndependentRowByRow) {
  ararofdoubleM a = Matrix({{1, 2}, {3}});
  ararofdoubleM copy = CopyMatrix(a);
  copy[0][0] = 99;
  // Growing a row of the copy must leave the original row at length 1, which shows that the rows
  // are separate arrays and not shared ones.
  copy[1].push_back(4);
  EXPECT_EQ(a[0][0], 1);
  EXPECT_EQ(a[1].Length(), 1);

  // The bool, complex and int copies follow the same rule as CopyMatrix.
  ararofboolM bools(1, arofboolM(2, false));
  ararofboolM bcopy = CopyBoolMatrix(bools);
  bcopy[0][1] = true;
  EXPECT_FALSE(bools[0][1]);

  ararofcomplexM cx(1, arofcomplexM(1));
  ararofcomplexM ccopy = CopyComplexMatrix(cx);
  ccopy[0][0].re = 5;
  EXPECT_EQ(cx[0][0].re, 0);

  arofintM ints = {1, 2};
  arofintM icopy = CopyInts(ints);
  icopy[0] = 7;
  EXPECT_EQ(ints[0], 1);
}

// InsertReal returns a new array and accepts indices 0 to Length; index 3 on three elements
// appends.
TEST(FillCopyTest, InsertReal) {
  const arofdoubleM a = Reals({1, 2, 3});
  EXPECT_EQ(ToVector(InsertReal(a, 1, 9)), (std::vector<double>{1, 9, 2, 3}));
  EXPECT_EQ(ToVector(InsertReal(a, 0, 9)), (std::vector<double>{9, 1, 2, 3}));
  EXPECT_EQ(ToVector(InsertReal(a, 3, 9)), (std::vector<double>{1, 2, 3, 9}));
  // MissingValue duplicates the element at the insertion point.
  EXPECT_EQ(ToVector(InsertReal(a, 1, M)), (std::vector<double>{1, 2, 2, 3}));
  EXPECT_EQ(ToVector(InsertReal(a, 0, M)), (std::vector<double>{1, 1, 2, 3}));
  // Every InsertReal call above left the source array unchanged.
  EXPECT_EQ(ToVector(a), (std::vector<double>{1, 2, 3}));
}

TEST(FillCopyTest, DeleteRealAndBool) {
  const arofdoubleM a = Reals({1, 2, 3});
  // The index of the element to remove is zero-based; an index past the end removes the last
  // element, so 5 on {1, 2, 3} gives {1, 2}.
  EXPECT_EQ(ToVector(DeleteReal(a, 1)), (std::vector<double>{1, 3}));
  EXPECT_EQ(ToVector(DeleteReal(a, 0)), (std::vector<double>{2, 3}));
  EXPECT_EQ(ToVector(DeleteReal(a, 5)), (std::vector<double>{1, 2}));  // beyond the end
  EXPECT_EQ(ToVector(a), (std::vector<double>{1, 2, 3}));

  const arofboolM b = {true, false, true};
  const arofboolM d = DeleteBool(b, 1);
  EXPECT_EQ(std::vector<bool>(d.begin(), d.end()), (std::vector<bool>{true, true}));
  // An index equal to the length also removes the last element, so the result is {true, false}.
  const arofboolM e = DeleteBool(b, 3);
  EXPECT_EQ(std::vector<bool>(e.begin(), e.end()), (std::vector<bool>{true, false}));
}

// Each swap exchanges its two arguments in place, for doubles, int32 values and whole complex
// pairs.
TEST(FillCopyTest, Swaps) {
  double x = 1, y = 2;
  SwapPair(x, y);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 1);
  std::int32_t i = 3, j = 4;
  SwapInt(i, j);
  EXPECT_EQ(i, 4);
  ComplexM p{1, 2}, q{3, 4};
  SwapComplex(p, q);
  EXPECT_EQ(p, (ComplexM{3, 4}));
  EXPECT_EQ(q, (ComplexM{1, 2}));
}

// ================================================================ small numeric routines

TEST(SmallRoutinesTest, LinearInterpolateAndTableLookup) {
  // The points (1, 10) and (2, 20) define the line; outside them it extends linearly, so x = 3
  // gives 30.
  EXPECT_DOUBLE_EQ(LinearInterpolate(1.5, 1, 2, 10, 20), 15);
  EXPECT_DOUBLE_EQ(LinearInterpolate(3, 1, 2, 10, 20), 30);
  // When x1 == x2, the first y is returned without dividing by zero.
  EXPECT_EQ(LinearInterpolate(5, 1, 1, 10, 20), 10);

  // Inside the table, lookup is piecewise linear (3 lies between (2, 20) and (4, 40), giving 30).
  // Outside it, the end value holds: 0 gives 10 and 5 gives 40.
  const arofdoubleM xs = Reals({1, 2, 4});
  const arofdoubleM ys = Reals({10, 20, 40});
  arofcomplexM pairs;
  for (int i = 0; i < 3; ++i) pairs.push_back({xs[i], ys[i]});
  // Each case also checks lookup on (x, y) pairs, and its x is collected for the batch call below.
  const std::pair<double, double> cases[] = {{0, 10},  {1, 10},  {1.5, 15},
                                             {2, 20},  {3, 30},  {4, 40}, {5, 40}};
  arofdoubleM at;
  for (const auto& [x, y] : cases) {
    EXPECT_DOUBLE_EQ(TableLookup(xs, ys, x), y) << x;
    EXPECT_DOUBLE_EQ(TableLookupPairs(pairs, x), y) << x;
    at.push_back(x);
  }
  // TableLookupMany must give one result per query, in order, equal to the single lookups.
  const arofdoubleM many = TableLookupMany(xs, ys, at);
  ASSERT_EQ(many.Length(), at.Length());
  for (int i = 0; i < many.Length(); ++i) EXPECT_DOUBLE_EQ(many[i], cases[i].second);
}

TEST(SmallRoutinesTest, Signs) {
  // Zero counts as positive for SignOf.
  EXPECT_EQ(SignOf(0.0), 1);
  EXPECT_EQ(SignOf(2.0), 1);
  EXPECT_EQ(SignOf(-1e-300), -1);
  // SignTransfer gives the magnitude of the second argument with the sign of the first; a zero
  // first argument counts as positive, so (0, -3) gives 3.
  EXPECT_EQ(SignTransfer(-1, 3), -3);
  EXPECT_EQ(SignTransfer(0, -3), 3);
  EXPECT_EQ(SignTransfer(2, -3), 3);
  EXPECT_EQ(Larger(-1, -2), -1);
  EXPECT_EQ(Larger(4, 7), 7);
}

TEST(SmallRoutinesTest, SignedLogRoundTrip) {
  // For a = 1, the expected values are base-10 logs of |v| + 1 with the sign of v: 9 → log10(10) =
  // 1, and -99 → -log10(100) = -2.
  EXPECT_DOUBLE_EQ(SignedLog(9, 1), 1);
  EXPECT_DOUBLE_EQ(SignedLog(-99, 1), -2);
  EXPECT_EQ(SignedLog(0, 5), 0);
  // Several a values and signed v values, including 0 and values close to it, must survive the
  // round trip.
  for (double a : {0.1, 1.0, 50.0}) {
    for (double v : {-1e4, -3.7, -1e-3, 0.0, 1e-3, 3.7, 1e4}) {
      // The tolerance is relative for |v| > 1 and absolute (1e-12) below it.
      EXPECT_NEAR(SignedLogInverse(SignedLog(v, a), a), v, 1e-12 * std::max(1.0, std::fabs(v)))
          << "v " << v << " a " << a;
    }
  }
}

TEST(SmallRoutinesTest, ExpAllAndComplexHelpers) {
  // ExpAll applies exp to each element and keeps the order.
  const arofdoubleM e = ExpAll(Reals({0, 1, -2}));
  ASSERT_EQ(e.Length(), 3);
  EXPECT_DOUBLE_EQ(e[0], 1);
  EXPECT_DOUBLE_EQ(e[1], std::exp(1.0));
  EXPECT_DOUBLE_EQ(e[2], std::exp(-2.0));
  EXPECT_EQ(MakeComplex(1, -2), (ComplexM{1, -2}));
  // Subtraction is done per component: (5 - 2, 1 - 4) = (3, -3).
  EXPECT_EQ(ComplexSub({5, 1}, {2, 4}), (ComplexM{3, -3}));
}

// ================================================================ colour ramp

std::vector<std::int32_t> Ramp(int n, std::initializer_list<std::int32_t> palette, int m) {
  // Wraps ColourRamp so that each case can compare plain int vectors; the result holds n + 1
  // colours.
  const arofintM r = ColourRamp(n, arofintM(palette), m);
  return {r.begin(), r.end()};
}

TEST(ColourRampTest, InterpolatesChannelsBetweenPlacedColours) {
  // Red to blue over five colours: channels 255 -> 0 and 0 -> 255.
  EXPECT_EQ(Ramp(4, {0x0000FF, 0xFF0000}, 1),
            (std::vector<std::int32_t>{0x0000FF, 0x4000BF, 0x800080, 0xBF0040, 0xFF0000}));
  // Green midpoint 127.5 rounds to 128.
  EXPECT_EQ(Ramp(2, {0x000000, 0x00FF00}, 1),
            (std::vector<std::int32_t>{0x000000, 0x008000, 0x00FF00}));
  // Palette colours placed at floor(n*i/m): 0, 1 and 3 for n = 3, m = 2.
  EXPECT_EQ(Ramp(3, {0x000000, 0x0000FF, 0x000000}, 2),
            (std::vector<std::int32_t>{0x000000, 0x0000FF, 0x000080, 0x000000}));
  // Three colours over five: the middle one lands exactly on index 2.
  EXPECT_EQ(Ramp(4, {0x102030, 0xFFFFFF, 0x000000}, 2)[2], 0xFFFFFF);
}

// When the palette already supplies the required n + 1 colours, its first n + 1 entries come back
// unchanged, with no blending.
TEST(ColourRampTest, EnoughPaletteColoursAreCopied) {
  // Only the first three of the four palette colours are used.
  EXPECT_EQ(Ramp(2, {0x010203, 0x040506, 0x070809, 0x0A0B0C}, 3),
            (std::vector<std::int32_t>{0x010203, 0x040506, 0x070809}));
  // With n = m = 2, the colours sit at floor(2*i/2) = 0, 1 and 2, so nothing is left to
  // interpolate.
  EXPECT_EQ(Ramp(2, {0x010203, 0x040506, 0x070809}, 2),
            (std::vector<std::int32_t>{0x010203, 0x040506, 0x070809}));
}

// ================================================================ linear algebra

// Checks a = U diag(w) V^T over the original rows, zero for any added rows,
// orthonormal columns of V, non-negative w and orthonormal columns of U.
void ExpectValidSvd(const ararofdoubleM& original, const ararofdoubleM& u, const arofdoubleM& w,
                    const ararofdoubleM& v, double tol) {
  // Dimensions come from the original matrix; u is the decomposed matrix, which may hold more
  // rows.
  const int m = original.Length();
  const int n = original[0].Length();
  ASSERT_EQ(w.Length(), n);
  ASSERT_EQ(v.Length(), n);
  // A short matrix (m < n) comes back with n rows in U, so the check expects max(m, n) rows.
  ASSERT_EQ(u.Length(), std::max(m, n));
  for (int i = 0; i < u.Length(); ++i) {
    ASSERT_GE(u[i].Length(), n);
    for (int j = 0; j < n; ++j) {
      double s = 0;
      // This is element (i, j) of U diag(w) V^T, built as a sum over the n singular values.
      for (int k = 0; k < n; ++k) s += u[i][k] * w[k] * v[j][k];
      // Added rows beyond m must reconstruct to zero.
      const double expected = i < m ? original[i][j] : 0.0;
      EXPECT_NEAR(s, expected, tol) << "element " << i << "," << j;
    }
  }
  for (int k = 0; k < n; ++k) EXPECT_GE(w[k], 0.0);
  for (int p = 0; p < n; ++p) {
    for (int q = 0; q < n; ++q) {
      double vtv = 0, utu = 0;
      for (int i = 0; i < n; ++i) vtv += v[i][p] * v[i][q];
      for (int i = 0; i < u.Length(); ++i) utu += u[i][p] * u[i][q];
      EXPECT_NEAR(vtv, p == q ? 1.0 : 0.0, tol) << "V columns " << p << "," << q;
      // Only columns of U paired with singular values above 1e-10 are required to be orthonormal.
      if (w[p] > 1e-10 && w[q] > 1e-10)
        EXPECT_NEAR(utu, p == q ? 1.0 : 0.0, tol) << "U columns " << p << "," << q;
    }
  }
}

// Eigen's JacobiSVD gives an independent reference set of min(m, n) singular values.
std::vector<double> SortedSingularValuesByEigen(const ararofdoubleM& a) {
  Eigen::MatrixXd e(a.Length(), a[0].Length());
  for (int i = 0; i < a.Length(); ++i)
    for (int j = 0; j < a[0].Length(); ++j) e(i, j) = a[i][j];
  // Only the singular values are needed, so no U or V is requested from Eigen.
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(e);
  const Eigen::VectorXd s = svd.singularValues();
  std::vector<double> out(s.data(), s.data() + s.size());
  // Sorting makes the comparison independent of the order in which SvdDecompose returns w.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SvdTest, DecomposesTallWideAndRankDeficientMatrices) {
  // The seeds differ, and the shapes cover tall, wide, square, single-row and single-column
  // matrices.
  std::vector<ararofdoubleM> cases = {RandomMatrix(5, 3, 1), RandomMatrix(3, 5, 2),
                                      RandomMatrix(6, 6, 3), RandomMatrix(1, 4, 4),
                                      RandomMatrix(4, 1, 5)};
  // Rank 2: third column = first + second, last row = 2 * first row.
  ararofdoubleM deficient = Matrix({{1, 2, 3}, {4, -1, 3}, {0.5, 0.5, 1}, {2, 4, 6}});
  // The rank-deficient case must give one singular value at round-off level, matched against
  // Eigen's near-zero value.
  cases.push_back(deficient);
  // Graded matrix with widely spread singular values.
  cases.push_back(Matrix({{1e6, 1, 0}, {0, 1, 1e-6}, {1, 0, 1e-3}}));

  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    const ararofdoubleM original = cases[c];
    // SvdDecompose overwrites its matrix argument with U, so it gets a copy and the original is
    // kept for the check.
    ararofdoubleM a = CopyMatrix(original);
    arofdoubleM w;
    ararofdoubleM v;
    SvdDecompose(a, w, v);
    // The tolerance grows with the largest entry: 1e-12 for the random cases and 1e-6 for the
    // graded matrix with its 1e6 entry.
    const double scale = std::max(1.0, MatrixMaxOf(original));
    ExpectValidSvd(original, a, w, v, 1e-12 * scale);

    std::vector<double> ours = ToVector(w);
    std::sort(ours.begin(), ours.end());
    std::vector<double> ref = SortedSingularValuesByEigen(original);
    // A short matrix has n - m extra zero singular values.
    while (ref.size() < ours.size()) ref.insert(ref.begin(), 0.0);
    for (std::size_t k = 0; k < ours.size(); ++k) EXPECT_NEAR(ours[k], ref[k], 1e-12 * scale);
  }
}

TEST(SvdTest, ZeroMatrixGivesZeroSingularValues) {
  // A zero matrix must give finite, exactly zero singular values.
  ararofdoubleM a = Matrix({{0, 0}, {0, 0}, {0, 0}});
  arofdoubleM w;
  ararofdoubleM v;
  SvdDecompose(a, w, v);
  EXPECT_EQ(ToVector(w), (std::vector<double>{0, 0}));
  // With every singular value zero, SvdSolve returns the zero vector.
  EXPECT_EQ(ToVector(SvdSolve(Matrix({{0, 0}, {0, 0}}), Reals({1, 2}))),
            (std::vector<double>{0, 0}));
}

TEST(SvdTest, BackSubstituteGivesLeastSquaresSolution) {
  // Overdetermined 5 x 3: compare with the normal-equation solution.
  const ararofdoubleM a = RandomMatrix(5, 3, 11);
  const arofdoubleM b = Reals({1, -2, 0.5, 3, -1});
  ararofdoubleM u = CopyMatrix(a);
  arofdoubleM w;
  ararofdoubleM v;
  SvdDecompose(u, w, v);
  // Back substitution gives x = V diag(1/w) U^T b, which is the least-squares solution.
  const arofdoubleM x = SvdBackSubstitute(u, w, v, b);

  Eigen::MatrixXd ea(5, 3);
  Eigen::VectorXd eb(5);
  for (int i = 0; i < 5; ++i) {
    eb(i) = b[i];
    for (int j = 0; j < 3; ++j) ea(i, j) = a[i][j];
  }
  // The reference solves the normal equations (A^T A) x = A^T b with Eigen's LDLT. Their squared
  // conditioning is why the tolerance here is 1e-10.
  const Eigen::VectorXd ref = (ea.transpose() * ea).ldlt().solve(ea.transpose() * eb);
  ASSERT_EQ(x.Length(), 3);
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(x[j], ref(j), 1e-10);

  // A zero singular value contributes nothing.
  arofdoubleM wz = w.Copy();
  // Finds the index of the smallest singular value to zero out in the copy, so the original w
  // stays intact.
  int smallest = 0;
  for (int k = 1; k < 3; ++k)
    if (wz[k] < wz[smallest]) smallest = k;
  // The copied w now has an exact zero, which back substitution must skip rather than divide by.
  wz[smallest] = 0;
  const arofdoubleM xz = SvdBackSubstitute(u, wz, v, b);
  double along = 0;  // component of the solution along the dropped direction
  // This is the projection of the solution onto column smallest of V; it must vanish because the
  // zeroed value contributes nothing.
  for (int j = 0; j < 3; ++j) along += xz[j] * v[j][smallest];
  EXPECT_NEAR(along, 0.0, 1e-12);
  for (double value : xz) EXPECT_TRUE(std::isfinite(value));
}

// Covers a full-rank system, an exactly singular one and a nearly singular one.
TEST(SvdTest, SolveSquareSystems) {
  // Regular 3 x 3.
  const ararofdoubleM a = Matrix({{4, -2, 1}, {3, 6, -4}, {2, 1, 8}});
  // The right-hand side is built from a known solution, so SvdSolve must recover xTrue to 1e-12.
  const arofdoubleM xTrue = Reals({1, -2, 3});
  arofdoubleM b(3);
  // b starts at zeros from sizing and accumulates the product a * xTrue.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) b[i] += a[i][j] * xTrue[j];
  const arofdoubleM x = SvdSolve(a, b);
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(x[j], xTrue[j], 1e-12);
  EXPECT_EQ(a[0][0], 4);  // the input is not touched

  // Singular [[1,2],[2,4]] = [1;2][1 2]: pseudo-inverse = A^T / 25.
  const ararofdoubleM s = Matrix({{1, 2}, {2, 4}});
  // b = (1, 1) lies outside the range of A. A^T b = (3, 6), and (3, 6) / 25 = (0.12, 0.24).
  const arofdoubleM inconsistent = SvdSolve(s, Reals({1, 1}));
  EXPECT_NEAR(inconsistent[0], 0.12, 1e-14);
  EXPECT_NEAR(inconsistent[1], 0.24, 1e-14);
  // b = (1, 2) lies in the range of A: A^T b = (5, 10), and (5, 10) / 25 = (0.2, 0.4).
  const arofdoubleM consistent = SvdSolve(s, Reals({1, 2}));
  EXPECT_NEAR(consistent[0], 0.2, 1e-14);
  EXPECT_NEAR(consistent[1], 0.4, 1e-14);

  // Nearly singular: the tiny singular value is truncated, giving the
  // minimum-norm answer (1, 1) instead of the exact solution (2, 0).
  const arofdoubleM near = SvdSolve(Matrix({{1, 1}, {1, 1 + 1e-12}}), Reals({2, 2}));
  // Both answers solve x0 + x1 = 2; (1, 1) has the smaller norm.
  EXPECT_NEAR(near[0], 1.0, 1e-9);
  EXPECT_NEAR(near[1], 1.0, 1e-9);
}

// ================================================================ splines

double Cubic(double s) { return 2 - s + 0.5 * s * s - 0.3 * s * s * s; }

// Two points give slope b = (6 - 2) / (3 - 1) = 2 and no curvature, and evaluation continues the
// line beyond both ends (s = -5 and 10).
TEST(SplineTest, TwoPointsGiveAStraightLine) {
  const arofdoubleM x = Reals({1, 3});
  const arofdoubleM y = Reals({2, 6});
  const SplineCoefficientsResult k = SplineCoefficients(x, y);
  // Exact equality holds because no rounding enters the straight-line case.
  EXPECT_EQ(ToVector(k.b), (std::vector<double>{2, 2}));
  EXPECT_EQ(ToVector(k.c), (std::vector<double>{0, 0}));
  EXPECT_EQ(ToVector(k.d), (std::vector<double>{0, 0}));
  for (double s : {-5.0, 1.0, 2.5, 3.0, 10.0})
    EXPECT_DOUBLE_EQ(SplineValue(x, y, k.b, k.c, k.d, s), 2 + 2 * (s - 1)) << s;

  // Fewer than two points give empty coefficient arrays.
  EXPECT_TRUE(SplineCoefficients(Reals({1}), Reals({2})).b.empty());
  EXPECT_TRUE(SplineCoefficients(arofdoubleM(), arofdoubleM()).b.empty());
}

// The knots are unevenly spaced. Reproducing a cubic exactly means the end conditions hold a
// cubic's third derivative.
TEST(SplineTest, ReproducesACubicExactlyIncludingBeyondTheEnds) {
  const arofdoubleM x = Reals({0, 0.5, 1.5, 2, 3.5, 4, 5});
  arofdoubleM y;
  for (double s : x) y.push_back(Cubic(s));
  const SplineCoefficientsResult k = SplineCoefficients(x, y);
  // One coefficient set per knot, including the last.
  ASSERT_EQ(k.b.Length(), x.Length());
  for (int i = 0; i < x.Length(); ++i) {
    const double s = x[i];
    EXPECT_NEAR(k.b[i], -1 + s - 0.9 * s * s, 1e-10) << i;  // p'
    EXPECT_NEAR(k.c[i], 0.5 - 0.9 * s, 1e-10) << i;         // p'' / 2
    EXPECT_NEAR(k.d[i], -0.3, 1e-10) << i;                  // p''' / 6
  }
  // The range runs two units past each end, so extrapolation keeps using the cubic of the end
  // interval.
  for (double s = -2.0; s <= 7.0; s += 0.125)
    EXPECT_NEAR(SplineValue(x, y, k.b, k.c, k.d, s), Cubic(s), 1e-9) << s;
}

TEST(SplineTest, ThreePointsReproduceAParabola) {
  // With three points the end conditions vanish, which makes the third
  // derivative zero: a parabola is reproduced.
  const arofdoubleM x = Reals({0, 1, 3});
  // The data lie on y = s², checked at points inside and outside the knots.
  const arofdoubleM y = Reals({0, 1, 9});
  const SplineCoefficientsResult k = SplineCoefficients(x, y);
  for (double d : k.d) EXPECT_NEAR(d, 0.0, 1e-12);
  // SplineInterpolate builds the coefficients and evaluates in one call.
  for (double s : {-1.0, 0.5, 2.0, 4.0}) EXPECT_NEAR(SplineInterpolate(x, y, s), s * s, 1e-12);
}

// Evaluation with an interval found by a plain scan, independent of any
// remembered state.
double ScanEvaluate(const arofdoubleM& x, const arofdoubleM& y, const SplineCoefficientsResult& k,
                    double s) {
  // The scan stops at the last interval, Length - 2, so s past the last knot uses it. s below the
  // first knot stays in interval 0, and s equal to a knot stays in the lower interval.
  int i = 0;
  while (i < x.Length() - 2 && s > x[i + 1]) ++i;
  // t is measured from the left knot of the chosen interval.
  const double t = s - x[i];
  // Horner form of y + b t + c t² + d t³.
  return y[i] + t * (k.b[i] + t * (k.c[i] + t * k.d[i]));
}

// The interval pointer carries the last interval found from one call to the next. Whatever it
// holds, the result must equal a fresh scan.
TEST(SplineTest, RememberedIntervalNeverChangesTheResult) {
  arofdoubleM x, y;
  for (int i = 0; i < 12; ++i) {
    // The i % 3 offsets make the spacing uneven while keeping the knots increasing, for example
    // 0.7 at i = 2 and 0.9 at i = 3.
    x.push_back(0.3 * i + 0.05 * (i % 3));
    y.push_back(std::sin(x.back()) + 0.2 * (i % 2));
  }
  const SplineCoefficientsResult k = SplineCoefficients(x, y);

  std::vector<double> path;
  // Small forward steps, larger backward steps, random jumps and the knots themselves test every
  // way of reaching an interval from the remembered one.
  for (double s = -0.5; s < 4.0; s += 0.07) path.push_back(s);   // forwards
  for (double s = 4.0; s > -0.5; s -= 0.11) path.push_back(s);   // backwards
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> dist(-1.0, 4.5);
  for (int i = 0; i < 200; ++i) path.push_back(dist(gen));       // jumping
  // The knots themselves test the boundary case s == x[i].
  for (double node : x) path.push_back(node);

  // Starting at 1 rather than 0 also tests a remembered value that was never produced by a search.
  int interval = 1;
  // The same pointer is reused across the whole path, as a caller keeping it between calls would.
  for (double s : path)
    EXPECT_NEAR(SplineValue(x, y, k.b, k.c, k.d, s, &interval), ScanEvaluate(x, y, k, s), 1e-12) << s;

  // An interval remembered from this long table must not be used on a short one.
  SplineValue(x, y, k.b, k.c, k.d, 3.3, &interval);
  // After s = 3.3, the remembered interval is above 2, past the last interval a three-knot table
  // has.
  EXPECT_GT(interval, 2);
  const arofdoubleM xs = Reals({0, 1, 2});
  const arofdoubleM ys = Reals({0, 1, 4});
  const SplineCoefficientsResult ks = SplineCoefficients(xs, ys);
  // On the three-knot table, the stale interval must be ignored. The parabola is reproduced,
  // giving 1.5² = 2.25.
  EXPECT_NEAR(SplineValue(xs, ys, ks.b, ks.c, ks.d, 1.5, &interval), 2.25, 1e-12);
}

// 21 knots at spacing 0.25 on sin must interpolate to within 2e-4 everywhere from 0 to 5.
TEST(SplineTest, InterpolatesASmoothFunctionClosely) {
  arofdoubleM x, y;
  for (int i = 0; i <= 20; ++i) {
    x.push_back(0.25 * i);
    y.push_back(std::sin(x.back()));
  }
  // The step 0.03 does not divide 0.25, so most points fall between knots.
  for (double s = 0.0; s <= 5.0; s += 0.03) EXPECT_NEAR(SplineInterpolate(x, y, s), std::sin(s), 2e-4);
}

// ================================================================ Bessel functions

TEST(BesselTest, ReferenceValues) {
  // Each case carries the function under test, its name for the message, the argument and the
  // reference value.
  struct Case {
    double (*f)(double);
    const char* name;
    double x, expected;
  };
  // The negative arguments check symmetry: I1 is odd and I0 is even.
  const Case cases[] = {
      {BesselI0, "I0", 1, 1.2660658777},     {BesselI0, "I0", 5, 27.239871823},
      {BesselI0, "I0", 0, 1.0},              {BesselI1, "I1", 1, 0.5651591040},
      {BesselI1, "I1", 0, 0.0},              {BesselK0, "K0", 1, 0.4210244382},
      {BesselK0, "K0", 0.1, 2.4270690247},   {BesselK1, "K1", 1, 0.6019072302},
      {BesselK1, "K1", 5, 0.0040446134},     {BesselI1, "I1", -1, -0.5651591040},
      {BesselI0, "I0", -5, 27.239871823},
  };
  // The tolerance is 3e-7 relative; the 1e-3 floor turns zero references such as I1(0) into an
  // absolute bound of 3e-10.
  for (const Case& c : cases)
    EXPECT_NEAR(c.f(c.x), c.expected, 3e-7 * std::max(std::fabs(c.expected), 1e-3))
        << c.name << "(" << c.x << ")";
}

// The approximations stay within a few parts in 10^7 of the exact functions
// on both sides of their branch points (3.75 for I, 2 for K).
TEST(BesselTest, AgreeWithExactFunctionsOverTheRange) {
  // x grows by 7 percent per step from 0.02 to 30, so the sweep passes both branch points at many
  // nearby arguments.
  for (double x = 0.02; x <= 30.0; x *= 1.07) {
    EXPECT_NEAR(BesselI0(x) / std::cyl_bessel_i(0.0, x), 1.0, 6e-7) << x;
    EXPECT_NEAR(BesselI1(x) / std::cyl_bessel_i(1.0, x), 1.0, 6e-7) << x;
    EXPECT_NEAR(BesselK0(x) / std::cyl_bessel_k(0.0, x), 1.0, 6e-7) << x;
    EXPECT_NEAR(BesselK1(x) / std::cyl_bessel_k(1.0, x), 1.0, 6e-7) << x;
    // Symmetry must hold exactly, bit for bit, not just within the tolerance.
    EXPECT_EQ(BesselI0(-x), BesselI0(x));
    EXPECT_EQ(BesselI1(-x), -BesselI1(x));
  }
}

}  // namespace
}  // namespace xbr
