// The "Picture settings" dialog: the drawing scale, resolution, font
// increase and picture size with which pictures are written (see
// PictureWriter.h). Values() hands them to the writer as plain settings;
// nothing is stored between runs of the program.
#pragma once

#include <QDialog>

#include "views/ui/PictureWriter.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace xbr {

class Tprntset : public QDialog {
  Q_OBJECT
 public:
  explicit Tprntset(QWidget* parent = nullptr);

  // Write the chart at its on-screen size and ignore the values below.
  bool Automatic() const;
  void SetAutomatic(bool on);

  // Data units per centimetre of picture, dots per inch. Entries are read as
  // every number field of the program ("," counts as the decimal point);
  // text that is not a number gives MissingValue.
  double VerticalScale() const;
  double HorizontalScale() const;
  double Resolution() const;
  // Points added to every font of the chart while the picture is drawn.
  int FontIncrease() const;

  // The texts of the fields, as the user would type them.
  void SetVerticalScale(const QString& text);
  void SetHorizontalScale(const QString& text);
  void SetResolution(const QString& text);
  void SetFontIncrease(int points);
  // A chosen size in pixels (0 × 0: automatic or scaled).
  void SetPictureSize(int width, int height);

  // The settings as the writer takes them.
  PictureSettings Values() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* vertical_ = nullptr;
  QLineEdit* horizontal_ = nullptr;
  QLineEdit* resolution_ = nullptr;
  QSpinBox* fontIncrease_ = nullptr;
  QSpinBox* width_ = nullptr;
  QSpinBox* height_ = nullptr;
  QCheckBox* automatic_ = nullptr;
};

}  // namespace xbr
