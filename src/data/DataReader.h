// Readers of survey files: the native ".xbr" format (measurements, extra nodes,
// topography, optional model) and the general-array cross-borehole ".dat"
// format. They fill the raw members of a SurveyDataset; PrepareDataset does the
// rest. Neither reader ever crashes, hangs or allocates without bound on bad
// input: a refused file gives code -1 and says why.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include "data/SurveyDataset.h"

namespace xbr {

// Longest line (in characters, without the line end) the readers accept. A
// longer line refuses the file, or only the model section when it lies there;
// it is never held in memory beyond this length.
inline constexpr std::size_t kMaxLineLength = std::size_t{1} << 20;

struct ReadResult {
  // -1 refused, 0 measurements read (no model), 1 measurements and model read.
  int code = -1;
  // Why the file was refused (empty on success).
  std::string reason;
  // 1-based line the reason refers to; 0 when it concerns the whole file.
  int line = 0;
  // Things that were read around without refusing the file (for example a
  // damaged model section that was left out).
  std::vector<std::string> warnings;

  bool ok() const { return code >= 0; }
  // "line N: reason" or just the reason.
  std::string Describe() const;
};

// Both readers read the whole stream before they touch the dataset: a refused
// file (code -1) leaves every member of it as it was.

// Native reader. The read options Replace, Reverse and Shift act on the x
// coordinates of every measurement.
ReadResult ReadNativeData(std::istream& in, SurveyDataset& ds, const ReadOptions& options);
ReadResult ReadNativeFile(const std::string& path, SurveyDataset& ds, const ReadOptions& options);

// General-array cross-borehole reader; never reads a model.
ReadResult ReadRes2dInvData(std::istream& in, SurveyDataset& ds);
ReadResult OpenRes2dInvDataFile(const std::string& path, SurveyDataset& ds);

}  // namespace xbr
