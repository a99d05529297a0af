/*
 * Builds the graph setup dialogs around one multigraph. NamedColourBox lists the sixteen named
 * colours, then the system colours read from the application palette, each storing its 0x00BBGGRR
 * value as item data, plus one extra entry made on demand for any other colour. TCurveEditor
 * copies a CurveAppearance into its controls and back again. TsetMG loads its controls from
 * graphs_ under the loading_ flag, then routes the style, colour and check-box signals through
 * ControlChanged. ControlChanged applies the show and enable rules and, once the dialog is
 * visible, writes every value back and refreshes the curves.
 */
#include "dialogs/ui/GraphSetupDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "views/ui/FormParts.h"
#include "views/ui/Multigraphics.h"

namespace xbr {

namespace {

// One fixed entry of the drop-down; its colour becomes the item data that Colour() returns and
// SetColour compares against.
struct NamedColour {
  const char* name;
  std::int32_t colour;  // 0x00BBGGRR
};

// These come first in the box, so SetColour, which scans from index 0, picks one of them before a
// system colour of the same value.
constexpr NamedColour kNamedColours[NamedColourBox::kNamedColourCount] = {
    {"clBlack", 0x000000},  {"clMaroon", 0x000080}, {"clGreen", 0x008000}, {"clOlive", 0x008080},
    {"clNavy", 0x800000},   {"clPurple", 0x800080}, {"clTeal", 0x808000},  {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF},    {"clLime", 0x00FF00},  {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00}, {"clWhite", 0xFFFFFF}};

// Palette group and role from which a system colour's value is taken when a box is built.
struct SystemColour {
  const char* name;
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
};

// The desktop's system colours, resolved from the application palette when
// the box is made (a chosen system colour is kept as its value).
constexpr SystemColour kSystemColours[] = {
    {"clScrollBar", QPalette::Active, QPalette::Button},
    {"clBackground", QPalette::Active, QPalette::Window},
    {"clActiveCaption", QPalette::Active, QPalette::Highlight},
    {"clInactiveCaption", QPalette::Inactive, QPalette::Highlight},
    {"clMenu", QPalette::Active, QPalette::Window},
    {"clWindow", QPalette::Active, QPalette::Base},
    {"clWindowFrame", QPalette::Active, QPalette::Shadow},
    {"clMenuText", QPalette::Active, QPalette::WindowText},
    {"clWindowText", QPalette::Active, QPalette::Text},
    {"clCaptionText", QPalette::Active, QPalette::HighlightedText},
    {"clActiveBorder", QPalette::Active, QPalette::Window},
    {"clInactiveBorder", QPalette::Inactive, QPalette::Window},
    {"clAppWorkSpace", QPalette::Active, QPalette::Dark},
    {"clHighlight", QPalette::Active, QPalette::Highlight},
    {"clHighlightText", QPalette::Active, QPalette::HighlightedText},
    {"clBtnFace", QPalette::Active, QPalette::Button},
    {"clBtnShadow", QPalette::Active, QPalette::Dark},
    {"clGrayText", QPalette::Disabled, QPalette::Text},
    {"clBtnText", QPalette::Active, QPalette::ButtonText},
    {"clInactiveCaptionText", QPalette::Inactive, QPalette::HighlightedText},
    {"clBtnHighlight", QPalette::Active, QPalette::Light},
    {"cl3DDkShadow", QPalette::Active, QPalette::Shadow},
    {"cl3DLight", QPalette::Active, QPalette::Midlight},
    {"clInfoText", QPalette::Active, QPalette::ToolTipText},
    {"clInfoBk", QPalette::Active, QPalette::ToolTipBase},
};

// Masks to 24 bits and pads to eight upper-case hex digits, so 0x0080FF gives "$000080FF".
QString CustomName(std::int32_t colour) {
  return QStringLiteral("$%1").arg(static_cast<uint>(colour & 0xFFFFFF), 8, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

// ------------------------------------------------------------------ NamedColourBox

NamedColourBox::NamedColourBox(QWidget* parent) : QComboBox(parent) {
  // The item data is the colour value that Colour() reads back and SetColour matches.
  for (const NamedColour& c : kNamedColours) addItem(ColourSwatch(c.colour, QSize(16, 12), Qt::black), QString::fromLatin1(c.name), c.colour);
  // The palette is read once here, so a box already made keeps the system colour values it was
  // built with.
  const QPalette palette = QApplication::palette();
  for (const SystemColour& c : kSystemColours) {
    const std::int32_t colour = CurveColourInt(palette.color(c.group, c.role));
    addItem(ColourSwatch(colour, QSize(16, 12), Qt::black), QString::fromLatin1(c.name), colour);
  }
  // This runs before the connect below, so building a box emits no ColourChanged.
  setCurrentIndex(0);
  connect(this, &QComboBox::currentIndexChanged, this, [this](int) { emit ColourChanged(Colour()); });
}

std::int32_t NamedColourBox::Colour() const {
  const QVariant data = currentData();
  // Returns 0 when nothing is selected or the selected entry carries no data.
  return data.isValid() ? data.toInt() : 0;
}

void NamedColourBox::SetColour(std::int32_t colour) {
  // The value is masked to 24 bits before matching, so 0x01FF0000 selects clBlue (0xFF0000).
  colour &= 0xFFFFFF;
  for (int i = 0; i < count(); ++i)
    if (i != customIndex_ && itemData(i).toInt() == colour) {
      setCurrentIndex(i);
      return;
    }
  // The extra entry is created on first need and reused after that; there is never more than one.
  if (customIndex_ < 0) {
    addItem(QString());
    customIndex_ = count() - 1;
  }
  setItemText(customIndex_, CustomName(colour));
  setItemIcon(customIndex_, ColourSwatch(colour, QSize(16, 12), Qt::black));
  setItemData(customIndex_, colour);
  // Setting the index that is already current emits no currentIndexChanged, so when the extra
  // entry's colour changes in place the signal is emitted by hand.
  if (currentIndex() == customIndex_)
    emit ColourChanged(colour);
  else
    setCurrentIndex(customIndex_);
}

// ------------------------------------------------------------------ TCurveEditor

TCurveEditor::TCurveEditor(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Series"));
  auto* layout = new QVBoxLayout(this);

  auto* line = new QGroupBox(QStringLiteral("Line"), this);
  auto* lineForm = new QFormLayout(line);
  lineShown_ = new QCheckBox(QStringLiteral("Visible"), line);
  lineWidth_ = new QSpinBox(line);
  // The spin-box ranges bound what Look() can return; SetLook values outside a range are clamped
  // by QSpinBox.
  lineWidth_->setRange(0, CurveAppearance::kMaxLineWidth);
  lineStyle_ = new QComboBox(line);
  // The entry order is the LineStyle number itself: SetLook and Look() use the combo index
  // directly.
  lineStyle_->addItems({QStringLiteral("Solid"), QStringLiteral("Dash"), QStringLiteral("Dot"),
                        QStringLiteral("Dash dot"), QStringLiteral("Dash dot dot")});
  lineColour_ = new NamedColourBox(line);
  lineForm->addRow(lineShown_);
  lineForm->addRow(QStringLiteral("Width"), lineWidth_);
  lineForm->addRow(QStringLiteral("Style"), lineStyle_);
  lineForm->addRow(QStringLiteral("Color"), lineColour_);
  layout->addWidget(line);

  auto* pointer = new QGroupBox(QStringLiteral("Pointer"), this);
  auto* pointerForm = new QFormLayout(pointer);
  pointerShown_ = new QCheckBox(QStringLiteral("Visible"), pointer);
  pointerShape_ = new QComboBox(pointer);
  // As with the line style, the index of an entry is the stored PointerShape value.
  pointerShape_->addItems({QStringLiteral("Circle"), QStringLiteral("Square"), QStringLiteral("Triangle"),
                           QStringLiteral("Down triangle"), QStringLiteral("Diamond"), QStringLiteral("Cross"),
                           QStringLiteral("Plus"), QStringLiteral("Star")});
  pointerSize_ = new QSpinBox(pointer);
  pointerSize_->setRange(0, CurveAppearance::kMaxPointerSize);
  pointerFill_ = new NamedColourBox(pointer);
  pointerBorder_ = new NamedColourBox(pointer);
  pointerForm->addRow(pointerShown_);
  pointerForm->addRow(QStringLiteral("Style"), pointerShape_);
  pointerForm->addRow(QStringLiteral("Size"), pointerSize_);
  pointerForm->addRow(QStringLiteral("Fill"), pointerFill_);
  pointerForm->addRow(QStringLiteral("Border"), pointerBorder_);
  layout->addWidget(pointer);

  auto* marks = new QGroupBox(QStringLiteral("Marks"), this);
  auto* marksForm = new QFormLayout(marks);
  marksShown_ = new QCheckBox(QStringLiteral("Visible"), marks);
  marksFont_ = new QComboBox(marks);
  // The box is editable, so a family missing from the installed list can still be shown by SetLook
  // and returned by Look().
  marksFont_->setEditable(true);
  marksFont_->addItems(QFontDatabase::families());
  marksSize_ = new QSpinBox(marks);
  marksSize_->setRange(CurveAppearance::kMinMarksSize, CurveAppearance::kMaxMarksSize);
  marksColour_ = new NamedColourBox(marks);
  marksForm->addRow(marksShown_);
  marksForm->addRow(QStringLiteral("Font"), marksFont_);
  marksForm->addRow(QStringLiteral("Size"), marksSize_);
  marksForm->addRow(QStringLiteral("Color"), marksColour_);
  layout->addWidget(marks);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // The controls start from a default-constructed CurveAppearance until a caller sets a look.
  SetLook(CurveAppearance{});
}

// Copies each field into its control; the NamedColourBox fields may add that box's extra entry
// when the colour is not listed.
void TCurveEditor::SetLook(const CurveAppearance& look) {
  lineShown_->setChecked(look.LineVisible);
  lineWidth_->setValue(look.LineWidth);
  lineStyle_->setCurrentIndex(look.LineStyle);
  lineColour_->SetColour(look.LineColour);
  pointerShown_->setChecked(look.PointerVisible);
  pointerShape_->setCurrentIndex(look.PointerShape);
  pointerSize_->setValue(look.PointerSize);
  pointerFill_->SetColour(look.PointerColour);
  pointerBorder_->SetColour(look.BorderColour);
  marksShown_->setChecked(look.MarksVisible);
  marksFont_->setCurrentText(QString::fromStdString(look.MarksFont));
  marksSize_->setValue(look.MarksSize);
  marksColour_->SetColour(look.MarksColour);
}

CurveAppearance TCurveEditor::Look() const {
  CurveAppearance look;
  look.LineVisible = lineShown_->isChecked();
  look.LineWidth = lineWidth_->value();
  // When no entry is selected (index -1), max turns it into 0, the first style.
  look.LineStyle = std::max(lineStyle_->currentIndex(), 0);
  look.LineColour = lineColour_->Colour();
  look.PointerVisible = pointerShown_->isChecked();
  look.PointerShape = std::max(pointerShape_->currentIndex(), 0);
  look.PointerSize = pointerSize_->value();
  look.PointerColour = pointerFill_->Colour();
  look.BorderColour = pointerBorder_->Colour();
  look.MarksVisible = marksShown_->isChecked();
  const QString family = marksFont_->currentText().trimmed();
  // A blank font text leaves the default-constructed MarksFont in place instead of storing an
  // empty family.
  if (!family.isEmpty()) look.MarksFont = family.toStdString();
  look.MarksSize = marksSize_->value();
  look.MarksColour = marksColour_->Colour();
  return look;
}

// ------------------------------------------------------------------ TsetMG

TsetMG::TsetMG(multigraph& graphs, QWidget* parent) : QDialog(parent), graphs_(graphs) {
  setWindowTitle(QStringLiteral("Graphics setup"));
  // The dialog is modal because every control change writes straight into graphs_.
  setModal(true);
  auto* layout = new QVBoxLayout(this);

  auto* styleRow = new QHBoxLayout;
  styleRow->addWidget(new QLabel(QStringLiteral("Style"), this));
  style_ = new QComboBox(this);
  style_->addItems({QStringLiteral("Interpolate"), QStringLiteral("Constant"), QStringLiteral("Random")});
  styleRow->addWidget(style_, 1);
  layout->addLayout(styleRow);

  paletteGroup_ = new QGroupBox(QStringLiteral(" Palette"), this);
  auto* palette = new QGridLayout(paletteGroup_);
  const char* labels[4] = {"  Min color", "1/3 color", "2/3 color", "Max color"};
  for (int i = 0; i < 4; ++i) {
    paletteLabels_[i] = new QLabel(QString::fromLatin1(labels[i]), paletteGroup_);
    paletteBoxes_[i] = new NamedColourBox(paletteGroup_);
    palette->addWidget(paletteLabels_[i], i, 0);
    palette->addWidget(paletteBoxes_[i], i, 1);
  }
  // The single colour takes the place of the first palette box.
  single_ = new NamedColourBox(paletteGroup_);
  // This shares cell (0,1) with the first palette box; ApplyRules shows one of the two, depending
  // on whether the style is Constant.
  palette->addWidget(single_, 0, 1);
  layout->addWidget(paletteGroup_);

  auto* fixed = new QGridLayout;
  lineCheck_ = new QCheckBox(QStringLiteral("Line"), this);
  lineColour_ = new NamedColourBox(this);
  pointerCheck_ = new QCheckBox(QStringLiteral("Pointer"), this);
  pointerColour_ = new NamedColourBox(this);
  borderCheck_ = new QCheckBox(QStringLiteral("Border"), this);
  borderColour_ = new NamedColourBox(this);
  fixed->addWidget(lineCheck_, 0, 0);
  fixed->addWidget(lineColour_, 0, 1);
  fixed->addWidget(pointerCheck_, 1, 0);
  fixed->addWidget(pointerColour_, 1, 1);
  fixed->addWidget(borderCheck_, 2, 0);
  fixed->addWidget(borderColour_, 2, 1);
  layout->addLayout(fixed);

  auto* buttons = new QHBoxLayout;
  options_ = new QPushButton(QStringLiteral("Options"), this);
  default_ = new QPushButton(QStringLiteral("Default"), this);
  close_ = new QPushButton(QStringLiteral("Close"), this);
  // Close is the default button, so Enter closes the dialog, and done() refreshes the curves.
  close_->setDefault(true);
  buttons->addWidget(options_);
  buttons->addWidget(default_);
  buttons->addStretch(1);
  buttons->addWidget(close_);
  layout->addLayout(buttons);

  // The default editor runs the series editor modally on the curve. On OK it stores the edited
  // look and calls ApplyLook; on cancel it returns false, so RunOptions changes nothing.
  EditSeries = [this](MultigraphCurve* curve) {
    TCurveEditor editor(this);
    editor.SetLook(curve->Look);
    if (editor.exec() != QDialog::Accepted) return false;
    curve->Look = editor.Look();
    curve->ApplyLook();
    return true;
  };

  // Controls are filled before the signals below are connected, and loading_ also covers later
  // reloads, so loading never writes back into graphs_.
  LoadControls();

  connect(style_, &QComboBox::currentIndexChanged, this, [this](int) { ControlChanged(); });
  // Palette, single and fixed colour boxes all lead to the same ControlChanged, which writes back
  // the whole set rather than the one changed value.
  for (NamedColourBox* box : {paletteBoxes_[0], paletteBoxes_[1], paletteBoxes_[2], paletteBoxes_[3], single_,
                              lineColour_, pointerColour_, borderColour_})
    connect(box, &NamedColourBox::ColourChanged, this, [this](std::int32_t) { ControlChanged(); });
  for (QCheckBox* box : {lineCheck_, pointerCheck_, borderCheck_})
    connect(box, &QCheckBox::toggled, this, [this](bool) { ControlChanged(); });
  connect(options_, &QPushButton::clicked, this, &TsetMG::RunOptions);
  connect(default_, &QPushButton::clicked, this, &TsetMG::RunDefault);
  // Close accepts; done() refreshes the curves whatever the result.
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
}

void TsetMG::Execute(multigraph& graphs, QWidget* parent) {
  // The dialog lives on the stack, so it is destroyed as soon as exec returns.
  TsetMG dialog(graphs, parent);
  dialog.exec();
}

void TsetMG::LoadControls() {
  loading_ = true;
  // A ColourMode outside 0..2 is shown as the nearest style, and WriteBack stores the clamped
  // value.
  style_->setCurrentIndex(std::clamp(graphs_.ColourMode, 0, 2));
  paletteBoxes_[0]->SetColour(graphs_.PaletteMin);
  paletteBoxes_[1]->SetColour(graphs_.Palette13);
  paletteBoxes_[2]->SetColour(graphs_.Palette23);
  paletteBoxes_[3]->SetColour(graphs_.PaletteMax);
  single_->SetColour(graphs_.SingleColour);
  lineCheck_->setChecked(graphs_.FixedLine);
  lineColour_->SetColour(graphs_.LineColour);
  pointerCheck_->setChecked(graphs_.FixedPointer);
  pointerColour_->SetColour(graphs_.PointerColour);
  borderCheck_->setChecked(graphs_.FixedBorder);
  borderColour_->SetColour(graphs_.BorderColour);
  // Applying the rules inside the loading_ window makes the visible and enabled state match the
  // loaded values without writing back.
  ApplyRules();
  loading_ = false;
}

void TsetMG::ApplyRules() {
  // The combo index is compared with MultigraphCore's mode constants directly, so the entry order
  // in style_ must follow those constants.
  const int mode = style_->currentIndex();
  const bool constant = mode == MultigraphCore::Constant;
  // Random disables the whole palette group, including the single colour box placed in it.
  paletteGroup_->setEnabled(mode != MultigraphCore::Random);
  // With Constant, only the first row stays: its label reads "Color" and single_ stands in for the
  // first palette box, while the other three rows hide.
  paletteLabels_[0]->setText(constant ? QStringLiteral("  Color") : QStringLiteral("  Min color"));
  paletteLabels_[0]->setVisible(true);
  for (int i = 0; i < 4; ++i) {
    paletteBoxes_[i]->setVisible(!constant);
    if (i > 0) paletteLabels_[i]->setVisible(!constant);
  }
  single_->setVisible(constant);
  // A fixed colour box can be edited only while its check box is ticked, but WriteBack still
  // stores its colour when it is unticked.
  lineColour_->setEnabled(lineCheck_->isChecked());
  pointerColour_->setEnabled(pointerCheck_->isChecked());
  borderColour_->setEnabled(borderCheck_->isChecked());
}

void TsetMG::WriteBack() {
  // All fields are written together, so both the palette and the single colour are stored
  // whichever of them is shown.
  graphs_.ColourMode = std::clamp(style_->currentIndex(), 0, 2);
  graphs_.PaletteMin = paletteBoxes_[0]->Colour();
  graphs_.Palette13 = paletteBoxes_[1]->Colour();
  graphs_.Palette23 = paletteBoxes_[2]->Colour();
  graphs_.PaletteMax = paletteBoxes_[3]->Colour();
  graphs_.SingleColour = single_->Colour();
  graphs_.FixedLine = lineCheck_->isChecked();
  graphs_.LineColour = lineColour_->Colour();
  graphs_.FixedPointer = pointerCheck_->isChecked();
  graphs_.PointerColour = pointerColour_->Colour();
  graphs_.FixedBorder = borderCheck_->isChecked();
  graphs_.BorderColour = borderColour_->Colour();
}

void TsetMG::ControlChanged() {
  // Ignores the signals that SetColour and setChecked fire during LoadControls and the reload in
  // RunOptions.
  if (loading_) return;
  ApplyRules();
  // Before the dialog is shown, only the rules run; values reach graphs_ once it is visible.
  if (!isVisible()) return;
  WriteBack();
  graphs_.UpdateCurves();
}

void TsetMG::RunOptions() {
  // The editor works only on the first curve; its edited look becomes the shared one through
  // SeriesOptions below.
  MultigraphCurve* curve = graphs_.Curve(0);
  if (!curve || !EditSeries || !EditSeries(curve)) return;
  // graphs_ takes the curve's colours first; the boxes are then updated under loading_, so their
  // signals start no WriteBack.
  graphs_.LineColour = curve->Look.LineColour;
  graphs_.PointerColour = curve->Look.PointerColour;
  graphs_.BorderColour = curve->Look.BorderColour;
  loading_ = true;
  lineColour_->SetColour(graphs_.LineColour);
  pointerColour_->SetColour(graphs_.PointerColour);
  borderColour_->SetColour(graphs_.BorderColour);
  loading_ = false;
  // The look is stored as text in SeriesOptions before the curves are refreshed with it.
  graphs_.SeriesOptions = curve->Look.ToText();
  graphs_.UpdateCurves();
}

void TsetMG::RunDefault() {
  // The curves are refreshed from the defaults first; LoadControls then shows them under loading_,
  // so nothing is written back.
  graphs_.RestoreDefaults();
  graphs_.UpdateCurves();
  LoadControls();
}

void TsetMG::done(int result) {
  // Accept and reject both pass through here, so the curves are refreshed once more whichever way
  // the dialog closes.
  graphs_.UpdateCurves();
  QDialog::done(result);
}

}  // namespace xbr
