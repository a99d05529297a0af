/*
 * Tests the graphics setup dialog TsetMG together with its colour combo NamedColourBox and the
 * curve editor TCurveEditor. Each test builds a chart with a three-curve multigraph, sets the
 * multigraph's fields directly, opens the dialog on it, and checks both the widgets and the
 * colours the curves carry. Edits reach the multigraph and its curves immediately, but only while
 * the dialog is visible. Closing in either way keeps the changes and refreshes the curves.
 * "Options" edits the first curve and spreads its look to all curves, and "Default" restores the
 * factory settings. Colours travel as 32-bit integers throughout.
 */
#include "dialogs/ui/GraphSetupDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "views/ui/Multigraphics.h"

namespace xbr {
namespace {

// Colour integers carry red in the low byte and blue in the high byte, as the clBlue entry reading
// back kBlue confirms.
constexpr std::int32_t kTeal = 0x808000, kRed = 0x0000FF, kBlue = 0xFF0000, kLime = 0x00FF00, kNavy = 0x800000;

QRgb Rgb(std::int32_t colour) { return CurveQColor(colour).rgb(); }

// A chart with a curve set of three curves.
struct Fixture {
  // The chart is declared before the multigraph, so it is built first and destroyed last; the
  // multigraph keeps a pointer to it in HostChart.
  QCustomPlot chart;
  multigraph graphs{1};
  Fixture() {
    graphs.HostChart = &chart;
    graphs.CurveCount = 3;
    // Creates the three curves on the chart; every Curve(i) used by the tests relies on this call.
    graphs.UpdateCurves();
  }
  // Reads the curve's pen or marker-brush colour back into the integer form, so it can be compared
  // with the constants above.
  std::int32_t LineColour(int i) const { return CurveColourInt(graphs.Curve(i)->pen().color()); }
  std::int32_t FillColour(int i) const { return CurveColourInt(graphs.Curve(i)->scatterStyle().brush().color()); }
};

TEST(NamedColourBox, NamedSystemAndOtherColours) {
  NamedColourBox box;
  // The named colours run from clBlack to clWhite. System colours such as clBtnFace follow them,
  // at indices from kNamedColourCount on.
  EXPECT_EQ(box.itemText(0), "clBlack");
  EXPECT_EQ(box.itemText(NamedColourBox::kNamedColourCount - 1), "clWhite");
  EXPECT_GE(box.IndexOfName("clBtnFace"), NamedColourBox::kNamedColourCount);
  box.SetColour(kTeal);
  EXPECT_EQ(box.currentText(), "clTeal");
  EXPECT_EQ(box.Colour(), kTeal);
  // A colour with no name is shown as "$" plus eight hex digits in an extra entry. A second
  // unnamed colour overwrites that entry, so the count stays the same.
  box.SetColour(0x123456);
  EXPECT_EQ(box.currentText(), "$00123456");
  EXPECT_EQ(box.Colour(), 0x123456);
  const int entries = box.count();
  box.SetColour(0x654321);  // the extra entry is reused
  EXPECT_EQ(box.count(), entries);
  EXPECT_EQ(box.Colour(), 0x654321);
  box.setCurrentIndex(box.IndexOfName("clBlue"));
  EXPECT_EQ(box.Colour(), kBlue);
}

TEST(SetupMG, OpeningShowsTheSettingsAndChangesNothing) {
  Fixture f;
  f.graphs.ColourMode = MultigraphCore::Constant;
  f.graphs.SingleColour = kTeal;
  f.graphs.FixedLine = true;
  f.graphs.LineColour = kNavy;
  f.graphs.FixedPointer = false;
  f.graphs.PointerColour = 0x123456;
  // The parameter string and a curve colour are captured before opening. The curves were not
  // refreshed after the fields were set, so an unwanted refresh would change the colour of curve
  // 1.
  const std::string before = f.graphs.GetGraphParams();
  // The curves still carry the colours of the last refresh; opening must not refresh them.
  const std::int32_t curveColour = f.LineColour(1);

  TsetMG dialog(f.graphs);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Graphics setup");
  EXPECT_EQ(dialog.StyleBox()->currentText(), "Constant");
  EXPECT_EQ(dialog.SingleColourBox()->currentText(), "clTeal");
  // The palette boxes still show the stored palette, even though Constant mode hides them.
  EXPECT_EQ(dialog.PaletteBox(0)->currentText(), "clRed");
  EXPECT_EQ(dialog.PaletteBox(2)->currentText(), "clGreen");
  EXPECT_TRUE(dialog.LineCheck()->isChecked());
  EXPECT_EQ(dialog.LineColourBox()->currentText(), "clNavy");
  EXPECT_FALSE(dialog.PointerCheck()->isChecked());
  EXPECT_EQ(dialog.PointerColourBox()->Colour(), 0x123456);
  EXPECT_EQ(f.graphs.GetGraphParams(), before);
  EXPECT_EQ(f.LineColour(1), curveColour);
}

TEST(SetupMG, StyleAndCheckBoxRules) {
  struct Case {
    int mode;
    bool groupEnabled;
    const char* firstLabel;
    bool paletteShown;
    bool singleShown;
  };
  // For each colour mode: whether the palette group is enabled, the first label's text, and
  // whether the palette or the single-colour box shows. Random keeps its palette boxes visible
  // inside a disabled group. FixedBorder is set only for Random, so the border box is enabled
  // exactly there.
  const Case cases[] = {{MultigraphCore::Interpolate, true, "  Min color", true, false},
                        {MultigraphCore::Constant, true, "  Color", false, true},
                        {MultigraphCore::Random, false, "  Min color", true, false}};
  for (const Case& c : cases) {
    Fixture f;
    f.graphs.ColourMode = c.mode;
    f.graphs.FixedBorder = c.mode == MultigraphCore::Random;
    TsetMG dialog(f.graphs);
    EXPECT_EQ(dialog.PaletteGroup()->isEnabled(), c.groupEnabled) << c.mode;
    EXPECT_EQ(dialog.PaletteLabel(0)->text(), c.firstLabel) << c.mode;
    EXPECT_FALSE(dialog.PaletteLabel(0)->isHidden()) << c.mode;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(!dialog.PaletteBox(i)->isHidden(), c.paletteShown) << c.mode << " box " << i;
      if (i > 0) EXPECT_EQ(!dialog.PaletteLabel(i)->isHidden(), c.paletteShown) << c.mode << " label " << i;
    }
    EXPECT_EQ(!dialog.SingleColourBox()->isHidden(), c.singleShown) << c.mode;
    // Each check box enables its colour box.
    EXPECT_FALSE(dialog.LineColourBox()->isEnabled());
    EXPECT_TRUE(dialog.PointerColourBox()->isEnabled());
    EXPECT_EQ(dialog.BorderColourBox()->isEnabled(), c.mode == MultigraphCore::Random);
  }
}

TEST(SetupMG, EveryChangeReachesTheCurvesAtOnce) {
  Fixture f;
  TsetMG dialog(f.graphs);

  // Not yet visible: the rules follow, the curve set does not.
  dialog.StyleBox()->setCurrentIndex(MultigraphCore::Constant);
  // Before show, the mode rules already hide palette boxes, yet ColourMode stays Interpolate.
  // Going back to Interpolate makes the later selection of Constant a real index change; selecting
  // the current index emits no change signal.
  EXPECT_TRUE(dialog.PaletteBox(1)->isHidden());
  EXPECT_EQ(f.graphs.ColourMode, MultigraphCore::Interpolate);
  dialog.StyleBox()->setCurrentIndex(MultigraphCore::Interpolate);

  dialog.show();
  dialog.StyleBox()->setCurrentIndex(MultigraphCore::Constant);
  EXPECT_EQ(f.graphs.ColourMode, MultigraphCore::Constant);
  // SingleColour is still 0, so Constant paints all three curves with colour 0.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.LineColour(i), 0);  // SingleColour black

  dialog.SingleColourBox()->SetColour(kTeal);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.LineColour(i), kTeal);
  // Markers stay white while "Pointer" is checked, take the curve colour when not.
  EXPECT_EQ(f.FillColour(0), 0xFFFFFF);
  dialog.PointerCheck()->setChecked(false);
  EXPECT_FALSE(dialog.PointerColourBox()->isEnabled());
  EXPECT_EQ(f.FillColour(0), kTeal);

