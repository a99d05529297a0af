/*
 * Edits an InversionSettings object and a model section, both owned by the caller and bound by
 * Attach. LoadControls copies the values into the widgets and records each box's shown text.
 * StoreControls writes back only the boxes whose text changed, through the setters, and Apply runs
 * store, reload, accept in that order. The cells-grouping grid edits settings_->RowGroups
 * directly: each pair holds a width factor in x and a zero-based band number in y, and
 * RefreshGrouping redraws the grid after every change. Topography coefficient and scheme changes
 * emit MeshRebuildRequired.
 */
#include "dialogs/ui/ProgramSetupDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "views/ui/FormParts.h"
#include "base/Supermath2d.h"
#include "model/Section2D.h"

namespace xbr {

namespace {

// An item's position in this list is the InversionStyle value: LoadControls and StoreControls pass
// currentIndex straight to and from the settings.
const QStringList kStyles = {"Smoothness constrained", "Occam", "Marquardt", "Blocks", "Focused"};
// Normal equation of each style, shown as the style list's hint.
const char* const kStyleEquations[5] = {"(J^J+@F)m = J^d", "(J^J+@F)m = J^d-@Fm",
                                        "(J^J+@I)m = J^d", "(J^J+@F)m = J^d",
                                        "(J^J+@FR)m = J^d-@FRm"};
// Row 0 holds resistivity choices and row 1 polarizability choices, picked by mode_ in
// LoadControls.
const QStringList kMinItems[2] = {{"0.0001", "0.001", "0.01", "0.1", "1"},
                                  {"0", "0.01", "0.1", "1", "5"}};
const QStringList kMaxItems[2] = {{"100000", "10000", "1000", "100", "10"},
                                  {"99", "50", "10", "5", "1"}};
// Largest factor the grid's spin editor accepts; "Set widths" goes further.
constexpr int kSpinFactorMax = 19;
// Upper bound for numbers typed into the "Set widths" and "Set heights" boxes.
constexpr int kInputMax = 99;

QString Text(double v, int digits = 0) { return QString::fromStdString(FormatReal(digits, true, v)); }

double Parse(const QString& text, const RealRange& range) { return range.Parse(text.toStdString()); }

// Text of an edit box or of an editable combo box.
QString BoxText(const QWidget* box) {
  // Any other kind of widget gives an empty text.
  if (const auto* edit = qobject_cast<const QLineEdit*>(box)) return edit->text();
  if (const auto* combo = qobject_cast<const QComboBox*>(box)) return combo->currentText();
  return {};
}

QComboBox* Combo(QWidget* parent, const char* name, const QStringList& items, bool editable) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->setEditable(editable);
  box->addItems(items);
  box->setMinimumWidth(80);
  return box;
}

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setMaximumWidth(80);
  return edit;
}

QCheckBox* Check(QWidget* parent, const char* name) {
  auto* box = new QCheckBox(parent);
  box->setObjectName(name);
  return box;
}

QString Hint(std::initializer_list<const char*> lines) {
  QStringList out;
  for (const char* l : lines) out << QString::fromUtf8(l);
  return out.join('\n');
}

// The ellipse beside the smoothness ratio box, centred in a fixed square.
class EllipseView : public QWidget {
 public:
  // The ellipse is at most 20 by 20, so a 2-pixel margin is left inside the 24-pixel square.
  explicit EllipseView(QWidget* parent) : QWidget(parent) { setFixedSize(24, 24); }
  void SetEllipse(QSize size) {
    size_ = size;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    // Example: a 10 by 20 ellipse starts at x = (24 - 10) / 2 = 7 and y = (24 - 20) / 2 = 2.
    const QRectF r((width() - size_.width()) / 2.0, (height() - size_.height()) / 2.0,
                   size_.width(), size_.height());
    painter.drawEllipse(r);
  }

 private:
  QSize size_{20, 20};
};

}  // namespace

