// Writer of the native ".xbr" survey/project file.
//
// Every field is written so that the native reader gives the same survey back:
// the measurements in Sources order, weights to one significant digit,
// profiles, extra nodes, topography and, for the model variants, the model
// grid, both parameter families' values and limits, start values and colour
// ranges.
#pragma once

#include <string>

#include "data/SurveyDataset.h"

namespace xbr {

// The path with its extension replaced by `extension` (".xbr"); a name
// without an extension gets it appended.
std::string ReplaceExtension(const std::string& path, const std::string& extension);

// Text of a native file. observed selects the observed values (res, etaa) or
// the calculated ones (resCalc, etaaCalc); withModel appends the stored model
// (ModelX, ModelZ, ModelValues, ModelLimits, StartValue, ColourRange,
// TopoCoefficient). The resistivity family is always written in the
// resistivity fields: in polarizability mode the values are taken from the
// fields that hold them there, exactly as if the dataset had been switched to
// resistivity mode for the write; the dataset itself is not touched. Returns
// false with a reason, and no text, when withModel is asked for a stored model
// whose rows do not match its grid.
bool NativeFileText(const SurveyDataset& ds, bool observed, bool withModel, std::string& text,
                    std::string* reason = nullptr);

// Writes that text to `path` (replacing the file as a whole, see AtomicFile).
// The configuration file beside a project is not written here; see
// SaveNativeVariant in app/core/ProjectSave.h. Returns false with a reason when nothing was written.
bool WriteDataFile(const std::string& path, const SurveyDataset& ds, bool observed, bool withModel,
                   std::string* reason = nullptr);

}  // namespace xbr
