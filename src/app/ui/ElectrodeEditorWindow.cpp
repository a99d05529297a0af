/*
 * Shows every measurement of the survey as one row of a table, with grid row k + 1 holding
 * measurement row k because grid row 0 is a hidden copy of the headers. Typed entries go through
 * ApplyEditorEntry: a refused entry gets its stored text back, and an accepted value updates its
 * paired cell and emits valueChanged. A Shift-press on a coordinate cell removes that electrode
 * and rebuilds the grid. Picking a row paints it, emits measurementSelected and, in distribution
 * mode, computes the distribution for that measurement. The filling_ flag is held during every
 * write the code makes itself, so those writes are not taken as user edits or selections.
 */
#include "app/ui/ElectrodeEditorWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/RES2dFEM.h"
#include "base/Supermath2d.h"
#include "views/ui/MarkupPainter.h"

namespace xbr {

// A separate top-level window that stays above the main window. The event filter is installed on
// the viewport because mouse presses arrive there, not at the table widget itself.
TEditForm::TEditForm(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName("EditForm");
  setWindowTitle("Electrode editor");
  resize(586, 305);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* pages = new QTabWidget(this);
  grid_ = new QTableWidget(1, editorcol::Count, pages);
  grid_->setObjectName("AdvStringGrid1");
  grid_->setFont(QFont("Tahoma", 8));
  grid_->horizontalHeader()->setDefaultSectionSize(50);
  grid_->verticalHeader()->setDefaultSectionSize(21);
  grid_->verticalHeader()->hide();
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);
  grid_->viewport()->installEventFilter(this);
  pages->addTab(grid_, "Array");
  layout->addWidget(pages);
  setupButton_ = new QToolButton(this);
  setupButton_->setObjectName("BitBtn1");
  setupButton_->setText("...");
  setupButton_->setToolTip("Isoline setup");
  // The button starts hidden, and nothing in this file shows it.
  setupButton_->hide();
  layout->addWidget(setupButton_, 0, Qt::AlignLeft);
  connect(setupButton_, &QToolButton::clicked, this, &TEditForm::distributionSetupRequested);
  // itemChanged also fires for text, colour and font changes made by code; ItemChanged ignores
  // those while filling_ is set.
  connect(grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) { ItemChanged(item); });
  connect(grid_, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int, int) { CurrentRowChanged(row); });
}

// Each call puts a new item into the cell, and the grid takes it in place of any earlier one.
// Read-only cells stay enabled and selectable so that whole-row selection still reaches them.
void TEditForm::SetCell(int row, int column, const QString& text, bool editable) {
  auto* item = new QTableWidgetItem(text);
  item->setTextAlignment(Qt::AlignCenter);
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (editable) flags |= Qt::ItemIsEditable;
  item->setFlags(flags);
  grid_->setItem(row, column, item);
}

// Does nothing without a dataset. filling_ stays set through the rebuild, so clearing and
// refilling raise neither ItemChanged nor CurrentRowChanged.
void TEditForm::FillEditor() {
  if (!Dataset) return;
  filling_ = true;
  const SurveyDataset& ds = *Dataset;
  const std::vector<MeasurementRef> rows = MeasurementRows(ds);
  const int count = static_cast<int>(rows.size());
  grid_->clear();
  grid_->setColumnCount(editorcol::Count);
  grid_->setRowCount(count + 1);
  const int quantity = DataQuantity();
  QStringList headers;
  for (int c = 0; c < editorcol::Count; ++c) {
    QString header = QString::fromStdString(EditorHeader(c, ds.ParameterMode));
    // The value header is written in the symbol font: ρa, ηa%.
    if (c == editorcol::Value || c == editorcol::Calculated) header = MarkupToPlainText("<font name=symbol>" + header.left(1) + "<font name=arial>" + header.mid(1));
    SetCell(0, c, header, false);
    QFont bold = grid_->font();
    bold.setBold(true);
    grid_->item(0, c)->setFont(bold);
    grid_->item(0, c)->setBackground(palette().button());
    headers << header;
  }
  // Row 0 keeps the header texts so that grid row k + 1 is measurement row k;
  // the fixed header the user sees is the table's own, which stays in view.
  grid_->setHorizontalHeaderLabels(headers);
  grid_->setRowHidden(0, true);
  for (int k = 0; k < count; ++k)
    for (int c = 0; c < editorcol::Count; ++c)
      SetCell(k + 1, c, QString::fromStdString(EditorCellText(ds, rows[k], k, c)),
              c != editorcol::Id && EditorMayEdit(ds.HasObserved, quantity, c));
  // Every column as wide as its texts (the header measures the first rows).
  grid_->resizeColumnsToContents();
  // currentRow_ is reset so that selecting row 1 below counts as a change even when row 1 was
  // current before the rebuild. The first measurement is then reported as selected.
  currentRow_ = -1;
  filling_ = false;
  if (count > 0) grid_->setCurrentCell(1, 1);
}

