/*
 * Shows a tool window of picture options and returns them on request. The getters read the widgets
 * afresh on every call, so Values() always reflects what the fields show at that moment. No value
 * is cached in the object.
 */
#include "dialogs/ui/PictureSettingsDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>

#include <climits>

#include "base/Supermath2d.h"

namespace xbr {

namespace {

double ReadNumber(const QLineEdit* edit) {
  // All three number fields are read through this one call, so they follow the same parsing rules.
  return ParseFloatInRange(edit->text().toStdString(), true, 0.0, 0.0);
}

}  // namespace

Tprntset::Tprntset(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Picture settings");
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  vertical_ = new QLineEdit("20", this);
  vertical_->setObjectName("VerticalScale");
  horizontal_ = new QLineEdit("50", this);
  horizontal_->setObjectName("HorizontalScale");
  resolution_ = new QLineEdit("100", this);
  resolution_->setObjectName("Resolution");
  fontIncrease_ = new QSpinBox(this);
  fontIncrease_->setObjectName("FontIncrease");
  // The full int range lets the font increase be negative as well as positive.
  fontIncrease_->setRange(INT_MIN, INT_MAX);
  fontIncrease_->setValue(0);
  width_ = new QSpinBox(this);
  width_->setObjectName("PictureWidth");
  width_->setRange(0, kMaxPictureSide);
  // The special text replaces the displayed 0 (the range minimum), so a side of 0 reads as "as on
  // screen".
  width_->setSpecialValueText("as on screen");
  height_ = new QSpinBox(this);
  height_->setObjectName("PictureHeight");
  height_->setRange(0, kMaxPictureSide);
  height_->setSpecialValueText("as on screen");
  automatic_ = new QCheckBox("Automatic", this);
  automatic_->setObjectName("Automatic");
  // A new dialog writes pictures at their on-screen size until Automatic is cleared.
  automatic_->setChecked(true);
  auto* ok = new QPushButton("Ok", this);
  ok->setObjectName("Ok");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Vertical scale           1:", this), 0, 0);
  grid->addWidget(vertical_, 0, 1);
  grid->addWidget(new QLabel("Horizontal scale       1:", this), 1, 0);
  grid->addWidget(horizontal_, 1, 1);
  grid->addWidget(new QLabel("Print resolution", this), 2, 0);
  grid->addWidget(resolution_, 2, 1);
  grid->addWidget(new QLabel("Font size                  +", this), 3, 0);
  grid->addWidget(fontIncrease_, 3, 1);
  grid->addWidget(automatic_, 4, 0, 1, 2);
  grid->addWidget(new QLabel("Picture width, pixels", this), 5, 0);
  grid->addWidget(width_, 5, 1);
  grid->addWidget(new QLabel("Picture height, pixels", this), 6, 0);
  grid->addWidget(height_, 6, 1);
  grid->addWidget(new QLabel("A width and a height set the size of PNG, SVG,\nPDF and BMP pictures.", this), 7, 0, 1, 2);
  grid->addWidget(ok, 8, 0, 1, 2, Qt::AlignHCenter);
  resize(300, 300);
}

bool Tprntset::Automatic() const { return automatic_->isChecked(); }
void Tprntset::SetAutomatic(bool on) { automatic_->setChecked(on); }
double Tprntset::VerticalScale() const { return ReadNumber(vertical_); }
double Tprntset::HorizontalScale() const { return ReadNumber(horizontal_); }
double Tprntset::Resolution() const { return ReadNumber(resolution_); }
int Tprntset::FontIncrease() const { return fontIncrease_->value(); }
void Tprntset::SetVerticalScale(const QString& text) { vertical_->setText(text); }
void Tprntset::SetHorizontalScale(const QString& text) { horizontal_->setText(text); }
void Tprntset::SetResolution(const QString& text) { resolution_->setText(text); }
void Tprntset::SetFontIncrease(int points) { fontIncrease_->setValue(points); }
// QSpinBox clamps values outside 0..kMaxPictureSide to the nearer bound, so an oversized side
// cannot be set here.
void Tprntset::SetPictureSize(int width, int height) {
  width_->setValue(width);
  height_->setValue(height);
}

PictureSettings Tprntset::Values() const {
  PictureSettings s;
  s.automatic = Automatic();
  s.verticalScale = VerticalScale();
  s.horizontalScale = HorizontalScale();
  s.resolution = Resolution();
  s.fontIncrease = FontIncrease();
  // A side of 0, shown as "as on screen", is passed to the writer as 0.
  s.width = width_->value();
  s.height = height_->value();
  return s;
}

void Tprntset::showEvent(QShowEvent* event) {
  // Centred on the desktop rather than on the main window.
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (screen) {
    // The frame geometry includes the title bar, which matches what move() positions, so the whole
    // window ends up centred.
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  QDialog::showEvent(event);
}

}  // namespace xbr
