/*
 * Turns a value grid into a triangle mesh, contour levels and a rendered picture. The SetGrid
 * variants store the grid arrays. Rebuild thins rows beyond kMaxGridNodes, fills the 1-based
 * Vertices and the value range and scale, and rebuilds Triangles when needed. ComputeLevels
 * derives levels and colours from that scale. TransformVertices and UpdateViewExtents fix drawing
 * positions and the pixel scale, which RenderPicture uses to map vertices into pixels before it
 * builds bands and traces isolines.
 */
#include "views/PseudoSectionCore.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/AtomicFile.h"
#include "base/Supermath2d.h"
#include "views/Isolines.h"
#include "views/PseudoImage.h"

namespace xbr {

// The image test comes first, so a point inside the image gives 0 even within an axis band. Corner
// points, outside both plot ranges, keep `previous`.
int MouseZoneAt(double x, double y, const PixelRect& image, const PixelRect& plot, int previous) {
  if (image.Contains(x, y)) return 0;
  const bool besidePlot = y >= plot.top && y <= plot.bottom;
  const bool overPlot = x >= plot.left && x <= plot.right;
  if (x < plot.left && besidePlot) return 1;
  if (x > plot.right && besidePlot) return 2;
  if (y < plot.top && overPlot) return 3;
  if (y > plot.bottom && overPlot) return 4;
  return previous;
}

PseudoSectionCore::PseudoSectionCore() {
  // Index 0 is a placeholder that keeps the mesh arrays 1-based even when empty.
  Vertices.assign(1, dVertex3d{});
  Triangles.assign(1, dTriangle{});
}

void PseudoSectionCore::SetGrid(const arofdoubleM& gridX, const arofdoubleM& gridY,
                                const ararofdoubleM& values, const arofdoubleM& surfaceOffsets) {
  GridX = gridX;
  GridY = gridY;
  GridValues = values;
  SurfaceOffsets = surfaceOffsets;
}

void PseudoSectionCore::SetPseudoImage(const pseudocrosshole& weights,
                                       std::span<const double> values) {
  // Image nodes get one zero offset per column and ReliefFactor 0, so data mode never shows
  // relief.
  Mode = PseudoSectionMode::Data;
  SetGrid(weights.NodeX, weights.NodeZ, PseudoImageValues(weights, values),
          arofdoubleM(weights.NodeX.size(), 0.0));
  ReliefFactor = 0;
}

void PseudoSectionCore::SetModelGrid(const ararofdoubleM& nodeValues, const arofdoubleM& xNodes,
                                     const arofdoubleM& zNodes, const arofdoubleM& relief,
                                     double topoCoefficient) {
  Mode = PseudoSectionMode::Model;
  SetGrid(xNodes, zNodes, nodeValues, relief);
  ReliefFactor = topoCoefficient;
}

int PseudoSectionCore::Rebuild(bool reset) {
  const int nX = GridX.Length();
  // A mismatched offset list is replaced by one zero per column, so BuildVertices always has one
  // offset per column.
  if (SurfaceOffsets.Length() != nX) SurfaceOffsets = arofdoubleM(nX, 0.0);

  // The grid arrays usually belong to the host (image nodes, model grid):
  // the reduction works on copies so the host's arrays never shrink.
  int dropped = 0;
  // The product is taken in long long so large grids cannot overflow int. A single row is never
  // reduced.
  if (static_cast<long long>(nX) * GridY.Length() > kMaxGridNodes && GridY.Length() > 1) {
    arofdoubleM rows = GridY.Copy();
    ararofdoubleM values = GridValues.DeepCopy();
    dropped = ReduceGridRows(rows, values);
    GridY = rows;
    GridValues = values;
  }
  const int nY = GridY.Length();

  // Each column must have at least nY values; extra columns and rows are ignored.
  bool consistent = nX > 0 && nY > 0 && GridValues.Length() >= nX;
  for (int i = 0; consistent && i < nX; ++i) consistent = GridValues[i].Length() >= nY;
  if (!consistent) {
    Vertices.assign(1, dVertex3d{});
    Triangles.assign(1, dTriangle{});
    VertexCount = TriangleCount = 0;
    meshColumns_ = meshRows_ = 0;
    return dropped;
  }

  VertexBuildInput in{GridX, GridY, GridValues, SurfaceOffsets, ExtendBottom, ReliefFactor};
  const VertexBuildResult built = BuildVertices(in, Vertices);
  // For example, 4 columns and 3 rows give vertices 1 … 12.
  VertexCount = nX * nY;

  DataMin = std::numeric_limits<double>::infinity();
  DataMax = -std::numeric_limits<double>::infinity();
  for (int i = 1; i <= VertexCount; ++i) {
    const double z = Vertices[i].z;
    if (z < DataMin) DataMin = z;
    if (z > DataMax) DataMax = z;
  }
  // Only NaN values leave DataMin at +inf above DataMax at -inf, and the range then becomes 0 … 0.
  if (!(DataMin <= DataMax)) DataMin = DataMax = 0;  // no comparable value at all
  const ScaleLimits scale = EffectiveScale(DataMin, DataMax, UseUserLimits, UserMin, UserMax, LogScale);
  ScaleMin = scale.scaleMin;
  ScaleMax = scale.scaleMax;

  if (reset) {
    ViewXMin = GridX[0];
    ViewXMax = GridX[nX - 1];
    ViewYMin = GridY[0] + built.shallowestOffset;
    ViewYMax = GridY[nY - 1] + built.deepestOffset;
    // For example, 9600 pixels over a span of 0 … 48 gives 200 pixels per unit.
    PixelsPerX = ImageWidth / (ViewXMax - ViewXMin);
    PixelsPerY = ImageHeight / (ViewYMax - ViewYMin);
  }
  // Triangles depend only on the grid shape, so a non-reset rebuild with an unchanged shape keeps
  // them.
  if (reset || nX != meshColumns_ || nY != meshRows_) {
    BuildTriangles(nX, nY, Triangles);
    TriangleCount = static_cast<int>(Triangles.size()) - 1;
    meshColumns_ = nX;
    meshRows_ = nY;
  }
  return dropped;
}

void PseudoSectionCore::ComputeLevels() {
  if (LevelCount < 1) {
    Levels = arofdoubleM();
    FillColours = arofintM();
    LineColours = arofintM();
    return;
  }
  // A mesh this small keeps its previous levels, unlike LevelCount < 1, which clears them.
  if (VertexCount < 2 || TriangleCount < 3) return;
  const ContourPalette palette{MinContourColour, Contour13Colour,   Contour23Colour,
                               MaxContourColour, MinIsolineColour, MaxIsolineColour};
  ContourLevelSet set = ComputeContourLevels(ScaleMin, ScaleMax, LogScale, LevelCount, palette);
  Levels = set.levels;
  FillColours = set.fillColours;
  LineColours = set.lineColours;
  // Needs the final Levels, so it runs last.
  NudgeOffLevels(Vertices, VertexCount, Levels);
}

bool PseudoSectionCore::ApplyParams(std::string_view text) {
  // When the base class rejects the text, the levels stay as they were.
  if (!PseudoSectionSettings::ApplyParams(text)) return false;
  ComputeLevels();
  return true;
}

void PseudoSectionCore::TransformVertices(bool logX, double baseX, bool logY, double baseY) {
  // Dividing by ln(base) gives the logarithm in that base: with base 10, x0 = 1000 becomes 3.
  const double lnX = logX ? std::log(baseX) : 1.0;
  const double lnY = logY ? std::log(baseY) : 1.0;
  for (int i = 1; i <= VertexCount; ++i) {
    dVertex3d& v = Vertices[i];
    // The transform always reads x0 and y0, so repeated calls never compound.
    v.x = logX ? std::log(v.x0) / lnX : v.x0;
    v.y = logY ? std::log(v.y0) / lnY : v.y0;
  }
}

void PseudoSectionCore::UpdateViewExtents() {
  if (VertexCount < 1) return;
  ViewXMin = ViewXMax = Vertices[1].x;
  ViewYMin = ViewYMax = Vertices[1].y;
  for (int i = 2; i <= VertexCount; ++i) {
    const dVertex3d& v = Vertices[i];
    ViewXMin = std::min(ViewXMin, v.x);
    ViewXMax = std::max(ViewXMax, v.x);
    ViewYMin = std::min(ViewYMin, v.y);
    ViewYMax = std::max(ViewYMax, v.y);
  }
  // A zero span gives an infinite or NaN scale, which CanRenderPicture rejects.
  PixelsPerX = ImageWidth / (ViewXMax - ViewXMin);
  PixelsPerY = ImageHeight / (ViewYMax - ViewYMin);
}

PlanePoint PseudoSectionCore::PicturePoint(double x, double y) const {
  return {static_cast<double>(RoundHalfEven((x - ViewXMin) * PixelsPerX)),
          static_cast<double>(RoundHalfEven((y - ViewYMin) * PixelsPerY))};
}

bool PseudoSectionCore::CanRenderPicture() const {
  auto usable = [](double v) { return std::isfinite(v) && v > 0; };
  return LevelCount > 0 && Levels.Length() == LevelCount && FillColours.Length() == LevelCount + 1 &&
         TriangleCount >= 3 && VertexCount >= 2 && usable(PixelsPerX) && usable(PixelsPerY) &&
         std::isfinite(ViewXMin) && std::isfinite(ViewYMin);
}

PseudoSectionPicture PseudoSectionCore::RenderPicture() {
  PseudoSectionPicture picture;
  picture.width = ImageWidth;
  picture.height = ImageHeight;
  if (!CanRenderPicture()) return picture;
  picture.fillColours = FillColours.Copy();

  // The mesh in picture pixels; bands and isolines are computed there.
  pictureVertices_.resize(Vertices.size());
  for (int i = 1; i <= VertexCount; ++i) {
    const dVertex3d& v = Vertices[i];
    dVertex3d& p = pictureVertices_[i];
    const PlanePoint q = PicturePoint(v.x, v.y);
    p.x = q.x;
    p.y = q.y;
    p.z = v.z;
  }
  if (FillBands) picture.bands = BuildBands(pictureVertices_, Triangles, TriangleCount, Levels);
  if (ShowIsolines) {
    for (int k = 0; k < Levels.Length(); ++k) {
      // TraceIsolines clears and reuses the triangles' visited flags, so each level is traced
      // independently of the one before.
      for (IsolinePath& path : TraceIsolines(pictureVertices_, Triangles, TriangleCount, Levels[k])) {
        PseudoSectionPicture::Line line;
        line.points = SmoothIsoline(path.points, path.closed);
        // A path that smooths to fewer than two points cannot be drawn and is dropped.
        if (line.points.size() < 2) continue;
        line.colour = k < LineColours.Length() ? LineColours[k] : 0;
        line.level = k;
        line.closed = path.closed;
        picture.isolines.push_back(std::move(line));
      }
    }
  }
  return picture;
}

bool PseudoSectionCore::AnchorRect(double& xMin, double& yMin, double& xMax, double& yMax) const {
  if (VertexCount < 1) return false;
  // Uses the untransformed grid positions, not the drawing positions x and y.
  xMin = xMax = Vertices[1].x0;
  yMin = yMax = Vertices[1].y0;
  for (int i = 2; i <= VertexCount; ++i) {
    const dVertex3d& v = Vertices[i];
    xMin = std::min(xMin, v.x0);
    xMax = std::max(xMax, v.x0);
    yMin = std::min(yMin, v.y0);
    yMax = std::max(yMax, v.y0);
  }
  return true;
}

void PseudoSectionCore::SetCursor(double x, double y) {
  CursorX = x;
  CursorY = y;
  CoordinateText = FormatReal(0, true, x) + " " + FormatReal(0, true, y);
}

std::string PseudoSectionCore::XyzText() const {
  std::string text = "X -Y  Z\r\n";
  // 73 characters per line: three 23-character numbers, two blanks and CR LF.
  text.reserve(text.size() + static_cast<std::size_t>(VertexCount) * 73);
  for (int i = 1; i <= VertexCount; ++i) {
    const dVertex3d& v = Vertices[i];
    text += FormatDefaultReal(v.x);
    text += ' ';
    text += FormatDefaultReal(0.0 - v.y);  // 0 - y keeps a depth of 0 from turning into -0
    text += ' ';
    text += FormatDefaultReal(v.z);
    text += "\r\n";
  }
  return text;
}

bool PseudoSectionCore::SaveXyzFile(const std::string& path, std::string* reason) const {
  return WriteFileAtomically(path, XyzText(), reason);
}

}  // namespace xbr
