// "Graphics setup" (TsetMG): the modal dialog in which the user edits a data
// graph's curve set (multigraph): the colouring style and its colours, the
// fixed line, marker and border colours, and the shared curve look through a
// small series editor. Every change is applied to the curves at once, so the
// dialog has nothing to cancel: closing it in any way keeps what was chosen.
//
// Also here: the colour drop-down of these dialogs (named colours and the
// system colours) and the series editor behind "Options".
#pragma once

#include <QComboBox>
#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>

#include "views/CurveAppearance.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace xbr {

class multigraph;
class MultigraphCurve;

// A drop-down of colours: the sixteen named colours ("clBlack" … "clWhite")
// and the system colours ("clBtnFace", … taken from the current palette),
// each with a swatch. A colour that is none of them appears as one extra
// entry named by its value ("$00BBGGRR"). Colours are 0x00BBGGRR.
class NamedColourBox : public QComboBox {
  Q_OBJECT
 public:
  explicit NamedColourBox(QWidget* parent = nullptr);

  std::int32_t Colour() const;
  // Selects the first entry with this colour (named colours before system
  // colours), or the extra entry.
  void SetColour(std::int32_t colour);
  // Index of the entry named `name`; -1 when absent.
  int IndexOfName(const QString& name) const { return findText(name); }

  static constexpr int kNamedColourCount = 16;

 signals:
  void ColourChanged(std::int32_t colour);

 private:
  int customIndex_ = -1;
};

// The series editor: line (shown, width, style, colour), point markers
// (shown, shape, size, fill, border) and point labels (shown, font, size,
// colour) of one curve.
class TCurveEditor : public QDialog {
  Q_OBJECT
 public:
  explicit TCurveEditor(QWidget* parent = nullptr);

  void SetLook(const CurveAppearance& look);
  CurveAppearance Look() const;

  QCheckBox* LineShown() const { return lineShown_; }
  QSpinBox* LineWidth() const { return lineWidth_; }
  QComboBox* LineStyle() const { return lineStyle_; }
  NamedColourBox* LineColour() const { return lineColour_; }
  QCheckBox* PointerShown() const { return pointerShown_; }
  QComboBox* PointerShape() const { return pointerShape_; }
  QSpinBox* PointerSize() const { return pointerSize_; }
  NamedColourBox* PointerFill() const { return pointerFill_; }
  NamedColourBox* PointerBorder() const { return pointerBorder_; }
  QCheckBox* MarksShown() const { return marksShown_; }
  QComboBox* MarksFont() const { return marksFont_; }
  QSpinBox* MarksSize() const { return marksSize_; }
  NamedColourBox* MarksColour() const { return marksColour_; }

 private:
  QCheckBox* lineShown_;
  QSpinBox* lineWidth_;
  QComboBox* lineStyle_;
  NamedColourBox* lineColour_;
  QCheckBox* pointerShown_;
  QComboBox* pointerShape_;
  QSpinBox* pointerSize_;
  NamedColourBox* pointerFill_;
  NamedColourBox* pointerBorder_;
  QCheckBox* marksShown_;
  QComboBox* marksFont_;
  QSpinBox* marksSize_;
  NamedColourBox* marksColour_;
};

class TsetMG : public QDialog {
  Q_OBJECT
 public:
  // Loads every control from `graphs` (which must outlive the dialog).
  explicit TsetMG(multigraph& graphs, QWidget* parent = nullptr);

  // Creates the dialog, shows it modally and destroys it again.
  static void Execute(multigraph& graphs, QWidget* parent = nullptr);

  // Edits a curve's look in place (it must also apply it to the curve); true
  // when the user accepted. Default: the series editor, modally. Tests and
  // hosts may replace it.
  std::function<bool(MultigraphCurve*)> EditSeries;

  // "Options": the series editor on the first curve; afterwards the fixed
  // line, marker and border colours take that curve's colours and its look
  // becomes the shared one. Nothing happens without a curve or when the
  // editor is cancelled.
  void RunOptions();
  // "Default": back to the factory settings and look.
  void RunDefault();

  // Every control from the curve set, then the enabling rules, without
  // changing anything.
  void LoadControls();

  QComboBox* StyleBox() const { return style_; }
  QGroupBox* PaletteGroup() const { return paletteGroup_; }
  QLabel* PaletteLabel(int i) const { return paletteLabels_[static_cast<std::size_t>(i)]; }
  NamedColourBox* PaletteBox(int i) const { return paletteBoxes_[static_cast<std::size_t>(i)]; }
  NamedColourBox* SingleColourBox() const { return single_; }
  QCheckBox* LineCheck() const { return lineCheck_; }
  NamedColourBox* LineColourBox() const { return lineColour_; }
  QCheckBox* PointerCheck() const { return pointerCheck_; }
  NamedColourBox* PointerColourBox() const { return pointerColour_; }
  QCheckBox* BorderCheck() const { return borderCheck_; }
  NamedColourBox* BorderColourBox() const { return borderColour_; }
  QPushButton* OptionsButton() const { return options_; }
  QPushButton* DefaultButton() const { return default_; }
  QPushButton* CloseButton() const { return close_; }

 protected:
  // Closing in any way ("Close", Escape, the window's close box) refreshes
  // the curves once more and keeps every change.
  void done(int result) override;

 private:
  // Style and check-box rules: which palette controls show and which colour
  // boxes are enabled.
  void ApplyRules();
  // A control changed: rules, then (while shown) everything back into the
  // curve set and the curves refreshed.
  void ControlChanged();
  void WriteBack();

  multigraph& graphs_;
  bool loading_ = false;
  QComboBox* style_;
  QGroupBox* paletteGroup_;
  std::array<QLabel*, 4> paletteLabels_{};
  std::array<NamedColourBox*, 4> paletteBoxes_{};
  NamedColourBox* single_;
  QCheckBox* lineCheck_;
  NamedColourBox* lineColour_;
  QCheckBox* pointerCheck_;
  NamedColourBox* pointerColour_;
  QCheckBox* borderCheck_;
  NamedColourBox* borderColour_;
  QPushButton* options_;
  QPushButton* default_;
  QPushButton* close_;
};

}  // namespace xbr
