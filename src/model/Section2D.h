// Section2D: the model section, the program's editable two-dimensional model.
//
// TTModelSection2d holds a rectangular grid of cells laid over the survey: the
// column and row boundaries, the topography and the relief it gives each
// column boundary, a stack of value layers (layer 0 is the model, a second
// "floating" layer exists while a selection is moved), per-cell selection,
// fixed flags and bounds, an optional second parameter, the colour scale and
// the undo ring. It holds no drawing state: where the picture must change it
// calls the optional OnCellChanged / OnRedraw hooks that a widget binds.
//
// Every operation checks its input and refuses (returns false, changes
// nothing) on bad indices, bad grids or non-finite numbers; a ReadOnly section
// refuses every edit. Cell values are kept within [ValueFloor, ValueCeiling].
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/DynArray.h"
#include "model/ColourScale.h"

namespace xbr {

class TTModelSection2d;

// One saved state of the undo ring. Every array is an independent copy.
struct undounit {
  arofdoubleM XNodes;
  arofdoubleM ZNodes;
  double ModelTop = 0.0;
  double ModelBottom = 0.0;
  double ModelRight = 0.0;
  double Reserved = 0.0;  // kept for the record layout; never written
  double Width = 0.0;
  double Height = 0.0;
  double ColourMin = 0.0;
  double ColourMax = 0.0;
  arararofdoubleM Layers;
  ararofboolM Selected;
  ararofboolM Fixed;
  ararofcomplexM Limits;
  std::uint8_t ScaleMode = 0;
  double SignedLogFactor = 1.0;
  arofdoubleM TopoX;
  arofdoubleM TopoZ;
  std::int32_t LastCol = -1;
  std::int32_t LastRow = -1;
  double CellValue = 0.0;
  arofdoubleM Relief;
  arofboolM XAnchored;
  arofboolM ZAnchored;
};

// Ring of ten snapshots; a stamp is the age of its slot, -1 marks an empty slot.
struct TUndoRing {
  static constexpr int kSlots = 10;
  std::array<std::int32_t, kSlots> stamps{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::array<undounit, kSlots> units;
  bool LastWasPush = false;
  // States undone since the last change, newest last; a change clears them.
  std::vector<undounit> redo;
};

// Display settings of the section that are stored with the colour scale in the
// settings text (the drawing itself belongs to the widget).
struct SectionDisplaySettings {
  std::int32_t MeshColour = 0x808080;
  std::int32_t BorderColour = 0;
  std::int32_t SelectionColour = 0xFFFFFF;
  std::int32_t FixedColour = 0;
  bool SelectionInverted = true;
  bool ShowMesh = true;
  bool ShowBorders = true;
  bool ShowColourBar = true;
  int BorderThreshold = 10;  // percent
  int WandTolerance = 10;    // percent
  int ParameterStep = 10;    // percent
  bool HalfSpaceTransparent = false;
  bool ExtendBottom = true;
  bool SmoothMode = false;
  // Cells the data hardly constrain (Coverage) drawn faded towards white.
  bool FadeUnconstrained = true;
  int MarginLeft = 25;
  int MarginTop = 1;
  int MarginRight = 70;
  int MarginBottom = 20;
  std::string UnitLabel = "<font name=symbol>r<font name=arial size=-3>m";

  // Mark colour of a selected and/or fixed cell: the selection colour, the fixed
  // colour, or the channel-wise mean of both (halves to even); -1 for neither.
  std::int32_t MarkColour(bool selected, bool fixed) const;
};

class TTModelSection2d {
 public:
  using Notify = std::function<void(TTModelSection2d&)>;

  TTModelSection2d();

  // ------------------------------------------------------------ grid geometry
  arofdoubleM XNodes;  // column boundaries, strictly increasing
  arofdoubleM ZNodes;  // row boundaries (depths), strictly increasing
  std::int32_t LastCol = -1;
  std::int32_t LastRow = -1;
  std::int32_t CellCount = 0;
  arofboolM XAnchored;
  arofboolM ZAnchored;

