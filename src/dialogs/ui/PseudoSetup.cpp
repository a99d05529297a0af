/*
 * Builds the contour-section setup dialog and the colour buttons it uses. Each TColourButton holds
 * one colour masked to 24 bits and shows it as an icon swatch. It rebuilds its drop-down grid each
 * time the menu is about to show, so the file-scope custom cells, which every button shares,
 * reflect the latest "&Other" picks. TPseudosetupForm lays out spin boxes, colour buttons, check
 * boxes and line edits. LoadSetup copies a TPseudoSection2d's fields into them, and ApplySetup
 * copies them back, then has the chart reapply its appearance, rebuild, recompute its levels and
 * redraw. The colour and font choosers are replaceable function members, so a caller can answer
 * them without a platform dialog.
 */
#include "dialogs/ui/PseudoSetup.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFontDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "views/ui/FormParts.h"
#include "base/Supermath2d.h"
#include "views/ui/PseudoSection2d.h"

namespace xbr {

namespace {

// Custom palette cells shared by every colour button, and the cell the next
// "&Other" colour goes to.
std::array<std::int32_t, TColourButton::kCustomCells> customColours = [] {
  // Every custom cell starts with this same fill value and keeps it until an "&Other" pick
  // overwrites it.
  std::array<std::int32_t, TColourButton::kCustomCells> cells{};
  cells.fill(16777215);
  return cells;
}();
// Round-robin cursor over the custom cells: with 16 cells the 17th pick lands in cell 0 again,
// overwriting the oldest pick.
int nextCustomCell = 0;

// The object name lets scripted callers find the spin box with findChild. The range bounds what
// value() can return to ApplySetup.
QSpinBox* Spin(QWidget* parent, const char* name, int min, int max) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(name);
  spin->setRange(min, max);
  spin->setMinimumWidth(56);
  return spin;
}

}  // namespace

// ---------------------------------------------------------------- TColourButton

TColourButton::TColourButton(QWidget* parent) : QToolButton(parent) {
  // InstantPopup opens the palette menu on any click of the button, not only on an arrow.
  setPopupMode(QToolButton::InstantPopup);
  setIconSize(QSize(32, 14));
  menu_ = new QMenu(this);
  setMenu(menu_);
  // Rebuilding on aboutToShow is what makes cells stored by another button's "&Other" appear here
  // too.
  connect(menu_, &QMenu::aboutToShow, this, &TColourButton::RebuildMenu);
  // An invalid QColor means the dialog was cancelled, which maps to nullopt so PickOther leaves
  // everything unchanged.
  ChooseOtherColour = [this](std::int32_t current) -> std::optional<std::int32_t> {
    const QColor c = QColorDialog::getColor(ColourFromInt(current), this);
    if (!c.isValid()) return std::nullopt;
    return IntFromColour(c);
  };
  // Draws the swatch for the initial colour 0 before any SetColour call.
  UpdateSwatch();
}

void TColourButton::SetColour(std::int32_t colour) {
  // Only the low 24 bits are kept, and the change test runs after masking: 0x01FF0000 and
  // 0x00FF0000 count as equal. In that case no ColourChanged is emitted, though the swatch is
  // still redrawn.
  colour &= 0xFFFFFF;
  const bool changed = colour != colour_;
  colour_ = colour;
  UpdateSwatch();
  if (changed) emit ColourChanged(colour_);
}

// One index space covers both grids: 0..19 are standard colours, and 20..35 map to custom cells by
// subtracting the palette size, so index 25 gives custom cell 5.
bool TColourButton::PickPaletteCell(int index) {
  if (index >= 0 && index < static_cast<int>(kPalette.size())) {
    SetColour(kPalette[static_cast<std::size_t>(index)]);
    return true;
  }
  const int cell = index - static_cast<int>(kPalette.size());
  if (cell >= 0 && cell < kCustomCells) {
    SetColour(customColours[static_cast<std::size_t>(cell)]);
    return true;
  }
  return false;
}

