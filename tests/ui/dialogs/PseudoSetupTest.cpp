// The contour-section setup dialog: loading from and writing into a chart,
// the user-limit fallback, repeatable "Apply", the font and colour buttons.
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include "dialogs/ui/PseudoSetup.h"
#include "base/Supermath2d.h"
#include "views/ui/PseudoSection2d.h"

namespace xbr {
namespace {

// A field rising from 1 on the left to 100 on the right, constant with depth.
void SetRisingField(TPseudoSection2d& pane) {
  // Eleven x nodes from 0 to 100 in steps of 10 and six y nodes from 0 to 10 in steps of 2; column
  // i gets 1 + 9.9 i at every depth, so column 0 is 1 and column 10 is 100.
  arofdoubleM x, y;
  ararofdoubleM v(11);
  for (int i = 0; i < 11; ++i) x.push_back(10.0 * i);
  for (int j = 0; j < 6; ++j) y.push_back(2.0 * j);
  for (int i = 0; i < 11; ++i)
    for (int j = 0; j < 6; ++j) v[i].push_back(1.0 + 9.9 * i);
  pane.SetGrid(x, y, v);
  // The pane is sized before Refresh so the picture is built for the same 500 x 360 size that
  // Render draws.
  pane.resize(500, 360);
  pane.Refresh();
}

QImage Render(TPseudoSection2d& pane) {
  // An immediate replot makes the pixmap reflect the current settings, so two renders of unchanged
  // settings compare pixel by pixel.
  pane.replot(QCustomPlot::rpImmediateRefresh);
  return pane.toPixmap(500, 360).toImage();
}

template <class W>
W* Get(const TPseudosetupForm& form, const char* name) {
  // Looks the control up by object name; on a miss the failure names it and a null pointer is
  // returned.
  W* w = form.findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

TEST(PseudoSetup, LoadShowsTheComponentsSettings) {
  TPseudoSection2d pane;
  SetRisingField(pane);
  pane.MarginLeft = 11;
  pane.MarginTop = 12;
  pane.MarginRight = 13;
  pane.MarginBottom = 14;
  pane.MaxIsolineColour = 65280;
  pane.ShowIsolines = false;
  pane.UserMin = MissingValue;  // an absent limit shows as "*"

  TPseudosetupForm form;
  EXPECT_EQ(form.windowTitle(), "Contour-section setup");
  // LoadSetup copies the pane's settings into the controls and remembers the pane as the target.
  form.LoadSetup(&pane);
  EXPECT_EQ(form.TargetSection(), &pane);
  EXPECT_EQ(Get<QSpinBox>(form, "LeftMargin")->value(), 11);
  EXPECT_EQ(Get<QSpinBox>(form, "TopMargin")->value(), 12);
  EXPECT_EQ(Get<QSpinBox>(form, "RightMargin")->value(), 13);
  EXPECT_EQ(Get<QSpinBox>(form, "BottomMargin")->value(), 14);
  auto* levels = Get<QSpinBox>(form, "NumLevels");
  EXPECT_EQ(levels->value(), 15);  // the component's default
  EXPECT_EQ(Get<TColourButton>(form, "MinContour")->Colour(), pane.MinContourColour);
  EXPECT_EQ(Get<TColourButton>(form, "Contour23")->Colour(), pane.Contour23Colour);
  EXPECT_EQ(Get<TColourButton>(form, "MaxIsoline")->Colour(), 65280);
  EXPECT_FALSE(Get<QCheckBox>(form, "Isolines")->isChecked());
  auto* useLimits = Get<QCheckBox>(form, "UserLimits");
  auto* minimum = Get<QLineEdit>(form, "UserMinimum");
  auto* maximum = Get<QLineEdit>(form, "UserMaximum");
  EXPECT_FALSE(useLimits->isChecked());
  EXPECT_EQ(minimum->text(), "*");
  // The data maximum comes from column 10: 1 + 9.9 × 10 = 100.
  EXPECT_EQ(maximum->text(), "100.0");  // the data range, written back by the chart
  // The limit fields stay disabled while "UserLimits" is unchecked; one click on the box enables
  // both.
  EXPECT_FALSE(minimum->isEnabled());
  EXPECT_FALSE(maximum->isEnabled());
  useLimits->click();
  EXPECT_TRUE(minimum->isEnabled());
  EXPECT_TRUE(maximum->isEnabled());

  // The level count stays within 2 .. 30.
  levels->setValue(1);
  // The spin box clamps out-of-range values to its range, so 1 reads back as 2 and 31 as 30.
  EXPECT_EQ(levels->value(), 2);
  levels->setValue(31);
  EXPECT_EQ(levels->value(), 30);
}

TEST(PseudoSetup, ApplyWritesEveryControlIntoTheComponent) {
  TPseudoSection2d pane;
  SetRisingField(pane);
  // The rising field does produce isolines, so their absence after Apply shows the unchecked
  // "Isolines" box took effect.
  ASSERT_FALSE(pane.PictureLayer->Picture().isolines.empty());
  TPseudosetupForm form;
  form.LoadSetup(&pane);

  Get<QSpinBox>(form, "LeftMargin")->setValue(40);
  Get<QSpinBox>(form, "BottomMargin")->setValue(33);
  Get<QSpinBox>(form, "NumLevels")->setValue(6);
  Get<TColourButton>(form, "MinContour")->PickPaletteCell(5);   // black
  Get<TColourButton>(form, "MaxContour")->PickPaletteCell(11);  // yellow
  Get<QCheckBox>(form, "Isolines")->setChecked(false);
  Get<QCheckBox>(form, "UserLimits")->setChecked(true);
  Get<QLineEdit>(form, "UserMinimum")->setText("20");
  // A comma decimal is accepted: "60,5" becomes 60.5, and the field is rewritten with a point
  // afterwards.
  Get<QLineEdit>(form, "UserMaximum")->setText("60,5");
  Get<QPushButton>(form, "Apply")->click();

  EXPECT_EQ(pane.MarginLeft, 40);
  EXPECT_EQ(pane.MarginBottom, 33);
  // The margin boxes reach the axis rectangle as (left, top, right, bottom); top and right keep
  // the pane's own values.
  EXPECT_EQ(pane.axisRect()->minimumMargins(), QMargins(40, pane.MarginTop, pane.MarginRight, 33));
  EXPECT_EQ(pane.LevelCount, 6);
  EXPECT_EQ(pane.Levels.Length(), 6);
  EXPECT_EQ(pane.MinContourColour, 0);
  // Each end colour takes the value of its palette cell, and the first and seventh fill colours
  // match them.
  EXPECT_EQ(pane.MaxContourColour, 65535);
  EXPECT_EQ(pane.FillColours[0], 0);
  EXPECT_EQ(pane.FillColours[6], 65535);
  EXPECT_FALSE(pane.ShowIsolines);
  EXPECT_TRUE(pane.PictureLayer->Picture().isolines.empty());
  EXPECT_TRUE(pane.UseUserLimits);
  // With user limits on, the typed minimum and maximum become the colour scale's range.
  EXPECT_DOUBLE_EQ(pane.ScaleMin, 20);
  EXPECT_DOUBLE_EQ(pane.ScaleMax, 60.5);
  EXPECT_EQ(Get<QLineEdit>(form, "UserMaximum")->text(), "60.5");
}

// A "*" minimum makes Apply use the data range for both limits, so the typed maximum of 50 gives
// way to 100 as well; the box stays checked and both fields show the range used.
TEST(PseudoSetup, StarMinimumFallsBackToTheDataRange) {
  TPseudoSection2d pane;
  SetRisingField(pane);
  TPseudosetupForm form;
  form.LoadSetup(&pane);
  Get<QCheckBox>(form, "UserLimits")->setChecked(true);
  Get<QLineEdit>(form, "UserMinimum")->setText("*");
  Get<QLineEdit>(form, "UserMaximum")->setText("50");
  form.ApplyClicked();
  EXPECT_DOUBLE_EQ(pane.ScaleMin, 1);
  EXPECT_DOUBLE_EQ(pane.ScaleMax, 100);
  EXPECT_TRUE(Get<QCheckBox>(form, "UserLimits")->isChecked());
  EXPECT_EQ(Get<QLineEdit>(form, "UserMinimum")->text(), "1.0");
  EXPECT_EQ(Get<QLineEdit>(form, "UserMaximum")->text(), "100.0");
}

// Applying the same settings twice must rebuild identical levels and an identical picture.
TEST(PseudoSetup, ApplyTwiceGivesTheSamePictureAsOnce) {
  TPseudoSection2d pane;
  SetRisingField(pane);
  TPseudosetupForm form;
  form.LoadSetup(&pane);
  Get<QSpinBox>(form, "NumLevels")->setValue(9);
  Get<QCheckBox>(form, "UserLimits")->setChecked(true);
  Get<QLineEdit>(form, "UserMinimum")->setText("10");
  Get<QLineEdit>(form, "UserMaximum")->setText("80");
  form.ApplyClicked();
  const QImage once = Render(pane);
  // The levels are copied out so the second Apply cannot change the values compared against.
  const std::vector<double> levels(pane.Levels.begin(), pane.Levels.end());
  form.ApplyClicked();
  EXPECT_EQ(std::vector<double>(pane.Levels.begin(), pane.Levels.end()), levels);
  EXPECT_TRUE(Render(pane) == once);
}

TEST(PseudoSetup, FontAndColourChoicesStayAfterCancel) {
  TPseudoSection2d pane;
  SetRisingField(pane);
  TPseudosetupForm form;
  bool cancelFont = false;
  // Stands in for the font dialog: returns the current font at 17 pt, or nothing once cancelFont
  // is set, which the dialog treats as a cancelled choice.
  form.ChooseFont = [&](const QFont& current) -> std::optional<QFont> {
    if (cancelFont) return std::nullopt;
    QFont f = current;
    f.setPointSize(17);
    return f;
  };
  auto* other = Get<TColourButton>(form, "MinIsoline");
  // Stands in for the "&Other" colour dialog and answers the same colour whatever the current one
  // is.
  other->ChooseOtherColour = [](std::int32_t) -> std::optional<std::int32_t> { return 0x123456; };

  // Modal run: "Font" at once, a colour from "&Other" applied, then "Cancel".
  QTimer::singleShot(0, &form, [&] {
    // The timer fires once Edit's modal loop is running, so these clicks reach the open dialog;
    // the Cancel click ends the loop.
    Get<QPushButton>(form, "Font")->click();
    cancelFont = true;
    Get<QPushButton>(form, "Font")->click();  // cancelled: the font stays
    other->PickOther();
    Get<QPushButton>(form, "Apply")->click();
    EXPECT_TRUE(form.isVisible());  // "Apply" keeps the dialog open
    // This palette pick comes after Apply, so Cancel discards it and MaxIsolineColour keeps its
    // earlier value, which the test expects to be 255.
    Get<TColourButton>(form, "MaxIsoline")->PickPaletteCell(0);  // not applied
    Get<QPushButton>(form, "Cancel")->click();
  });
  // Edit returns Rejected because Cancel closed the dialog, yet the pane keeps what the Apply
  // click wrote before it.
  EXPECT_EQ(form.Edit(&pane), QDialog::Rejected);
  EXPECT_EQ(pane.ScaleFont.pointSize(), 17);
  EXPECT_EQ(pane.MinIsolineColour, 0x123456);
  EXPECT_EQ(pane.MaxIsolineColour, 255);
  // The chosen colour went to a custom palette cell that every button offers.
  bool stored = false;
  // Custom cells belong to the class, not to one button, so any button's palette shows the colour
  // picked on "MinIsoline".
  for (int c = 0; c < TColourButton::kCustomCells; ++c)
    stored = stored || TColourButton::CustomColour(c) == 0x123456;
  EXPECT_TRUE(stored);
}

}  // namespace
}  // namespace xbr
