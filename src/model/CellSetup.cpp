// Cell setup: filling the form from a cell and applying it.
#include "model/CellSetup.h"

#include "base/Supermath2d.h"

namespace xbr {

namespace {

// Both the filled text and the per-cell comparison in ApplyCellSetup use this one format, so a
// value the user did not touch always matches its own shown text.
std::string Shown(double v) { return FormatReal(1, true, v); }

}  // namespace

CellSetupForm FillCellSetup(const TTModelSection2d& s, int c, int r) {
  CellSetupForm form;
  if (!s.ValidCell(c, r)) return form;
  form.value = Shown(s.VisibleValue(c, r));
  form.filledValue = form.value;
  form.fixed = s.Fixed[c][r];
  const ComplexM bounds = s.Limits[c][r];
  // A bound pair of (0, 0) counts as unset and is shown as "*" in both fields; ApplyCellSetup maps
  // bounds that do not convert back to that same pair.
  if (bounds.re == 0.0 && bounds.im == 0.0) {
    form.lower = std::string(1, '*');
    form.upper = form.lower;
  } else {
    form.lower = Shown(bounds.re);
    form.upper = Shown(bounds.im);
  }
  form.selectionRows = s.Selected[c][r];
  // A selected cell starts with every row check box checked, so applying the unedited form writes
  // to the whole selection.
  form.applyValue = form.applyFixed = form.applyLower = form.applyUpper = form.selectionRows;
  return form;
}

bool ApplyCellSetup(TTModelSection2d& s, int c, int r, const CellSetupForm& form) {
  if (s.ReadOnly || !s.ValidCell(c, r)) return false;
  double lower = ParseFloatInRange(form.lower);
  double upper = ParseFloatInRange(form.upper);
  // If either bound fails to convert, both become 0. This writes the unset pair, since 0 <= 0
  // passes the check below.
  if (IsMissing(lower) || IsMissing(upper)) lower = upper = 0.0;
  const bool boundsOk = lower <= upper;
  const double value = ParseFloatInRange(form.value);
  const bool valueOk = !IsMissing(value);

  bool changed = false;
  auto setFixed = [&](int i, int j, bool fixed) {
    changed = changed || s.Fixed[i][j] != fixed;
    s.Fixed[i][j] = fixed;
  };
  auto setBounds = [&](int i, int j, bool setLower, bool setUpper) {
    ComplexM& b = s.Limits[i][j];
    const ComplexM old = b;
    if (setLower) b.re = lower;
    if (setUpper) b.im = upper;
    changed = changed || !(old == b);
  };
  // SetCellValue may also change the cell's bounds, so they are compared before and after the
  // call.
  auto setValue = [&](int i, int j) {
    const ComplexM oldBounds = s.Limits[i][j];
    // SetCellValue comes before `|| changed` so short-circuiting never skips the write.
    changed = s.SetCellValue(i, j, value) || changed;
    changed = changed || !(oldBounds == s.Limits[i][j]);
  };

  const bool anyRow = form.applyValue || form.applyFixed || form.applyLower || form.applyUpper;
  // With no row checked, only cell (c, r) changes. The value is written only when its text differs
  // from the text that was filled in.
  if (!anyRow) {
    setFixed(c, r, form.fixed);
    if (boundsOk) setBounds(c, r, true, true);
    if (valueOk && form.value != form.filledValue) setValue(c, r);
    return changed;
  }
  for (int i = 0; i <= s.LastCol; ++i)
    for (int j = 0; j <= s.LastRow; ++j) {
      if (!s.Selected[i][j]) continue;
      if (form.applyFixed) setFixed(i, j, form.fixed);
      if (boundsOk) setBounds(i, j, form.applyLower, form.applyUpper);
      // Each selected cell is compared with its own shown value, so cells already showing the
      // typed text are left alone.
      if (form.applyValue && valueOk && form.value != Shown(s.VisibleValue(i, j))) setValue(i, j);
    }
  return changed;
}

}  // namespace xbr
