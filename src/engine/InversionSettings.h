// InversionSettings: every inversion and forward option of the program, with
// its default and the range the program setup dialog accepts.
//
// The main window owns one record; the setup dialog edits it, the settings file
// and the project configuration file store it, and the engine copies from it
// when a calculation starts. Fields are plain data so the engine can copy them
// directly. The setters are the checked way in: a value outside its range, not
// finite or equal to MissingValue is refused and the field keeps its previous
// value, which is how every entry box and file reader of the program behaves.
#pragma once

#include <array>
#include <string_view>

#include "base/DynArray.h"

namespace xbr {

// Inclusive range of a real setting. As with ParseFloatInRange, a bound of 0
// does not apply ("up to 1" is {0, 1}; {0, 0} accepts every finite number).
struct RealRange {
  double min = 0.0;
  double max = 0.0;

  // Finite, not MissingValue, and within the bounds that apply.
  bool Contains(double v) const;
  // Parses entry-box text (a "," is read as the decimal point); returns
  // MissingValue when it does not convert or lies outside the range.
  double Parse(std::string_view text) const;
};

// Inclusive range of an integer setting; both bounds always apply.
struct IntRange {
  int min = 0;
  int max = 0;
  constexpr bool Contains(int v) const { return v >= min && v <= max; }
};

// A stop criterion of the inversion: a switch and its value.
template <class T>
struct StopCriterion {
  bool enabled = false;
  T value{};
};

namespace InversionRange {
inline constexpr IntRange InversionStyle{0, 4};
inline constexpr RealRange InitialDamping{0.00001, 5.0};
inline constexpr RealRange SmoothnessRatio{0.1, 10.0};
inline constexpr RealRange FocusThreshold{0.0001, 10.0};
inline constexpr RealRange FocusSharpness{0.0, 1.0};  // no lower bound
inline constexpr IntRange FocusFilter{0, 1};
// Bounds of model values, indexed by parameter mode (0 resistivity, 1 polarizability).
inline constexpr std::array<RealRange, 2> MinValue{RealRange{0.00001, 1000.0},
                                                   RealRange{0.0, 20.0}};
inline constexpr std::array<RealRange, 2> MaxValue{RealRange{0.001, 1e7},
                                                   RealRange{0.01, 99.0}};
inline constexpr IntRange StopIterations{1, 50};
inline constexpr RealRange StopRms{0.001, 10.0};
inline constexpr RealRange StopReduction{0.1, 10.0};
inline constexpr IntRange SurfaceLayers{0, 3};
inline constexpr RealRange TopoCoefficient{0.0, 5.0};  // no lower bound
inline constexpr RealRange FactorDecay{1.0, 3.0};
inline constexpr IntRange Solver{0, 1};
inline constexpr RealRange LogBarrier{0.01, 1e8};
inline constexpr RealRange DataErrorPercent{0.01, 100.0};
inline constexpr RealRange DataErrorFloor{0.0, 1e6};  // no lower bound
inline constexpr RealRange DataErrorTermPercent{0.0, 100.0};  // no lower bound
inline constexpr RealRange DataErrorHuber{0.0, 100.0};  // 0: off
inline constexpr IntRange FactorRule{0, 1};
// Cells grouping: columns merged into one inversion block. The grouping grid's
// spin editor stops at 19, its "Set widths" box at 99.
inline constexpr IntRange GroupFactor{1, 99};
}  // namespace InversionRange

// How each iteration chooses its smoothing factor.
enum FactorRuleKind : int {
  kFactorScan = 0,         // the scan for the smallest objective (LineSearch, FactorDecay)
  kFactorDiscrepancy = 1,  // the largest factor whose predicted fit reaches the data errors
};

enum InversionStyleKind : int {
  kSmoothnessConstrained = 0,
  kOccam = 1,
  kMarquardt = 2,
  kBlocks = 3,
  kFocused = 4,
};

struct InversionSettings {
  // ---- regularisation
  int InversionStyle = kSmoothnessConstrained;
  double InitialDamping = 0.01;    // λ0, weight of the model term
  double SmoothnessRatio = 1.0;    // horizontal to vertical smoothness of the flatness filter
  // ε of the focusing weights of the active parameter mode; the value of the
  // other mode is kept aside and exchanged by the mode buttons.
  double FocusThreshold = 0.01;
  double InactiveFocusThreshold = 0.01;
  double FocusSharpness = 0.5;     // kept, shown and saved; no calculation reads it
  int FocusFilter = 0;             // 0 "Own", 1 "Other" parameter's model gives the focusing weights
  bool RobustL1 = true;            // L1 reweighting of the data from the second iteration
  bool UseReference = false;       // the averaged starting model is the reference model

  // ---- bounds of the model values per parameter mode (0 resistivity, 1 polarizability)
  std::array<double, 2> MinValue{0.01, 0.0};
  std::array<double, 2> MaxValue{5000.0, 30.0};

  // ---- stop criteria
  StopCriterion<int> StopIterations{true, 10};
  StopCriterion<double> StopRms{false, 0.1};         // objective below the value
  StopCriterion<double> StopReduction{false, 1.0};   // percent, three iterations in a row

