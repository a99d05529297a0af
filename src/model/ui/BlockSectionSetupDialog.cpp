// "Block-section setup" dialog and its palette colour buttons.
#include "model/ui/BlockSectionSetupDialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "views/ui/FormParts.h"
#include "model/Section2D.h"
#include "model/ui/ModelSectionView.h"

namespace xbr {

// ================================================================ colour button

// Black, maroon, green, olive, navy, purple, teal, grey, silver, red, lime,
// yellow, blue, fuchsia, aqua, white, money green, sky blue, cream, medium grey.
const std::int32_t TPaletteColourButton::kPalette[20] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000,
    0x808080, 0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF,
    0xFFFF00, 0xFFFFFF, 0xC0DCC0, 0xF0CAA6, 0xF0FBFF, 0xA4A0A0};

// Builds a drop-down of swatches with one entry per palette colour, then an "Inverted" entry when
// invertedEntry is set, or otherwise an "Other" entry. ChooseOtherColour is only given its
// colour-dialog default at the end, so a caller may replace it afterwards; the "Other" entry reads
// it each time it is triggered.
TPaletteColourButton::TPaletteColourButton(bool invertedEntry, QWidget* parent)
    : QToolButton(parent), inverted_(invertedEntry) {
  setPopupMode(QToolButton::InstantPopup);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  setIconSize(QSize(28, 12));
  auto* menu = new QMenu(this);
  for (std::int32_t colour : kPalette) {
    QAction* a = menu->addAction(ColourSwatch(colour), QString());
    // Each action captures its own palette colour by value, so choosing it passes exactly that
    // value to SetColour.
    connect(a, &QAction::triggered, this, [this, colour] { SetColour(colour); });
  }
  menu->addSeparator();
  if (inverted_) {
    menu->addAction("Inverted", this, [this] { SetColour(kInvertedColour); });
  } else {
    menu->addAction("Other", this, [this] {
      // An empty ChooseOtherColour makes "Other" do nothing, and a cancelled choice (nullopt)
      // leaves the colour unchanged.
      if (!ChooseOtherColour) return;
      if (const auto c = ChooseOtherColour(colour_)) SetColour(*c);
    });
  }
  setMenu(menu);
  ChooseOtherColour = [this](std::int32_t current) -> std::optional<std::int32_t> {
    // QColorDialog::getColor returns an invalid colour when the user cancels, which becomes
    // nullopt here.
    const QColor c = QColorDialog::getColor(ColourFromInt(current), this);
    if (!c.isValid()) return std::nullopt;
    return IntFromColour(c);
  };
  // Paints the swatch for the starting value of colour_ so the button never shows an empty icon.
  UpdateSwatch();
}

void TPaletteColourButton::SetColour(std::int32_t colour) {
  // Only the low 24 bits are kept, so for example 0x12FF0000 is stored as 0xFF0000, and a value
  // differing only in the upper bits counts as unchanged.
  colour &= 0xFFFFFF;
  // The swatch is repainted every time, but colourChanged is emitted only on a real change, so
  // setting the current value again stays silent.
  const bool changed = colour != colour_;
  colour_ = colour;
  UpdateSwatch();
  if (changed) emit colourChanged(colour_);
}

void TPaletteColourButton::UpdateSwatch() {
  // The pixmap matches the 28 x 12 icon size; drawRect(0, 0, 27, 11) puts the grey frame on its
  // outermost pixels.
  QPixmap pixmap(28, 12);
  pixmap.fill(ColourFromInt(colour_));
  QPainter painter(&pixmap);
  painter.setPen(Qt::gray);
  painter.drawRect(0, 0, 27, 11);
  // Only a button built with the inverted entry labels its swatch "Inv"; the fill still uses the
  // raw colour value.
  if (inverted_ && colour_ == kInvertedColour) {
    painter.setPen(Qt::black);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, "Inv");
  }
  // The painter must finish with the pixmap before the pixmap is turned into the icon.
  painter.end();
  setIcon(QIcon(pixmap));
}

// ================================================================ dialog