void TColourButton::PickOther() {
  if (!ChooseOtherColour) return;
  const std::optional<std::int32_t> chosen = ChooseOtherColour(colour_);
  if (!chosen) return;
  // The cell is written and the cursor advanced before SetColour, so a handler of ColourChanged
  // already sees the new custom cell.
  customColours[static_cast<std::size_t>(nextCustomCell)] = *chosen & 0xFFFFFF;
  nextCustomCell = (nextCustomCell + 1) % kCustomCells;
  SetColour(*chosen);
}

// Out-of-range cells give 0 rather than failing.
std::int32_t TColourButton::CustomColour(int cell) {
  if (cell < 0 || cell >= kCustomCells) return 0;
  return customColours[static_cast<std::size_t>(cell)];
}

void TColourButton::RebuildMenu() {
  // Every opening rebuilds the grid from scratch.
  menu_->clear();
  auto* panel = new QWidget(menu_);
  auto* grid = new QGridLayout(panel);
  grid->setSpacing(2);
  grid->setContentsMargins(4, 4, 4, 4);
  // Each cell carries its combined index, so a click routes through PickPaletteCell exactly like a
  // scripted pick, then closes the menu.
  const auto addCell = [&](int index, std::int32_t colour, int row, int column) {
    auto* cell = new QToolButton(panel);
    cell->setAutoRaise(true);
    cell->setIcon(ColourSwatch(colour, QSize(16, 16)));
    cell->setIconSize(QSize(16, 16));
    connect(cell, &QToolButton::clicked, this, [this, index] {
      PickPaletteCell(index);
      menu_->close();
    });
    grid->addWidget(cell, row, column);
  };
  // Standard colours: four rows of five.
  for (int i = 0; i < static_cast<int>(kPalette.size()); ++i)
    addCell(i, kPalette[static_cast<std::size_t>(i)], i / 5, i % 5);
  // Custom cells: two rows of eight below a separator line.
  auto* line = new QFrame(panel);
  line->setFrameShape(QFrame::HLine);
  // Grid layout: standard colours fill rows 0–3 in five columns, the separator spans row 4, custom
  // cells fill rows 5–6 in eight columns, and "&Other" spans row 7.
  grid->addWidget(line, 4, 0, 1, 8);
  for (int c = 0; c < kCustomCells; ++c)
    addCell(static_cast<int>(kPalette.size()) + c, customColours[static_cast<std::size_t>(c)],
            5 + c / 8, c % 8);
  auto* other = new QPushButton("&Other", panel);
  connect(other, &QPushButton::clicked, this, [this] {
    // The popup is closed first, and only then is the chooser opened.
    menu_->close();
    PickOther();
  });
  grid->addWidget(other, 7, 0, 1, 8);
  // The whole grid panel becomes the menu's single entry through a QWidgetAction.
  auto* action = new QWidgetAction(menu_);
  action->setDefaultWidget(panel);
  menu_->addAction(action);
}

// The swatch follows the button's icon size, 32 × 14 as set in the constructor.
void TColourButton::UpdateSwatch() { setIcon(ColourSwatch(colour_, iconSize())); }

// ---------------------------------------------------------------- TPseudosetupForm

