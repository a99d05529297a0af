// Tests of the software rasteriser of the model section: smooth-section node
// values and interpolation, the drawing copy, and clipping of zoomed views.
#include "model/SectionRaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/Supermath2d.h"
#include "model/Section2D.h"

namespace xbr {
namespace {

arofdoubleM Even(int count, double step) {
  arofdoubleM out;
  for (int k = 0; k < count; ++k) out.push_back(k * step);
  return out;
}

// A flat section of cols x rows cells, 10 units wide and 5 deep, with values.
TTModelSection2d Section(int cols, int rows, const std::vector<std::vector<double>>& values) {
  TTModelSection2d s;
  EXPECT_TRUE(s.Initialise(Even(cols + 1, 10.0), Even(rows + 1, 5.0), arofcomplexM(), 100.0));
  for (int i = 0; i < cols; ++i)
    for (int j = 0; j < rows; ++j) EXPECT_TRUE(s.SetCellValue(i, j, values[i][j]) || values[i][j] == 100.0);
  return s;
}

struct Canvas {
  std::vector<std::uint32_t> pixels;
  PixelCanvas view;
  Canvas(int w, int h) : pixels(static_cast<std::size_t>(w) * h, 0x12345678u) {
    view.bits = pixels.data();
    view.width = w;
    view.height = h;
    view.stride = w;
  }
};

std::uint32_t PaletteAt(const TTModelSection2d& s, double position) {
  const int n = s.Scale.Palette.Length() - 1;
  const double k = std::clamp(std::floor(position * n + 0.5), 0.0, static_cast<double>(n));
  return CanvasColour(s.Scale.Palette[static_cast<std::size_t>(k)]);
}

TEST(SectionRaster, CanvasColourSwapsRedAndBlue) {
  EXPECT_EQ(CanvasColour(0x0000FF), 0xFFFF0000u);  // red
  EXPECT_EQ(CanvasColour(0xFF0000), 0xFF0000FFu);  // blue
  EXPECT_EQ(CanvasColour(0x808080), 0xFF808080u);
}

// Node values: mean of the four surrounding cells (border cells repeated) in the
// scale's domain - arithmetic, geometric, or of the signed logarithms.
TEST(SectionRaster, SmoothNodeValueAveragesInTheScaleDomain) {
  // Cells: column 0 = {10, 1000}, column 1 = {100, 10000}.
  TTModelSection2d s = Section(2, 2, {{10, 1000}, {100, 10000}});
  s.Scale.SetColourRange(1, 100000);
  struct Case {
    std::uint8_t mode;
    int i, j;
    double expected;
  };
  const double slf = 10.0;
  auto slMean = [&](std::initializer_list<double> v) {
    double sum = 0;
    for (double x : v) sum += SignedLog(x, slf);
    return SignedLogInverse(sum / v.size(), slf);
  };
  const Case cases[] = {
      {ColourScale::Linear, 1, 1, (10 + 1000 + 100 + 10000) / 4.0},
      {ColourScale::Linear, 0, 0, 10},                    // corner repeats its cell
      {ColourScale::Linear, 1, 0, (10 + 100) / 2.0},      // top border node
      {ColourScale::Logarithmic, 1, 1, std::sqrt(std::sqrt(10.0 * 1000 * 100 * 10000))},
      {ColourScale::Logarithmic, 2, 2, 10000},
      {ColourScale::Logarithmic, 0, 1, 100},              // geometric mean of 10 and 1000
      {ColourScale::SignedLogarithmic, 1, 1, slMean({10, 1000, 100, 10000})},
  };
  for (const Case& c : cases) {
    s.Scale.ScaleMode = c.mode;
    s.Scale.SignedLogFactor = slf;
    EXPECT_NEAR(SmoothNodeValue(s, c.i, c.j), c.expected, 1e-9 * c.expected)
        << "mode " << int(c.mode) << " node " << c.i << "," << c.j;
  }
  EXPECT_TRUE(std::isnan(SmoothNodeValue(s, 3, 0)));
  const ararofdoubleM all = SmoothNodeValues(s);
  ASSERT_TRUE(HasShape(all, 3, 3));
  EXPECT_EQ(all[1][1], SmoothNodeValue(s, 1, 1));
}

// Two cells side by side, 10 pixels per 10 units: every node lands on a pixel.
// A pixel at a node takes the colour of the node's position; the midpoint of a
// cell's TL-BR diagonal takes the mean of the two end positions.
TEST(SectionRaster, SmoothSectionInterpolatesNodePositions) {
  TTModelSection2d s = Section(2, 2, {{10, 1000}, {100, 30}});
  s.Display.SmoothMode = true;
  Canvas canvas(21, 11);
  PixelMapping map;  // x: 10 units = 10 px; depth: 5 units = 5 px
  SectionRaster(s, canvas.view, map).DrawAll();

  for (int i = 0; i <= 2; ++i)
    for (int j = 0; j <= 2; ++j) {
      const double position = s.Scale.NormalisedPosition(SmoothNodeValue(s, i, j));
      EXPECT_EQ(canvas.view.Pixel(i * 10, j * 5), PaletteAt(s, position)) << i << "," << j;
    }
  // Cell (0, 0) runs from TL (0, 0) to BR (10, 5); pixel (2, 1) lies on that
  // diagonal a fifth of the way along, where both triangles agree.
  const double fTL = s.Scale.NormalisedPosition(SmoothNodeValue(s, 0, 0));
  const double fBR = s.Scale.NormalisedPosition(SmoothNodeValue(s, 1, 1));
  EXPECT_EQ(canvas.view.Pixel(2, 1), PaletteAt(s, fTL + 0.2 * (fBR - fTL)));
  // Inside the upper triangle (TL, TR, BR) and the lower one (TL, BR, BL):
  // barycentric weights of (8, 1) and (2, 4).
  const double fTR = s.Scale.NormalisedPosition(SmoothNodeValue(s, 1, 0));
  const double fBL = s.Scale.NormalisedPosition(SmoothNodeValue(s, 0, 1));
  EXPECT_EQ(canvas.view.Pixel(8, 1), PaletteAt(s, fTL + 0.6 * (fTR - fTL) + 0.2 * (fBR - fTL)));
  EXPECT_EQ(canvas.view.Pixel(2, 4), PaletteAt(s, fTL + 0.2 * (fBR - fTL) + 0.6 * (fBL - fTL)));
  // A bilinear blend would differ there by several palette steps.
  const double bilinear = fTL * 0.2 * 0.8 + fTR * 0.8 * 0.8 + fBL * 0.2 * 0.2 + fBR * 0.8 * 0.2;
  EXPECT_GT(std::fabs(bilinear - (fTL + 0.6 * (fTR - fTL) + 0.2 * (fBR - fTL))) * 250, 2.0);
  // Every pixel is painted (no gaps between cells, last column and row included).
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 21; ++x) EXPECT_EQ(canvas.view.Pixel(x, y) >> 24, 0xFFu) << x << "," << y;
}

// A drawing copy owns its arrays: later edits of the section do not reach it.
TEST(SectionRaster, DrawingCopyIsIndependent) {
  TTModelSection2d s = Section(3, 2, {{1, 2}, {3, 4}, {5, 6}});
  ararofdoubleM values = s.Layers[0].DeepCopy();
  values[1][1] = 777;
  TTModelSection2d copy = DrawingCopy(s, values);
  ASSERT_EQ(copy.LastCol, 2);
  EXPECT_TRUE(copy.IsConsistent());
  values[1][1] = 1;
  s.Selected[0][0] = true;
  s.XNodes[1] = 7;
  EXPECT_EQ(copy.VisibleValue(1, 1), 777);
  EXPECT_FALSE(copy.Selected[0][0]);
  EXPECT_EQ(copy.XNodes[1], 10);

  ararofdoubleM wrong;
  wrong.push_back(arofdoubleM(2, 1.0));
  EXPECT_EQ(DrawingCopy(s, wrong).LastCol, -1);
}

// A view zoomed far into one cell draws only what is visible: the whole canvas
// takes that cell's colour, quickly, whatever the off-screen extent.
TEST(SectionRaster, ZoomedViewIsClippedToTheCanvas) {
  TTModelSection2d s = Section(2, 2, {{10, 1000}, {100, 30}});
  s.Display.ShowBorders = false;
  Canvas canvas(40, 30);
  PixelMapping map;
  map.xScale = 1e7;
  map.yScale = 1e7;
  map.xOffset = -3.0 * 1e7;  // x = 3 at the left edge, inside cell (0, 0)
  map.yOffset = -2.0 * 1e7;  // depth 2 at the top
  SectionRaster(s, canvas.view, map).DrawAll();
  const std::uint32_t expected = CanvasColour(s.Scale.ColourOf(10));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(canvas.view.Pixel(x, y), expected) << x << "," << y;
}

}  // namespace
}  // namespace xbr
