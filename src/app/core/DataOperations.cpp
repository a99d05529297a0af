// Weight commands and model selection files.
#include "app/core/DataOperations.h"

#include "data/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "data/AtomicFile.h"
#include "base/Supermath2d.h"

namespace xbr {

namespace {

// Misfit of one measurement; false when it has none (see MisfitToWeight).
bool Misfit(double observed, double calculated, bool polarizability, double& m) {
  // MissingValue is a sentinel compared exactly; if either side is missing, there is no misfit.
  if (observed == MissingValue || calculated == MissingValue) return false;
  if (!std::isfinite(observed) || !std::isfinite(calculated)) return false;
  if (polarizability) {
    m = std::fabs(observed - calculated);
    return true;
  }
  // The logarithm needs positive values. Example: observed 100 and calculated 50 give |ln 100 - ln
  // 50| = ln 2, about 0.693.
  if (!(observed > 0.0) || !(calculated > 0.0)) return false;
  m = std::fabs(std::log(observed) - std::log(calculated));
  return std::isfinite(m);
}

}  // namespace

bool MisfitToWeight(SurveyDataset& ds) {
  if (!ds.HasCalculated) return false;
  const bool polarizability = ds.ParameterMode == 1;

  // One pass for the misfits (absent ones marked), then one for the weights.
  std::vector<double> misfits;
  // Only real misfits go into valid, so RobustCentre never sees the sentinel. The misfits vector
  // keeps one slot per roaCalc entry, sentinel included, so the second pass can walk it in step.
  arofdoubleM valid;
  for (const source& s : ds.Sources) {
    for (int r = 0; r < s.roaCalc.Length(); ++r) {
      double m = 0.0;
      // A receiver that has a calculated value but no observed slot counts as having no misfit.
      const double observed = r < s.roa.Length() ? s.roa[r] : MissingValue;
      if (Misfit(observed, s.roaCalc[r], polarizability, m)) {
        misfits.push_back(m);
        valid.push_back(m);
      } else {
        misfits.push_back(MissingValue);
      }
    }
  }
  const double centre = RobustCentre(valid);
  // A sentinel centre gives scale 0, which falls to the exact-fit rule below. Example: centre 0.1
  // gives scale 0.3; a misfit of 0.15 then weighs 0.5, and a misfit of 0.45 is clamped to 0.
  const double scale = centre == MissingValue ? 0.0 : 3.0 * centre;

  std::size_t next = 0;
  for (source& s : ds.Sources) {
    for (int r = 0; r < s.roaCalc.Length(); ++r) {
      // next advances for every roaCalc entry, including those skipped just below. This keeps it
      // aligned with the push order of the first pass.
      const double m = misfits[next++];
      if (r >= s.weight.Length()) continue;
      double w;
      if (m == MissingValue)
        w = 0.0;
      else if (scale > 0.0)
        w = std::clamp(1.0 - m / scale, 0.0, 1.0);
      else
        w = m == 0.0 ? 1.0 : 0.0;
      s.weight[r] = w;
    }
  }
  return true;
}

// Out-of-range references are skipped silently. A reference listed twice is written and counted
// twice, so the count can exceed the number of distinct measurements.
int SetWeights(Asource& sources, std::span<const MeasurementRef> measurements, double w) {
  int count = 0;
  for (const MeasurementRef& m : measurements) {
    if (m.source < 0 || m.source >= sources.Length()) continue;
    source& s = sources[static_cast<std::size_t>(m.source)];
    if (m.receiver < 0 || m.receiver >= s.weight.Length()) continue;
    s.weight[static_cast<std::size_t>(m.receiver)] = w;
    ++count;
  }
  return count;
}

std::string SelectionText(const TTModelSection2d& section) {
  std::string out;
  if (section.Layers.empty()) return out;
  const ararofdoubleM& values = section.Layers[0];
  for (int i = 0; i < values.Length(); ++i) {
    const arofdoubleM& column = values[static_cast<std::size_t>(i)];
    const arofboolM* selected =
        i < section.Selected.Length() ? &section.Selected[static_cast<std::size_t>(i)] : nullptr;
    // A null selection (a column beyond the Selected array) ends this loop at once. The loop also
    // stops at the shorter of the column and its flags.
    for (int j = 0; selected != nullptr && j < column.Length() && j < selected->Length(); ++j) {
      if (!(*selected)[static_cast<std::size_t>(j)]) continue;
      out += FormatDefaultReal(column[static_cast<std::size_t>(j)]);
      out += ' ';
    }
    // A newline is always appended, so the text has one line per column even where nothing is
    // selected.
    out += '\n';
  }
  return out;
}

bool SaveSelection(const std::string& path, const TTModelSection2d& section, std::string* reason) {
  return WriteFileAtomically(path, SelectionText(section), reason);
}

ararofdoubleM ParseSelectionText(const std::string& text) {
  ararofdoubleM rows;
  std::size_t start = 0;
  // Using <= also parses the part after the last newline, or the whole text when there is none. "1
  // 2\n" yields the segments "1 2" and ""; the empty one adds no row.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const arofdoubleM numbers = ParseReals(std::string_view(text).substr(start, end - start));
    // Rows are packed: if an empty line sits between two lines of numbers, those two lines load
    // into adjacent columns.
    if (!numbers.empty()) rows.push_back(numbers);
    start = end + 1;
  }
  return rows;
}

