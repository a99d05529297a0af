// Deterministic random-mutation test of both survey readers: mutants of a few
// valid files must never crash, and whatever a reader accepts must leave the
// dataset with consistently shaped arrays.
#include "data/DataReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace xbr {
namespace {

const std::vector<std::string> kSeeds = {
    // Project with topography, extra nodes and a model with polarizability.
    "prof C1x C2x P1x P2x C1z C2z P1z P2z res weight eta_a\n"
    "0 0 1 2 3 0 0 0 0 5 1 2\n"
    "0 1 2 3 4 0 0 0 0 6 1 3\n"
    "1 2 3 4 5 1 1 1 1 7 * 1\n"
    "*** 12.5 0\n"
    "topo\n"
    "0 0\n"
    "5 1,5\n"
    "model\n"
    "0 1 2\n"
    "0 1 2 3\n"
    "10 1 100 0.5\n"
    "11 12 13\n"
    "21 22 23\n"
    "1 100 1 100 1 100\n"
    "2 200 2 200 2 200\n"
    "0.5 0 5\n"
    "0.1 0.2 0.3\n"
    "0.4 0.5 0.6\n"
    "0 10 0 10 0 10\n"
    "0 20 0 20 0 20\n",
    // Data file as the writer produces it, with CR LF line ends.
    "prof  C1x  C2x P1x  P2x C1z  C2z  P1z  P2z  sres  weight\r\n"
    "0 1.75 2.25 1.75 2.25 1.6 1.6 1.5 1.5 65.31 1\r\n"
    "0 1.75 2.25 2.25 1.75 1.6 1.6 1.5 1.4 -42.67 1\r\n"
    "0 1.75 2.25 1.75 2.25 1.6 1.6 1.4 1.4 23.47 1\r\n",
    // General-array file with a surface block and IP values.
    "Cross-hole survey\n0.5\n12\n4\nType of measurement\n1\nSurface electrodes\n2\n0,0\n5,0\n"
    "Measured data\n"
    "4 4.5 1 4.5 2 6.5 1 6.5 2 100 1.5\n"
    "4 0 0 1 0 2 0 3 0 50 2\n"
    "3 4.5 1 6.5 1 6.5 2 80 3\n"
    "2 4.5 1 6.5 1 70 4\n",
    // General-array file without surface block, resistances.
    "title\n1\n13\n2\n0\n0\nMeasurements\n"
    "4 1 1 1 2 3 1 3 2 0.5\n"
    "2 1 1 3 2 0.25\n",
};

// Values that stress number handling: absent, non-finite, huge, negative.
const std::vector<std::string> kOddNumbers = {
    "nan", "inf", "-inf", "1e12", "1e308", "-1e12", "99999999999999999999", "123456789", "-1",
    "0", "5", "*"};

const std::vector<std::string> kInsertions = {
    "0", "7", "-", ".", ",", " ", "\t", "\n", "\r", "***", "model", "Model", "topo", "measur",
    "surface", "eta_a", "sres", "ro_a", "c1x", "\n\n", std::string(1, '\0'), "\xff"};

// Splits into lines keeping the "\n".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    out.push_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

std::string Mutate(std::string text, std::mt19937& rng) {
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n == 0 ? 0 : n - 1)(rng);
  };
  const int steps = 1 + static_cast<int>(pick(4));
  for (int s = 0; s < steps; ++s) {
    switch (pick(7)) {
      case 0:  // flip a byte
        if (!text.empty()) text[pick(text.size())] ^= static_cast<char>(1 + pick(255));
        break;
      case 1: {  // insert a token or an odd number
        const std::vector<std::string>& from = pick(2) == 0 ? kInsertions : kOddNumbers;
        text.insert(pick(text.size() + 1), from[pick(from.size())]);
        break;
      }
      case 2: {  // delete a line
        std::vector<std::string> lines = Lines(text);
        if (lines.empty()) break;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(pick(lines.size())));
        text.clear();
        for (const std::string& l : lines) text += l;
        break;
      }
      case 3: {  // duplicate a line
        std::vector<std::string> lines = Lines(text);
        if (lines.empty()) break;
        const std::size_t i = pick(lines.size());
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), lines[i]);
        text.clear();
        for (const std::string& l : lines) text += l;
        break;
      }
      case 4:  // truncate
        text.resize(pick(text.size() + 1));
        break;
      case 5: {  // replace a number-like run with a huge or odd value
        const std::size_t at = pick(text.size() + 1);
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
        text.replace(at, end - at, kOddNumbers[pick(kOddNumbers.size())]);
        break;
      }
      default:  // splice in a line of another seed
      {
        const std::vector<std::string> other = Lines(kSeeds[pick(kSeeds.size())]);
        const std::vector<std::string> lines = Lines(text);
        if (other.empty()) break;
        const std::size_t at = pick(lines.size() + 1);
        std::string out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
          if (i == at) out += other[pick(other.size())];
          out += lines[i];
        }
        if (at == lines.size()) out += other[pick(other.size())];
        text = out;
      }
    }
  }
  return text;
}

