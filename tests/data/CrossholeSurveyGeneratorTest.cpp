#include "SurveyGenerator.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace xbr::bench {
namespace {

struct ParsedSurvey {
  std::string header;
  int lines = 0;
  std::set<std::pair<double, double>> positions;  // (x, z) of every electrode used
  bool wellFormed = true;
};

// Reads the generated text back: 11 tokens a line, coordinates in the order
// C1x C2x P1x P2x C1z C2z P1z P2z, "*" only for C2 or P2 (x and z together).
ParsedSurvey Parse(const std::string& text) {
  ParsedSurvey out;
  std::istringstream in(text);
  std::getline(in, out.header);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> t;
    for (std::string w; words >> w;) t.push_back(w);
    ++out.lines;
    if (t.size() != 11 || t[0] != "0" || t[10] != "1" || std::stod(t[9]) < 50 ||
        std::stod(t[9]) > 150) {
      out.wellFormed = false;
      continue;
    }
    for (int e = 0; e < 4; ++e) {
      const std::string& x = t[1 + e];
      const std::string& z = t[5 + e];
      if (x == "*" || z == "*") {
        if (x != z || e % 2 == 0) out.wellFormed = false;  // only C2 and P2 may be absent
        continue;
      }
      out.positions.insert({std::stod(x), std::stod(z)});
    }
  }
  return out;
}

std::set<std::pair<double, double>> Design(int boreholes, int perHole, int surface) {
  std::set<std::pair<double, double>> out;
  for (int s = 0; s < surface; ++s) out.insert({s, 0.0});
  for (double hx : BoreholePositions(boreholes, surface))
    for (int e = 1; e <= perHole; ++e) out.insert({hx, double(e)});
  return out;
}

TEST(CrossholeSurveyGenerator, BenchmarkSurveyUsesEveryElectrodeOfTheLayout) {
  const std::string text = GenerateCrossholeSurveyXbr();
  const ParsedSurvey s = Parse(text);
  EXPECT_EQ(s.header, "prof  C1x  C2x P1x  P2x C1z  C2z  P1z  P2z  ro_a  weight");
  EXPECT_EQ(s.lines, 10000);
  EXPECT_TRUE(s.wellFormed);
  // Holes at the ends and in the middle of the line, on surface electrodes.
  EXPECT_EQ(BoreholePositions(3, 48), (std::vector<double>{0, 24, 47}));
  EXPECT_EQ(s.positions, Design(3, 48, 48));
  EXPECT_EQ(s.positions.size(), 3u * 48u + 48u);
  EXPECT_EQ(GenerateCrossholeSurveyXbr(), text);
}

TEST(CrossholeSurveyGenerator, GivesExactlyTheRequestedCount) {
  struct Case {
    int measurements, boreholes, perHole, surface;
  };
  // Plenty of candidates; holes without a surface line; only a handful of
  // surface dipole-dipole candidates (repeated to reach the count); nothing.
  const Case cases[] = {{437, 2, 10, 12}, {300, 4, 8, 0}, {50, 0, 0, 6}, {0, 3, 48, 48}};
  for (const Case& c : cases) {
    const ParsedSurvey s =
        Parse(GenerateCrossholeSurveyXbr(c.measurements, c.boreholes, c.perHole, c.surface));
    EXPECT_EQ(s.lines, c.measurements) << c.measurements;
    EXPECT_TRUE(s.wellFormed) << c.measurements;
    const auto design = Design(c.boreholes, c.perHole, c.surface);
    for (const auto& p : s.positions) EXPECT_TRUE(design.count(p)) << p.first << "," << p.second;
  }
  EXPECT_THROW(GenerateCrossholeSurveyXbr(10, 1, 1, 1), std::invalid_argument);
}

}  // namespace
}  // namespace xbr::bench
