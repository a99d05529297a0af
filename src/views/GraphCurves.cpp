/*
 * Turns survey measurements into data-graph values, Iso-Pole groups and curves.
 * MeasurementPoleGroup takes the electrode positions of one measurement for a kind;
 * BuildPoleGroups deduplicates them through GroupIndex and writes each measurement's `group`.
 * RatePoleGroupings runs that for every kind and then rebuilds the chosen one, because each run
 * overwrites `group`. BuildGraphCurves reads `group` or `levelIndex` to spread the current
 * profile's measurements over curves, and ShiftShownRun scrolls the flags of the shown curves.
 */
#include "views/GraphCurves.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <utility>

#include "base/Supermath2d.h"

namespace xbr {

namespace {

bool SamePosition(const ComplexM& a, const ComplexM& b) {
  // Two absent positions compare equal, so measurements lacking an electrode share one group.
  return std::abs(a.re - b.re) < PositionTolerance && std::abs(a.im - b.im) < PositionTolerance;
}

bool SameGroup(const PoleGroup& a, const PoleGroup& b) {
  return SamePosition(a.first, b.first) && SamePosition(a.second, b.second);
}

// Positions closer than the tolerance land in the same or adjacent cells, so every match lies in
// the 3 x 3 cells around a position. Non-finite values get the minimum as a sentinel.
std::int64_t Cell(double v) {
  if (!std::isfinite(v)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::floor(v / PositionTolerance));
}

const ComplexM kAbsent{MissingValue, MissingValue};

// A receiver outside the array gives an absent position.
ComplexM At(const arofcomplexM& values, int receiver) {
  return receiver >= 0 && receiver < values.Length() ? values[receiver] : kAbsent;
}

template <typename T>
bool Has(const DynArray<T>& values, int receiver) {
  return receiver >= 0 && receiver < values.Length();
}

// The distinct groups of a list, first occurrence first. Entries are binned
// by the tolerance cell of their first position so that a survey of a few
// thousand distinct positions is not compared pairwise.
class GroupIndex {
 public:
  // The smallest matching index is kept, so the earliest group wins whatever order the bins are
  // visited in.
  int IndexOf(const PoleGroup& g) {
    const std::int64_t cx = Cell(g.first.re);
    const std::int64_t cz = Cell(g.first.im);
    int found = -1;
    // A non-finite first coordinate skips the search, so every such group becomes a new entry.
    if (cx != std::numeric_limits<std::int64_t>::min() && cz != std::numeric_limits<std::int64_t>::min()) {
      for (std::int64_t dx = -1; dx <= 1; ++dx)
        for (std::int64_t dz = -1; dz <= 1; ++dz) {
          const auto it = bins_.find({cx + dx, cz + dz});
          if (it == bins_.end()) continue;
          for (int index : it->second)
            if ((found < 0 || index < found) && SameGroup(groups[index], g)) found = index;
        }
    }
    if (found >= 0) return found;
    groups.push_back(g);
    const int index = static_cast<int>(groups.size()) - 1;
    // A group is filed only under its own cell; neighbours are reached by the 3 x 3 search.
    bins_[{cx, cz}].push_back(index);
    return index;
  }

  std::vector<PoleGroup> groups;

