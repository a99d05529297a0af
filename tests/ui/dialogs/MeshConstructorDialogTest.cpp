// The mesh constructor window: fields per layout, refreshing, start-value
// entries and which ways of closing apply the result.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

#include "data/SurveyDataset.h"
#include "dialogs/ui/MeshConstructorDialog.h"
#include "model/Section2D.h"

namespace xbr {
namespace {

SurveyDataset Survey(std::vector<double> x, std::vector<double> z, bool hasEta = false) {
  SurveyDataset ds;
  for (double v : x) ds.SurveyXNodes.push_back(v);
  for (double v : z) ds.SurveyZNodes.push_back(v);
  ds.HasEta = hasEta;
  return ds;
}

template <class W>
W* Field(const TModConstr& dlg, const char* name) {
  W* w = dlg.findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

QString Shown(double v) { return QString::fromStdString(MeshFieldText(v)); }

std::vector<double> Values(const arofdoubleM& a) { return {a.begin(), a.end()}; }

// Replaces the text of a line edit as the user would type it.
void Retype(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

void RetypeAndEnter(QLineEdit* edit, const QString& text) {
  Retype(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
}

TEST(MeshConstructorDialog, SingleBoreholeGivesGeometricXAndDividedZ) {
  TModConstr dlg;
  const SurveyDataset ds = Survey({50}, {0, 2, 4, 6});
  dlg.Prepare(ds, nullptr, true, 100, 0);

  // x: one position, geometric layout from the start step (half the central
  // gap of 2) reaching half the survey's size (6 m) beside the hole.
  EXPECT_EQ(Field<QLabel>(dlg, "MinimumLabelX")->text(), " Start X");
  EXPECT_EQ(Field<QLabel>(dlg, "IntermediateLabelX")->text(), " Incremental factor");
  auto* startX = Field<QLineEdit>(dlg, "MinimumX");
  EXPECT_FALSE(startX->isReadOnly());
  EXPECT_EQ(startX->text(), Shown(1));
  EXPECT_TRUE(Field<QLineEdit>(dlg, "MaximumX")->isReadOnly());
  EXPECT_FALSE(Field<QSpinBox>(dlg, "NodeCountX")->isHidden());
  EXPECT_EQ(Field<QSpinBox>(dlg, "NodeCountX")->value(), 3);
  EXPECT_TRUE(Field<QLineEdit>(dlg, "NodesTextX")->isHidden());
  EXPECT_TRUE(Field<QSpinBox>(dlg, "IntermediateX")->isHidden());
  EXPECT_FALSE(Field<QLineEdit>(dlg, "FactorX")->isHidden());
  EXPECT_TRUE(Field<QCheckBox>(dlg, "RegularX")->isHidden());

  // z: four depths, read-only extent and node count, integer field, "Regular mesh".
  EXPECT_EQ(Field<QLabel>(dlg, "MinimumLabelZ")->text(), " Minimum");
  EXPECT_TRUE(Field<QLineEdit>(dlg, "MinimumZ")->isReadOnly());
  EXPECT_EQ(Field<QLineEdit>(dlg, "MinimumZ")->text(), Shown(0));
  EXPECT_EQ(Field<QLineEdit>(dlg, "MaximumZ")->text(), Shown(6));
  EXPECT_EQ(Field<QLineEdit>(dlg, "NodesTextZ")->text(), "4");
  EXPECT_FALSE(Field<QSpinBox>(dlg, "IntermediateZ")->isHidden());
  EXPECT_TRUE(Field<QLineEdit>(dlg, "FactorZ")->isHidden());
  EXPECT_FALSE(Field<QCheckBox>(dlg, "RegularZ")->isHidden());
  EXPECT_EQ(Field<QSpinBox>(dlg, "IntermediateZ")->maximum(), 20);

  // No polarizability data: no polarizability field.
  EXPECT_TRUE(Field<QLineEdit>(dlg, "StartPolarizability")->isHidden());
  EXPECT_TRUE(Field<QLabel>(dlg, "StartPolarizabilityLabel")->isHidden());

  // Changing the intermediate count refreshes the node count at once.
  Field<QSpinBox>(dlg, "IntermediateZ")->setValue(2);
  EXPECT_EQ(Field<QLineEdit>(dlg, "NodesTextZ")->text(), "10");

  // A valid factor refreshes the maximum while typing; an invalid one is ignored.
  auto* factor = Field<QLineEdit>(dlg, "FactorX");
  const QString maxBefore = Field<QLineEdit>(dlg, "MaximumX")->text();
  Retype(factor, "2");
  EXPECT_DOUBLE_EQ(dlg.Settings().FactorX, 2.0);
  const QString maxWithTwo = Field<QLineEdit>(dlg, "MaximumX")->text();
  EXPECT_NE(maxWithTwo, maxBefore);
  EXPECT_EQ(maxWithTwo, QString::fromStdString(DescribeAxis(dlg.Settings(), MeshAxis::X,
                                                            ds.SurveyXNodes).MaximumText));
  RetypeAndEnter(factor, "9");
  EXPECT_DOUBLE_EQ(dlg.Settings().FactorX, 2.0);
  EXPECT_EQ(factor->text(), Shown(2));
  EXPECT_EQ(Field<QLineEdit>(dlg, "MaximumX")->text(), maxWithTwo);
}

TEST(MeshConstructorDialog, PolarizabilityFieldOnlyWithPolarizabilityData) {
  TModConstr dlg;
  dlg.Prepare(Survey({0, 10}, {0, 5}, true), nullptr, true, 100, 2);
  EXPECT_FALSE(Field<QLineEdit>(dlg, "StartPolarizability")->isHidden());
  EXPECT_FALSE(Field<QLabel>(dlg, "StartPolarizabilityLabel")->isHidden());
  dlg.Prepare(Survey({0, 10}, {0, 5}, false), nullptr, true, 100, 2);
  EXPECT_TRUE(Field<QLineEdit>(dlg, "StartPolarizability")->isHidden());
}

TEST(MeshConstructorDialog, InvalidStartValueRestoresPreviousText) {
  TModConstr dlg;
  dlg.Prepare(Survey({0, 10, 20}, {0, 5}, true), nullptr, true, 100, 2);
  auto* res = Field<QLineEdit>(dlg, "StartResistivity");
  auto* eta = Field<QLineEdit>(dlg, "StartPolarizability");
  const QString shown = res->text();
  EXPECT_EQ(shown, Shown(100));

  struct Case {
    QLineEdit* edit;
    const char* typed;
    const char* expectText;  // nullptr: the previous text
    double expectValue;
    bool polarizability;
  };
  const Case cases[] = {
      {res, "0", nullptr, 100, false},        // below 0.001
      {res, "abc", nullptr, 100, false},      // not a number
      {res, "250", "250", 250, false},        // accepted as typed
      {res, "100001", "250", 250, false},     // above 100000: back to the last accepted text
      {res, "0,001", "0,001", 0.001, false},  // inclusive bound, comma as decimal point
      {eta, "95", nullptr, 2, true},          // above 80
      {eta, "12,5", "12,5", 12.5, true},
      {eta, "x", "12,5", 12.5, true},
  };
  for (const Case& c : cases) {
    const QString before = c.edit->text();
    RetypeAndEnter(c.edit, c.typed);
    EXPECT_EQ(c.edit->text(), c.expectText ? QString(c.expectText) : before) << c.typed;
    EXPECT_DOUBLE_EQ(c.polarizability ? dlg.StartPolarizability() : dlg.StartResistivity(),
                     c.expectValue)
        << c.typed;
  }
}

TEST(MeshConstructorDialog, CloseBoxOfNewSurveyStillAppliesTheMesh) {
  TModConstr dlg;
  const SurveyDataset ds = Survey({0, 10, 20}, {0, 5, 10});
  dlg.Prepare(ds, nullptr, true, 100, 0);
  Field<QCheckBox>(dlg, "RegularX")->setChecked(false);
  Field<QSpinBox>(dlg, "IntermediateX")->setValue(1);
  QTimer::singleShot(0, &dlg, &QDialog::close);
  EXPECT_TRUE(dlg.Run());
  EXPECT_FALSE(dlg.AppliedByButton());
  EXPECT_EQ(Values(dlg.Result().ResultX), (std::vector<double>{0, 5, 10, 15, 20}));
  EXPECT_EQ(Values(dlg.Result().ResultZ),
            Values(LayoutAxis(dlg.Settings(), MeshAxis::Z, ds.SurveyZNodes)));
}

TEST(MeshConstructorDialog, ExistingModelAppliesOnlyWithApply) {
  TTModelSection2d model;
  model.XNodes = {0, 5, 10, 15, 20};
  model.ZNodes = {0, 2.5, 5, 7.5, 10};
  const SurveyDataset ds = Survey({0, 10, 20}, {0, 5, 10});
  TModConstr dlg;

  // Closed with the close box: the result is built but not to be applied.
  dlg.Prepare(ds, &model, false, 100, 0);
  EXPECT_EQ(dlg.Settings().IntermediateX, 1);  // round(5 / 3) - 1
  EXPECT_EQ(Field<QSpinBox>(dlg, "IntermediateX")->value(), 1);
  QTimer::singleShot(0, &dlg, &QDialog::close);
  EXPECT_FALSE(dlg.Run());
  EXPECT_TRUE(dlg.Result().Valid());

  // Closed with "Apply": applied, and the mesh of the model comes back.
  dlg.Prepare(ds, &model, false, 100, 0);
  QTimer::singleShot(0, &dlg, [&dlg] { Field<QPushButton>(dlg, "Apply")->click(); });
  EXPECT_TRUE(dlg.Run());
  EXPECT_TRUE(dlg.AppliedByButton());
  EXPECT_EQ(Values(dlg.Result().ResultX), Values(model.XNodes));
  EXPECT_EQ(Values(dlg.Result().ResultZ), Values(model.ZNodes));
}

}  // namespace
}  // namespace xbr