  // ------------------------------------------------------------ topography
  arofdoubleM TopoX;
  arofdoubleM TopoZ;
  bool TopoOn = false;
  arofdoubleM Relief;  // per column boundary: depth of the surface below the highest point
  double ReliefSpan = 0.0;
  double TopoCoefficient = 1.0;

  // ------------------------------------------------------------ extents
  double ModelLeft = 0.0;
  double ModelRight = 10.0;
  double ModelTop = 0.0;
  double ModelBottom = 10.0;
  double ModelWidth = 10.0;
  double ModelHeight = 10.0;

  // ------------------------------------------------------------ values
  arararofdoubleM Layers;  // [layer][column][row]
  // How well the data of the last inversion constrain every cell, 1 the best
  // constrained ([column][row]); not stored in files. Empty, or of another
  // shape than the grid: no cell is faded.
  ararofdoubleM Coverage;
  std::int32_t CurrentLayer = 0;
  double HalfSpace = 1.0;
  double CursorValue = 1.0;
  double CellValue = 0.0;
  IntPoint CurrentCell{-1, -1};
  ararofboolM Selected;
  ararofboolM Fixed;
  ararofcomplexM Limits;  // (lower, upper); (0, 0) is unset
  bool HasSecond = false;
  ararofdoubleM SecondValues;
  ararofcomplexM SecondLimits;
  double SecondStart = 1.0;
  bool ReadOnly = false;
  int ToolMode = 1;  // active pointer tool; 1 is value editing

  // ------------------------------------------------------------ colour scale and display
  ColourScale Scale;
  SectionDisplaySettings Display;

  // ------------------------------------------------------------ undo ring
  TUndoRing undo;

  // ------------------------------------------------------------ notifications
  Notify OnChangingGrid;            // boundaries replaced or changed
  Notify OnAfterChangingParameter;  // cell values changed
  Notify OnAfterChangeCB;           // colour scale changed through the colour-bar commands
  std::function<void()> PointerMoveCallback;
  // (x0, x1, top-left, top-right, bottom-left, bottom-right) of a highlighted cell.
  std::function<void(double, double, double, double, double, double)> CellHighlightCallback;
  // Drawing hooks: one cell changed / the whole picture (and axis range) must be redrawn.
  std::function<void(int i, int j)> OnCellChanged;
  std::function<void()> OnRedraw;

  // ------------------------------------------------------------ building
  // Builds a new model from column boundaries x, row boundaries z, topography
  // points (x, elevation; empty for none) and start value v (0 keeps the
  // current HalfSpace). Refuses, changing nothing, unless x and z each have at
  // least two finite strictly increasing entries, the points are finite with
  // non-decreasing x, and v is finite.
  bool Initialise(const arofdoubleM& x, const arofdoubleM& z, const arofcomplexM& points,
                  double v);
  // Marks boundaries lying within 1e-5 of a listed x (depth) as anchored.
  void SetAnchors(const arofdoubleM& xs, const arofdoubleM& zs);
  // Fills layer 0 from a [column][row] matrix of the grid's size, clamping each
  // value. Refused for a matrix of another size or with non-finite values.
  bool LoadValues(const ararofdoubleM& values);

  bool Initialised() const { return LastCol >= 0 && LastRow >= 0 && !Layers.empty(); }
  bool ValidCell(int i, int j) const;

  // ------------------------------------------------------------ geometry
  // Recomputes Relief and ReliefSpan from the topography and XNodes.
  void RecomputeRelief();
  // Recomputes LastCol, LastRow and CellCount from the boundary lists.
  void UpdateCounts();
  // Plotted depth of node (column boundary i, row boundary j); NaN for a bad index.
  double NodeElevation(int i, int j) const;
  // The same mapping for any depth z at column boundary i: z itself without
  // topography, min(r + (F(S - r)/D + 1) z, S + z) with it.
  double ElevationOfDepth(int i, double z) const;
  // Inverse at column boundary i: the depth z whose plotted depth is y. NaN for
  // a bad index or a mapping that does not rise with depth (negative F).
  double DepthAtNode(int i, double y) const;
  // Plotted depth of depth z at world x: the mapping interpolated linearly
  // between the two boundaries of the column holding x (as cells are drawn).
  double ElevationAt(double x, double z) const;
  // Inverse of ElevationAt: the depth whose row line passes through plotted
  // depth y at x. NaN outside the columns or for non-finite input.
  double DepthAt(double x, double y) const;
  // Cell containing world x and plotted depth y; none with fewer than two
  // columns or rows, outside the grid, or for non-finite input.
  std::optional<IntPoint> CellAt(double x, double y) const;
  // Plotted depth of a point given by depth z below the surface at x.
  double PlotDepth(double z, double x) const;

