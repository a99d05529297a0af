// The electrode editor window: every measurement of the survey as one row of
// a grid, where observed values and weights are corrected, single electrodes
// removed (Shift-press on a coordinate) and a measurement picked. While a
// distribution view runs, picking a row also computes the potential or
// sensitivity distribution of that measurement.
#pragma once

#include <QWidget>

#include <array>
#include <functional>

#include "app/core/ElectrodeEditor.h"
#include "data/SurveyDataset.h"
#include "model/Section2D.h"

class QTableWidget;
class QTableWidgetItem;
class QToolButton;

namespace xbr {

class ResForwardInvers;

class TEditForm : public QWidget {
  Q_OBJECT
 public:
  explicit TEditForm(QWidget* parent = nullptr);

  // What the editor works on; set by the main window (not owned).
  SurveyDataset* Dataset = nullptr;
  TTModelSection2d* Section = nullptr;
  ResForwardInvers* Engine = nullptr;
  // The quantity the data panes show: 0 apparent values, 1 resistances.
  std::function<int()> DataQuantity = [] { return 0; };

  // Distribution view state (set by the distribution commands).
  bool DistributionMode = false;
  bool SensitivityView = false;
  bool ContourFill = false;
  std::array<int, 2> LastCurrentPair{0, 0};
  // Potential of every current electrode at every mesh node (the engine's
  // PotentialFields) for the potential view.
  ararofdoubleM DistributionFields;

  // Rebuilds the grid from the survey.
  void FillEditor();
  // Selects grid row k + 1 of measurement (s, r) (a pick on the graphs).
  void SelectMeasurement(int s, int r);
  // Rewrites the apparent-value and resistance cells of a row (values dragged
  // on the observed graph).
  void RefreshValueCells(int s, int r);

  QTableWidget* Grid() const { return grid_; }
  // Grid row of a measurement row k (k from 0) is k + 1: row 0 is the header.
  int CurrentMeasurementRow() const;

  // Test entry points: the same paths as typing into a cell and Shift-pressing one.
  bool EnterText(int gridRow, int column, const QString& text);
  void ShiftPress(int gridRow, int column);
  void SelectRow(int gridRow);

 signals:
  // A measurement was picked: the window marks it and its electrodes.
  void measurementSelected(int source, int receiver);
  // A value was changed; `refreshPanes` when it belongs to the shown profile.
  void valueChanged(int source, int receiver, bool refreshPanes);
  // An electrode was removed: the mesh must be rebuilt.
  void electrodeRemoved();
  // Node values of a distribution, one per model grid node [column boundary][row
  // boundary], already scaled for drawing; the window renders them.
  void distributionReady(const ararofdoubleM& nodes, bool fill);
  // "BitBtn1": the window opens the isoline setup for the distribution renderer.
  void distributionSetupRequested();
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ItemChanged(QTableWidgetItem* item);
  void CurrentRowChanged(int row);
  void ComputeDistribution(int s, int r);
  void SetCell(int row, int column, const QString& text, bool editable);
  void PaintRow(int row, bool current);

  QTableWidget* grid_ = nullptr;
  QToolButton* setupButton_ = nullptr;
  bool filling_ = false;
  int currentRow_ = -1;
};

}  // namespace xbr

Q_DECLARE_METATYPE(xbr::ararofdoubleM)
