// Widget tests of the model section's dialogs: "Cell setup", "Block-section
// setup" and the "Cells summarization" window.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

#include "model/Section2D.h"
#include "model/ui/CellSetupDialog.h"
#include "model/ui/ModelEditor.h"
#include "model/ui/ModelSectionView.h"
#include "model/ui/BlockSectionSetupDialog.h"
#include "model/ui/CellsSummarizationWindow.h"

namespace xbr {
namespace {

// Returns count nodes from 0 spaced by step, e.g. Even(4, 1.0) gives 0, 1, 2, 3.
arofdoubleM Even(int count, double step) {
  arofdoubleM out;
  for (int k = 0; k < count; ++k) out.push_back(k * step);
  return out;
}

// Finds the first push button whose text matches exactly, or returns null when none does.
QPushButton* Button(QWidget* w, const QString& text) {
  for (QPushButton* b : w->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// ================================================================ cell setup

TEST(CellSetupDialog, FillsFromTheCellAndAppliesRows) {
  TTModelSection2d s;
  // Four x nodes and three z nodes give 3 × 2 cells, all valued 100.
  ASSERT_TRUE(s.Initialise(Even(4, 1.0), Even(3, 1.0), arofcomplexM(), 100));
  TCellSetup dialog;
  EXPECT_EQ(dialog.windowTitle(), "Cell setup");

  // Unselected cell, unset bounds: stars, row boxes off, bound fields off
  // until " Fixed" is checked; applying as filled changes nothing.
  dialog.Fill(s, 1, 1);
  EXPECT_EQ(dialog.ValueEdit()->text(), "100.00");
  EXPECT_EQ(dialog.LowerEdit()->text(), "*");
  EXPECT_EQ(dialog.UpperEdit()->text(), "*");
  EXPECT_FALSE(dialog.RowCheck(0)->isEnabled() || dialog.RowCheck(0)->isChecked());
  EXPECT_FALSE(dialog.LowerEdit()->isEnabled());
  dialog.FixedCheck()->setChecked(true);
  EXPECT_TRUE(dialog.LowerEdit()->isEnabled() && dialog.UpperEdit()->isEnabled());
  dialog.FixedCheck()->setChecked(false);
  // Applying unchanged fields returns false, while the dialog's result still reads Accepted.
  EXPECT_FALSE(dialog.Apply());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  // Bounds 10 and 5 are refused; value and flag still apply.
  dialog.Fill(s, 1, 1);
  dialog.ValueEdit()->setText("250");
  dialog.FixedCheck()->setChecked(true);
  dialog.LowerEdit()->setText("10");
  dialog.UpperEdit()->setText("5");
  // The lower bound 10 is above the upper bound 5, so the stored limits come out as {0, 250}
  // rather than the typed pair, while the value 250 and the fixed flag are written.
  QTest::mouseClick(Button(&dialog, "Apply"), Qt::LeftButton);
  EXPECT_EQ(s.Layers[0][1][1], 250);
  EXPECT_TRUE(s.Fixed[1][1]);
  EXPECT_EQ(s.Limits[1][1], (ComplexM{0, 250}));

  // A selected cell: only the " Fixed" row left checked fixes every selected cell.
  s.Selected[0][0] = s.Selected[2][1] = true;
  s.Limits[2][1] = {3, 4};
  dialog.Fill(s, 0, 0);
  // Filled from a selected cell, all four row check boxes are enabled and checked.
  for (int k = 0; k < 4; ++k)
    EXPECT_TRUE(dialog.RowCheck(k)->isEnabled() && dialog.RowCheck(k)->isChecked());
  // With only row 1 left checked, only the fixed flag reaches the selection: cell (0, 0) keeps its
  // value 100 instead of 7, and (2, 1) keeps its limits {3, 4}.
  dialog.RowCheck(0)->setChecked(false);
  dialog.RowCheck(2)->setChecked(false);
  dialog.RowCheck(3)->setChecked(false);
  dialog.FixedCheck()->setChecked(true);
  dialog.ValueEdit()->setText("7");
  EXPECT_TRUE(dialog.Apply());
  EXPECT_TRUE(s.Fixed[0][0] && s.Fixed[2][1]);
  EXPECT_EQ(s.Layers[0][0][0], 100);
  EXPECT_EQ(s.Limits[2][1], (ComplexM{3, 4}));
}

// ================================================================ model setup

class ModelSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Six x nodes spaced 10 and five z nodes spaced 5: 5 × 4 cells valued 100, x from 0 to 50, z
    // from 0 to 20.
    ASSERT_TRUE(section.Initialise(Even(6, 10.0), Even(5, 5.0), arofcomplexM(), 100));
    view.resize(600, 400);
    view.SetSection(&section);
    view.show();
  }
  TTModelSection2d section;
  ModelSectionView view;
};

TEST_F(ModelSetupTest, FillApplyAndTheSelectionColour) {
  TSetupfrm dialog(&view);
  EXPECT_EQ(dialog.windowTitle(), "Block-section setup");
  section.Display.WandTolerance = 25;
  dialog.Fill(section, &view);
  EXPECT_EQ(dialog.WandToleranceBox()->value(), 25);
  EXPECT_EQ(dialog.MarginBox(2)->value(), 70);
  EXPECT_EQ(dialog.ColourButton(0)->Colour(), kColourRed);
  EXPECT_EQ(dialog.ColourButton(6)->Colour(), 0xFFFFFF);  // "Inverted"

  dialog.BorderThresholdBox()->setValue(3);
  dialog.ParameterStepBox()->setValue(0);
  dialog.MarginBox(0)->setValue(60);
  dialog.TransparencyCheck()->setChecked(true);
  dialog.ColourButton(0)->SetColour(0x00FF00);
  // Giving the selection button a colour turns inversion off, as the SelectionInverted check below
  // shows.
  dialog.ColourButton(6)->SetColour(0x0000FF);
  QFont big = view.ColourBarFont();
  big.setPointSize(12);
  // Replaces the font dialog so the "Font" click returns a 12 pt copy of the colour-bar font.
  dialog.ChooseFont = [&](const QFont&) { return std::optional<QFont>(big); };
  QTest::mouseClick(Button(&dialog, "Font"), Qt::LeftButton);
  QTest::mouseClick(Button(&dialog, "Apply"), Qt::LeftButton);
  EXPECT_EQ(section.Display.BorderThreshold, 3);
  EXPECT_EQ(section.Display.ParameterStep, 0);
  EXPECT_TRUE(section.Display.HalfSpaceTransparent);
  EXPECT_EQ(section.Scale.Palette[0], 0x00FF00);
  EXPECT_EQ(section.Display.SelectionColour, 0x0000FF);
  EXPECT_FALSE(section.Display.SelectionInverted);
  EXPECT_EQ(view.ColourBarFont().pointSize(), 12);
  // The left margin of 60 moves the plot rectangle's left edge to at least 60 pixels.
  EXPECT_GE(view.PlotRect().left(), 60);

  // "Parameter alteration, %" of 0: a shift-click changes nothing.
  QApplication::processEvents();
  // The mapping turns model coordinates into pixels inside the plot rectangle; x = 25 is inside
  // column 2 (20 to 30) and z = 7.5 inside row 1 (5 to 10).
  const PixelMapping m = view.PictureMapping();
  const QPoint cell = view.PlotRect().topLeft() + QPoint(static_cast<int>(m.xOffset + m.xScale * 25),
                                                         static_cast<int>(m.yOffset + m.yScale * 7.5));
  // A shift-click with a parameter step of 0 leaves cell (2, 1) at 100.
  QTest::mouseClick(&view, Qt::LeftButton, Qt::ShiftModifier, cell);
  EXPECT_EQ(section.Layers[0][2][1], 100);
}

// "Default" reads the default settings text at once; a following "Cancel"
// keeps it. Run through the display menu's path (modal dialog).
TEST_F(ModelSetupTest, DefaultThenCancelKeepsTheDefaults) {
  section.Display.BorderThreshold = 77;
  section.Scale.MaxColour = 0x00FF00;
  // A separate section supplies the default settings text: wand tolerance 33, and a border
  // threshold of 10, which it holds without being set.
  TTModelSection2d defaults;
  defaults.Display.WandTolerance = 33;
  view.Editor()->DefaultSettingsText = [&] { return defaults.SettingsToText(); };
  bool seen = false;
  // The timer fires once OpenModelSetup's modal dialog is running; a failed ASSERT here returns
  // only from the lambda.
  QTimer::singleShot(0, [&] {
    auto* dialog = view.findChild<TSetupfrm*>();
    ASSERT_NE(dialog, nullptr);
    seen = dialog->isVisible();
    EXPECT_EQ(dialog->BorderThresholdBox()->value(), 77);
    QTest::mouseClick(Button(dialog, "Default"), Qt::LeftButton);
    EXPECT_EQ(dialog->BorderThresholdBox()->value(), 10);
    EXPECT_EQ(dialog->WandToleranceBox()->value(), 33);
    QTest::mouseClick(Button(dialog, "Cancel"), Qt::LeftButton);
  });
  // Blocks until the Cancel click closes the dialog; the settings "Default" loaded stay on the
  // section afterwards.
  view.Editor()->OpenModelSetup();
  EXPECT_TRUE(seen);
  EXPECT_EQ(section.Display.BorderThreshold, 10);
  EXPECT_EQ(section.Display.WandTolerance, 33);
  EXPECT_EQ(section.Scale.Palette[0], kColourRed);
}

// ================================================================ cells summarization

// 6 x 5 cells, linear scale, a 10 in a field of 0.001.
class SummarizationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Seven x nodes spaced 2 and six z nodes spaced 1 give 6 × 5 cells of 0.001; cell (2, 2) is
    // raised to 10 and the state pushed as a snapshot.
    ASSERT_TRUE(source.Initialise(Even(7, 2.0), Even(6, 1.0), arofcomplexM(), 0.001));
    source.Scale.ScaleMode = ColourScale::Linear;
    source.SetCellValue(2, 2, 10);
    source.PushSnapshot();
  }
  TTModelSection2d source;
};

