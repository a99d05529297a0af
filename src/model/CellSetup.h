// CellSetup: what the "Cell setup" dialog shows for a cell and what its
// "Apply" does, kept apart from the dialog so it can be tested without one.
//
// The dialog edits the value, the fixed flag and the bound pair of the current
// cell or, when that cell is selected, of every selected cell, each row
// applied only when its check box is checked.
#pragma once

#include <string>

#include "model/Section2D.h"

namespace xbr {

struct CellSetupForm {
  std::string value;        // " Value"
  bool fixed = false;       // " Fixed"
  std::string lower;        // " Min value" ("*" when unset)
  std::string upper;        // " Max value"
  bool selectionRows = false;  // the cell is selected: the row check boxes are enabled
  bool applyValue = false;     // row check boxes
  bool applyFixed = false;
  bool applyLower = false;
  bool applyUpper = false;
  std::string filledValue;  // " Value" as it was filled, to tell whether it was edited
};

// The form for cell (c, r): its visible value and bounds written with
// FormatReal(1, on), "*" for unset bounds; the row check boxes checked when
// the cell is selected. An empty form for a bad cell.
CellSetupForm FillCellSetup(const TTModelSection2d& section, int c, int r);

// Writes the form back. Bounds that do not convert count as (0, 0); bounds are
// written only when lower <= upper. A value is written only where its text
// differs from the value shown and converts to a number (text that does not
// convert leaves the value alone). Without a checked row the form applies to
// cell (c, r) alone, else to every selected cell, row by row. Returns whether
// anything changed. Refused on a read-only section or a bad cell.
bool ApplyCellSetup(TTModelSection2d& section, int c, int r, const CellSetupForm& form);

}  // namespace xbr
