// CellsSummarizationWindow: the "Cells summarization" window.
//
// Simplifies the current model into a preview section ("Blocks" merges
// connected cells of one value class into blocks of their mean, "Smooth"
// averages cells with their edge neighbours) and copies the preview into the
// model when the apply button is pressed. The computations are in
// model/CellsSummarization and model/Summarize; the window shows the fields
// and the preview.
#pragma once

#include <QDialog>

#include "model/CellsSummarization.h"
#include "model/Section2D.h"

class QComboBox;
class QLabel;
class QSpinBox;
class QToolButton;

namespace xbr {

class ModelSectionView;

class Tredeskrform : public QDialog {
  Q_OBJECT
 public:
  explicit Tredeskrform(QWidget* parent = nullptr);
  ~Tredeskrform() override;

  // Prepares the window for the source section (the main window's model;
  // sourceView, optional, is redrawn when the preview is applied). False for
  // an uninitialised or inconsistent source.
  bool Prepare(TTModelSection2d& source, ModelSectionView* sourceView = nullptr);
  // Prepares, shows modally and afterwards pushes an undo snapshot of the
  // source, applied or not. Returns whether the preview was applied. Does not
  // open while the source view is frozen (a calculation owns the model), for
  // a read-only source, or when preparing fails.
  bool OpenSummarization(TTModelSection2d& source, ModelSectionView* sourceView = nullptr);

  // The apply button: the preview's layer 0 into the source's layer 0, then
  // the source view redraws. No section event is raised; applied() is emitted.
  bool ApplyToSource();

  const CellsSummarization& Summary() const { return summary_; }
  const TTModelSection2d& Preview() const { return preview_; }
  ModelSectionView* PreviewView() const { return previewView_; }
  QComboBox* OperationBox() const { return operation_; }
  QSpinBox* FactorBox() const { return factor_; }
  QSpinBox* LayerLimitBox() const { return layerLimit_; }
  QLabel* FactorLabel() const { return factorLabel_; }
  QLabel* LayerLimitLabel() const { return layerLimitLabel_; }
  QToolButton* ApplyButton() const { return apply_; }

 signals:
  void applied();

 private:
  void ShowOperation();
  void Recompute();
  void OperationChanged(int index);
  void FactorEdited(const QString& text);
  void LayerLimitEdited(const QString& text);

  TTModelSection2d* source_ = nullptr;
  ModelSectionView* sourceView_ = nullptr;
  TTModelSection2d preview_;
  CellsSummarization summary_;
  bool appliedOnce_ = false;
  bool filling_ = false;

  ModelSectionView* previewView_ = nullptr;
  QToolButton* apply_ = nullptr;
  QComboBox* operation_ = nullptr;
  QLabel* factorLabel_ = nullptr;
  QSpinBox* factor_ = nullptr;
  QLabel* layerLimitLabel_ = nullptr;
  QSpinBox* layerLimit_ = nullptr;
};

}  // namespace xbr