TEST_F(SummarizationTest, OperationFieldsPreviewAndApply) {
  ModelSectionView sourceView;
  sourceView.SetSection(&source);
  Tredeskrform window;
  EXPECT_EQ(window.windowTitle(), "Cells summarization");
  window.Prepare(source, &sourceView);
  EXPECT_EQ(window.OperationBox()->currentText(), "Smooth");
  EXPECT_EQ(window.FactorLabel()->text(), "Smooth factor");
  EXPECT_EQ(window.LayerLimitLabel()->text(), "End layer");
  EXPECT_EQ(window.LayerLimitBox()->maximum(), 5);
  EXPECT_EQ(window.LayerLimitBox()->value(), 5);
  // The preview is a read-only working copy; the source model changes only on apply.
  EXPECT_TRUE(window.Preview().ReadOnly);
  // Twenty passes spread the spike.
  EXPECT_LT(window.Preview().Layers[0][2][2], 1);
  // The corner cell, two cells from the spike, rises from 0.001 to above 0.01.
  EXPECT_GT(window.Preview().Layers[0][0][0], 0.01);

  // Index 0 switches to the contrast operation with a start layer of 0, and the spike stays at 10.
  window.OperationBox()->setCurrentIndex(0);
  EXPECT_EQ(window.FactorLabel()->text(), "Contrast factor%");
  EXPECT_EQ(window.LayerLimitLabel()->text(), "Start layer");
  EXPECT_EQ(window.LayerLimitBox()->value(), 0);
  EXPECT_EQ(window.Preview().Layers[0][2][2], 10);  // a block of its own

  window.OperationBox()->setCurrentIndex(1);
  window.FactorBox()->setValue(3);
  const double threePasses = window.Preview().Layers[0][2][2];
  window.FactorBox()->setValue(150);  // above 100: no recomputation
  EXPECT_EQ(window.Preview().Layers[0][2][2], threePasses);
  // A layer limit of 0 leaves the preview's spike at 10 as well.
  window.LayerLimitBox()->setValue(0);
  EXPECT_EQ(window.Preview().Layers[0][2][2], 10);
  window.LayerLimitBox()->setValue(5);
  EXPECT_EQ(source.Layers[0][2][2], 10);  // only the apply button changes the model

  // The spy counts the applied signal, sent when the apply button copies the preview into the
  // source.
  QSignalSpy applied(&window, &Tredeskrform::applied);
  QTest::mouseClick(window.ApplyButton(), Qt::LeftButton);
  EXPECT_EQ(applied.count(), 1);
  EXPECT_EQ(source.Layers[0][2][2], window.Preview().Layers[0][2][2]);
  EXPECT_LT(source.Layers[0][2][2], 10);
}

