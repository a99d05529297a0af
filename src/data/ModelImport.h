// Readers behind the "Import model/data" command: a curve of (x, y) points
// from a ".dat" file, drawn over the calculated-data pane, and a model grid
// from a native project file or from the model files of four related modelling
// programs, shown read-only beside the current work. Nothing here touches the
// survey or the model being interpreted; the readers only build plain records
// that the windows display.
//
// The readers never crash, hang or allocate by a count read from a file: lines
// are capped in length, files in size, and a model is returned only when every
// one of its rows matches its grid. Otherwise the result says why.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/Supermath2d.h"

namespace xbr {

// Filter of the open dialog while importing.
inline constexpr std::string_view kImportFilter = "Import data|*.dat;*.h5t;*.y3p;*.xbr;*.e6n";
// What the user is told when a file holds no usable model.
inline constexpr std::string_view kNoModelMessage = "No model data in the file";
// Largest file the import readers take in (model and curve files are small; a
// bigger file is not one of them).
inline constexpr std::size_t kMaxImportFileSize = std::size_t{256} << 20;
// Longest line (without its line end) the import readers accept; a longer one
// refuses the file.
inline constexpr std::size_t kMaxImportLineLength = std::size_t{1} << 20;

// File kinds, chosen by the extension in lower case.
enum class ImportFileKind {
  Curve,    // ".dat": (x, y) points
  Native,   // ".xbr": the model section of a native project file
  Qfx,      // ".qfx": potential-field model (density, susceptibility or both)
  W7r,      // ".w7r": resistivity model, optionally with polarizability
  H5t,      // ".h5t": resistivity model with coordinates in kilometres
  E6n,      // ".e6n": self-potential modelling program's resistivity model
  Y3p,      // ".y3p": offered by the dialog, but its layout is unknown
  Unknown,  // anything else
};

ImportFileKind ImportKindOf(const std::string& path);

enum class ImportStatus {
  Imported,     // the record is complete
  NoData,       // no model (or fewer than two curve points) in the file
  Unsupported,  // a file kind that cannot be imported
  FileError,    // the file could not be read
};

// The physical parameter one imported-model window shows.
enum class ImportedQuantity { Resistivity, Polarizability, Density, Susceptibility };

// Caption of a quantity in the chart markup ("<font name=symbol>r<font name=arial size=-3>m"...).
std::string QuantityCaption(ImportedQuantity quantity);
// Colour-scale mode a quantity is shown with: 1 (logarithmic) for resistivity,
// 0 (linear) for the others.
int QuantityScaleMode(ImportedQuantity quantity);

// One parameter of an imported model: what one window shows.
struct ImportedParameter {
  ImportedQuantity Quantity = ImportedQuantity::Resistivity;
  std::string Caption;
  int ScaleMode = 1;         // 0 linear, 1 logarithmic
  double StartValue = 0.0;   // half-space value; 0 keeps the window's own
  double ColourMin = 0.0;
  double ColourMax = 0.0;
  ararofdoubleM Values;      // [column][row]
  ararofcomplexM Limits;     // [column][row] (lower, upper); (0, 0) is unset
};

// A model read from a file. Every per-cell array is sized columns x rows of the
// grid: (XNodes - 1) x (ZNodes - 1).
struct ImportedModel {
  ImportFileKind Kind = ImportFileKind::Unknown;
  std::string Title;               // the file path; titles the window(s)
  arofdoubleM XNodes;              // column boundaries, strictly increasing
  arofdoubleM ZNodes;              // row boundaries (depths), strictly increasing
  arofcomplexM Topography;         // (x, elevation), ascending x; empty for none
  double TopoCoefficient = 0.0;
  ararofboolM Fixed;               // [column][row]; shared by both parameters
  ImportedParameter First;
  std::optional<ImportedParameter> Second;

  std::size_t Columns() const { return XNodes.size() < 2 ? 0 : XNodes.size() - 1; }
  std::size_t Rows() const { return ZNodes.size() < 2 ? 0 : ZNodes.size() - 1; }
};

struct ModelImportResult {
  ImportStatus Status = ImportStatus::NoData;
  // Text for the user: empty on success, kNoModelMessage when the file holds no
  // usable model, otherwise what went wrong.
  std::string Message;
  // Why (for logs and the command line); `Line` is 1-based, 0 for the whole file.
  std::string Reason;
  int Line = 0;
  std::optional<ImportedModel> Model;  // set exactly when Status is Imported

  bool ok() const { return Status == ImportStatus::Imported; }
  // "Message (line N: reason)" or the parts that are present.
  std::string Describe() const;
};

// Reads a model file of the given kind held in `text`; `title` becomes the
// record's title. Curve, Y3p and Unknown kinds are Unsupported.
ModelImportResult ReadImportedModelText(std::string_view text, ImportFileKind kind,
                                        const std::string& title = {});
// Reads the model file at `path`, choosing the reader by its extension.
ModelImportResult ReadImportedModelFile(const std::string& path);

// An imported curve: the points of the "Import" series, in file order, and the
// label its last point carries.
struct ImportedCurve {
  std::string Title = "Import";
  arofcomplexM ImportedPoints;  // (x, y)
  std::string LastPointLabel;   // the file name without its folder
};

struct CurveImportResult {
  // Imported when at least two points were read; NoData with fewer.
  ImportStatus Status = ImportStatus::NoData;
  std::string Reason;
  int Line = 0;
  ImportedCurve Curve;  // the points read, also when there are too few

  bool ok() const { return Status == ImportStatus::Imported; }
};

// Every line with at least two numbers gives one point (first, second number);
// other lines are skipped. `label` goes to the last point.
CurveImportResult ReadImportedCurveText(std::string_view text, const std::string& label = {});
CurveImportResult ReadImportedCurveFile(const std::string& path);

}  // namespace xbr
