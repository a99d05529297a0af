// The look shared by every curve of a data graph (line, point markers and
// point labels) and its one-line text form, which the curve set keeps as its
// series options and stores in the settings file. Only this program reads the
// text back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xbr {

struct CurveAppearance {
  enum LineStyleKind { Solid = 0, Dash = 1, Dot = 2, DashDot = 3, DashDotDot = 4 };
  enum PointerShapeKind {
    Circle = 0, Square = 1, Triangle = 2, DownTriangle = 3, Diamond = 4, Cross = 5, Plus = 6, Star = 7
  };
  static constexpr int kLineStyleCount = 5;
  static constexpr int kPointerShapeCount = 8;
  static constexpr int kMaxLineWidth = 20;
  static constexpr int kMaxPointerSize = 30;
  static constexpr int kMinMarksSize = 4;
  static constexpr int kMaxMarksSize = 72;

  // The defaults are the template curve: a black line, white circles with a
  // black border, point labels in black 7-point "Small Fonts".
  bool LineVisible = true;
  int LineWidth = 1;  // pixels
  int LineStyle = Solid;
  std::int32_t LineColour = 0;  // 0x00BBGGRR
  bool PointerVisible = true;
  int PointerShape = Circle;
  // Half the marker width around its centre pixel: 2 draws a 5-pixel marker.
  int PointerSize = 2;
  std::int32_t PointerColour = 0xFFFFFF;  // marker fill
  std::int32_t BorderColour = 0;          // marker border
  bool MarksVisible = true;               // point labels drawn
  int MarksSize = 7;                      // points
  std::int32_t MarksColour = 0;
  std::string MarksFont = "Small Fonts";

  // "line=1 width=1 style=0 linecolour=0 pointer=1 shape=0 size=2 fill=16777215
  // border=0 marks=1 markssize=7 markscolour=0 font=Small Fonts": blank-separated
  // key=value words, the font family last because it may contain blanks.
  std::string ToText() const;

  // Reads a text written by ToText. Unknown words and values that do not
  // convert are skipped, numbers are kept within the limits above and colours
  // within 24 bits, so a damaged text never gives an unusable look. False
  // (nothing changed) when the text holds no known key at all.
  bool FromText(std::string_view text);

  friend bool operator==(const CurveAppearance&, const CurveAppearance&) = default;
};

}  // namespace xbr