TPseudosetupForm::TPseudosetupForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Contour-section setup");
  // A tool window with only a title and a close button.
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  // Box margins.
  auto* marginsBox = new QGroupBox("Box margins (pixels)", this);
  auto* marginsLayout = new QVBoxLayout(marginsBox);
  // Names and labels share the order of margins_: left, top, right, bottom.
  const char* marginNames[4] = {"LeftMargin", "TopMargin", "RightMargin", "BottomMargin"};
  const char* marginLabels[4] = {"  Left margin", "  Top margin", "  Right margin",
                                 "  Bottom margin"};
  for (int k = 0; k < 4; ++k) {
    margins_[k] = Spin(marginsBox, marginNames[k], 0, 100);
    marginsLayout->addWidget(FramedRow(marginsBox, marginLabels[k], margins_[k]));
  }
  marginsLayout->addStretch(1);

  // Palettes, level count, isolines and the colour-bar font. The doubled
  // ampersand keeps the group title from taking a mnemonic.
  auto* coloursBox = new QGroupBox("Fill&&Line colors (Gradient) ", this);
  auto* coloursLayout = new QVBoxLayout(coloursBox);
  // At least 2 and at most 30 levels can reach the chart's LevelCount.
  levels_ = Spin(coloursBox, "NumLevels", 2, 30);
  coloursLayout->addWidget(FramedRow(coloursBox, "  Num levels", levels_));
  const char* colourNames[6] = {"MinContour", "Contour13",  "Contour23",
                                "MaxContour", "MinIsoline", "MaxIsoline"};
  const char* colourLabels[6] = {"  Min contour", "  1/3 contour", "  2/3 contour",
                                 "  Max contour", "  Min isoline", "  Max isoline"};
  // The index order here is the order LoadSetup and ApplySetup use for the six colour fields.
  for (int k = 0; k < 6; ++k) {
    colours_[k] = new TColourButton(coloursBox);
    colours_[k]->setObjectName(colourNames[k]);
    coloursLayout->addWidget(FramedRow(coloursBox, colourLabels[k], colours_[k]));
  }
  isolines_ = new QCheckBox(coloursBox);
  isolines_->setObjectName("Isolines");
  auto* isolinesRow = FramedRow(coloursBox, "  Isolines", isolines_);
  const QString isolinesHint =
      "This turns on or off the contour \nlines on a color contour image.";
  // The hint is set on both the row and the box, so hovering either one shows it.
  isolinesRow->setToolTip(isolinesHint);
  isolines_->setToolTip(isolinesHint);
  coloursLayout->addWidget(isolinesRow);
  auto* font = new QPushButton("Font", coloursBox);
  font->setObjectName("Font");
  connect(font, &QPushButton::clicked, this, &TPseudosetupForm::FontClicked);
  coloursLayout->addWidget(font);

  // User limits of the colour scale.
  auto* limitsBox = new QGroupBox("User data limits", this);
  auto* limitsLayout = new QVBoxLayout(limitsBox);
  userLimits_ = new QCheckBox(limitsBox);
  userLimits_->setObjectName("UserLimits");
  userMin_ = new QLineEdit(limitsBox);
  userMin_->setObjectName("UserMinimum");
  userMax_ = new QLineEdit(limitsBox);
  userMax_->setObjectName("UserMaximum");
  for (QLineEdit* e : {userMin_, userMax_}) e->setMaximumWidth(90);
  limitsLayout->addWidget(FramedRow(limitsBox, "  User limits", userLimits_));
  limitsLayout->addWidget(FramedRow(limitsBox, "  Minimum", userMin_));
  limitsLayout->addWidget(FramedRow(limitsBox, "  Maximum", userMax_));
  limitsLayout->addStretch(1);
  // Keeps the limit edits usable only while "User limits" is checked.
  connect(userLimits_, &QCheckBox::toggled, this, [this](bool on) {
    userMin_->setEnabled(on);
    userMax_->setEnabled(on);
  });

  auto* apply = new QPushButton("Apply", this);
  apply->setObjectName("Apply");
  connect(apply, &QPushButton::clicked, this, &TPseudosetupForm::ApplyClicked);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("Cancel");
  // Cancel only closes the dialog; anything "Apply" or "Font" already wrote stays in the chart.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* left = new QVBoxLayout;
  left->addWidget(marginsBox);
  left->addWidget(limitsBox);
  auto* boxes = new QHBoxLayout;
  boxes->addLayout(left);
  boxes->addWidget(coloursBox);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(apply);
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  auto* main = new QVBoxLayout(this);
  main->addLayout(boxes);
  main->addLayout(buttons);

  // The default font chooser: ok stays false when the dialog is cancelled, giving nullopt.
  ChooseFont = [this](const QFont& current) -> std::optional<QFont> {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, current, this);
    if (!ok) return std::nullopt;
    return chosen;
  };
  // Starts disabled to match the unchecked "User limits" box.
  userMin_->setEnabled(false);
  userMax_->setEnabled(false);
  resize(464, 316);
}