// Spin editor of the grouping grid. A spin step is applied at once and the
// editor then shows what the row took; a typed entry is applied when the cell
// is left. Applying the value the editor already shows changes nothing, so
// the commit that follows a spin step does not apply it twice.
class GroupingDelegate : public QStyledItemDelegate {
 public:
  explicit GroupingDelegate(TSetupForm* form) : QStyledItemDelegate(form), form_(form) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    // A null editor makes the layer-number column uneditable.
    if (index.column() == 0) return nullptr;
    auto* spin = new QSpinBox(parent);
    spin->setObjectName("GroupingSpin");
    spin->setAlignment(Qt::AlignCenter);
    spin->setFrame(false);
    // Without keyboard tracking, valueChanged fires on spin steps and on finished entries, not on
    // each keystroke.
    spin->setKeyboardTracking(false);
    // Wider than what the rows accept, so that a refused value can be entered
    // and the editor shows the row's value again.
    spin->setRange(0, 999);
    const int row = index.row(), column = index.column();
    // The form returns the value the row actually took. The editor then shows it with signals
    // blocked, so correcting the display does not re-enter this handler.
    QObject::connect(spin, &QSpinBox::valueChanged, spin, [this, spin, row, column](int v) {
      const int shown = form_->GridCellEntered(row, column, v);
      const QSignalBlocker block(spin);
      spin->setValue(shown);
    });
    return spin;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* spin = static_cast<QSpinBox*>(editor);
    const QSignalBlocker block(spin);
    // Blocking stops the initial load of the cell's value from being applied to the row as if it
    // were an entry.
    spin->setValue(index.data().toInt());
  }

  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    auto* spin = static_cast<QSpinBox*>(editor);
    // interpretText takes over any typed digits before the value is applied.
    spin->interpretText();
    const int shown = form_->GridCellEntered(index.row(), index.column(), spin->value());
    const QSignalBlocker block(spin);
    spin->setValue(shown);
  }

 private:
  TSetupForm* form_;
};

