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

#include "engine/Supermath2d.h"

namespace xbr {

namespace {

double ReadNumber(const QLineEdit* edit) {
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
  fontIncrease_->setRange(INT_MIN, INT_MAX);
  fontIncrease_->setValue(0);
  automatic_ = new QCheckBox("Automatic", this);
  automatic_->setObjectName("Automatic");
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
  grid->addWidget(ok, 5, 0, 1, 2, Qt::AlignHCenter);
  resize(258, 232);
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

void Tprntset::showEvent(QShowEvent* event) {
  // Centred on the desktop rather than on the main window.
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (screen) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  QDialog::showEvent(event);
}

}  // namespace xbr
