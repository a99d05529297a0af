// The electrode editor window on an example survey.
#include "app/ui/ElectrodeEditorWindow.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "app/core/ForwardSetup.h"
#include "app/core/ModelFromSurvey.h"
#include "app/core/OpenFlow.h"
#include "engine/RES2dFEM.h"

namespace xbr {
namespace {

// Builds an editor over the example survey: reads the file, builds a model section for it, points
// the form at the dataset, section and engine, and only then fills the grid, since the fill reads
// through those pointers. Members are destroyed in reverse order, so the form goes first and never
// outlives the objects it points at.
struct Editor {
  SurveyDataset ds;
  TTModelSection2d section;
  ResForwardInvers engine;
  TEditForm form;
  Editor() {
    OpenSettings open;
    EXPECT_TRUE(
        OpenData(std::string(XBR_SOURCE_DIR) + "/examples/crosshole-two-boreholes.xbr", ds, open).read.ok());
    EXPECT_TRUE(BuildModelForSurvey(section, ds));
    form.Dataset = &ds;
    form.Section = &section;
    form.Engine = &engine;
    form.FillEditor();
  }
  // Grid row 0 holds the column captions, so measurement rows are shifted down by one; for
  // example, measurement row 0 of the source shows in grid row 1.
  int FirstRowOfSource(int s) const { return RowOfMeasurement(ds, s, 0) + 1; }
};

TEST(ElectrodeEditorWindow, FillsOneRowPerMeasurementAndValidatesEntries) {
  Editor e;
  QTableWidget* grid = e.form.Grid();
  ASSERT_EQ(grid->rowCount(), e.ds.MeasurementCount() + 1);
  EXPECT_EQ(grid->item(0, editorcol::Value)->text(), QString::fromUtf8("ρa"));
  EXPECT_EQ(grid->item(3, editorcol::Id)->text(), "3");
  EXPECT_FALSE(grid->item(1, editorcol::Resistance)->flags() & Qt::ItemIsEditable);
  EXPECT_TRUE(grid->item(1, editorcol::Weight)->flags() & Qt::ItemIsEditable);

  // A weight of 1,5 is refused and the cell shows the stored text again. 0,5 is accepted, with the
  // comma read as a decimal point and stored as 0.5.
  EXPECT_FALSE(e.form.EnterText(2, editorcol::Weight, "1,5"));
  EXPECT_EQ(grid->item(2, editorcol::Weight)->text().toStdString(), EditorCellText(e.ds, 1, editorcol::Weight));
  EXPECT_TRUE(e.form.EnterText(2, editorcol::Weight, "0,5"));
  // Grid row 2 holds measurement row 1, so this is the measurement the accepted weight went to.
  const MeasurementRef second = MeasurementOfRow(e.ds, 1);
  EXPECT_DOUBLE_EQ(e.ds.Sources[second.source].weight[second.receiver], 0.5);

  // Spy on valueChanged, checked after the value edit below.
  QSignalSpy changed(&e.form, &TEditForm::valueChanged);
  const MeasurementRef m = MeasurementOfRow(e.ds, 0);
  const double k = e.ds.Sources[m.source].k[m.receiver];
  // An edit of the apparent value stores the resistance as value / k; for example, with k = 2 the
  // resistance becomes 61.5. The read-only resistance cell is refilled from it, and valueChanged
  // fires once.
  EXPECT_TRUE(e.form.EnterText(1, editorcol::Value, "123"));
  EXPECT_DOUBLE_EQ(e.ds.Sources[m.source].res[m.receiver], 123.0 / k);
  EXPECT_EQ(grid->item(1, editorcol::Resistance)->text().toStdString(), FormatReal(0, true, 123.0 / k));
  EXPECT_EQ(changed.count(), 1);
}

TEST(ElectrodeEditorWindow, ShiftPressOnC1OfADipoleSourceMakesAPoleSource) {
  Editor e;
  int s = -1;
  // Pick the first dipole source, one whose second current electrode index is set (not negative).
  for (int q = 0; q < e.ds.Sources.Length() && s < 0; ++q)
    if (e.ds.Sources[q].c2 >= 0) s = q;
  ASSERT_GE(s, 0) << "the example needs a dipole source";
  const double c2x = e.ds.Sources[s].c2x;
  QSignalSpy removed(&e.form, &TEditForm::electrodeRemoved);
  const int row = e.FirstRowOfSource(s);
  QTableWidget* grid = e.form.Grid();
  const QRect cell = grid->visualItemRect(grid->item(row, editorcol::C1x));
  // Click through the viewport only when the C1x cell is actually on screen; otherwise call
  // ShiftPress directly, so the test does not depend on the window's size.
  if (cell.isValid() && grid->viewport()->rect().contains(cell.center()))
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, cell.center());
  else
    e.form.ShiftPress(row, editorcol::C1x);
  EXPECT_EQ(removed.count(), 1);
  // The source becomes a pole source: c2 is -1, the remaining current electrode takes the old C2
  // position, and each of its receiver rows shows "*" in the C2x column.
  EXPECT_EQ(e.ds.Sources[s].c2, -1);
  EXPECT_DOUBLE_EQ(e.ds.Sources[s].c1x, c2x);
  for (int r = 0; r < e.ds.Sources[s].ReceiverCount(); ++r)
    EXPECT_EQ(grid->item(row + r, editorcol::C2x)->text(), "*");
}

TEST(ElectrodeEditorWindow, PotentialViewRedrawsOnlyForAnotherCurrentPair) {
  Editor e;
  ASSERT_TRUE(RunForward(e.engine, e.ds, e.section, true));
  e.form.DistributionFields = e.engine.PotentialFields();
  ASSERT_FALSE(e.form.DistributionFields.empty());
  e.form.DistributionMode = true;
  // A pair no source can have, so the first selection always counts as a new current pair.
  e.form.LastCurrentPair = {-7, -7};
  QSignalSpy drawn(&e.form, &TEditForm::distributionReady);
  int s = -1;
  for (int q = 0; q < e.ds.Sources.Length() && s < 0; ++q)
    if (e.ds.Sources[q].ReceiverCount() >= 2) s = q;
  ASSERT_GE(s, 0);
  // A neighbouring source, taken to have a different current pair, is used to force the second
  // redraw.
  const int other = s + 1 < e.ds.Sources.Length() ? s + 1 : s - 1;
  e.form.SelectMeasurement(s, 0);
  EXPECT_EQ(drawn.count(), 1);
  e.form.SelectMeasurement(s, 1);  // same current pair: no redraw
  EXPECT_EQ(drawn.count(), 1);
  e.form.SelectMeasurement(other, 0);
  EXPECT_EQ(drawn.count(), 2);
  // The signal carries one value per node of the section's x node list.
  const auto nodes = drawn.last().at(0).value<ararofdoubleM>();
  EXPECT_EQ(nodes.Length(), e.section.XNodes.Length());

  e.form.SensitivityView = true;  // the sensitivity view draws every pick
  // Receiver 1, or receiver 0 when the source has only one, so this pick is on the same current
  // pair as before.
  e.form.SelectMeasurement(other, 1 % e.ds.Sources[other].ReceiverCount());
  EXPECT_EQ(drawn.count(), 3);
}

}  // namespace
}  // namespace xbr
