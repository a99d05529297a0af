// The in-memory survey: the measurements as read, the same measurements
// grouped by current-electrode pair with every per-measurement quantity, the
// table of distinct electrodes, node lists, topography, profiles and the model
// a project file may carry. PrepareDataset derives everything from the raw
// members the readers fill.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "data/CrossholeWeights.h"
#include "base/SurveyTypes.h"
#include "base/Supermath2d.h"

namespace xbr {

// Options that act on the next read of a data file and the next preparation.
// They live only while the program runs.
struct ReadOptions {
  bool replace = false;
  double replaceOld = 0.0;
  double replaceNew = 0.0;
  bool reverse = false;
  bool shift = false;
  double shiftValue = 0.0;
  bool extendedNodes = false;
  // Build the cross-hole pseudo-image weights. Only the data panes draw them,
  // and on a big survey they take more time and memory than every other step
  // together, so a front end without panes leaves them out (the weights stay
  // empty: no image node).
  bool imageWeights = true;
};

class SurveyDataset {
 public:
  // ---- raw members, filled by the readers
  ararofdoubleM DataRows;   // rows of 13 reals, see row:: in SurveyTypes.h
  arofcomplexM ExtraNodes;  // (x, z) extra mesh nodes
  arofcomplexM Topography;  // (x, z) points
  bool HasEta = false;
  bool SresHeader = false;
  bool HasModel = false;
  bool HasObserved = true;
  bool HasCalculated = false;
  int ParameterMode = 0;  // 0 resistivity, 1 polarizability

  // ---- stored model of a project file
  std::array<double, 2> StartValue{10.0, 0.0};
  std::array<ComplexM, 2> ColourRange{ComplexM{1.0, 100.0}, ComplexM{0.0, 1.0}};
  arofdoubleM ModelX, ModelZ;
  std::array<ararofdoubleM, 2> ModelValues;
  std::array<ararofcomplexM, 2> ModelLimits;
  double TopoCoefficient = 0.0;  // handed to the model section

  // ---- derived by PrepareDataset
  Asource Sources;
  elecarray Electrodes;
  arofdoubleM SurveyXNodes, SurveyZNodes;
  arofintM ProfileNumbers;
  DynArray<arofcomplexM> ProfileNodes;
  arofcomplexM ProfileMin, ProfileMax, ProfileLength;
  std::array<double, 4> ElectrodeBox{1e19, 1e19, -1e19, -1e19};  // xmin, zmin, xmax, zmax
  arofdoubleM Spacings;
  arofdoubleM LevelValues, PositionValues;
  pseudocrosshole CrossholeWeights;
  int CurrentProfile = 0;
  double TopMax = 0.0;  // largest topography value over SurveyXNodes

  // Empties every member (raw and derived) and resets the flags.
  void Clear();

  // Derives everything from DataRows, Topography, ExtraNodes and the options.
  // weightThreads is the thread count of the cross-hole weight build (<= 0:
  // one per processor). `progress`, when given, is called before each step
  // with the steps done and their total, on the calling thread; when it
  // returns false the preparation stops there, leaves the dataset half
  // prepared (to be thrown away) and returns false.
  using PrepareProgress = std::function<bool(int done, int total)>;
  bool PrepareDataset(const ReadOptions& options, int weightThreads = 0,
                      const PrepareProgress& progress = {});

  // Number of measurements over all sources.
  int MeasurementCount() const;
  // The first measurement (in source-then-receiver order, counted from 1, with
  // its electrode positions) whose calculated resistance, apparent resistivity
  // or, with polarizability, apparent polarizability is not a finite number;
  // empty when every calculated value is finite.
  std::string FirstNonFiniteCalculated() const;
  // Texts of the profile selector: every profile number with FormatReal(0, on).
  std::vector<std::string> ProfileListTexts() const;
  // Whether the resistivity/polarizability mode buttons are shown.
  bool ShowModeButtons() const { return HasEta; }

  // Exchanges the resistivity and polarizability families in every receiver.
  void SetParameterMode(int mode);
};

// ---- lookup routines (tolerance 1e-5 for reals)
inline constexpr double PositionTolerance = 1e-5;

// Index of v in an ascending list (first entry within the tolerance); -1 for
// MissingValue or when absent.
int FindReal(const arofdoubleM& ascending, double v);
// Index of v in a list; -1 for 123456789 or when absent.
int FindInt(const arofintM& values, std::int32_t v);
// First electrode with both coordinates within the tolerance; -1 when absent.
int FindElectrode(const elecarray& electrodes, double x, double z);
// Append-unique: skips MissingValue and values within the tolerance of an entry.
void AppendUniqueReal(arofdoubleM& values, double v);
void AppendUniqueInt(arofintM& values, std::int32_t v);
// Skips a pair whose x is MissingValue; duplicate when both coordinates match.
void AppendUniquePair(arofcomplexM& values, ComplexM v);

}  // namespace xbr