TSetupForm::TSetupForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Program setup");
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::WindowStaysOnTopHint);

  pages_ = new QTabWidget(this);
  pages_->setObjectName("Pages");

  // ---------------------------------------------------------------- "Inversion"
  auto* inversion = new QWidget(pages_);
  auto* inv = new QVBoxLayout(inversion);

  style_ = Combo(inversion, "Style", kStyles, false);
  // FramedRow is given the label and the editor for each row. The stop-criteria rows below also
  // pass their checkbox.
  inv->addWidget(FramedRow(inversion, " Inversion", style_));
  damping_ = Combo(inversion, "SmoothingFactor",
                   {"0.005", "0.01", "0.02", "0.05", "0.1", "0.2", "1"}, true);
  damping_->setToolTip(Hint({"Set the initial value for the damping factor. ",
                             "If the data set is very noisy, you should use a relatively larger "
                             "damping factor (for example 5). ",
                             "If the data set is less noisy, use a smaller initial damping factor "
                             "(for example 0.05)."}));
  inv->addWidget(FramedRow(inversion, " Smoothing factor", damping_));

  focusBox_ = new QGroupBox("Focusing parameters", inversion);
  focusBox_->setObjectName("FocusingParameters");
  auto* focus = new QVBoxLayout(focusBox_);
  threshold_ = Edit(focusBox_, "FocusThreshold");
  threshold_->setToolTip(Hint({"Set the value for the threshold factor. ",
                               "If estimated model has high-contrast boundaries, you should use a "
                               "relatively larger values (for example 0.1 - 1). ",
                               "else, use a smaller values (for example 0.01 - 0.1)."}));
  focus->addWidget(FramedRow(focusBox_, " Threshold", threshold_));
  sharpness_ = Edit(focusBox_, "FocusSharpness");
  sharpness_->setToolTip(Hint({"Set the value for the sharpness factor (0 - 1). ",
                               "Use smaller values for more compactness model (for example 0.2 - "
                               "0.3)."}));
  focus->addWidget(FramedRow(focusBox_, " Sharpness", sharpness_));
  filter_ = Combo(focusBox_, "FocusFilter", {"Own", "Other"}, false);
  focus->addWidget(FramedRow(focusBox_, " Filter", filter_));
  inv->addWidget(focusBox_);

  auto* stopBox = new QGroupBox("Stop criteria", inversion);
  auto* stop = new QVBoxLayout(stopBox);
  useIterations_ = Check(stopBox, "UseIterations");
  iterations_ = new QSpinBox(stopBox);
  iterations_->setObjectName("IterationsCount");
  iterations_->setRange(InversionRange::StopIterations.min, InversionRange::StopIterations.max);
  iterations_->setToolTip(Hint({"Maximum number of iterations for an iterative ",
                                "nonlinear inversion stop (if check on)."}));
  stop->addWidget(FramedRow(stopBox, "        Iterations", iterations_, useIterations_));
  useRms_ = Check(stopBox, "UseRms");
  rms_ = Combo(stopBox, "RmsError", {"5", "3", "2", "1"}, true);
  rms_->setToolTip(Hint({"If RMS error is smaller  than setting value, ",
                         "the inversion should be terminated (if check on)."}));
  stop->addWidget(FramedRow(stopBox, "        RMS error", rms_, useRms_));
  useReduction_ = Check(stopBox, "UseReduction");
  reduction_ = Edit(stopBox, "Reduction");
  reduction_->setToolTip(Hint({"If RMS error reduction is smaller  than setting value for two "
                               "iterations, ",
                               "the inversion should be terminated (if check on)."}));
  stop->addWidget(FramedRow(stopBox, "        Reduction", reduction_, useReduction_));
  inv->addWidget(stopBox);
  // Each stop criterion's editor is enabled only while its checkbox is checked.
  connect(useIterations_, &QCheckBox::toggled, iterations_, &QWidget::setEnabled);
  connect(useRms_, &QCheckBox::toggled, rms_, &QWidget::setEnabled);
  connect(useReduction_, &QCheckBox::toggled, reduction_, &QWidget::setEnabled);

  robust_ = Check(inversion, "Robust");
  robust_->setToolTip(Hint({"Least-absolute deviations method (L1 norm)."}));
  inv->addWidget(FramedRow(inversion, " Robust weighting scheme", robust_));
  reference_ = Check(inversion, "Reference");
  reference_->setToolTip(Hint({"Use start model as reference"}));
  inv->addWidget(FramedRow(inversion, " Use reference model", reference_));
  inv->addStretch(1);
  pages_->addTab(inversion, "Inversion");

  // ---------------------------------------------------------------- "Options"
  auto* options = new QWidget(pages_);
  auto* opt = new QHBoxLayout(options);

  auto* groupingColumn = new QVBoxLayout;
  grouping_ = Check(options, "Grouping");
  grouping_->setToolTip(Hint({"Check on this option for large models."}));
  groupingColumn->addWidget(FramedRow(options, " Cells grouping", grouping_));
  grid_ = new QTableWidget(options);
  grid_->setObjectName("GroupingGrid");
  grid_->setColumnCount(3);
  grid_->setHorizontalHeaderLabels({"Layer", "Width", "ID"});
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  // Cell edits go through GroupingDelegate, so every entry is passed to GridCellEntered instead of
  // being written into the items.
  grid_->setItemDelegate(new GroupingDelegate(this));
  grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  grid_->setToolTip(Hint({"Use double-click and right-click to turn-on inversion mesh editors."}));
  grid_->setMinimumWidth(150);
  groupingColumn->addWidget(grid_, 1);
  opt->addLayout(groupingColumn);
  connect(grouping_, &QCheckBox::clicked, this, &TSetupForm::GroupingClicked);
  connect(grid_, &QWidget::customContextMenuRequested, this, &TSetupForm::GridContextMenu);

  auto* right = new QVBoxLayout;
  auto* modelBox = new QGroupBox("Model", options);
  auto* model = new QVBoxLayout(modelBox);
  min_ = Combo(modelBox, "MinValue", kMinItems[0], true);
  min_->setToolTip(Hint({"Any resistivity value smaller than this minimum resistivity ",
                         "will be trimmed off during the inversion process."}));
  max_ = Combo(modelBox, "MaxValue", kMaxItems[0], true);
  max_->setToolTip(Hint({"Any resistivity value lager than this maximum resistivity will be "
                         "trimmed off during the",
                         "inversion process."}));
  auto* minRow = FramedRow(modelBox, " Min resistivity", min_);
  auto* maxRow = FramedRow(modelBox, " Max resistivity", max_);
  // The row labels are looked up so that SetParameterMode can rename them between resistivity and
  // polarizability.
  minLabel_ = minRow->findChild<QLabel*>();
  minLabel_->setObjectName("MinLabel");
  maxLabel_ = maxRow->findChild<QLabel*>();
  maxLabel_->setObjectName("MaxLabel");
  model->addWidget(minRow);
  model->addWidget(maxRow);
  right->addWidget(modelBox);

  ratio_ = Combo(options, "SmoothnessRatio", {"1", "0.5", "0.1", "2", "10"}, true);
  ratio_->setToolTip(Hint({"Set this parameter larger than 1 for an area with a strong lateral "
                           "resistivity variation, but smaller",
                           "than 1 for a layered earth. Set this parameter to 1.0 if you do not "
                           "have enough information about",
                           "the geology of your project site."}));
  auto* ratioRow = FramedRow(options, " Smoothness ratio", ratio_);
  ellipseView_ = new EllipseView(ratioRow);
  static_cast<QHBoxLayout*>(ratioRow->layout())->addWidget(ellipseView_);
  right->addWidget(ratioRow);
  connect(ratio_, &QComboBox::currentTextChanged, this, &TSetupForm::RatioChanged);

  scheme_ = Combo(options, "Scheme", {"Total", "Secondary"}, false);
  right->addWidget(FramedRow(options, " Calculation scheme", scheme_));
  switchElectrodes_ = Check(options, "SwitchElectrodes");
  switchElectrodes_->setToolTip(Hint({"This option enables the program to automatically ",
                                      "switch the positions of the electrodes when the",
                                      "program encounters a negative geometric factor."}));
  right->addWidget(FramedRow(options, " Automatically switch electrodes", switchElectrodes_));
  surfaceLayers_ = new QSpinBox(options);
  surfaceLayers_->setObjectName("SurfaceLayers");
  surfaceLayers_->setRange(InversionRange::SurfaceLayers.min, InversionRange::SurfaceLayers.max);
  surfaceLayers_->setValue(0);
  right->addWidget(FramedRow(options, " Number of  surface layers", surfaceLayers_));
  topo_ = Edit(options, "TopoCoefficient");
  topo_->setToolTip(Hint({"Parameter for cutting of model edges"}));
  right->addWidget(FramedRow(options, " Topo coefficient", topo_));
  right->addStretch(1);
  opt->addLayout(right, 1);
  connect(topo_, &QLineEdit::textEdited, this, &TSetupForm::TopoEdited);
  pages_->addTab(options, "Options");
  // The window opens on the "Options" page.
  pages_->setCurrentIndex(1);

  // While LoadControls sets the style, the handler is suppressed; LoadControls calls StyleChanged
  // itself once every box is loaded.
  connect(style_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!loading_) StyleChanged(index);
  });

  // ---------------------------------------------------------------- buttons
  auto* apply = new QPushButton("Apply", this);
  apply->setObjectName("Apply");
  auto* defaults = new QPushButton("Default", this);
  defaults->setObjectName("Default");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("Cancel");
  connect(apply, &QPushButton::clicked, this, &TSetupForm::Apply);
  connect(defaults, &QPushButton::clicked, this, &TSetupForm::RestoreDefaults);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(apply);
  buttons->addStretch(1);
  buttons->addWidget(defaults);
  buttons->addStretch(1);
  buttons->addWidget(cancel);

  auto* main = new QVBoxLayout(this);
  main->addWidget(pages_, 1);
  main->addLayout(buttons);

  // Returns nullopt when the box is cancelled. AskText is a replaceable member, and AskWholeNumber
  // asks only through it.
  AskText = [this](const QString& caption, const QString& text) -> std::optional<QString> {
    bool ok = false;
    const QString entered =
        QInputDialog::getText(this, caption, QString(), QLineEdit::Normal, text, &ok);
    if (!ok) return std::nullopt;
    return entered;
  };
  resize(459, 331);
}