  // ------------------------------------------------------------ values
  // Value in CurrentLayer, or layer 0 where the current layer holds exactly
  // HalfSpace; NaN for a bad index.
  double VisibleValue(int i, int j) const;
  // Clamps v, widens a fixed cell's bounds to contain it and stores it in
  // CurrentLayer. Returns whether the stored value changed.
  bool SetCellValue(int i, int j, double v);
  // Operation 0 writes CursorValue, 1 raises and 2 lowers the visible value by
  // percent. Returns whether the cell changed.
  bool ApplyEdit(int i, int j, int operation, int percent);
  // ApplyEdit with Display.ParameterStep on every selected cell whose visible
  // value differs from skip. Returns whether any cell changed.
  bool ApplyEditToSelection(int operation, double skip);
  // Replaces the half-space value in every cell that holds it (bitwise), in
  // every layer, and widens the colour range to include it.
  bool SetHalfSpace(double v);
  // Layer 0 to HalfSpace and every cell free, unbounded and unselected.
  bool ClearModel();
  // Layer 0 to HalfSpace only.
  bool ClearValues();
  // Adds the floating layer (filled with HalfSpace) and makes it current.
  bool PushFloatingLayer();
  // Writes the visible values into layer 0 and drops the floating layer.
  bool MergeLayers();

  // ------------------------------------------------------------ undo ring
  void ResetUndo();
  void PushSnapshot();
  // Restores the state before the last change. Returns whether a state was
  // restored (false with an empty ring or on a read-only section).
  bool Undo();
  // Brings back the state the last Undo left. Returns whether one was
  // restored (false when nothing was undone since the last change).
  bool Redo();
  int UndoSlotsInUse() const;
  int RedoStatesHeld() const { return static_cast<int>(undo.redo.size()); }

  // ------------------------------------------------------------ colour scale commands
  // [HalfSpace / f, HalfSpace * f], clamped.
  bool SetColourRangeAround(double f);
  // The colour-bar commands: each checks its condition, changes the scale,
  // asks for a redraw and raises OnAfterChangeCB. False when refused.
  bool ColourBarSetMinimum(double v);
  bool ColourBarSetMaximum(double v);
  bool ColourBarSetFactor(double f);
  bool ColourBarAutomatic();
  bool ColourBarToggleLog();
  bool ColourBarSetHalfSpace(double v);
  bool ColourBarSetCursor(double v);

  // ------------------------------------------------------------ settings text
  // 21 blank-preceded numbers: palette anchors, margins, colours, percentages,
  // switches, scale mode and signed-log factor.
  std::string SettingsToText() const;
  // Reads that text back (the palette is rebuilt). A text with fewer than 21
  // numbers, or with a number outside its setting's range, changes nothing.
  bool SettingsFromText(const std::string& text);

  // ------------------------------------------------------------ checks
  // True when boundaries are strictly increasing and every per-cell and
  // per-boundary array has the grid's size.
  bool IsConsistent() const;

 private:
  void Raise(const Notify& event);
  void Redraw();
  void CellChanged(int i, int j);
  void FillLayerWithHalfSpace(ararofdoubleM& layer) const;
  void AppendLayer();
  void CreateSecondArrays();
  void SaveTo(undounit& unit) const;
  void PushSnapshotKeepingRedo();
  void RestoreFrom(const undounit& unit);
};

}  // namespace xbr