void TPseudosetupForm::LoadSetup(TPseudoSection2d* component) {
  // A null target is stored too; the controls then keep their old values and ApplySetup does
  // nothing.
  target_ = component;
  if (!target_) return;
  const TPseudoSection2d& t = *target_;
  const int margins[4] = {t.MarginLeft, t.MarginTop, t.MarginRight, t.MarginBottom};
  for (int k = 0; k < 4; ++k) margins_[k]->setValue(margins[k]);
  levels_->setValue(t.LevelCount);
  const std::int32_t colours[6] = {t.MinContourColour, t.Contour13Colour,  t.Contour23Colour,
                                   t.MaxContourColour, t.MinIsolineColour, t.MaxIsolineColour};
  for (int k = 0; k < 6; ++k) colours_[k]->SetColour(colours[k]);
  isolines_->setChecked(t.ShowIsolines);
  userLimits_->setChecked(t.UseUserLimits);
  userMin_->setText(QString::fromStdString(FormatReal(0, true, t.UserMin)));
  userMax_->setText(QString::fromStdString(FormatReal(0, true, t.UserMax)));
  // Set explicitly because setChecked emits toggled only when the state changes, and the edits
  // could otherwise keep a stale enabled state.
  userMin_->setEnabled(t.UseUserLimits);
  userMax_->setEnabled(t.UseUserLimits);
}

void TPseudosetupForm::ApplySetup() {
  if (!target_) return;
  TPseudoSection2d& t = *target_;
  t.MarginLeft = margins_[0]->value();
  t.MarginTop = margins_[1]->value();
  t.MarginRight = margins_[2]->value();
  t.MarginBottom = margins_[3]->value();
  t.LevelCount = levels_->value();
  t.MinContourColour = colours_[0]->Colour();
  t.Contour13Colour = colours_[1]->Colour();
  t.Contour23Colour = colours_[2]->Colour();
  t.MaxContourColour = colours_[3]->Colour();
  t.MinIsolineColour = colours_[4]->Colour();
  t.MaxIsolineColour = colours_[5]->Colour();
  t.ShowIsolines = isolines_->isChecked();
  t.UseUserLimits = userLimits_->isChecked();
  t.UserMin = ParseFloatInRange(userMin_->text().toStdString(), true, 0.0, 0.0);
  t.UserMax = ParseFloatInRange(userMax_->text().toStdString(), true, 0.0, 0.0);
  // The margins reach the chart only through its appearance settings.
  t.ApplyAppearance();
  t.Rebuild(false);
  t.ComputeLevels();
  t.Redraw(this);
}

void TPseudosetupForm::ApplyClicked() {
  ApplySetup();
  // Reloading shows the values as the chart now holds them after ApplySetup.
  LoadSetup(target_);
}

void TPseudosetupForm::FontClicked() {
  // Without a target or a chooser the button does nothing.
  if (!target_ || !ChooseFont) return;
  if (const std::optional<QFont> chosen = ChooseFont(target_->ScaleFont)) {
    target_->ScaleFont = *chosen;
    // A queued replot coalesces with other pending repaints instead of drawing at once.
    target_->replot(QCustomPlot::rpQueuedReplot);
  }
}

int TPseudosetupForm::Edit(TPseudoSection2d* target) {
  LoadSetup(target);
  return exec();
}

void TPseudosetupForm::showEvent(QShowEvent* event) {
  // Centred on the desktop rather than on the owning window.
  if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    // frameGeometry includes the window decorations, so centring it centres the whole window
    // rather than just its client area.
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  QDialog::showEvent(event);
}

}  // namespace xbr