// ---------------------------------------------------------------- binding

void TSetupForm::Attach(InversionSettings& settings, TTModelSection2d& section, int parameterMode,
                        bool hasObserved, int dataRows) {
  settings_ = &settings;
  section_ = &section;
  hasObserved_ = hasObserved;
  dataRows_ = dataRows;
  SetParameterMode(parameterMode);
}

int TSetupForm::Open(InversionSettings& settings, TTModelSection2d& section, int parameterMode,
                     bool hasObserved, int dataRows) {
  Attach(settings, section, parameterMode, hasObserved, dataRows);
  LoadControls();
  // Hiding first means exec() opens the window anew as a modal one.
  if (isVisible()) hide();
  // The mesh and borders are hidden while the window is open and restored afterwards, whatever
  // exec() returns. The section is then redrawn.
  const bool mesh = section.Display.ShowMesh;
  const bool borders = section.Display.ShowBorders;
  section.Display.ShowMesh = false;
  section.Display.ShowBorders = false;
  const int result = exec();
  section.Display.ShowMesh = mesh;
  section.Display.ShowBorders = borders;
  RedrawSection();
  return result;
}

void TSetupForm::SetParameterMode(int mode) {
  // Any mode other than 1 counts as 0, so mode_ always indexes the two-entry arrays within range.
  mode_ = mode == 1 ? 1 : 0;
  minLabel_->setText(mode_ == 1 ? "Min polarizability" : "Min resistivity");
  maxLabel_->setText(mode_ == 1 ? "Max polarizability" : "Max resistivity");
}

