// Building the model section for opened surveys.
#include <gtest/gtest.h>

#include "app/core/ModelFromSurvey.h"
#include "app/core/OpenFlow.h"

namespace xbr {
namespace {

SurveyDataset Open(const char* name) {
  SurveyDataset ds;
  OpenSettings settings;
  settings.weightThreads = 1;
  const OpenOutcome outcome = OpenData(std::string(XBR_SOURCE_DIR) + "/examples/" + name, ds, settings);
  EXPECT_TRUE(outcome.read.ok()) << outcome.read.Describe();
  return ds;
}

TEST(ModelSetup, StoredModelFillsTheSection) {
  SurveyDataset ds = Open("slope-with-model.xbr");
  ASSERT_TRUE(ds.HasModel);
  TTModelSection2d section;
  std::string why;
  ASSERT_TRUE(BuildModelForSurvey(section, ds, &why)) << why;
  EXPECT_EQ(section.LastCol, 9);
  EXPECT_EQ(section.LastRow, 4);
  EXPECT_EQ(section.HalfSpace, 100);
  EXPECT_EQ(section.Layers[0][4][1], 30);
  EXPECT_EQ(section.Layers[0][0][0], 100);
  EXPECT_TRUE(section.TopoOn);
  EXPECT_EQ(section.TopoCoefficient, 1);
  // The per-cell limits come with the model, so that a save writes them back.
  EXPECT_EQ(section.Limits[3][2].re, 1.0);
  EXPECT_EQ(section.Limits[3][2].im, 100000.0);
  // Electrodes every 2 m anchor every column boundary of this grid.
  for (int i = 0; i <= section.LastCol + 1; ++i) EXPECT_TRUE(section.XAnchored[i]) << i;
}

TEST(ModelSetup, MeshConstructorLaysOutAGridOverTheElectrodes) {
  SurveyDataset ds = Open("crosshole-polarizability.xbr");
  TTModelSection2d section;
  ASSERT_TRUE(BuildModelForSurvey(section, ds));
  // The grid covers the electrodes and reaches beside and below them.
  EXPECT_LT(section.XNodes[0], ds.SurveyXNodes[0]);
  EXPECT_GT(section.XNodes[section.LastCol + 1], ds.SurveyXNodes[ds.SurveyXNodes.Length() - 1]);
  EXPECT_GT(section.ZNodes[section.LastRow + 1], ds.SurveyZNodes[ds.SurveyZNodes.Length() - 1]);
  EXPECT_EQ(section.HalfSpace, ds.StartValue[0]);
  EXPECT_TRUE(section.HasSecond);
  EXPECT_EQ(section.SecondStart, ds.StartValue[1]);
  int anchored = 0;
  for (int i = 0; i < section.XAnchored.Length(); ++i) anchored += section.XAnchored[i];
  EXPECT_EQ(anchored, ds.SurveyXNodes.Length());
}

TEST(ModelSetup, StoredModelThatDoesNotFitIsRefused) {
  SurveyDataset ds = Open("slope-with-model.xbr");
  ds.ModelValues[0][3] = arofdoubleM{1, 2};  // one short column
  TTModelSection2d section;
  std::string why;
  EXPECT_FALSE(InitialiseFromStoredModel(section, ds, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(section.Initialised());
}

}  // namespace
}  // namespace xbr
