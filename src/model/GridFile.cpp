// Grid, outline and colour-level files of the model for contouring programs.
#include "model/GridFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "data/AtomicFile.h"
#include "base/Supermath2d.h"

namespace xbr {

namespace {

bool FitsGrid(const ararofdoubleM& values, int columns, int rows) {
  // Shape check: one entry per column, each with one value per row.
  if (values.Length() != columns) return false;
  for (const arofdoubleM& column : values)
    if (column.Length() != rows) return false;
  return true;
}

// z as written: minus the plotted depth, less the display offset when
// elevations are shown. Adding 0 turns the surface's -0 into 0, which would
// otherwise be printed "-0.00".
double WrittenZ(const TTModelSection2d& section, const GridFileOptions& options, int i, int j) {
  return -section.NodeElevation(i, j) - options.realTopoOffset.value_or(0.0) + 0.0;
}

// "R<red> G<green> B<blue>" of a 0x00BBGGRR colour, quoted, with a blank after.
std::string QuotedColour(std::int32_t colour) {
  const auto c = static_cast<std::uint32_t>(colour);
  // Example: 255 gives "R255 G0 B0".
  return "\"R" + std::to_string(c & 0xFFu) + " G" + std::to_string((c >> 8) & 0xFFu) + " B" +
         std::to_string((c >> 16) & 0xFFu) + "\" ";
}

std::int32_t ColourAt(const arofintM& colours, int k) {
  // A missing colour is written as 0.
  return k < colours.Length() ? colours[static_cast<std::size_t>(k)] : 0;
}

// "<path without extension><suffix>".
std::string BesidePath(const std::string& path, const std::string& suffix) {
  std::filesystem::path p(path);
  // Example: "out/model.dat" with "lin.lvl" gives "out/modellin.lvl".
  p.replace_extension();
  return p.string() + suffix;
}

}  // namespace

bool GridFileText(const TTModelSection2d& section, const GridFileOptions& options,
                  std::string& text, std::string* reason) {
  const auto fail = [&](const std::string& why) {
    if (reason) *reason = why;
    return false;
  };
  if (!section.Initialised() || !section.IsConsistent()) return fail("there is no model");
  const int columns = section.LastCol + 1;
  const int rows = section.LastRow + 1;
  // In mode 1, layer 0 is read as polarizability and SecondValues as resistivity; otherwise the
  // roles swap.
  const bool polarizabilityShown = options.parameterMode == 1;
  const bool secondFits = section.HasSecond && FitsGrid(section.SecondValues, columns, rows);

  const ararofdoubleM& layer0 = section.Layers[0];
  if (polarizabilityShown && !secondFits)
    return fail("the model holds no resistivity values beside the polarizability");
  if (!polarizabilityShown && options.hasEta && !secondFits)
    return fail("the model holds no polarizability values");
  const ararofdoubleM& resistivity = polarizabilityShown ? section.SecondValues : layer0;
  const ararofdoubleM& eta = polarizabilityShown ? layer0 : section.SecondValues;

  std::string out = options.hasEta ? "X   Z   log_Rho  Rho  Etha\n" : "X   Z   log_Rho  Rho\n";
  const int xLines = section.XNodes.Length();
  const int zLines = section.ZNodes.Length();
  // One output line per grid node, averaged over the cells to its right and below, indices clamped
  // to the last column and row. Example: with 3 columns, node 0 uses cells 0 and 1, and node 3
  // uses cell 2 twice.
  for (int i = 0; i < xLines; ++i) {
    const int c0 = std::min(i, columns - 1);
    const int c1 = std::min(i + 1, columns - 1);
    for (int j = 0; j < zLines; ++j) {
      const int r0 = std::min(j, rows - 1);
      const int r1 = std::min(j + 1, rows - 1);
      const std::array<std::pair<int, int>, 4> cells{{{c0, r0}, {c1, r0}, {c1, r1}, {c0, r1}}};
      double logSum = 0.0;
      double etaSum = 0.0;
      for (const auto& [ci, ri] : cells) {
        // Cell values are kept at or above the global floor; a second-layer
        // value below it is taken as the floor so its logarithm exists.
        const double rho = resistivity[static_cast<std::size_t>(ci)][static_cast<std::size_t>(ri)];
        // Averaging logarithms makes Rho the geometric mean of the four cells.
        logSum += std::log10(std::max(rho, ValueFloor));
        if (options.hasEta)
          etaSum += eta[static_cast<std::size_t>(ci)][static_cast<std::size_t>(ri)];
      }
      // Always divided by 4, so a cell repeated at the edge counts twice.
      const double logRho = logSum / 4.0;
      out += FormatReal(1, true, section.XNodes[static_cast<std::size_t>(i)]);
      out += ' ';
      out += FormatReal(1, true, WrittenZ(section, options, i, j));
      out += ' ';
      out += FormatReal(1, true, logRho);
      out += ' ';
      out += FormatReal(1, true, std::pow(10.0, logRho));
      out += ' ';
      // Without eta the line still ends in the blank written above.
      if (options.hasEta) out += FormatReal(1, true, etaSum / 4.0);
      out += '\n';
    }
  }
  // text is replaced only on success; on failure it keeps its old content.
  text = std::move(out);
  if (reason) reason->clear();
  return true;
}

std::string OutlineFileText(const TTModelSection2d& section, const GridFileOptions& options) {
  if (!section.Initialised() || !section.IsConsistent()) return {};
  const int n = section.XNodes.Length();
  const int last = section.ZNodes.Length() - 1;
  // Header: point count 2n, then 1.
  std::string out = std::to_string(2 * n) + ",1\n";
  const auto point = [&](int i, int j) {
    out += FormatDefaultReal(section.XNodes[static_cast<std::size_t>(i)]);
    out += ' ';
    out += FormatDefaultReal(WrittenZ(section, options, i, j));
    out += '\n';
  };
  // Top boundary from left to right, then bottom boundary back from right to left.
  for (int i = 0; i < n; ++i) point(i, 0);
  for (int i = n - 1; i >= 0; --i) point(i, last);
  return out;
}

std::string LevelFileText(const ContourLevels& levels, bool logarithmic) {
  std::string out = "LVL2\n'Level Flags LColor LStyle LWidth FFGColor FBGColor FPattern FMode\n";
  const std::string lineStyle = levels.ShowIsolines ? "\"Solid\" 0 " : "\"Invisible\" 0 ";
  for (int k = 0; k < levels.Levels.Length(); ++k) {
    double level = levels.Levels[static_cast<std::size_t>(k)];
    if (logarithmic) {
      // A contouring program cannot place a level without a logarithm.
      if (!(level > 0.0)) continue;
      level = std::log10(level);
    }
    const std::string fill = QuotedColour(ColourAt(levels.FillColours, k));
    out += FormatDefaultReal(level);
    out += " 0 ";
    out += QuotedColour(ColourAt(levels.LineColours, k));
    out += lineStyle;
    // The fill colour is written both as foreground and as background colour.
    out += fill;
    out += fill;
    out += "\"Solid\" 2\n";
  }
  return out;
}

GridSaveResult SaveGridFiles(const std::string& chosenPath, const TTModelSection2d& section,
                             const GridFileOptions& options, bool hasTopography,
                             const ContourLevels& levels) {
  GridSaveResult result;
  std::filesystem::path grid(chosenPath);
  // The grid always gets ".dat", whatever extension was chosen.
  grid.replace_extension(".dat");
  result.gridPath = grid.string();

  std::string text;
  std::string why;
  // If the grid text cannot be built, nothing is written.
  if (!GridFileText(section, options, text, &why)) {
    result.reason = why;
    return result;
  }
  const auto write = [&](const std::string& path, const std::string& content) {
    // Stops at the first failing write; files already written remain and ok stays false.
    if (WriteFileAtomically(path, content, &why)) return true;
    result.reason = path + ": " + why;
    return false;
  };
  if (!write(result.gridPath, text)) return result;
  if (hasTopography) {
    result.outlinePath = BesidePath(result.gridPath, ".bln");
    if (!write(result.outlinePath, OutlineFileText(section, options))) return result;
  }
  result.linearLevelsPath = BesidePath(result.gridPath, "lin.lvl");
  if (!write(result.linearLevelsPath, LevelFileText(levels, false))) return result;
  // Logarithmic levels are written only in mode 0.
  if (options.parameterMode == 0) {
    result.logLevelsPath = BesidePath(result.gridPath, "log.lvl");
    if (!write(result.logLevelsPath, LevelFileText(levels, true))) return result;
  }
  result.ok = true;
  return result;
}

ContourLevels LevelsFromColourScale(const ColourScale& scale) {
  ContourLevels levels;
  const double lo = scale.ToScaleDomain(scale.ColourMin);
  const double hi = scale.ToScaleDomain(scale.ColourMax);
  // Ten levels spaced evenly in the scale's domain, both ends included. Example: log range 0.1..10
  // gives 10^(-1 + 2k/9), starting 0.1, 0.167 and ending at 10.
  constexpr int kLevels = 10;
  for (int k = 0; k < kLevels; ++k) {
    const double v = scale.FromScaleDomain(lo + (hi - lo) * k / (kLevels - 1));
    levels.Levels.push_back(v);
    // Isolines get colour 0; fills take the scale's colour at each level.
    levels.LineColours.push_back(0);
    levels.FillColours.push_back(scale.ColourOf(v));
  }
  return levels;
}

}  // namespace xbr