int TSetupForm::SurfaceLayers() const { return surfaceLayers_->value(); }
void TSetupForm::SetSurfaceLayers(int layers) { surfaceLayers_->setValue(layers); }

int TSetupForm::ModelRows() const {
  // Example: LastRow 9 gives 10 rows. With no section, or a LastRow below -1, the count is 0.
  return section_ ? std::max(0, static_cast<int>(section_->LastRow) + 1) : 0;
}

// ---------------------------------------------------------------- load and store

void TSetupForm::LoadControls() {
  if (!settings_ || !section_) return;
  InversionSettings& s = *settings_;
  loading_ = true;

  // Without observed data, grouping is switched off in the settings themselves, not just in the
  // checkbox.
  if (!hasObserved_) s.LargeModel = false;
  grouping_->setChecked(s.LargeModel);

  rms_->setEditText(Text(s.StopRms.value));
  useRms_->setChecked(s.StopRms.enabled);
  reduction_->setText(Text(s.StopReduction.value));
  useReduction_->setChecked(s.StopReduction.enabled);
  iterations_->setValue(s.StopIterations.value);
  filter_->setCurrentIndex(std::clamp(s.FocusFilter, 0, 1));
  useIterations_->setChecked(s.StopIterations.enabled);

  // Both combo lists are refilled for the current mode before the stored value is put in as the
  // edit text.
  min_->clear();
  min_->addItems(kMinItems[mode_]);
  min_->setEditText(Text(s.MinValue[static_cast<std::size_t>(mode_)]));
  max_->clear();
  max_->addItems(kMaxItems[mode_]);
  max_->setEditText(Text(s.MaxValue[static_cast<std::size_t>(mode_)]));

  reference_->setChecked(s.UseReference);
  switchElectrodes_->setChecked(s.AutoSwitchElectrodes);
  scheme_->setCurrentIndex(s.secondaryScheme ? 1 : 0);
  damping_->setEditText(Text(s.InitialDamping));
  threshold_->setText(Text(s.FocusThreshold, 1));
  sharpness_->setText(Text(s.FocusSharpness, 1));
  ratio_->setEditText(Text(s.SmoothnessRatio));
  style_->setCurrentIndex(std::clamp(s.InversionStyle, 0, 4));

  iterations_->setEnabled(useIterations_->isChecked());
  rms_->setEnabled(useRms_->isChecked());
  reduction_->setEnabled(useReduction_->isChecked());

  topo_->setText(Text(section_->TopoCoefficient, 1));
  // Only here: a later style change leaves the box as it is until the next load.
  ratio_->setEnabled(s.InversionStyle != kMarquardt);
  robust_->setChecked(s.RobustL1);
  UpdateGridEnabled();
  // These texts let StoreControls tell which boxes the user changed.
  for (const QWidget* box : std::initializer_list<const QWidget*>{
           rms_, reduction_, min_, max_, damping_, threshold_, sharpness_, ratio_, topo_})
    loaded_[box] = BoxText(box);
  loading_ = false;

  // Called here after loading_ is cleared, so the enabled states and the ellipse match the loaded
  // values.
  StyleChanged(style_->currentIndex());
  RatioChanged(ratio_->currentText());
}

