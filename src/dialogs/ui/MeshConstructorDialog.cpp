/*
 * Lets the user lay out a model's column and row nodes from a survey's node positions, and set the
 * model's two start values. Prepare copies the positions, sets up settings_ either for a new
 * survey or from an existing model, and fills the fields. Run then shows the window modally and
 * builds result_ from settings_. Every editor writes through a MeshSettings setter that reports
 * whether the entry was taken. FillFields then redraws every field from DescribeAxis, leaving
 * alone the editor being typed in. Prepare must come before Run, because Run builds from surveyX_,
 * surveyZ_ and settings_ as Prepare left them.
 */
#include "dialogs/ui/MeshConstructorDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "data/SurveyDataset.h"
#include "model/Section2D.h"

namespace xbr {

namespace {

const char* const kIntermediateHint =
    "This sets the minimum number of cells (blocks) between two electrodes. \r\n"
    "A finer mesh results in higher accuracy of forward modeling (especially \r\n"
    "for total potential), but longer CPU time.";
const char* const kStartValueHint = "Starting model resistivity.";

QString Text(const std::string& s) { return QString::fromStdString(s); }

// An empty label text (no positions at all) keeps the design label.
void SetLabel(QLabel* label, const std::string& text, const char* fallback) {
  label->setText(text.empty() ? QString::fromLatin1(fallback) : Text(text));
}

// A start value field remembers the last text it accepted, which an invalid
// entry restores.
void ShowStartValue(QLineEdit* edit, double value) {
  edit->setText(Text(MeshFieldText(value)));
  // CommitStartValue restores this stored text when a later entry is refused, so each call here
  // also resets what counts as the last good entry.
  edit->setProperty("acceptedText", edit->text());
}

void SetTextUnlessKept(QLineEdit* edit, const QString& text, const QWidget* keep) {
  // The editor being typed in is skipped so that refilling the fields never replaces text under
  // the cursor. An unchanged text is not set again.
  if (edit != keep && edit->text() != text) edit->setText(text);
}

}  // namespace

TModConstr::TModConstr(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Mesh constructor");

  auto* nodes = new QGroupBox("Mesh nodes", this);
  auto* nodesLayout = new QHBoxLayout(nodes);
  nodesLayout->addWidget(MakeAxisGroup(MeshAxis::X, "X nodes"));
  nodesLayout->addWidget(MakeAxisGroup(MeshAxis::Z, "Z nodes"));

  auto* startGrid = new QGridLayout;
  startResistivity_ = new QLineEdit(this);
  startResistivity_->setObjectName("StartResistivity");
  startResistivity_->setToolTip(kStartValueHint);
  startGrid->addWidget(new QLabel(" Start resistivity", this), 0, 0);
  startGrid->addWidget(startResistivity_, 0, 1);
  startPolarizabilityLabel_ = new QLabel(" Start polarizability", this);
  startPolarizabilityLabel_->setObjectName("StartPolarizabilityLabel");
  startPolarizability_ = new QLineEdit(this);
  startPolarizability_->setObjectName("StartPolarizability");
  startPolarizability_->setToolTip(kStartValueHint);
  startGrid->addWidget(startPolarizabilityLabel_, 1, 0);
  startGrid->addWidget(startPolarizability_, 1, 1);

  apply_ = new QPushButton("Apply", this);
  apply_->setObjectName("Apply");
  apply_->setDefault(true);
  auto* bottom = new QHBoxLayout;
  bottom->addLayout(startGrid);
  bottom->addStretch(1);
  bottom->addWidget(apply_, 0, Qt::AlignBottom);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(nodes);
  layout->addLayout(bottom);

  // A start value is committed only when editing finishes, not on each keystroke, so partial text
  // such as "1e" is never judged.
  connect(startResistivity_, &QLineEdit::editingFinished, this, [this] { CommitStartValue(false); });
  connect(startPolarizability_, &QLineEdit::editingFinished, this,
          [this] { CommitStartValue(true); });
  // applied_ is set before accept() so that Run, which resumes after exec(), can tell "Apply" from
  // any other way of closing.
  connect(apply_, &QPushButton::clicked, this, [this] {
    applied_ = true;
    accept();
  });

  // Before Prepare, the fields show the defaults held by a fresh settings_, so they are never
  // empty.
  ShowStartValue(startResistivity_, settings_.StartResistivity);
  ShowStartValue(startPolarizability_, settings_.StartPolarizability);
  FillFields();
}

QGroupBox* TModConstr::MakeAxisGroup(MeshAxis a, const QString& title) {
  // The suffix gives each axis its own object names, for example "MinimumX" and "MinimumZ".
  const QString suffix = a == MeshAxis::X ? "X" : "Z";
  AxisWidgets& w = Axis(a);
  w.group = new QGroupBox(title, this);
  auto* grid = new QGridLayout(w.group);

  const auto name = [&](QWidget* widget, const QString& base) {
    widget->setObjectName(base + suffix);
  };
  w.minimumLabel = new QLabel(" Minimum", w.group);
  name(w.minimumLabel, "MinimumLabel");
  w.minimum = new QLineEdit(w.group);
  name(w.minimum, "Minimum");
  w.maximumLabel = new QLabel(" Maximum", w.group);
  w.maximum = new QLineEdit(w.group);
  w.maximum->setReadOnly(true);
  name(w.maximum, "Maximum");
  w.nodesLabel = new QLabel(" Nodes number", w.group);
  w.nodesText = new QLineEdit(w.group);
  w.nodesText->setReadOnly(true);
  name(w.nodesText, "NodesText");
  w.nodeCount = new QSpinBox(w.group);
  w.nodeCount->setRange(MeshSettings::kMinNodeCount, MeshSettings::kMaxNodeCount);
  name(w.nodeCount, "NodeCount");
  w.intermediateLabel = new QLabel(" Intermediate nodes", w.group);
  name(w.intermediateLabel, "IntermediateLabel");
  w.intermediate = new QSpinBox(w.group);
  w.intermediate->setRange(0, MeshSettings::kMaxIntermediate);
  w.intermediate->setToolTip(kIntermediateHint);
  name(w.intermediate, "Intermediate");
  w.factor = new QLineEdit(w.group);
  name(w.factor, "Factor");
  w.regular = new QCheckBox("Regular mesh", w.group);
  w.regular->setChecked(settings_.Regular(a));
  name(w.regular, "Regular");

  grid->addWidget(w.minimumLabel, 0, 0);
  grid->addWidget(w.minimum, 0, 1);
  grid->addWidget(w.maximumLabel, 1, 0);
  grid->addWidget(w.maximum, 1, 1);
  grid->addWidget(w.nodesLabel, 2, 0);
  grid->addWidget(w.nodesText, 2, 1);
  // The node-count text and spin box share one cell, as do the intermediate spin box and the
  // factor field. FillAxis shows one of each pair, depending on whether the axis is geometric.
  grid->addWidget(w.nodeCount, 2, 1);
  grid->addWidget(w.intermediateLabel, 3, 0);
  grid->addWidget(w.intermediate, 3, 1);
  grid->addWidget(w.factor, 3, 1);
  grid->addWidget(w.regular, 4, 0, 1, 2);

  // The intermediate count and the factor refresh the fields as they change.
  connect(w.intermediate, &QSpinBox::valueChanged, this, [this, a](int value) {
    // Passing the spin box as `keep` refreshes the other fields while leaving the value being
    // typed in its own box. A refused value leaves every field as it was.
    if (settings_.SetIntermediate(a, value)) FillFields(Axis(a).intermediate);
  });
  connect(w.nodeCount, &QSpinBox::valueChanged, this, [this, a](int value) {
    if (settings_.SetNodeCount(a, value)) FillFields(Axis(a).nodeCount);
  });
  connect(w.factor, &QLineEdit::textEdited, this, [this, a](const QString& text) {
    if (settings_.SetFactor(a, text.toStdString())) FillFields(Axis(a).factor);
  });
  connect(w.factor, &QLineEdit::editingFinished, this, [this, a] { CommitFactor(a); });
  connect(w.minimum, &QLineEdit::textEdited, this, [this, a](const QString& text) {
    // Typed start steps reach the settings only while DescribeAxis marks the minimum field
    // editable.
    if (Axis(a).minimum->isReadOnly()) return;
    if (settings_.SetStartStep(a, text.toStdString())) FillFields(Axis(a).minimum);
  });
  connect(w.minimum, &QLineEdit::editingFinished, this, [this, a] { CommitStartStep(a); });
  // The checkbox writes its flag straight into the settings without refilling, since no other
  // field depends on it here.
  connect(w.regular, &QCheckBox::toggled, this, [this, a](bool on) { settings_.Regular(a) = on; });
  return w.group;
}

void TModConstr::Prepare(const SurveyDataset& ds, const TTModelSection2d* existingModel,
                         bool newSurvey, double startResistivity, double startPolarizability) {
  // The dialog keeps its own copies, so later changes to the dataset do not alter the positions
  // that Run builds from.
  surveyX_ = ds.SurveyXNodes.Copy();
  surveyZ_ = ds.SurveyZNodes.Copy();
  // Without a model there is nothing the window could leave in place, so it
  // behaves as for a new survey.
  newSurvey_ = newSurvey || existingModel == nullptr;
  // For an existing model, the settings are set up from that model's own node arrays, so the
  // window starts from its current layout.
  if (newSurvey_)
    PrepareForNewSurvey(settings_, surveyX_, surveyZ_, ds.Electrodes);
  else
    PrepareForExistingModel(settings_, surveyX_, surveyZ_, existingModel->XNodes,
                            existingModel->ZNodes);
  // Values outside the fields' ranges are refused and the previous ones stay.
  settings_.SetStartResistivity(startResistivity);
  settings_.SetStartPolarizability(startPolarizability);
  ShowStartValue(startResistivity_, settings_.StartResistivity);
  ShowStartValue(startPolarizability_, settings_.StartPolarizability);
  // CommitPendingEdits tests isHidden, so a hidden polarizability field is never committed on
  // close.
  startPolarizabilityLabel_->setVisible(ds.HasEta);
  startPolarizability_->setVisible(ds.HasEta);
  applied_ = false;
  // Clearing the result means Result() read before Run gives an empty layout, not one left from an
  // earlier survey.
  result_ = MeshLayout{};
  FillFields();
}

bool TModConstr::Run() {
  applied_ = false;
  // The exec() result is ignored: whether "Apply" was used is known only from applied_.
  exec();
  // Text still being typed when the window closes must reach the settings before the layout is
  // built from them.
  CommitPendingEdits();
  result_ = BuildBoundaries(settings_, surveyX_, surveyZ_);
  // A new survey returns true even when the window was closed without "Apply", as long as the
  // built layout is valid. For an existing model, only "Apply" counts.
  return (applied_ || newSurvey_) && result_.Valid();
}

void TModConstr::FillFields(const QWidget* keep) {
  FillAxis(MeshAxis::X, keep);
  FillAxis(MeshAxis::Z, keep);
}

void TModConstr::FillAxis(MeshAxis a, const QWidget* keep) {
  AxisWidgets& w = Axis(a);
  // DescribeAxis supplies every label, text and visibility flag for the axis from the settings and
  // that axis's survey positions.
  const MeshAxisFields f = DescribeAxis(settings_, a, Positions(a));
  SetLabel(w.minimumLabel, f.MinimumLabel, " Minimum");
  SetLabel(w.maximumLabel, f.MaximumLabel, " Maximum");
  SetLabel(w.nodesLabel, f.NodesLabel, " Nodes number");
  SetLabel(w.intermediateLabel, f.IntermediateLabel, " Intermediate nodes");

  SetTextUnlessKept(w.minimum, Text(f.MinimumText), keep);
  w.minimum->setReadOnly(!f.MinimumEditable);
  SetTextUnlessKept(w.maximum, Text(f.MaximumText), keep);

  // Exactly one editor of each shared cell is visible: the geometric layout shows the node count
  // and factor, the other layout shows the computed count and intermediate nodes.
  w.nodesText->setVisible(!f.Geometric);
  w.nodeCount->setVisible(f.Geometric);
  w.intermediate->setVisible(!f.Geometric);
  w.factor->setVisible(f.Geometric);
  w.regular->setVisible(f.RegularVisible);

  if (f.Geometric) {
    if (w.nodeCount != keep) {
      // With signals blocked, setValue does not fire valueChanged, which would call SetNodeCount
      // and FillFields again from inside this fill.
      const QSignalBlocker block(w.nodeCount);
      w.nodeCount->setValue(settings_.NodeCount(a));
    }
    SetTextUnlessKept(w.factor, Text(f.IntermediateText), keep);
  } else {
    SetTextUnlessKept(w.nodesText, Text(f.NodesText), keep);
    if (w.intermediate != keep) {
      const QSignalBlocker block(w.intermediate);
      w.intermediate->setValue(settings_.Intermediate(a));
    }
  }
  // Blocking toggled keeps the refill from writing the same flag back through the lambda connected
  // in MakeAxisGroup.
  const QSignalBlocker block(w.regular);
  w.regular->setChecked(settings_.Regular(a));
}

void TModConstr::CommitStartStep(MeshAxis a) {
  AxisWidgets& w = Axis(a);
  // A read-only minimum shows a position rather than a step, so its text is not offered to
  // SetStartStep.
  if (!w.minimum->isReadOnly()) settings_.SetStartStep(a, w.minimum->text().toStdString());
  // A refused entry is replaced by the step in force.
  FillFields();
}

void TModConstr::CommitFactor(MeshAxis a) {
  // An invalid factor is ignored: the field shows the factor in force again.
  settings_.SetFactor(a, Axis(a).factor->text().toStdString());
  FillFields();
}

void TModConstr::CommitStartValue(bool polarizability) {
  QLineEdit* edit = polarizability ? startPolarizability_ : startResistivity_;
  const std::string text = edit->text().toStdString();
  // Example: with "50" accepted earlier, typing "abc" makes the setter refuse it, and the field
  // shows "50" again from the stored property.
  const bool ok = polarizability ? settings_.SetStartPolarizability(text)
                                 : settings_.SetStartResistivity(text);
  if (ok)
    edit->setProperty("acceptedText", edit->text());
  else
    edit->setText(edit->property("acceptedText").toString());
}

void TModConstr::CommitPendingEdits() {
  for (MeshAxis a : {MeshAxis::X, MeshAxis::Z}) {
    AxisWidgets& w = Axis(a);
    // interpretText turns typed spin text into a value; the valueChanged lambda then passes it to
    // SetIntermediate. Hidden editors belong to the layout not in use and are skipped.
    if (!w.intermediate->isHidden()) w.intermediate->interpretText();
    if (!w.nodeCount->isHidden()) {
      w.nodeCount->interpretText();
      // The geometric node count, factor and start step are written directly, covering entries
      // whose editingFinished has not yet committed them.
      settings_.SetNodeCount(a, w.nodeCount->value());
      settings_.SetFactor(a, w.factor->text().toStdString());
      if (!w.minimum->isReadOnly()) settings_.SetStartStep(a, w.minimum->text().toStdString());
    }
  }
  CommitStartValue(false);
  // Polarizability is committed only when the dataset has it, so an entry in the hidden field is
  // ignored.
  if (!startPolarizability_->isHidden()) CommitStartValue(true);
  FillFields();
}

}  // namespace xbr