TSetupfrm::TSetupfrm(QWidget* parent) : QDialog(parent) {
  // The controls keep their spin-box and button defaults until Fill loads a section into them.
  setWindowTitle("Block-section setup");
  setObjectName("Setupfrm");
  auto* tabs = new QTabWidget(this);

  // "Options"
  auto* options = new QWidget;
  auto* form = new QFormLayout(options);
  // Each percentage box has a range of 0 to 200 and a name given by the caller.
  auto percent = [options](const char* name) {
    auto* box = new QSpinBox(options);
    box->setRange(0, 200);
    box->setObjectName(name);
    return box;
  };
  threshold_ = percent("ObjectDifference");
  tolerance_ = percent("SelectionAdmissibility");
  step_ = percent("ParameterAlteration");
  form->addRow("  Object difference, %", threshold_);
  form->addRow("  Selection admissibility, %", tolerance_);
  form->addRow("  Parameter alteration, %", step_);
  auto* marginGroup = new QGroupBox("Box margins (pixels)", options);
  auto* marginForm = new QFormLayout(marginGroup);
  const char* marginLabels[4] = {"  Left margin", "  Top margin", "  Right margin",
                                 "  Bottom margin"};
  // margins_ is ordered left, top, right, bottom, and FillControls and Apply use that same order.
  for (int k = 0; k < 4; ++k) {
    margins_[k] = new QSpinBox(marginGroup);
    margins_[k]->setRange(0, 100);
    marginForm->addRow(marginLabels[k], margins_[k]);
  }
  form->addRow(marginGroup);
  auto* fontButton = new QPushButton("Font", options);
  form->addRow(fontButton);
  transparent_ = new QCheckBox("Transparency halfspace", options);
  form->addRow(transparent_);
  tabs->addTab(options, "Options");

  // "Colors"
  auto* colors = new QWidget;
  auto* colorsLayout = new QVBoxLayout(colors);
  auto* gradient = new QGroupBox(" Color bar (Gradient)", colors);
  auto* other = new QGroupBox(" Other", colors);
  auto* gradientForm = new QFormLayout(gradient);
  auto* otherForm = new QFormLayout(other);
  const char* colourLabels[8] = {"  Max color", "  2/3 color", "  1/3 color", "  Min color",
                                 "  Grid",      "  Body border", "  Selection", "  Fixed"};
  // Indices 0 to 3 are the gradient stops from max to min, and 4 to 7 are mesh, border, selection
  // and fixed; only index 6 gets the "Inverted" entry.
  for (int k = 0; k < 8; ++k) {
    QGroupBox* group = k < 4 ? gradient : other;
    colours_[k] = new TPaletteColourButton(k == 6, group);
    (k < 4 ? gradientForm : otherForm)->addRow(colourLabels[k], colours_[k]);
  }
  colorsLayout->addWidget(gradient);
  colorsLayout->addWidget(other);
  colorsLayout->addStretch();
  tabs->addTab(colors, "Colors");

  auto* apply = new QPushButton("Apply", this);
  auto* defaults = new QPushButton("Default", this);
  auto* cancel = new QPushButton("Cancel", this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(apply);
  buttons->addWidget(defaults);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addLayout(buttons);

  // Like ChooseOtherColour, this can be replaced; a cancelled font dialog leaves font_ as it was.
  ChooseFont = [this](const QFont& current) -> std::optional<QFont> {
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, current, this);
    if (!ok) return std::nullopt;
    return f;
  };
  connect(fontButton, &QPushButton::clicked, this, [this] {
    if (!ChooseFont) return;
    // The chosen font stays in font_ and reaches the view only on Apply.
    if (const auto f = ChooseFont(font_)) font_ = *f;
  });
  connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
  connect(defaults, &QPushButton::clicked, this, [this] { Default(); });
  // Cancel writes nothing back, but anything already applied stays in the section.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TSetupfrm::Fill(TTModelSection2d& section, ModelSectionView* view) {
  // The dialog keeps a pointer, so the section must outlive its use here; with a null view, font_
  // keeps its value and nothing is redrawn.
  section_ = &section;
  view_ = view;
  if (view_) font_ = view_->ColourBarFont();
  FillControls();
}

void TSetupfrm::FillControls() {
  // Without a section, FillControls, Apply and Default do nothing.
  if (!section_) return;
  const SectionDisplaySettings& d = section_->Display;
  const ColourScale& sc = section_->Scale;
  threshold_->setValue(d.BorderThreshold);
  tolerance_->setValue(d.WandTolerance);
  step_->setValue(d.ParameterStep);
  const int margins[4] = {d.MarginLeft, d.MarginTop, d.MarginRight, d.MarginBottom};
  for (int k = 0; k < 4; ++k) margins_[k]->setValue(margins[k]);
  transparent_->setChecked(d.HalfSpaceTransparent);
  // An inverted selection is shown as kInvertedColour instead of the stored SelectionColour, so
  // the button displays "Inv".
  const std::int32_t colours[8] = {sc.MaxColour,  sc.UpperColour,  sc.LowerColour,
                                   sc.MinColour,  d.MeshColour,    d.BorderColour,
                                   d.SelectionInverted ? TPaletteColourButton::kInvertedColour
                                                       : d.SelectionColour,
                                   d.FixedColour};
  for (int k = 0; k < 8; ++k) colours_[k]->SetColour(colours[k]);
}

void TSetupfrm::Apply() {
  if (!section_) return;
  SectionDisplaySettings& d = section_->Display;
  ColourScale& sc = section_->Scale;
  d.BorderThreshold = threshold_->value();
  d.WandTolerance = tolerance_->value();
  d.ParameterStep = step_->value();
  d.MarginLeft = margins_[0]->value();
  d.MarginTop = margins_[1]->value();
  d.MarginRight = margins_[2]->value();
  d.MarginBottom = margins_[3]->value();
  d.HalfSpaceTransparent = transparent_->isChecked();
  sc.MaxColour = colours_[0]->Colour();
  sc.UpperColour = colours_[1]->Colour();
  sc.LowerColour = colours_[2]->Colour();
  sc.MinColour = colours_[3]->Colour();
  d.MeshColour = colours_[4]->Colour();
  d.BorderColour = colours_[5]->Colour();
  // The marker value is stored as the selection colour too, and SelectionInverted is derived from
  // it.
  d.SelectionColour = colours_[6]->Colour();
  d.SelectionInverted = colours_[6]->Colour() == TPaletteColourButton::kInvertedColour;
  d.FixedColour = colours_[7]->Colour();
  // This runs after all four scale colours are written, so the palette is built from the new set.
  sc.RebuildPalette();
  if (view_) {
    view_->SetColourBarFont(font_);
    view_->RedrawAll();
  }
}

void TSetupfrm::Default() {
  if (!section_) return;
  const std::string text =
      DefaultSettingsText ? DefaultSettingsText() : TTModelSection2d().SettingsToText();
  section_->SettingsFromText(text);
  // Reloading the controls shows the defaults that were just written into the section.
  FillControls();
  if (view_) view_->RedrawAll();
}

void TSetupfrm::ShowModelSetup(TTModelSection2d& section, ModelSectionView* view) {
  Fill(section, view);
  // The dialog runs modally while Apply may change the section; afterwards the view is redrawn
  // whether it was closed or cancelled.
  exec();
  if (view_) view_->RedrawAll();
}

}  // namespace xbr