  // A checked Line sets a fixed line colour for every curve, replacing the single colour that
  // Constant applied.
  dialog.LineCheck()->setChecked(true);
  EXPECT_TRUE(dialog.LineColourBox()->isEnabled());
  dialog.LineColourBox()->SetColour(kRed);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.LineColour(i), kRed);
  EXPECT_TRUE(f.graphs.FixedLine);
  EXPECT_EQ(f.graphs.LineColour, kRed);

  dialog.LineCheck()->setChecked(false);
  dialog.StyleBox()->setCurrentIndex(MultigraphCore::Interpolate);
  // Palette box 1 is stored in Palette13; with interpolation, curve 1 takes that colour.
  dialog.PaletteBox(1)->SetColour(kBlue);
  EXPECT_EQ(f.graphs.Palette13, kBlue);
  EXPECT_EQ(f.LineColour(1), kBlue);

  dialog.StyleBox()->setCurrentIndex(MultigraphCore::Random);
  // In Random mode, curve i takes the multigraph's RandomColours()[i].
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.LineColour(i), f.graphs.RandomColours()[i]);
}

TEST(SetupMG, OptionsTakesTheFirstCurvesLookForAllCurves) {
  Fixture f;
  f.graphs.FixedLine = true;
  TsetMG dialog(f.graphs);
  dialog.show();
  int calls = 0;
  bool accept = true;
  // Stands in for the curve editor dialog. It is always handed curve 0; accept plays the part of
  // OK or Cancel, and on OK the look is changed and applied to that curve.
  dialog.EditSeries = [&](MultigraphCurve* curve) {
    ++calls;
    EXPECT_EQ(curve, f.graphs.Curve(0));
    if (!accept) return false;
    curve->Look.PointerSize = 5;
    curve->Look.PointerShape = CurveAppearance::Diamond;
    curve->Look.LineColour = kLime;
    curve->Look.PointerColour = kNavy;
    curve->Look.BorderColour = kTeal;
    curve->ApplyLook();
    return true;
  };

  // A cancelled edit must leave SeriesOptions untouched.
  accept = false;  // cancelled: nothing changes
  const std::string options = f.graphs.SeriesOptions;
  QTest::mouseClick(dialog.OptionsButton(), Qt::LeftButton);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(f.graphs.SeriesOptions, options);

  accept = true;
  QTest::mouseClick(dialog.OptionsButton(), Qt::LeftButton);
  EXPECT_EQ(calls, 2);
  // An accepted look's colours become the fixed line, marker and border colours, and the three
  // combo boxes follow. The shared look is stored as text in SeriesOptions and parsed back with
  // FromText.
  EXPECT_EQ(f.graphs.LineColour, kLime);
  EXPECT_EQ(f.graphs.PointerColour, kNavy);
  EXPECT_EQ(f.graphs.BorderColour, kTeal);
  EXPECT_EQ(dialog.LineColourBox()->currentText(), "clLime");
  EXPECT_EQ(dialog.PointerColourBox()->currentText(), "clNavy");
  EXPECT_EQ(dialog.BorderColourBox()->currentText(), "clTeal");
  CurveAppearance shared;
  ASSERT_TRUE(shared.FromText(f.graphs.SeriesOptions));
  EXPECT_EQ(shared.PointerSize, 5);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.graphs.Curve(i)->scatterStyle().shape(), QCPScatterStyle::ssDiamond) << i;
    // Pointer size 5 gives marker size 11; after Default, the factory look gives marker size 5.
    EXPECT_EQ(f.graphs.Curve(i)->scatterStyle().size(), 11.0) << i;
    EXPECT_EQ(f.LineColour(i), kLime) << i;  // the fixed line colour
    EXPECT_EQ(f.FillColour(i), kNavy) << i;  // the fixed marker colour
  }

  // Without curves "Options" does nothing.
  f.graphs.CurveCount = 0;
  f.graphs.UpdateCurves();
  QTest::mouseClick(dialog.OptionsButton(), Qt::LeftButton);
  EXPECT_EQ(calls, 2);
}

