// "Cell setup" dialog.
#include "model/ui/CellSetupDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/Section2D.h"

namespace xbr {

// Builds four grid rows, each with a row check box in column 0. The fixed row has no label, so its
// check box spans columns 1 and 2.
TCellSetup::TCellSetup(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Cell setup");
  setObjectName("CellSetup");
  auto* group = new QGroupBox("Selected cell parameters", this);
  auto* grid = new QGridLayout(group);
  value_ = new QLineEdit(group);
  fixed_ = new QCheckBox(" Fixed", group);
  lower_ = new QLineEdit(group);
  upper_ = new QLineEdit(group);
  // Index order is value, fixed, min, max. This matches rows_ and the order of the apply flags in
  // Fill and Form.
  const char* labels[4] = {" Value", nullptr, " Min value", " Max value"};
  QWidget* fields[4] = {value_, fixed_, lower_, upper_};
  for (int k = 0; k < 4; ++k) {
    rows_[k] = new QCheckBox(group);
    grid->addWidget(rows_[k], k, 0);
    if (labels[k]) {
      grid->addWidget(new QLabel(labels[k], group), k, 1);
      grid->addWidget(fields[k], k, 2);
    } else {
      grid->addWidget(fields[k], k, 1, 1, 2);
    }
  }
  value_->setObjectName("Value");
  fixed_->setObjectName("Fixed");
  lower_->setObjectName("MinValue");
  upper_->setObjectName("MaxValue");

  apply_ = new QPushButton("Apply", this);
  cancel_ = new QPushButton("Cancel", this);
  apply_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(apply_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);

  connect(fixed_, &QCheckBox::toggled, this, [this] { UpdateBoundFields(); });
  connect(apply_, &QPushButton::clicked, this, [this] { Apply(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// Called at the end of Fill as well, because setChecked emits toggled only when the state actually
// changes.
void TCellSetup::UpdateBoundFields() {
  lower_->setEnabled(fixed_->isChecked());
  upper_->setEnabled(fixed_->isChecked());
}

void TCellSetup::Fill(TTModelSection2d& section, int column, int row) {
  section_ = &section;
  column_ = column;
  row_ = row;
  // FillCellSetup computes what to show. Its filledValue is kept unchanged through edits and
  // handed back in Form for ApplyCellSetup.
  const CellSetupForm form = FillCellSetup(section, column, row);
  filledValue_ = form.filledValue;
  value_->setText(QString::fromStdString(form.value));
  fixed_->setChecked(form.fixed);
  lower_->setText(QString::fromStdString(form.lower));
  upper_->setText(QString::fromStdString(form.upper));
  const bool rows[4] = {form.applyValue, form.applyFixed, form.applyLower, form.applyUpper};
  for (int k = 0; k < 4; ++k) {
    rows_[k]->setChecked(rows[k]);
    // The row boxes are enabled only when the form offers selection rows. Form reads that enabled
    // state back, because it is the only record of selectionRows.
    rows_[k]->setEnabled(form.selectionRows);
  }
  UpdateBoundFields();
}

CellSetupForm TCellSetup::Form() const {
  CellSetupForm form;
  form.value = value_->text().toStdString();
  form.fixed = fixed_->isChecked();
  form.lower = lower_->text().toStdString();
  form.upper = upper_->text().toStdString();
  form.selectionRows = rows_[0]->isEnabled();
  // A disabled row check box (the cell is not selected) chooses nothing.
  form.applyValue = form.selectionRows && rows_[0]->isChecked();
  form.applyFixed = form.selectionRows && rows_[1]->isChecked();
  form.applyLower = form.selectionRows && rows_[2]->isChecked();
  form.applyUpper = form.selectionRows && rows_[3]->isChecked();
  form.filledValue = filledValue_;
  return form;
}

bool TCellSetup::Apply() {
  bool changed = false;
  // If Fill was never called, nothing is written, yet the dialog still closes as accepted and
  // returns false.
  if (section_) changed = ApplyCellSetup(*section_, column_, row_, Form());
  // Closing as accepted makes ShowCellSetup return true even when nothing changed; Cancel rejects,
  // so it returns false.
  accept();
  return changed;
}

bool TCellSetup::ShowCellSetup(TTModelSection2d& section, int column, int row) {
  Fill(section, column, row);
  return exec() == QDialog::Accepted;
}

}  // namespace xbr