// Converts a grid row to a measurement row: grid row 1 gives 0, and the hidden header row or no
// selection (-1) gives -1.
int TEditForm::CurrentMeasurementRow() const { return currentRow_ >= 1 ? currentRow_ - 1 : -1; }

// Row 0, -1 and rows past the end are skipped, so callers can pass the previous current row
// without checking it first.
void TEditForm::PaintRow(int row, bool current) {
  if (row < 1 || row >= grid_->rowCount()) return;
  const QBrush back = current ? palette().highlight() : QBrush(Qt::white);
  const QBrush fore = current ? palette().highlightedText() : palette().text();
  for (int c = 0; c < grid_->columnCount(); ++c)
    if (QTableWidgetItem* item = grid_->item(row, c)) {
      item->setBackground(back);
      item->setForeground(fore);
    }
}

void TEditForm::CurrentRowChanged(int row) {
  if (filling_ || row == currentRow_) return;
  // setBackground and setForeground raise itemChanged, so the guard keeps the repaint from being
  // taken as an edit.
  filling_ = true;
  PaintRow(currentRow_, false);
  PaintRow(row, true);
  filling_ = false;
  // Set only after the repaint, so the PaintRow call above clears the row that was current before.
  currentRow_ = row;
  if (!Dataset || row < 1) return;
  const MeasurementRef m = MeasurementOfRow(*Dataset, row - 1);
  if (!m.Valid()) return;
  emit measurementSelected(m.source, m.receiver);
  // In the potential view, ComputeDistribution skips current pairs that are already drawn, so
  // moving between receivers of one source does not recompute.
  if (DistributionMode) ComputeDistribution(m.source, m.receiver);
}

// Column 1 at least, so a row picked while no cell is current (column -1) or in column 0 lands on
// column 1.
void TEditForm::SelectRow(int gridRow) { grid_->setCurrentCell(gridRow, std::max(1, grid_->currentColumn())); }

void TEditForm::SelectMeasurement(int s, int r) {
  if (!Dataset) return;
  const int k = RowOfMeasurement(*Dataset, s, r);
  if (k < 0) return;
  // setCurrentCell would raise no currentCellChanged for the row already current, so currentRow_
  // is cleared to force CurrentRowChanged to repaint and emit again.
  if (k + 1 == currentRow_) {
    // The row is already current: a pick still counts as a selection.
    currentRow_ = -1;
    CurrentRowChanged(k + 1);
  } else {
    grid_->setCurrentCell(k + 1, std::max(1, grid_->currentColumn()));
  }
  grid_->scrollToItem(grid_->item(k + 1, 0));
}

// Writes the stored apparent value roa[r] and resistance res[r] of source s under the guard, so
// the new texts are not parsed back as edits. The row is then selected.
void TEditForm::RefreshValueCells(int s, int r) {
  if (!Dataset) return;
  const int k = RowOfMeasurement(*Dataset, s, r);
  if (k < 0) return;
  filling_ = true;
  const source& src = Dataset->Sources[s];
  if (auto* item = grid_->item(k + 1, editorcol::Value)) item->setText(QString::fromStdString(FormatReal(0, true, src.roa[r])));
  if (auto* item = grid_->item(k + 1, editorcol::Resistance)) item->setText(QString::fromStdString(FormatReal(0, true, src.res[r])));
  filling_ = false;
  SelectMeasurement(s, r);
}