 private:
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<int>> bins_;
};

}  // namespace

double GraphValue(const source& s, int r, bool observed, int dataQuantity, bool hasObserved) {
  // A receiver beyond an array reads as MissingValue.
  auto value = [r](const arofdoubleM& a) { return Has(a, r) ? a[r] : MissingValue; };
  const double resistance = observed ? value(s.res) : value(s.resCalc);
  if (IsMissing(resistance)) return MissingValue;
  // While observed data exist, a missing roa blanks the calculated pane too.
  if (hasObserved && IsMissing(value(s.roa))) return MissingValue;
  // Any quantity other than 1 shows the apparent value.
  if (dataQuantity == 1) return resistance;
  return observed ? value(s.roa) : value(s.roaCalc);
}

const char* PoleGroupKindText(int kind) {
  static const char* const texts[kPoleGroupKindCount] = {"C1",   "C2",   "P1",   "P2",   "C1C2",
                                                         "C1P1", "C1P2", "C2P1", "C2P2", "P1P2"};
  // Kinds out of range give an empty text.
  return kind >= 0 && kind < kPoleGroupKindCount ? texts[kind] : "";
}

PoleGroup MeasurementPoleGroup(const source& s, int r, int kind) {
  const ComplexM c1{s.c1x, s.c1z};
  // C1 is always present; C2 is absent for a negative index, and P2 when its index exists and is
  // negative.
  const ComplexM c2 = s.c2 < 0 ? kAbsent : ComplexM{s.c2x, s.c2z};
  const ComplexM p1 = At(s.p1xz, r);
  const ComplexM p2 = Has(s.p2, r) && s.p2[r] < 0 ? kAbsent : At(s.p2xz, r);
  switch (static_cast<PoleGroupKind>(kind)) {
    case PoleGroupKind::C1: return {c1, kAbsent};
    case PoleGroupKind::C2: return {c2, kAbsent};
    case PoleGroupKind::P1: return {p1, kAbsent};
    case PoleGroupKind::P2: return {p2, kAbsent};
    case PoleGroupKind::C1C2: return {c1, c2};
    case PoleGroupKind::C1P1: return {c1, p1};
    case PoleGroupKind::C1P2: return {c1, p2};
    case PoleGroupKind::C2P1: return {c2, p1};
    case PoleGroupKind::C2P2: return {c2, p2};
    case PoleGroupKind::P1P2: return {p1, p2};
  }
  // Reached only for an int outside the enum's values.
  return {kAbsent, kAbsent};
}

std::vector<PoleGroup> BuildPoleGroups(SurveyDataset& ds, int kind) {
  GroupIndex index;
  for (source& s : ds.Sources) {
    const int receivers = s.ReceiverCount();
    // A `group` array of the wrong length is replaced before it is filled.
    if (s.group.Length() != receivers) s.group = arofintM(static_cast<std::size_t>(receivers));
    // Indices are numbered in measurement order across all sources.
    for (int r = 0; r < receivers; ++r) s.group[r] = index.IndexOf(MeasurementPoleGroup(s, r, kind));
  }
  return std::move(index.groups);
}

PoleGroupRating RatePoleGroupings(SurveyDataset& ds) {
  PoleGroupRating rating;
  const std::size_t total = static_cast<std::size_t>(ds.MeasurementCount());
  for (int kind = 0; kind < kPoleGroupKindCount; ++kind) {
    rating.groups = BuildPoleGroups(ds, kind);
    // For example, 100 measurements with 100 distinct C1 positions leave C1 disabled.
    rating.enabled[kind] = !rating.groups.empty() && rating.groups.size() != total;
    if (rating.enabled[kind] && rating.kind < 0) rating.kind = kind;
  }
  // Each BuildPoleGroups call overwrote every `group` with its own kind, so the chosen kind is
  // rebuilt; with none usable, `group` and groups stay those of P1P2.
  if (rating.kind >= 0) rating.groups = BuildPoleGroups(ds, rating.kind);
  return rating;
}

int GraphCurveCount(const SurveyDataset& ds, const GraphCurveOptions& options) {
  // A negative curveCount gives no curves.
  return options.grouping == 1 ? ds.LevelValues.Length() : std::max(options.curveCount, 0);
}

std::string WeightLabel(double weight) {
  if (weight == 1.0) return {};
  if (weight == 0.0) return "x";
  // FormatReal(0, on) alone writes 0.25 as "0.2"; more decimals are added
  // until the label reads back as the weight (or six are reached).
  std::string text = FormatReal(0, true, weight);
  for (int digits = 1; digits <= 5 && std::isfinite(weight); ++digits) {
    const double back = std::strtod(text.c_str(), nullptr);
    if (std::abs(back - weight) <= 1e-9 * std::max(1.0, std::abs(weight))) break;
    text = FormatReal(digits, true, weight);
  }
  return text;
}

std::vector<GraphCurvePoints> BuildGraphCurves(const SurveyDataset& ds, const GraphCurveOptions& options) {
  const int count = GraphCurveCount(ds, options);
  std::vector<GraphCurvePoints> curves(static_cast<std::size_t>(count));
  for (int si = 0; si < ds.Sources.Length(); ++si) {
    const source& s = ds.Sources[si];
    for (int r = 0; r < s.ReceiverCount(); ++r) {
      // Measurements without a profile index are left out.
      if (!Has(s.profileIndex, r) || s.profileIndex[r] != ds.CurrentProfile) continue;
      const arofintM& indices = options.grouping == 1 ? s.levelIndex : s.group;
      // A measurement also needs a position along the profile.
      if (!Has(indices, r) || indices[r] < 0 || indices[r] >= count || !Has(s.posAlong, r)) continue;
      const double value = GraphValue(s, r, options.observed, options.dataQuantity, ds.HasObserved);
      if (IsMissing(value)) continue;
      GraphPoint p;
      p.x = value;
      p.y = s.posAlong[r];
      p.source = si;
      p.receiver = r;
      // Labels come only from the observed pane and only where a weight exists.
      if (options.observed && Has(s.weight, r)) p.label = WeightLabel(s.weight[r]);
      curves[indices[r]].push_back(std::move(p));
    }
  }
  for (int c = 0; c < count; ++c) {
    GraphCurvePoints& points = curves[c];
    // The stable sort keeps measurement order among equal positions.
    std::stable_sort(points.begin(), points.end(),
                     [](const GraphPoint& a, const GraphPoint& b) { return a.y < b.y; });
    if (!points.empty()) {
      // The suffix is added even to an empty label: curve index 2 gives "_3", or "0.5_3" after a
      // weight label.
      std::string& label = points.back().label;
      label.append(1, '_');
      label.append(std::to_string(c + 1));
    }
  }
  return curves;
}

// An empty list or one with nothing shown returns false.
bool ShiftShownRun(std::vector<bool>& shown, bool towardsEnd) {
  const int n = static_cast<int>(shown.size());
  const auto first = std::find(shown.begin(), shown.end(), true);
  if (first == shown.end()) return false;
  if (towardsEnd) {
    const int last = n - 1 - static_cast<int>(std::find(shown.rbegin(), shown.rend(), true) - shown.rbegin());
    if (last == n - 1) return false;
    // Every state up to one past the last shown moves one place on: {F, T, T, F, F} becomes {F, F,
    // T, T, F}; states beyond stay.
    for (int i = last + 1; i >= 1; --i) shown[i] = shown[i - 1];
    shown[0] = false;
  } else {
    const int start = static_cast<int>(first - shown.begin());
    if (start == 0) return false;
    // Mirrored: {F, T, T, F} becomes {T, T, F, F}, and the last state is cleared.
    for (int i = start - 1; i <= n - 2; ++i) shown[i] = shown[i + 1];
    shown[n - 1] = false;
  }
  return true;
}

}  // namespace xbr
