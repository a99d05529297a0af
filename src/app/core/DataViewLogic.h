// What the main window's data panes show and what the mouse does to the
// measurements, without any widget: the value of a measurement in a
// pseudo-section, the pane titles and colour-bar captions, finding the
// measurement behind a clicked graph point, the measurement row numbering
// shared with the electrode editor, weight toggling, value dragging, the
// misfit texts of the status bar and the electrodes of a profile.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/core/MeasurementRef.h"
#include "data/SurveyDataset.h"

namespace xbr {

// View state of the data panes (members of the main window).
struct DataViewState {
  int DataQuantity = 0;   // 0 apparent value, 1 resistance
  int CalcView = 0;       // calculated pane: 0 calculated data, 1 relative difference
  int DataDisplay = 0;    // 0 pseudo-section, 1 graphics-plot
  int GraphGrouping = 0;  // 0 Iso-Pole, 1 Iso-PsZ
  int PoleGroupKind = -1; // electrode (pair) of the Iso-Pole curves; -1 none usable
};


// ---------------------------------------------------------------- values and titles

// Value of one measurement in a pseudo-section of the observed (true) or the
// calculated pane; MissingValue when the pane has no value for it.
double MeasurementValue(const source& s, int receiver, bool observed, const DataViewState& view,
                        int parameterMode, bool hasObserved);
// Every measurement's value in measurement order (sources, then receivers).
std::vector<double> MeasurementValues(const SurveyDataset& ds, bool observed, const DataViewState& view);

std::string DataTitle(bool observed, const DataViewState& view, int parameterMode);
// Colour-bar caption in chart markup, with the unit.
std::string ValueCaption(bool observed, const DataViewState& view, int parameterMode);
// Title of the value axis of a graphics-plot (UTF-8, with the unit).
std::string ValueAxisTitle(const DataViewState& view, int parameterMode);
// Colour-bar caption of the model (chart markup, with the unit).
std::string ModelUnitCaption(int parameterMode);
// DataTitle + ",  pr " + the number of the current profile.
std::string PaneTitle(const SurveyDataset& ds, bool observed, const DataViewState& view);

// ---------------------------------------------------------------- picking

// The measurement behind a point (x = value, y = position along the profile)
// of curve `curve` of a graph: the first measurement of the current profile
// on that curve whose value (res or roa, resCalc or roaCalc by the quantity,
// signed) and position match. Iso-PsZ curves match exactly, Iso-Pole curves
// within 1e-8 in value and 1e-5 in position.
MeasurementRef FindMeasurementPoint(const SurveyDataset& ds, int curve, bool observed, const DataViewState& view,
                                    double x, double y);

// Running number of a measurement among the rows the electrode editor lists
// (in polarizability mode a measurement whose etaa is missing has no row):
// -1 when it has none. MeasurementOfRow is the inverse; (-1, -1) beyond the last row.
int RowOfMeasurement(const SurveyDataset& ds, int source, int receiver);
MeasurementRef MeasurementOfRow(const SurveyDataset& ds, int row);
// Every row's measurement in row order, in one pass over the survey.
std::vector<MeasurementRef> MeasurementRows(const SurveyDataset& ds);

// ---------------------------------------------------------------- editing by mouse

// Alt-click: a non-zero weight becomes 0, a zero weight 1.
double ToggledWeight(double weight);

// Dragging an observed point to value x: the dragged quantity takes x and the
// other one follows (geometric factor in resistivity mode, the polarizable
// resistance in polarizability mode). Refused (false, nothing changed) when
// the other quantity cannot be derived: k = 0, a resistance of 0, or an
// apparent polarizability of 100, or a value that is not finite.
bool ApplyDraggedValue(source& s, int receiver, double x, int dataQuantity, int parameterMode);

// Every measurement with an electrode at (x, z) (within the position
// tolerance) gets the weight; returns how many there were.
int SetWeightAtElectrode(SurveyDataset& ds, double x, double z, double weight);

// ---------------------------------------------------------------- status texts

// A number for status texts and titles: at most three significant digits
// after the point ("21.47", "0.0316", "3.16e-32", "4500"), never long.
std::string ShortNumber(double v);

// Status text of the misfit: "Misfit 21.47 % (profile 21.50 %)".
std::string MisfitStatusAfterCalculation(double overall, double profile);
// The same after a profile change, or "*" without observed data or without a
// misfit for that profile.
std::string MisfitStatusOnProfileChange(bool hasObserved, double overall, const arofdoubleM& profileMisfit,
                                        int profile);

// ---------------------------------------------------------------- electrodes

// Per electrode of the dataset: whether it stands on one of the positions of
// the profile (within the position tolerance).
std::vector<bool> ElectrodesOfProfile(const SurveyDataset& ds, int profile);

// Electrode indices of a measurement in the order C1, C2, P1, P2 (-1 absent).
std::array<int, 4> MeasurementElectrodes(const SurveyDataset& ds, MeasurementRef m);

}  // namespace xbr