TEST(SetupMG, DefaultRestoresTheFactorySettings) {
  Fixture f;
  // Non-factory parameters and pointer size 7 ensure that Default has something to change.
  f.graphs.ApplyGraphParams("1 2 3 4 5 1 0 1 6 7 8 1");
  CurveAppearance look;
  look.PointerSize = 7;
  f.graphs.SeriesOptions = look.ToText();
  f.graphs.UpdateCurves();
  TsetMG dialog(f.graphs);
  dialog.show();
  QTest::mouseClick(dialog.DefaultButton(), Qt::LeftButton);
  EXPECT_EQ(f.graphs.GetGraphParams(), "255 65535 32768 16711680 0 0 1 0 0 0 16777215 0");
  EXPECT_EQ(f.graphs.SeriesOptions, f.graphs.DefaultSeriesOptions());
  EXPECT_EQ(dialog.StyleBox()->currentText(), "Interpolate");
  EXPECT_FALSE(dialog.LineCheck()->isChecked());
  EXPECT_FALSE(dialog.LineColourBox()->isEnabled());
  EXPECT_FALSE(dialog.PaletteBox(3)->isHidden());
  EXPECT_EQ(dialog.PaletteBox(3)->currentText(), "clBlue");
  // The refresh after Default is visible on the curves: curve 0's line colour is 255, the first
  // value of the factory string.
  EXPECT_EQ(f.LineColour(0), 255);
  EXPECT_EQ(f.graphs.Curve(0)->scatterStyle().size(), 5.0);
}