  // ---- forward calculation
  // false total potential, true secondary potential. The secondary scheme is
  // the default: on the grids the mesh constructor lays out, the total scheme
  // misses the apparent resistivity of a homogeneous half-space by up to tens
  // of percent next to the current electrodes, the secondary scheme not at all.
  bool secondaryScheme = true;
  int SurfaceLayers = 0;           // never stored; reset when a data file is opened
  // The model section holds the authoritative coefficient; this copy is what
  // the engine receives with the other settings.
  double TopoCoefficient = 1.0;
  bool AutoSwitchElectrodes = true;  // kept, shown and saved

  // ---- cells grouping for large models: one (factor, group) pair per model
  // row; factor = model columns merged into one block, group = band number
  // (consecutive rows of the same group are merged vertically). Used only when
  // LargeModel is on; empty until the setup dialog builds it.
  bool LargeModel = false;
  Points RowGroups;

  // ---- data errors and the factor rule
  // Error of every measurement, three parts added in quadrature:
  // DataErrorPercent of the observed resistance; DataErrorTermPercent of its
  // four potential terms taken without their signs, at the survey's median
  // apparent resistivity (ρ̄ · UncancelledTerms); and an absolute floor
  // DataErrorFloor (ohm). The data are weighted by their errors, χ²/N
  // measures the fit, and with the discrepancy rule each iteration takes the
  // largest smoothing factor whose predicted χ²/N reaches its target (never
  // below 1) and the inversion stops once χ²/N ≤ 1 or the fit stops improving.
  // The term part covers the modelling and electrode-position error of
  // measurements whose terms nearly cancel (far cross-hole bipoles, arrays
  // near a null): that error is a share of the terms, not of their small
  // difference. It scales with the ground's resistivity and the survey's
  // size as the resistances do, so a conductive site or a wide survey is
  // fitted as closely as a resistive or a small one. 0.001 % gives a few
  // 1e-5 ohm for bipoles 15 m apart at 100 ohm-m. The absolute floor, 0 by
  // default, is for an instrument's noise level in ohm.
  // DataErrorHuber c (discrepancy rule; 0 turns it off): a measurement whose
  // residual exceeds c times its error, or c times the robust spread of all
  // residuals while that is larger, is down-weighted as Huber's estimator
  // does, and counts c·(2|t| − c) instead of t² in χ²/N, so a few bad
  // readings neither pull the model nor keep χ²/N from reaching 1.
  double DataErrorPercent = 3.0;
  double DataErrorTermPercent = 0.001;
  double DataErrorFloor = 0.0;
  double DataErrorHuber = 2.5;
  int FactorRule = kFactorDiscrepancy;

  // ---- "Advanced" menu options
  bool LineSearch = true;          // factor scan; off: fixed decay of the factor
  double FactorDecay = 1.2;        // divisor of the factor per iteration without the scan
  int Solver = 0;                  // 0 conjugate gradients, 1 projected Seidel
  bool FullScan = false;           // scan all factors in every iteration
  bool LengthStepOn = false;       // step-length refinement after the factor choice
  bool DisplayProcess = false;     // feed the inversion progress plot
  bool UseAverageWindow = false;   // windowed reference averaging
  int AverageWindowColumns = 2;
  int AverageWindowRows = 2;
  double LogBarrier = 10.0;        // kept and shown; no calculation reads it

  // ---- stored with the settings, without effect on any calculation
  bool Autoex = false;
  double SpareReal = 0.0;
  double SpareReal2 = 0.01;

  // Checked setters: true when the value was taken, false (and no change)
  // when it lies outside the field's range.
  bool SetInversionStyle(int v);
  bool SetInitialDamping(double v);
  bool SetSmoothnessRatio(double v);
  bool SetFocusThreshold(double v);
  bool SetFocusSharpness(double v);
  bool SetFocusFilter(int v);
  bool SetMinValue(int mode, double v);  // mode outside 0..1 is refused
  bool SetMaxValue(int mode, double v);
  bool SetStopIterationsCount(int v);
  bool SetStopRmsValue(double v);
  bool SetStopReductionValue(double v);
  bool SetSurfaceLayers(int v);
  bool SetTopoCoefficient(double v);
  bool SetFactorDecay(double v);
  bool SetSolver(int v);
  bool SetLogBarrier(double v);
  bool SetDataErrorPercent(double v);
  bool SetDataErrorFloor(double v);
  bool SetDataErrorTermPercent(double v);
  bool SetDataErrorHuber(double v);
  bool SetFactorRule(int v);
  // Takes the grouping when RowGroupsAreValid accepts it.
  bool SetRowGroups(const Points& groups);

  // The mode buttons exchange the focusing thresholds of the two modes.
  void ExchangeFocusThresholds();

  // The setup dialog's "Default" button: restores the inversion options to
  // their defaults (both focusing thresholds, sharpness, stop criteria, focusing
  // filter, reference, electrode switching, style, scheme, damping, smoothness
  // ratio, "autoex"). With observed data it also turns LargeModel on and sets
  // one pair per model row: (1, 0) for the first row and (2, r) for row r after
  // it. The bounds, RobustL1, TopoCoefficient, SurfaceLayers and the menu
  // options are left alone.
  void RestoreSetupDefaults(bool hasObserved, int modelRows);

  // (1, r) for every row r: every cell its own inversion parameter.
  static Points SeparateRowGroups(int modelRows);
  // A grouping the editor can produce: every factor within GroupFactor, the
  // first group 0 and every later group equal to the one above or one more.
  // The empty grouping is valid.
  static bool RowGroupsAreValid(const Points& groups);
};

// Independent copy (RowGroups shares storage under plain assignment).
InversionSettings CopySettings(const InversionSettings& s);

}  // namespace xbr