// What an accepted read must leave behind; a failed expectation names the input.
void ExpectConsistent(const ReadResult& r, const SurveyDataset& ds, bool native,
                      const std::string& input) {
  SCOPED_TRACE(::testing::Message() << "input:\n" << input);
  ASSERT_TRUE(r.code == -1 || r.code == 0 || r.code == 1) << r.code;
  if (r.code < 0) {
    ASSERT_FALSE(r.reason.empty());
    return;
  }
  ASSERT_TRUE(r.reason.empty()) << r.reason;
  for (std::size_t i = 0; i < ds.DataRows.size(); ++i) ASSERT_EQ(ds.DataRows[i].size(), 13u);
  if (!native) {
    ASSERT_EQ(r.code, 0);
    ASSERT_FALSE(ds.HasModel);
    return;
  }
  ASSERT_GE(ds.DataRows.size(), 2u);
  for (std::size_t i = 0; i < ds.DataRows.size(); ++i)
    ASSERT_TRUE(ds.DataRows[i][row::Res] != MissingValue ||
                ds.DataRows[i][row::Roa] != MissingValue);
  ASSERT_EQ(ds.HasModel, r.code == 1);
  if (!ds.HasModel) return;
  ASSERT_GE(ds.ModelX.size(), 2u);
  ASSERT_GE(ds.ModelZ.size(), 2u);
  const std::size_t columns = ds.ModelX.size() - 1;
  const std::size_t cells = ds.ModelZ.size() - 1;
  const std::size_t blocks = ds.HasEta ? 2 : 1;
  for (std::size_t b = 0; b < blocks; ++b) {
    ASSERT_EQ(ds.ModelValues[b].size(), columns);
    ASSERT_EQ(ds.ModelLimits[b].size(), columns);
    for (std::size_t c = 0; c < columns; ++c) {
      ASSERT_EQ(ds.ModelValues[b][c].size(), cells);
      ASSERT_EQ(ds.ModelLimits[b][c].size(), cells);
    }
  }
}

TEST(ReaderFuzz, MutatedFilesNeverBreakEitherReader) {
  std::mt19937 rng(0x5eed2d);
  const int iterations = 40000;
  int accepted[2] = {0, 0};
  int withModel = 0, modelRefused = 0;
  for (int i = 0; i < iterations; ++i) {
    std::string text = kSeeds[static_cast<std::size_t>(i) % kSeeds.size()];
    // A few rounds of mutation; later iterations drift further from the seed.
    const int rounds = 1 + i % 3;
    for (int k = 0; k < rounds; ++k) text = Mutate(text, rng);

    ReadOptions options;
    options.reverse = (i & 1) != 0;
    options.shift = (i & 2) != 0;
    options.shiftValue = 100;
    options.replace = (i & 4) != 0;
    options.replaceOld = 1;
    options.replaceNew = 1e12;

    {
      SurveyDataset ds;
      std::istringstream in(text);
      const ReadResult r = ReadNativeData(in, ds, options);
      ExpectConsistent(r, ds, true, text);
      if (r.code >= 0) ++accepted[0];
      if (r.code == 1) ++withModel;
      if (!r.warnings.empty()) ++modelRefused;
    }
    {
      SurveyDataset ds;
      std::istringstream in(text);
      const ReadResult r = ReadRes2dInvData(in, ds);
      ExpectConsistent(r, ds, false, text);
      if (r.code >= 0) ++accepted[1];
    }
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The mutants must reach past the first lines of each reader: many are
  // accepted, and model sections are both read and refused.
  EXPECT_GT(accepted[0], iterations / 20);
  EXPECT_GT(accepted[1], iterations / 40);
  EXPECT_GT(withModel, 0);
  EXPECT_GT(modelRefused, 0);
}

}  // namespace
}  // namespace xbr