TEST(SetupMG, ClosingInAnyWayKeepsTheChangesAndRefreshesTheCurves) {
  // Both the Close button and Escape keep the edits. CurveCount is raised to 5 without
  // UpdateCurves, so five teal curves prove that closing refreshes the curves.
  for (const bool escape : {false, true}) {
    Fixture f;
    TsetMG dialog(f.graphs);
    dialog.show();
    dialog.StyleBox()->setCurrentIndex(MultigraphCore::Constant);
    dialog.SingleColourBox()->SetColour(kTeal);
    // The host changed the count behind the dialog's back: closing refreshes.
    f.graphs.CurveCount = 5;
    if (escape)
      QTest::keyClick(&dialog, Qt::Key_Escape);
    else
      QTest::mouseClick(dialog.CloseButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(f.graphs.ColourMode, MultigraphCore::Constant) << escape;
    EXPECT_EQ(f.graphs.ExistingCurveCount(), 5) << escape;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f.LineColour(i), kTeal) << escape;
  }
}

TEST(SetupMG, ExecuteRunsModallyUntilClosed) {
  Fixture f;
  bool sawModal = false;
  // A zero-delay timer runs only once Execute's modal loop is processing events. It finds the
  // dialog as the active modal widget, changes the style and closes it, which lets Execute return.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<TsetMG*>(QApplication::activeModalWidget());
    sawModal = dialog != nullptr;
    if (dialog) {
      dialog->StyleBox()->setCurrentIndex(MultigraphCore::Random);
      dialog->CloseButton()->click();
    }
  });
  TsetMG::Execute(f.graphs);
  EXPECT_TRUE(sawModal);
  EXPECT_EQ(f.graphs.ColourMode, MultigraphCore::Random);
}

TEST(CurveEditor, ShowsAndReturnsTheLook) {
  // Every field of the look is set and must survive SetLook followed by Look. Two widget edits
  // must then change exactly PointerSize and LineVisible.
  CurveAppearance look;
  look.LineWidth = 3;
  look.LineStyle = CurveAppearance::Dash;
  look.LineColour = kRed;
  look.PointerShape = CurveAppearance::Triangle;
  look.PointerSize = 4;
  look.PointerColour = kLime;
  look.BorderColour = kBlue;
  look.MarksVisible = false;
  look.MarksSize = 9;
  look.MarksFont = "Some Family";
  TCurveEditor editor;
  editor.SetLook(look);
  EXPECT_EQ(editor.Look(), look);
  editor.PointerSize()->setValue(6);
  editor.LineShown()->setChecked(false);
  look.PointerSize = 6;
  look.LineVisible = false;
  EXPECT_EQ(editor.Look(), look);
}

}  // namespace
}  // namespace xbr
