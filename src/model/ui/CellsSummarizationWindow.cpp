// "Cells summarization" window.
#include "model/ui/CellsSummarizationWindow.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/Supermath2d.h"
#include "model/ui/ModelSectionView.h"

namespace xbr {

Tredeskrform::Tredeskrform(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Cells summarization");
  setObjectName("redeskrform");
  resize(760, 460);

  auto* toolBar = new QToolBar(this);
  apply_ = new QToolButton(toolBar);
  apply_->setObjectName("ApplyButton");
  apply_->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  apply_->setToolTip("Apply");
  toolBar->addWidget(apply_);

  auto* panel = new QGroupBox("Operation", this);
  auto* row = new QHBoxLayout(panel);
  operation_ = new QComboBox(panel);
  // Index 0 is Blocks and 1 is Smooth. OperationChanged and ShowOperation both rely on this order.
  operation_->addItems({"Blocks", "Smooth"});
  factorLabel_ = new QLabel(panel);
  factor_ = new QSpinBox(panel);
  factor_->setRange(CellsSummarization::kFactorMin, CellsSummarization::kFactorMax);
  layerLimitLabel_ = new QLabel(panel);
  layerLimit_ = new QSpinBox(panel);
  // 200 is only the starting maximum; ShowOperation replaces it with the summarization's
  // layerLimitMax.
  layerLimit_->setRange(0, 200);
  row->addWidget(operation_);
  row->addSpacing(12);
  row->addWidget(factorLabel_);
  row->addWidget(factor_);
  row->addSpacing(12);
  row->addWidget(layerLimitLabel_);
  row->addWidget(layerLimit_);
  row->addStretch();

  previewView_ = new ModelSectionView(this);
  previewView_->setObjectName("PreviewSection");
  // The preview is for viewing only; mouse events pass through to whatever lies beneath.
  previewView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  previewView_->SetSection(&preview_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(toolBar);
  layout->addWidget(panel);
  layout->addWidget(previewView_, 1);

  filling_ = true;
  ShowOperation();
  filling_ = false;

  // The handlers are connected only after the first fill, so the initial control values trigger no
  // recompute.
  connect(apply_, &QToolButton::clicked, this, [this] { ApplyToSource(); });
  connect(operation_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int index) { OperationChanged(index); });
  connect(factor_, &QSpinBox::textChanged, this, [this](const QString& t) { FactorEdited(t); });
  connect(layerLimit_, &QSpinBox::textChanged, this,
          [this](const QString& t) { LayerLimitEdited(t); });
}

// The preview section is a member; the view must let go of it first.
Tredeskrform::~Tredeskrform() { previewView_->SetSection(nullptr); }

// Fields, labels and the choice list from the summarization's state.
void Tredeskrform::ShowOperation() {
  const bool blocks = summary_.operation == SummaryOperation::Blocks;
  operation_->setCurrentIndex(blocks ? 0 : 1);
  factorLabel_->setText(blocks ? "Contrast factor%" : "Smooth factor");
  layerLimitLabel_->setText(blocks ? "Start layer" : "End layer");
  factor_->setValue(summary_.factor);
  // The maximum is set before the value because QSpinBox clamps to its current range. For example,
  // with the old maximum 200, a layer limit of 250 would otherwise be cut to 200.
  layerLimit_->setMaximum(summary_.layerLimitMax);
  layerLimit_->setValue(summary_.layerLimit);
}

bool Tredeskrform::Prepare(TTModelSection2d& source, ModelSectionView* sourceView) {
  // The source is cleared first, so after a failed Prepare both Recompute and ApplyToSource do
  // nothing.
  source_ = nullptr;
  sourceView_ = sourceView;
  appliedOnce_ = false;
  if (!summary_.Prepare(source, preview_)) return false;
  source_ = &source;
  // While filling_ is set, the edit handlers return at once, so setting the controls does not
  // recompute the preview field by field.
  filling_ = true;
  ShowOperation();
  filling_ = false;
  previewView_->RedrawAll();
  return true;
}

void Tredeskrform::Recompute() {
  if (!source_) return;
  summary_.Compute(*source_, preview_);
  previewView_->RedrawAll();
}

void Tredeskrform::OperationChanged(int index) {
  if (filling_) return;
  // The second argument is the source's row count or, without a source, the current layerLimitMax.
  summary_.SetOperation(index == 0 ? SummaryOperation::Blocks : SummaryOperation::Smooth,
                        source_ ? source_->LastRow + 1 : summary_.layerLimitMax);
  filling_ = true;
  ShowOperation();
  filling_ = false;
  Recompute();
}

void Tredeskrform::FactorEdited(const QString& text) {
  if (filling_) return;
  // The parse only rejects text that yields a missing value within 0 to kFactorComputeMax. The
  // stored factor is the spin box's integer, not v.
  const double v = ParseFloatInRange(text.trimmed().toStdString(), true, 0.0,
                                     CellsSummarization::kFactorComputeMax);
  if (IsMissing(v)) return;
  summary_.factor = factor_->value();
  Recompute();
}

void Tredeskrform::LayerLimitEdited(const QString& text) {
  if (filling_) return;
  // Same gate without range limits; the stored limit is again the spin box's value.
  if (IsMissing(ParseFloatInRange(text.trimmed().toStdString()))) return;
  summary_.layerLimit = layerLimit_->value();
  Recompute();
}

bool Tredeskrform::ApplyToSource() {
  // If ApplyPreview fails, nothing is redrawn, no signal is emitted and appliedOnce_ keeps its
  // value.
  if (!source_ || !CellsSummarization::ApplyPreview(preview_, *source_)) return false;
  appliedOnce_ = true;
  if (sourceView_) sourceView_->RedrawAll();
  emit applied();
  return true;
}

bool Tredeskrform::OpenSummarization(TTModelSection2d& source, ModelSectionView* sourceView) {
  // A calculation owning the model, a read-only or an empty model: nothing to do.
  if ((sourceView && sourceView->Frozen()) || source.ReadOnly || !Prepare(source, sourceView))
    return false;
  exec();
  // The snapshot is pushed after the modal loop, whether apply was pressed never, once or several
  // times.
  source.PushSnapshot();
  // True if apply succeeded at least once since Prepare reset the flag.
  return appliedOnce_;
}

}  // namespace xbr