// Opening, changing the operation and closing without applying leaves the
// model as it was; a snapshot is pushed all the same.
TEST_F(SummarizationTest, ClosingWithoutApplyingLeavesTheModel) {
  Tredeskrform window;
  // The undo count is recorded to show that opening the window pushes one snapshot even when
  // nothing is applied.
  const int steps = source.UndoSlotsInUse();
  QTimer::singleShot(0, [&] {
    window.OperationBox()->setCurrentIndex(0);
    window.reject();
  });
  // OpenSummarization runs the window modally and returns false when it is rejected.
  EXPECT_FALSE(window.OpenSummarization(source));
  EXPECT_EQ(source.Layers[0][2][2], 10);
  EXPECT_EQ(source.Layers[0][0][0], 0.001);
  EXPECT_EQ(source.UndoSlotsInUse(), steps + 1);

  // While a calculation owns the model the window does not open.
  ModelSectionView sourceView;
  sourceView.SetSection(&source);
  // Freezing the values through the view is how a running calculation is modelled here.
  sourceView.FreezeValues(source.Layers[0].DeepCopy());
  bool shown = false;
  QTimer::singleShot(0, [&] {
    // The timer still fires during processEvents below; shown stays false because the window never
    // opened.
    shown = window.isVisible();
    window.reject();
  });
  EXPECT_FALSE(window.OpenSummarization(source, &sourceView));
  QApplication::processEvents();
  EXPECT_FALSE(shown);
  // The refused open pushes no further snapshot, so the count stays one above the start.
  EXPECT_EQ(source.UndoSlotsInUse(), steps + 1);
  sourceView.SetSection(nullptr);
}

}  // namespace
}  // namespace xbr