void TSetupForm::StoreControls() {
  if (!settings_ || !section_) return;
  InversionSettings& s = *settings_;
  // A box left as it was loaded keeps its member exactly: the shown text is
  // rounded, and reading it back would cut digits (and, for the topography
  // coefficient, ask for a new mesh) on every "Apply".
  const auto edited = [this](const QWidget* box) { return BoxText(box) != loaded_.value(box); };
  const auto read = [](const QWidget* box, const RealRange& range) {
    return Parse(BoxText(box), range);
  };

  if (edited(rms_)) s.SetStopRmsValue(read(rms_, InversionRange::StopRms));
  s.StopRms.enabled = useRms_->isChecked();
  if (edited(reduction_)) s.SetStopReductionValue(read(reduction_, InversionRange::StopReduction));
  s.StopReduction.enabled = useReduction_->isChecked();
  // A digit typed into the spin box but not yet confirmed is taken over before it is read.
  iterations_->interpretText();
  s.SetStopIterationsCount(iterations_->value());
  s.SetFocusFilter(filter_->currentIndex());
  s.StopIterations.enabled = useIterations_->isChecked();

  const auto m = static_cast<std::size_t>(mode_);
  if (edited(min_)) s.SetMinValue(mode_, read(min_, InversionRange::MinValue[m]));
  if (edited(max_)) s.SetMaxValue(mode_, read(max_, InversionRange::MaxValue[m]));

  s.UseReference = reference_->isChecked();
  s.AutoSwitchElectrodes = switchElectrodes_->isChecked();
  s.SetInversionStyle(style_->currentIndex());

  const bool secondary = scheme_->currentIndex() == 1;
  // A mesh rebuild is requested only when the scheme actually switches between total and
  // secondary.
  if (secondary != s.secondaryScheme) emit MeshRebuildRequired();
  s.secondaryScheme = secondary;

  if (edited(damping_)) s.SetInitialDamping(read(damping_, InversionRange::InitialDamping));
  if (edited(threshold_)) s.SetFocusThreshold(read(threshold_, InversionRange::FocusThreshold));
  if (edited(sharpness_)) s.SetFocusSharpness(read(sharpness_, InversionRange::FocusSharpness));
  if (edited(ratio_)) s.SetSmoothnessRatio(read(ratio_, InversionRange::SmoothnessRatio));

  // The coefficient is stored only when its text changed and the parsed value lies in range.
  // Otherwise the section keeps its current value.
  const double topo = read(topo_, InversionRange::TopoCoefficient);
  if (edited(topo_) && InversionRange::TopoCoefficient.Contains(topo)) {
    if (topo != section_->TopoCoefficient) emit MeshRebuildRequired();
    section_->TopoCoefficient = topo;
  }

  s.RobustL1 = robust_->isChecked();
  s.LargeModel = grouping_->isChecked();
}

// ---------------------------------------------------------------- buttons

void TSetupForm::Apply() {
  // Reloading after storing shows what the setters kept, since they can refuse values, and resets
  // the recorded texts.
  StoreControls();
  LoadControls();
  accept();
}

void TSetupForm::RestoreDefaults() {
  if (!settings_) return;
  // Defaults are given the row count, and the grid is redrawn before the boxes are reloaded.
  settings_->RestoreSetupDefaults(hasObserved_, ModelRows());
  RefreshGrouping();
  LoadControls();
}

void TSetupForm::showEvent(QShowEvent* event) {
  // A group list whose length no longer matches the model's rows is rebuilt before the grid is
  // drawn.
  if (settings_ && settings_->RowGroups.Length() != ModelRows()) InitGrouping();
  RefreshGrouping();
  UpdateGridEnabled();
  // Centred on the desktop rather than on the main window.
  if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  QDialog::showEvent(event);
}

// ---------------------------------------------------------------- immediate reactions

void TSetupForm::StyleChanged(int index) {
  // The focusing parameters apply only to the Focused style, and the damping factor only to Occam
  // and Focused.
  focusBox_->setEnabled(index == kFocused);
  damping_->setEnabled(index == kOccam || index == kFocused);
  if (index >= 0 && index < 5) style_->setToolTip(kStyleEquations[index]);
  // A style picked in the list is applied to the settings at once, without waiting for "Apply".
  // The grid is redrawn only when the setter accepts the style.
  if (settings_ && index >= 0 && index != settings_->InversionStyle &&
      settings_->SetInversionStyle(index))
    RefreshGrouping();
}

void TSetupForm::RatioChanged(const QString& text) {
  // Example: a ratio of 2 gives a 10 by 20 ellipse, and 0.5 gives 20 by 10.
  const double r = ParseFloatInRange(text.toStdString(), true, 0.001, 100.0);
  // Text that is not a number in 0.001..100 leaves the ellipse as it was.
  if (IsMissing(r)) return;
  if (r > 1)
    ellipse_ = QSize(static_cast<int>(std::nearbyint(20.0 / r)), 20);
  else
    ellipse_ = QSize(20, static_cast<int>(std::nearbyint(20.0 * r)));
  static_cast<EllipseView*>(ellipseView_)->SetEllipse(ellipse_);
}

