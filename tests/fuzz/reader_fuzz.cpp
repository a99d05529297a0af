// libFuzzer harness for the two survey readers. Every input goes through both
// readers (with read options chosen from its first byte); a crash, a sanitizer
// report or an inconsistent accepted dataset stops the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "data/DataReader.h"

namespace {

// Aborting, not returning, makes libFuzzer keep the current input as a crash, with the message on
// stderr saying which promise failed.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "reader_fuzz: %s\n", what);
  std::abort();
}

// Codes outside -1..1 fail at once. A negative code is a refusal and must carry a reason. Code 0
// or 1 is an accepted read: it must have no reason and only 13-value rows. The general-array
// reader (native false) may only return 0 with no model. A native read needs at least two rows,
// and HasModel must match code 1. Its grid has ModelX.size() - 1 columns of ModelZ.size() - 1
// cells.
void Check(const xbr::ReadResult& r, const xbr::SurveyDataset& ds, bool native) {
  using namespace xbr;
  if (r.code < -1 || r.code > 1) Fail("result code out of range");
  if (r.code < 0) {
    if (r.reason.empty()) Fail("refusal without a reason");
    return;
  }
  if (!r.reason.empty()) Fail("accepted read with a reason");
  for (std::size_t i = 0; i < ds.DataRows.size(); ++i)
    if (ds.DataRows[i].size() != 13) Fail("data row without 13 values");
  if (!native) {
    if (r.code != 0 || ds.HasModel) Fail("general-array reader reported a model");
    return;
  }
  if (ds.DataRows.size() < 2) Fail("native read accepted with fewer than 2 measurements");
  if (ds.HasModel != (r.code == 1)) Fail("HasModel disagrees with the result code");
  if (!ds.HasModel) return;
  if (ds.ModelX.size() < 2 || ds.ModelZ.size() < 2) Fail("model grid too small");
  const std::size_t columns = ds.ModelX.size() - 1;
  const std::size_t cells = ds.ModelZ.size() - 1;
  // Values and limits are checked for one band, or two when HasEta is set.
  for (std::size_t b = 0; b < (ds.HasEta ? 2u : 1u); ++b) {
    if (ds.ModelValues[b].size() != columns || ds.ModelLimits[b].size() != columns)
      Fail("model column count");
    for (std::size_t c = 0; c < columns; ++c)
      if (ds.ModelValues[b][c].size() != cells || ds.ModelLimits[b][c].size() != cells)
        Fail("model row length");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  xbr::ReadOptions options;
  // Empty input keeps the default options. Otherwise bit 0 of the first byte reverses, bit 1
  // shifts by 100, and bit 2 replaces 0 with 1e300.
  if (size > 0) {
    options.reverse = (data[0] & 1) != 0;
    options.shift = (data[0] & 2) != 0;
    options.shiftValue = 100;
    options.replace = (data[0] & 4) != 0;
    options.replaceOld = 0;
    options.replaceNew = 1e300;
  }
  {
    // A fresh dataset and stream for each reader, so the second check never sees what the first
    // read left behind.
    xbr::SurveyDataset ds;
    std::istringstream in(text);
    Check(xbr::ReadNativeData(in, ds, options), ds, true);
  }
  {
    xbr::SurveyDataset ds;
    std::istringstream in(text);
    Check(xbr::ReadRes2dInvData(in, ds), ds, false);
  }
  return 0;
}
