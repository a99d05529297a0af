// The "Contour-section setup" dialog (TPseudosetupForm): edits the appearance
// of one contour-image chart (TPseudoSection2d) — plot margins, number of
// levels, band and isoline palettes, isolines on or off, the colour-bar font
// and the user limits of the colour scale. It holds no values of its own: it
// loads the controls from the chart it is given and writes them straight back.
//
// Host usage:
//   form.Edit(pane);                  // LoadSetup(pane), then modal
// or, without a modal loop (tests, scripted use):
//   form.LoadSetup(pane); ...change controls...; form.ApplySetup();
//
// Controls carry object names for scripted access: "LeftMargin", "TopMargin",
// "RightMargin", "BottomMargin", "NumLevels" (QSpinBox); "MinContour",
// "Contour13", "Contour23", "MaxContour", "MinIsoline", "MaxIsoline"
// (TColourButton); "Isolines", "UserLimits" (QCheckBox); "UserMinimum",
// "UserMaximum" (QLineEdit); "Font", "Apply", "Cancel" (QPushButton).
#pragma once

#include <QDialog>
#include <QFont>
#include <QPointer>
#include <QToolButton>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "views/ui/PseudoSection2d.h"

class QCheckBox;
class QLineEdit;
class QMenu;
class QSpinBox;

namespace xbr {

// A colour button with a palette drop-down: 4 x 5 standard colours, 8 x 2
// custom cells (white until a colour is picked with "&Other") and an "&Other"
// button for any colour. Colours are 0x00BBGGRR integers.
class TColourButton : public QToolButton {
  Q_OBJECT
 public:
  // The standard colours in palette order.
  static constexpr std::array<std::int32_t, 20> kPalette{
      16777215, 255,      65280,    16711680, 12572607, 0,       127,
      32512,    8323072,  15712159, 12566463, 65535,    16776960, 16711935,
      15726591, 8355711,  32639,    8355584,  8323199,  10461087};
  static constexpr int kCustomCells = 16;

  explicit TColourButton(QWidget* parent = nullptr);

  std::int32_t Colour() const { return colour_; }
  void SetColour(std::int32_t colour);

  // Picks a palette entry as a click on its cell would (0 .. 19 standard,
  // 20 .. 35 custom); false for another index.
  bool PickPaletteCell(int index);
  // The "&Other" button: asks ChooseOtherColour and, when a colour comes
  // back, takes it and stores it in the next custom cell.
  void PickOther();

  // The custom cells, shared by every colour button of the program.
  static std::int32_t CustomColour(int cell);

  // "&Other" colour chooser: current colour in, chosen colour or nothing
  // (cancelled) out. Defaults to the platform colour dialog.
  std::function<std::optional<std::int32_t>(std::int32_t)> ChooseOtherColour;

  // The drop-down, rebuilt on every opening so the custom cells are current.
  QMenu* PaletteMenu() const { return menu_; }

 signals:
  void ColourChanged(std::int32_t colour);

 private:
  void RebuildMenu();
  void UpdateSwatch();

  std::int32_t colour_ = 0;
  QMenu* menu_ = nullptr;
};

class TPseudosetupForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPseudosetupForm(QWidget* parent = nullptr);

  // The chart being edited (empty before the first LoadSetup or after the
  // chart was destroyed).
  TPseudoSection2d* TargetSection() const { return target_; }

  // Makes `component` the target and fills every control from it. The user
  // limits are written as text, so an absent limit shows as "*"; the two
  // limit boxes are enabled exactly when "  User limits" is checked.
  void LoadSetup(TPseudoSection2d* component);
  // Writes every control into the target (limit texts that are not numbers
  // become MissingValue, so the chart falls back to the data range), then
  // rebuilds the chart's values without resetting the view, recomputes the
  // levels and redraws. Does nothing without a target.
  void ApplySetup();

  // "Apply": ApplySetup, then LoadSetup of the same target so the controls
  // show what the chart accepted. The dialog stays open.
  void ApplyClicked();
  // "Font": opens the font chooser on the target's colour-bar font at once;
  // the chosen font takes effect at the chart's next repaint and stays even
  // when the dialog is cancelled.
  void FontClicked();

  // LoadSetup(target), then modal. Returns the dialog result. Whatever "Apply"
  // or "Font" changed stays after "Cancel".
  int Edit(TPseudoSection2d* target);

  // Font chooser: current font in, chosen font or nothing (cancelled) out.
  // Defaults to the platform font dialog.
  std::function<std::optional<QFont>(const QFont&)> ChooseFont;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPointer<TPseudoSection2d> target_;
  QSpinBox* margins_[4] = {};  // left, top, right, bottom
  QSpinBox* levels_ = nullptr;
  TColourButton* colours_[6] = {};  // min, 1/3, 2/3, max contour; min, max isoline
  QCheckBox* isolines_ = nullptr;
  QCheckBox* userLimits_ = nullptr;
  QLineEdit* userMin_ = nullptr;
  QLineEdit* userMax_ = nullptr;
};

}  // namespace xbr
