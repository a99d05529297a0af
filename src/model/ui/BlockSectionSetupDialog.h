// BlockSectionSetupDialog: the "Block-section setup" dialog of the model section.
//
// Two pages: "Options" (object difference, selection admissibility and
// parameter alteration percentages, the chart margins, the colour-bar font,
// the half-space transparency) and "Colors" (the four colour-bar anchors and
// the grid, border, selection and fixed-cell colours). "Apply" writes every
// control back and redraws, "Default" reads the default settings text into
// the section and refills, "Cancel" closes keeping what was applied.
#pragma once

#include <QDialog>
#include <QFont>
#include <QToolButton>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QSpinBox;

namespace xbr {

class ModelSectionView;
class TTModelSection2d;

// A colour button with a drop-down of 20 colours and a last entry that asks
// for any colour ("Other"), or, on the selection button, stands for white
// ("Inverted"). Colours are 0x00BBGGRR integers.
class TPaletteColourButton : public QToolButton {
  Q_OBJECT
 public:
  explicit TPaletteColourButton(bool invertedEntry, QWidget* parent = nullptr);

  std::int32_t Colour() const { return colour_; }
  void SetColour(std::int32_t colour);

  // The 20 colours of the drop-down.
  static const std::int32_t kPalette[20];
  static constexpr std::int32_t kInvertedColour = 0xFFFFFF;

  // Asked by "Other"; default: the toolkit's colour dialog. nullopt cancels.
  std::function<std::optional<std::int32_t>(std::int32_t)> ChooseOtherColour;

 signals:
  void colourChanged(std::int32_t colour);

 private:
  void UpdateSwatch();
  std::int32_t colour_ = 0;
  bool inverted_ = false;
};

class TSetupfrm : public QDialog {
  Q_OBJECT
 public:
  explicit TSetupfrm(QWidget* parent = nullptr);

  // Fills every control from the section and the view (the colour-bar font).
  void Fill(TTModelSection2d& section, ModelSectionView* view);
  // "Apply": every setting takes its control's value, the palette is rebuilt
  // and the view resized and redrawn. The dialog stays open.
  void Apply();
  // "Default": the section reads the default settings text (DefaultSettingsText,
  // else the built-in defaults) and the controls are filled again.
  void Default();

  // Fills, shows modally and, once closed, redraws the view.
  void ShowModelSetup(TTModelSection2d& section, ModelSectionView* view);

  std::function<std::string()> DefaultSettingsText;
  // Asked by "Font"; default: the toolkit's font dialog. nullopt cancels.
  std::function<std::optional<QFont>(const QFont&)> ChooseFont;

  // Controls (tests).
  QSpinBox* BorderThresholdBox() const { return threshold_; }
  QSpinBox* WandToleranceBox() const { return tolerance_; }
  QSpinBox* ParameterStepBox() const { return step_; }
  QSpinBox* MarginBox(int k) const { return margins_[k]; }  // left, top, right, bottom
  QCheckBox* TransparencyCheck() const { return transparent_; }
  // Max, 2/3, 1/3, min, grid, body border, selection, fixed.
  TPaletteColourButton* ColourButton(int k) const { return colours_[k]; }
  QFont ChosenFont() const { return font_; }

 private:
  void FillControls();

  TTModelSection2d* section_ = nullptr;
  ModelSectionView* view_ = nullptr;
  QSpinBox* threshold_ = nullptr;
  QSpinBox* tolerance_ = nullptr;
  QSpinBox* step_ = nullptr;
  QSpinBox* margins_[4] = {};
  QCheckBox* transparent_ = nullptr;
  TPaletteColourButton* colours_[8] = {};
  QFont font_;
};

}  // namespace xbr
