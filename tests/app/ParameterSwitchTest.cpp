/*
 * Tests the switch of a survey and its model between resistivity (mode 0) and polarizability (mode
 * 1). SwitchParameterMode exchanges the model's first layer with its second values, puts the
 * polarizability into the apparent values and changes the unit label, colour range and focus
 * threshold. Switching back restores the exact earlier state. A second switch to the mode already
 * shown, or a switch to polarizability when the data hold none, returns false and leaves the mode
 * as it was.
 */
#include "app/core/ParameterSwitch.h"

#include <gtest/gtest.h>

#include "app/core/ModelFromSurvey.h"
#include "app/core/OpenFlow.h"

namespace xbr {
namespace {

// Switching to polarizability and back restores the resistivity model, its
// colour range and the data families exactly; the polarizability model shows
// its own values meanwhile.
TEST(ParameterSwitch, RoundTripRestoresEverything) {
  SurveyDataset ds;
  OpenSettings open;
  const auto outcome =
      OpenData(std::string(XBR_SOURCE_DIR) + "/examples/crosshole-polarizability.xbr", ds, open);
  ASSERT_TRUE(outcome.read.ok()) << outcome.read.reason;
  ASSERT_TRUE(ds.HasEta);
  TTModelSection2d section;
  ASSERT_TRUE(BuildModelForSurvey(section, ds));
  ASSERT_TRUE(section.HasSecond);
  // One marked cell in each grid makes the exchange visible: 333 at (1,1) in the first layer and
  // 7.5 at (2,2) in the second values.
  section.SetCellValue(1, 1, 333.0);
  section.SecondValues[2][2] = 7.5;
  ASSERT_TRUE(section.Scale.SetColourRange(20.0, 400.0));
  const double roa = ds.Sources[0].roa[0];
  const double etaa = ds.Sources[0].etaa[0];

  InversionSettings settings;
  // The two thresholds differ so that the test can tell which one is active after each switch.
  settings.FocusThreshold = 0.02;
  settings.InactiveFocusThreshold = 0.05;
  ParameterViews views;
  // In mode 1 the marks trade places, the first source's first apparent value becomes its
  // polarizability, and the focus threshold takes the inactive value, 0.05.
  ASSERT_TRUE(SwitchParameterMode(ds, section, settings, views, 1));
  EXPECT_EQ(ds.ParameterMode, 1);
  EXPECT_DOUBLE_EQ(section.Layers[0][2][2], 7.5);
  EXPECT_DOUBLE_EQ(section.SecondValues[1][1], 333.0);
  EXPECT_DOUBLE_EQ(ds.Sources[0].roa[0], etaa);
  EXPECT_EQ(section.Display.UnitLabel, ParameterUnitLabel(1));
  EXPECT_LT(section.Scale.ColourMin, section.Scale.ColourMax);
  EXPECT_DOUBLE_EQ(settings.FocusThreshold, 0.05);
  EXPECT_FALSE(SwitchParameterMode(ds, section, settings, views, 1));  // already shown

  // Back in mode 0, the colour range 20 to 400 returns although mode 1 had set its own range, and
  // the threshold returns to 0.02.
  ASSERT_TRUE(SwitchParameterMode(ds, section, settings, views, 0));
  EXPECT_DOUBLE_EQ(section.Layers[0][1][1], 333.0);
  EXPECT_DOUBLE_EQ(section.SecondValues[2][2], 7.5);
  EXPECT_DOUBLE_EQ(section.Scale.ColourMin, 20.0);
  EXPECT_DOUBLE_EQ(section.Scale.ColourMax, 400.0);
  EXPECT_DOUBLE_EQ(ds.Sources[0].roa[0], roa);
  EXPECT_DOUBLE_EQ(settings.FocusThreshold, 0.02);
  EXPECT_EQ(section.Display.UnitLabel, ParameterUnitLabel(0));
}

TEST(ParameterSwitch, PolarizabilityNeedsPolarizabilityData) {
  SurveyDataset ds;
  OpenSettings open;
  ASSERT_TRUE(OpenData(std::string(XBR_SOURCE_DIR) + "/examples/crosshole-two-boreholes.xbr", ds, open)
                  .read.ok());
  TTModelSection2d section;
  ASSERT_TRUE(BuildModelForSurvey(section, ds));
  InversionSettings settings;
  ParameterViews views;
  // This example has no polarizability data, so the switch is refused.
  EXPECT_FALSE(SwitchParameterMode(ds, section, settings, views, 1));
  EXPECT_EQ(ds.ParameterMode, 0);
}

}  // namespace
}  // namespace xbr
