// The toolkit-free part of the contour-image chart: the grid it is given, the
// triangle mesh built from it, the colour scale and contour levels, the picture
// geometry and the picture itself (filled bands and smoothed isolines in
// picture pixels), the cursor readout and the XYZ export. The Qt chart
// (views/ui/PseudoSection2d.h) adds the drawing, the series and the menu.
//
// Usual order: set the grid (SetGrid, SetPseudoImage or SetModelGrid),
// Rebuild(true), ComputeLevels(), then TransformVertices / UpdateViewExtents /
// RenderPicture (which the chart's Redraw runs).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/CrossholeWeights.h"
#include "base/DynArray.h"
#include "views/ContourBands.h"
#include "views/ContourLevels.h"
#include "views/PseudoSectionMesh.h"
#include "views/PseudoSectionSettings.h"

namespace xbr {

// What a pane shows: survey data on the image nodes of the cross-hole weights,
// or a model grid (node values, column boundaries, row depths, relief).
enum class PseudoSectionMode { Data, Model };

// The rendered picture in picture pixels (0 .. width, 0 .. height, y down),
// stretched by the chart over the rectangle between the anchor points.
struct PseudoSectionPicture {
  int width = 0, height = 0;
  BandPolygons bands;  // band k is filled with fillColours[k]
  arofintM fillColours;
  struct Line {
    std::vector<PlanePoint> points;  // smoothed polyline
    std::int32_t colour = 0;
    int level = 0;
    bool closed = false;
  };
  std::vector<Line> isolines;

  bool Empty() const { return bands.Count() == 0 && isolines.empty(); }
};

// Axis-aligned rectangle in pixels.
struct PixelRect {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(double x, double y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// Where a pointer position lies: 0 inside the image, 1 left of the plot (left
// axis), 2 right of it (colour bar), 3 above it (title), 4 below it (bottom
// axis); `previous` elsewhere. `image` is the visible part of the picture.
int MouseZoneAt(double x, double y, const PixelRect& image, const PixelRect& plot, int previous);

class PseudoSectionCore : public PseudoSectionSettings {
 public:
  PseudoSectionCore();

  // ---- input grid
  arofdoubleM GridX;            // column positions, ascending
  arofdoubleM GridY;            // row depths, ascending
  ararofdoubleM GridValues;     // [column][row]
  arofdoubleM SurfaceOffsets;   // per column, relief added to the rows
  bool ExtendBottom = true;     // lay the last row flat at the deepest offset
  double ReliefFactor = 0;      // how far the relief reaches down
  PseudoSectionMode Mode = PseudoSectionMode::Data;

  // ---- mesh (1-based arrays)
  std::vector<dVertex3d> Vertices;
  int VertexCount = 0;
  std::vector<dTriangle> Triangles;
  int TriangleCount = 0;

  // ---- value range and levels
  double DataMin = 0, DataMax = 0;
  double ScaleMin = 0, ScaleMax = 0;
  arofdoubleM Levels;
  arofintM FillColours;  // LevelCount + 1
  arofintM LineColours;  // LevelCount

  // ---- picture geometry
  int ImageWidth = 5 * 1920;
  int ImageHeight = 5 * 1080;
  double ViewXMin = 0, ViewXMax = 0, ViewYMin = 0, ViewYMax = 0;
  double PixelsPerX = 0, PixelsPerY = 0;

  // ---- cursor readout
  double CursorX = 0, CursorY = 0;
  std::string CoordinateText;
  int MouseZone = 0;

  // ---- texts
  std::string DefaultFileName;  // offered by the save dialogs
  std::string DefaultParams;    // settings text of the "Default" command
  std::string ColourBarTitle;   // caption above the colour bar (chart markup)

  // Whether pictures fill their bands (isolines only when off). One switch for
  // every contour image of the program; creating a chart turns it on.
  static inline bool FillBands = true;

  // ---- setting the grid (the arrays are shared, not copied; the mesh keeps
  // its own copies where it has to change them)
  void SetGrid(const arofdoubleM& gridX, const arofdoubleM& gridY, const ararofdoubleM& values,
               const arofdoubleM& surfaceOffsets = arofdoubleM());
  // Pseudo-image of a survey: the image nodes of the weights, each node the
  // weighted mean of `values` (one per measurement, MissingValue for absent);
  // no relief. Switches to data mode.
  void SetPseudoImage(const pseudocrosshole& weights, std::span<const double> values);
  // Model grid: node values [column boundary][row boundary], the column
  // boundaries, the row depths, the relief per column boundary and the
  // coefficient that flattens it with depth. Switches to model mode.
  void SetModelGrid(const ararofdoubleM& nodeValues, const arofdoubleM& xNodes,
                    const arofdoubleM& zNodes, const arofdoubleM& relief, double topoCoefficient);

  // Builds the mesh and the value range. With reset the triangles and the view
  // extents are built anew; without, only vertices and range (the triangles are
  // rebuilt anyway when the grid shape changed). An inconsistent grid (values
  // not matching the columns and rows) gives an empty mesh. Returns the number
  // of rows dropped to stay within kMaxGridNodes.
  int Rebuild(bool reset);

  // Levels and colours from the scale in effect; moves vertex values off the
  // levels. Needs at least two vertices and three triangles; LevelCount < 1
  // clears the levels.
  void ComputeLevels();

  // Settings text (see PseudoSectionSettings); ApplyParams also recomputes the
  // levels when it took the text.
  bool ApplyParams(std::string_view text);

  // Drawing positions of the vertices for linear or logarithmic axes (the
  // logarithm in the axis' base).
  void TransformVertices(bool logX, double baseX, bool logY, double baseY);
  // ViewXMin .. PixelsPerY from the drawing positions.
  void UpdateViewExtents();
  // Picture pixel of a drawing position.
  PlanePoint PicturePoint(double x, double y) const;
  // True when a picture can be drawn: levels, three triangles and a usable
  // picture scale.
  bool CanRenderPicture() const;
  // Bands (when FillBands) and isolines (when ShowIsolines) in picture pixels.
  PseudoSectionPicture RenderPicture();

  // The smallest and the largest grid position (x0, y0) over all vertices:
  // where the picture is anchored in axis coordinates. False without vertices.
  bool AnchorRect(double& xMin, double& yMin, double& xMax, double& yMax) const;

  // Sets CursorX, CursorY and CoordinateText.
  void SetCursor(double x, double y);

  // "X -Y  Z" and one line per vertex: x, -y, z in 23-character scientific
  // notation, CR LF line ends.
  std::string XyzText() const;
  bool SaveXyzFile(const std::string& path, std::string* reason = nullptr) const;

 private:
  int meshColumns_ = 0, meshRows_ = 0;
  std::vector<dVertex3d> pictureVertices_;
};

}  // namespace xbr
