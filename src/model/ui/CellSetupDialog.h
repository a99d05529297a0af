// CellSetupDialog: the "Cell setup" dialog.
//
// Edits the value, fixed flag and bound pair of the current cell or, when that
// cell is selected, of the selected cells row by row (each row preceded by a
// check box choosing it for the selection). What is shown and what "Apply"
// writes are in model/CellSetup; this dialog only shows the form.
#pragma once

#include <QDialog>

#include "model/CellSetup.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace xbr {

class TTModelSection2d;

class TCellSetup : public QDialog {
  Q_OBJECT
 public:
  explicit TCellSetup(QWidget* parent = nullptr);

  // Fills the controls from cell (column, row) of the section (not owned; it
  // must outlive the next Apply).
  void Fill(TTModelSection2d& section, int column, int row);
  // The form as the controls show it now.
  CellSetupForm Form() const;
  // "Apply": writes the form to the section and closes the dialog (accepted).
  // Returns whether anything changed.
  bool Apply();

  // Fills and shows the dialog modally. Returns whether "Apply" closed it.
  // The caller redraws the section and pushes an undo snapshot.
  bool ShowCellSetup(TTModelSection2d& section, int column, int row);

  QLineEdit* ValueEdit() const { return value_; }
  QCheckBox* FixedCheck() const { return fixed_; }
  QLineEdit* LowerEdit() const { return lower_; }
  QLineEdit* UpperEdit() const { return upper_; }
  // Row check boxes: value, fixed, min, max.
  QCheckBox* RowCheck(int row) const { return rows_[row]; }

 private:
  void UpdateBoundFields();

  TTModelSection2d* section_ = nullptr;
  int column_ = -1;
  int row_ = -1;
  std::string filledValue_;
  QLineEdit* value_ = nullptr;
  QCheckBox* fixed_ = nullptr;
  QLineEdit* lower_ = nullptr;
  QLineEdit* upper_ = nullptr;
  QCheckBox* rows_[4] = {};
  QPushButton* apply_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace xbr
