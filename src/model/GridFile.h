// The model as a grid file for contouring programs: the model values at the
// grid nodes (".dat"), the outline of the model under topography (".bln") and
// the contour levels with their colours (".lvl").
#pragma once

#include <optional>
#include <string>

#include "base/DynArray.h"
#include "model/Section2D.h"

namespace xbr {

struct GridFileOptions {
  // Which parameter layer 0 of the section holds: 0 resistivity (the second
  // parameter is the polarizability), 1 polarizability (the second parameter
  // is the resistivity).
  int parameterMode = 0;
  // Write the polarizability column ("Etha"); needs the section's second
  // parameter in resistivity mode.
  bool hasEta = false;
  // "Real topo coordinates": the model display's vertical axis offset, which
  // is subtracted from every z written. Absent when the option is off.
  std::optional<double> realTopoOffset;
};

// Text of the grid file: the header "X   Z   log_Rho  Rho[  Etha]" and one
// line per grid node, x lines outer (left to right), z lines inner (top to
// bottom). z is minus the node's plotted depth (topography included) less the
// offset. A node takes 10 to the mean decimal logarithm of the resistivity of
// the four cells (i, j), (i+1, j), (i+1, j+1), (i, j+1), and the plain mean of
// their polarizability, with cell indices clamped to the grid (so the last x
// line uses the last column twice). Returns false with a reason, and no text,
// when the section has no model or lacks the values asked for.
bool GridFileText(const TTModelSection2d& section, const GridFileOptions& options,
                  std::string& text, std::string* reason = nullptr);

// Text of the outline file: "2n,1", then the top of the model (row boundary
// 0) left to right and its bottom (last row boundary) right to left, x and z in
// default real output with the grid file's z rule. Empty without a model.
std::string OutlineFileText(const TTModelSection2d& section, const GridFileOptions& options);

// Contour levels of the model contour pane with their colours (0x00BBGGRR).
// Level k is drawn with LineColours[k] and filled with FillColours[k]; a
// missing colour is written black.
struct ContourLevels {
  arofdoubleM Levels;
  arofintM LineColours;
  arofintM FillColours;
  bool ShowIsolines = true;
};

// Contour levels for the level files when no contour pane supplies them: ten
// levels spread evenly over the colour scale (in its own domain), filled with
// the scale's colours.
ContourLevels LevelsFromColourScale(const ColourScale& scale);

// Text of a colour-level file: "LVL2", the apostrophe header line and one
// line per level. With logarithmic the levels are written as their decimal
// logarithms; a level that is not positive has none and is left out.
std::string LevelFileText(const ContourLevels& levels, bool logarithmic);

// What a grid save wrote.
struct GridSaveResult {
  bool ok = false;               // every file it should write was written
  std::string gridPath;          // the chosen path with the extension ".dat"
  std::string outlinePath;       // ".bln", only with topography
  std::string linearLevelsPath;  // "<grid path without extension>lin.lvl"
  std::string logLevelsPath;     // "<grid path without extension>log.lvl", resistivity mode only
  std::string reason;            // what failed
};

// The save command's grid variant: the grid file, the outline when
// hasTopography, the linear level file and, in resistivity mode only
// (options.parameterMode 0), the logarithmic one. Stops at the first file
// that cannot be written.
GridSaveResult SaveGridFiles(const std::string& chosenPath, const TTModelSection2d& section,
                             const GridFileOptions& options, bool hasTopography,
                             const ContourLevels& levels);

}  // namespace xbr