// Returns true only when the typed text is accepted and differs from what was there. For a refused
// entry, ItemChanged writes back the stored text, so the comparison fails; retyping the same text
// also gives false.
bool TEditForm::EnterText(int gridRow, int column, const QString& text) {
  QTableWidgetItem* item = grid_->item(gridRow, column);
  if (!item || !(item->flags() & Qt::ItemIsEditable)) return false;
  const QString before = item->text();
  item->setText(text);  // runs the validation through itemChanged
  return grid_->item(gridRow, column)->text() == text && text != before;
}

void TEditForm::ItemChanged(QTableWidgetItem* item) {
  if (filling_ || !Dataset) return;
  const int row = item->row();
  const int column = item->column();
  if (row < 1) return;
  // Measurement row = grid row - 1; the parsing and the checks against the data belong to
  // ApplyEditorEntry.
  const EditorEdit edit = ApplyEditorEntry(*Dataset, row - 1, column, item->text().toStdString(), DataQuantity());
  // The texts written below must not come back into this method as new entries.
  filling_ = true;
  switch (edit.result) {
    case EditorEditResult::Rejected:
    case EditorEditResult::Unchanged:
      // The grid refuses the entry: the stored value reappears.
      item->setText(QString::fromStdString(EditorCellText(*Dataset, row - 1, column)));
      break;
    // An accepted weight keeps its text as typed and raises no signal.
    case EditorEditResult::Weight:
      break;
    case EditorEditResult::Value:
      // An accepted value also rewrites the other cell that ApplyEditorEntry names, with the text
      // it gives.
      if (QTableWidgetItem* other = grid_->item(row, edit.otherColumn))
        other->setText(QString::fromStdString(edit.otherText));
      break;
  }
  filling_ = false;
  // The signals are sent only after the guard is cleared, so handlers that write to the grid are
  // handled normally.
  if (edit.result == EditorEditResult::Value) {
    emit valueChanged(edit.measurement.source, edit.measurement.receiver, edit.onCurrentProfile);
    emit measurementSelected(edit.measurement.source, edit.measurement.receiver);
  }
}

// Only coordinate columns C1x to P2z count. The whole grid is rebuilt because removing an
// electrode can change the rows, and the rebuild selects the first measurement again.
void TEditForm::ShiftPress(int gridRow, int column) {
  if (!Dataset || gridRow < 1 || column < editorcol::C1x || column > editorcol::P2z) return;
  RemoveEditorElectrode(*Dataset, gridRow - 1, column);
  emit electrodeRemoved();
  FillEditor();
}

bool TEditForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid_->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* press = static_cast<QMouseEvent*>(event);
    // Any Shift-press on a valid cell is consumed, including cells where ShiftPress does nothing,
    // so the table neither moves its selection nor starts editing.
    if (press->modifiers() & Qt::ShiftModifier) {
      const QModelIndex index = grid_->indexAt(press->position().toPoint());
      if (index.isValid()) {
        ShiftPress(index.row(), index.column());
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Needs a dataset and an initialised section. The potential view takes the potentials of the
// source's current pair (c1, c2) from DistributionFields through the engine. The sensitivity view
// computes values for the single measurement (s, r), and an empty result draws nothing. Both views
// record the pair they drew last.
void TEditForm::ComputeDistribution(int s, int r) {
  if (!Dataset || !Section || !Section->Initialised()) return;
  const source& src = Dataset->Sources[s];
  ararofdoubleM nodes;
  if (!SensitivityView) {
    if (src.c1 == LastCurrentPair[0] && src.c2 == LastCurrentPair[1]) return;  // already drawn
    if (!Engine || !Engine->GetABU(DistributionFields, src.c1, nodes, src.c2)) return;
  } else {
    nodes = SensitivityNodeValues(*Dataset, *Section, s, r);
    if (nodes.empty()) return;
  }
  ScaleDistribution(nodes);
  LastCurrentPair = {src.c1, src.c2};
  emit distributionReady(nodes, ContourFill);
}

void TEditForm::closeEvent(QCloseEvent* event) {
  // Tells the main window the editor is closing before the close is accepted.
  emit closed();
  event->accept();
}

}  // namespace xbr