QSize TSetupForm::RatioEllipseSize() const { return ellipse_; }

void TSetupForm::TopoEdited(const QString& text) {
  if (!section_) return;
  const double v = Parse(text, InversionRange::TopoCoefficient);
  if (!InversionRange::TopoCoefficient.Contains(v)) return;
  // A new coefficient takes effect at once: the request is emitted, the value is stored, and the
  // section is redrawn and previewed.
  if (v != section_->TopoCoefficient) emit MeshRebuildRequired();
  section_->TopoCoefficient = v;
  RedrawSection();
  RunPreview();
}

void TSetupForm::RedrawSection() {
  if (section_ && section_->OnRedraw) section_->OnRedraw();
}

void TSetupForm::RunPreview() {
  if (!ParameterPreview) return;
  const int count = ParameterPreview();
  // A negative count from the preview callback leaves the status untouched.
  if (count < 0) return;
  // Example: 120 data rows and 45 blocks give "120 points,  45 blocks".
  emit PreviewStatus(QString::number(dataRows_) + " points,  " + QString::number(count) +
                     " blocks");
}

// ---------------------------------------------------------------- cells grouping

void TSetupForm::UpdateGridEnabled() {
  grid_->setEnabled(hasObserved_ && grouping_->isChecked());
}

void TSetupForm::InitGrouping() {
  if (!settings_) return;
  // With grouping on, a list of the wrong length is replaced by SeparateRowGroups for the model's
  // rows. With grouping off, the list is emptied.
  if (hasObserved_ && grouping_->isChecked()) {
    if (settings_->RowGroups.Length() != ModelRows())
      settings_->RowGroups = InversionSettings::SeparateRowGroups(ModelRows());
  } else {
    settings_->RowGroups = Points();
  }
  UpdateGridEnabled();
}

void TSetupForm::GroupingClicked(bool checked) {
  if (!settings_) return;
  if (!hasObserved_) {
    // Without observed data, the click is undone and grouping stays off.
    grouping_->setChecked(false);
    checked = false;
  }
  settings_->LargeModel = checked;
  if (!checked) settings_->RowGroups = Points();
  InitGrouping();
  RefreshGrouping();
}

bool TSetupForm::SetGroupFactor(int row, int factor) {
  if (!settings_) return false;
  Points& g = settings_->RowGroups;
  // Factors are limited to 1..kSpinFactorMax. A refused row or factor leaves the list unchanged.
  if (row < 0 || row >= g.Length()) return false;
  if (factor < 1 || factor > kSpinFactorMax) return false;
  const std::int32_t group = g[static_cast<std::size_t>(row)].y;
  // Width is a property of a band: every row with the same band number takes the factor.
  for (IntPoint& p : g)
    if (p.y == group) p.x = factor;
  return true;
}

bool TSetupForm::SetGroupNumber(int row, int group) {
  if (!settings_) return false;
  Points& g = settings_->RowGroups;
  const int n = g.Length();
  // Row 0 is always band 0 and cannot be renumbered. A row may not take a number above that of the
  // row below it.
  if (row <= 0 || row >= n) return false;
  if (group < 0 || group > n - 1) return false;
  if (row + 1 < n && g[static_cast<std::size_t>(row) + 1].y < group) return false;
  g[static_cast<std::size_t>(row)].y = group;
  // Bands are runs of consecutive rows with one number, so renumbering the
  // runs 0, 1, 2 ... keeps every band and gives the first row band 0 and
  // steps of at most one. A row moved below the band of the row above becomes
  // a band of its own rather than a falling number the inversion's grouping
  // reader would refuse.
  std::int32_t previousRaw = g[0].y;
  g[0].y = 0;
  for (int k = 1; k < n; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const std::int32_t raw = g[i].y;
    g[i].y = g[i - 1].y + (raw != previousRaw ? 1 : 0);
    previousRaw = raw;
  }
  // The band the row now belongs to takes the row's own width factor.
  SetGroupFactor(row, g[static_cast<std::size_t>(row)].x);
  return true;
}

