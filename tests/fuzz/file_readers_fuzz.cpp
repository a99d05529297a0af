// libFuzzer harness for every reader besides the two survey readers: the
// project configuration, the settings file (INI), the model imports of every
// kind, curves, boundary files, borehole log lists with their log files, 1-D
// logs, model selections and section files. Every input goes through each of
// them; a crash, a hang, a sanitizer report or an accepted result that breaks
// its reader's promises stops the run. Readers that take a path read the input
// from one temporary file per process.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/core/DataOperations.h"
#include "data/Configuration.h"
#include "data/IniFile.h"
#include "data/ModelImport.h"
#include "data/SectionFile.h"
#include "data/SettingsFile.h"
#include "model/Overlays.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "file_readers_fuzz: %s\n", what);
  std::abort();
}

// The input as a file with the given extension (readers choose by it).
std::string AsFile(const std::string& text, const char* extension) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("xbr-fuzz-" + std::to_string(::getpid()) + extension);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return path.string();
}

void CheckModel(const xbr::ModelImportResult& r) {
  if (r.ok() != r.Model.has_value()) Fail("import status and model disagree");
  if (!r.ok()) return;
  const xbr::ImportedModel& m = *r.Model;
  if (m.Columns() == 0 || m.Rows() == 0) Fail("imported model without cells");
  for (std::size_t i = 1; i < m.XNodes.size(); ++i)
    if (!(m.XNodes[i] > m.XNodes[i - 1])) Fail("imported x lines not increasing");
  for (std::size_t i = 1; i < m.ZNodes.size(); ++i)
    if (!(m.ZNodes[i] > m.ZNodes[i - 1])) Fail("imported z lines not increasing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  {  // project configuration
    xbr::InversionSettings settings;
    std::istringstream in(text);
    const xbr::ReadResult r = xbr::ReadConfiguration(in, settings);
    if (!r.ok() && r.reason.empty()) Fail("configuration refused without a reason");
  }
  {  // settings file
    const xbr::IniFile ini = xbr::IniFile::Parse(text);
    xbr::MainWindowSettings window;
    xbr::InversionSettings inversion;
    xbr::LoadCommonSettings(ini, window, inversion);
    (void)xbr::IniFile::Parse(ini.Serialize());
  }
  for (const xbr::ImportFileKind kind :
       {xbr::ImportFileKind::Native, xbr::ImportFileKind::Qfx, xbr::ImportFileKind::W7r,
        xbr::ImportFileKind::H5t, xbr::ImportFileKind::E6n}) {
    CheckModel(xbr::ReadImportedModelText(text, kind));
  }
  {  // curves
    const xbr::CurveImportResult r = xbr::ReadImportedCurveText(text);
    if (r.ok() != (r.Curve.ImportedPoints.size() >= 2)) Fail("curve status and point count disagree");
  }
  {  // boundary lines
    std::string reason;
    const auto lines = xbr::ParseBoundaryFile(text, &reason);
    if (!lines && reason.empty()) Fail("boundary file refused without a reason");
    if (lines && lines->empty()) Fail("boundary file accepted without a polyline");
  }
  {  // 1-D logs and model selections
    std::string reason;
    if (!xbr::ParseLogText(text, &reason) && reason.empty()) Fail("1-D log refused without a reason");
    (void)xbr::ParseSelectionText(text);
  }
  {  // borehole log data, log lists and section files, read from a file
    std::string reason;
    xbr::carotagedata log;
    if (xbr::ReadLogData(AsFile(text, ".log"), log, &reason)) {
      if (log.points.empty()) Fail("log accepted without a point");
    } else if (reason.empty()) {
      Fail("log refused without a reason");
    }
    reason.clear();
    if (!xbr::ReadCarotageList(AsFile(text, ".crt"), &reason) && reason.empty())
      Fail("log list refused without a reason");
    reason.clear();
    if (!xbr::ReadSectionFile(AsFile(text, ".sec"), &reason) && reason.empty())
      Fail("section file refused without a reason");
  }
  return 0;
}