int LoadSelection(TTModelSection2d& section, const ararofdoubleM& rows) {
  // Returns before touching anything, so no layer or cell is changed.
  if (!section.Initialised() || section.ReadOnly) return 0;
  const ararofdoubleM& layer0 = section.Layers[0];
  const int columns = layer0.Length();
  // The row bound comes from column 0 alone.
  const int rowCount = columns > 0 ? layer0[0].Length() : 0;

  // Anchor: smallest selected column and smallest selected row, each on its own.
  int anchorColumn = -1;
  int anchorRow = -1;
  for (int i = 0; i < section.Selected.Length(); ++i) {
    const arofboolM& column = section.Selected[static_cast<std::size_t>(i)];
    for (int j = 0; j < column.Length(); ++j) {
      if (!column[static_cast<std::size_t>(j)]) continue;
      if (anchorColumn < 0 || i < anchorColumn) anchorColumn = i;
      // The two minima are independent. Selected cells (3,5) and (4,2) give the anchor (3,2),
      // which need not be selected itself.
      if (anchorRow < 0 || j < anchorRow) anchorRow = j;
    }
  }
  if (anchorColumn < 0) anchorColumn = anchorRow = 0;

  // The values belong to the model itself, whatever layer edits go to.
  const std::int32_t current = section.CurrentLayer;
  // SetCellValue writes to the current layer. Switching to layer 0 puts the values into the model,
  // and the original layer is restored after the loop.
  section.CurrentLayer = 0;
  int written = 0;
  for (int r = 0; r < rows.Length(); ++r) {
    const int i = anchorColumn + r;
    // Rows beyond the last column end the load. Values beyond the last row (below) are dropped,
    // but later rows still load.
    if (i >= columns) break;
    const arofdoubleM& values = rows[static_cast<std::size_t>(r)];
    for (int k = 0; k < values.Length(); ++k) {
      const int j = anchorRow + k;
      if (j >= rowCount) break;
      section.SetCellValue(i, j, values[static_cast<std::size_t>(k)]);
      // Counts each call, whether or not the value was clamped.
      ++written;
    }
  }
  section.CurrentLayer = current;
  return written;
}

bool LoadSelectionFile(const std::string& path, TTModelSection2d& section, int* written,
                       std::string* reason) {
  if (written) *written = 0;
  // A selection file holds a few numbers per model column.
  constexpr std::size_t kMaxSelectionFile = std::size_t{64} << 20;
  std::string text, why;
  if (!ReadTextFile(path, kMaxSelectionFile, text, why)) {
    if (reason) *reason = why;
    return false;
  }
  // Returns true even when nothing loads, in which case written is 0.
  const int n = LoadSelection(section, ParseSelectionText(text));
  if (written) *written = n;
  // Cleared on success, so a caller never sees an earlier message.
  if (reason) reason->clear();
  return true;
}

}  // namespace xbr