bool TSetupForm::SetWidthsFrom(int row, int factor) {
  if (!settings_) return false;
  Points& g = settings_->RowGroups;
  if (row < 0 || row >= g.Length() || factor < 1 || factor > kInputMax) return false;
  // Rows above `row` in its band take the factor through SetGroupFactor only when it is at most
  // kSpinFactorMax. The loop then sets every row from `row` to the end.
  SetGroupFactor(row, factor);
  for (int k = row; k < g.Length(); ++k) g[static_cast<std::size_t>(k)].x = factor;
  RefreshGrouping();
  return true;
}

bool TSetupForm::SetHeightsFrom(int row, int rowsPerBand) {
  if (!settings_) return false;
  Points& g = settings_->RowGroups;
  if (row < 0 || row >= g.Length() || rowsPerBand < 1 || rowsPerBand > kInputMax) return false;
  const std::int32_t first = g[static_cast<std::size_t>(row)].y;
  // Example: row 2 in band 1 with 2 rows per band puts rows 2 and 3 in band 1, rows 4 and 5 in
  // band 2, and so on.
  for (int k = row; k < g.Length(); ++k)
    g[static_cast<std::size_t>(k)].y = first + (k - row) / rowsPerBand;
  RefreshGrouping();
  return true;
}

void TSetupForm::RefreshGrouping() {
  if (!settings_ || !hasObserved_) return;
  const Points& g = settings_->RowGroups;
  const int pairs = g.Length();
  // An empty group list still shows one blank, read-only row.
  const int rows = std::max(1, pairs);
  if (grid_->rowCount() != rows) grid_->setRowCount(rows);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 3; ++c) {
      QString text;
      if (r < pairs) {
        const IntPoint& p = g[static_cast<std::size_t>(r)];
        // Layers and bands are shown counting from 1; the width factor is shown as stored.
        text = QString::number(c == 0 ? r + 1 : c == 1 ? p.x : p.y + 1);
      }
      QTableWidgetItem* item = grid_->item(r, c);
      if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        grid_->setItem(r, c, item);
      }
      Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
      // Only the width and ID cells of real rows can be edited.
      if (c > 0 && r < pairs) flags |= Qt::ItemIsEditable;
      if (item->flags() != flags) item->setFlags(flags);
      if (c == 0) item->setBackground(palette().button());
      // Items are changed only where they differ, to spare updates while a cell is being edited.
      if (item->text() != text) item->setText(text);
    }
  }
  // Every redraw of the grid also refreshes the points-and-blocks preview.
  RunPreview();
}

int TSetupForm::GridCellEntered(int row, int column, int value) {
  if (!settings_) return value;
  const Points& g = settings_->RowGroups;
  if (row < 0 || row >= g.Length()) return value;
  // The ID column shows bands counting from 1, so the entry is converted to the zero-based number.
  if (column == 1)
    SetGroupFactor(row, value);
  else if (column == 2)
    SetGroupNumber(row, value - 1);
  const IntPoint p = g[static_cast<std::size_t>(row)];
  RefreshGrouping();
  // A refused entry returns the row's previous value, which the spin editor then shows again.
  return column == 1 ? p.x : p.y + 1;
}

std::optional<int> TSetupForm::AskWholeNumber(const QString& caption, int defaultValue) {
  if (!AskText) return std::nullopt;
  // A number outside 1..kInputMax, or text that is not a number, brings the box back. Only
  // cancelling ends the loop without a value.
  for (;;) {
    const std::optional<QString> entered = AskText(caption, QString::number(defaultValue));
    if (!entered) return std::nullopt;
    bool ok = false;
    const int n = entered->trimmed().toInt(&ok);
    if (ok && n >= 1 && n <= kInputMax) return n;
  }
}

void TSetupForm::GridContextMenu(const QPoint& pos) {
  if (!settings_ || !hasObserved_ || !grid_->isEnabled()) return;
  const QModelIndex index = grid_->indexAt(pos);
  const int row = index.row();
  // The blank row shown for an empty list, or a click outside any cell, offers no menu.
  if (!index.isValid() || row >= settings_->RowGroups.Length()) return;
  // A cancelled input box changes nothing.
  if (index.column() == 1) {
    const int factor = settings_->RowGroups[static_cast<std::size_t>(row)].x;
    if (const std::optional<int> n = AskWholeNumber("Set widths", factor)) SetWidthsFrom(row, *n);
  } else if (index.column() == 2) {
    // "Set heights" asks for the rows per band, starting from 1.
    if (const std::optional<int> n = AskWholeNumber("Set heights", 1)) SetHeightsFrom(row, *n);
  }
}

}  // namespace xbr
