// Preparation of the survey dataset: grouping of the raw measurements into
// sources, the electrode table, node lists, profiles, spacings, geometric
// factors, pseudo-positions, levels, coincident measurements, image weights
// and start values.
#include "data/SurveyDataset.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <map>
#include <numbers>
#include <numeric>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/Responses.h"

namespace xbr {

// ============================================================ lookup routines

int FindReal(const arofdoubleM& ascending, double v) {
  if (v == MissingValue) return -1;
  const auto span = ascending.span();
  // The first entry within the tolerance is the first with v - x < tol.
  const auto it = std::partition_point(span.begin(), span.end(), [&](double x) {
    return !(v - x < PositionTolerance);
  });
  if (it == span.end() || !(std::fabs(*it - v) < PositionTolerance)) return -1;
  return static_cast<int>(it - span.begin());
}

int FindInt(const arofintM& values, std::int32_t v) {
  if (v == 123456789) return -1;
  for (int i = 0; i < values.Length(); ++i)
    if (values[i] == v) return i;
  return -1;
}

namespace {
bool SamePosition(double x1, double z1, double x2, double z2) {
  return std::fabs(x1 - x2) < PositionTolerance && std::fabs(z1 - z2) < PositionTolerance;
}
}  // namespace

int FindElectrode(const elecarray& electrodes, double x, double z) {
  for (int i = 0; i < electrodes.Length(); ++i)
    if (SamePosition(electrodes[i].x, electrodes[i].z, x, z)) return i;
  return -1;
}

void AppendUniqueReal(arofdoubleM& values, double v) {
  if (v == MissingValue) return;
  for (double e : values)
    if (std::fabs(e - v) < PositionTolerance) return;
  values.push_back(v);
}

void AppendUniqueInt(arofintM& values, std::int32_t v) {
  for (std::int32_t e : values)
    if (e == v) return;
  values.push_back(v);
}

void AppendUniquePair(arofcomplexM& values, ComplexM v) {
  if (v.re == MissingValue) return;
  for (const ComplexM& e : values)
    if (SamePosition(e.re, e.im, v.re, v.im)) return;
  values.push_back(v);
}

namespace {

// AppendUniqueReal over many values without the quadratic scan: the kept
// values are also held ordered, so "is there an entry within the tolerance"
// is a logarithmic search. The list comes out exactly as with the plain scan.
class UniqueReals {
 public:
  explicit UniqueReals(arofdoubleM target) : list_(std::move(target)) {
    for (double v : list_) kept_.insert(v);
  }
  void Add(double v) {
    if (v == MissingValue) return;
    auto it = kept_.lower_bound(v);
    if (it != kept_.end() && std::fabs(*it - v) < PositionTolerance) return;
    // The nearest kept values are the first one >= v and the one before it.
    if (it != kept_.begin() && std::fabs(*std::prev(it) - v) < PositionTolerance) return;
    kept_.insert(v);
    list_.push_back(v);
  }

 private:
  arofdoubleM list_;
  std::multiset<double> kept_;
};

// Entries keyed by a position (x, z), found again by any position within the
// tolerance of theirs. The plane is divided into square cells of twice the
// tolerance, so the entries within the tolerance of a position lie in its
// cell or the eight around it: a lookup costs the same however many entries
// share an x (the electrodes of a vertical borehole) or a z (a surface line).
class PositionGrid {
 public:
  void Add(double x, double z, int index) { cells_[Key(Cell(x), Cell(z))].push_back({x, z, index}); }
  // Smallest index whose position lies within the tolerance of (x, z) and
  // that `accept` takes; -1 when none.
  template <class Accept>
  int Find(double x, double z, Accept accept) const {
    const std::int64_t cx = Cell(x), cz = Cell(z);
    int best = -1;
    for (std::int64_t i = cx - 1; i <= cx + 1; ++i)
      for (std::int64_t j = cz - 1; j <= cz + 1; ++j) {
        const auto it = cells_.find(Key(i, j));
        if (it == cells_.end()) continue;
        for (const Entry& e : it->second)
          if ((best < 0 || e.index < best) && std::fabs(e.x - x) < PositionTolerance &&
              std::fabs(e.z - z) < PositionTolerance && accept(e.index))
            best = e.index;
      }
    return best;
  }
  int Find(double x, double z) const {
    return Find(x, z, [](int) { return true; });
  }

 private:
  struct Entry {
    double x, z;
    int index;
  };
  struct Hash {
    std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& k) const {
      const std::uint64_t h = static_cast<std::uint64_t>(k.first) * 0x9E3779B97F4A7C15ull ^
                              (static_cast<std::uint64_t>(k.second) + 0x632BE59BD9B4E019ull);
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
  };
  static std::pair<std::int64_t, std::int64_t> Key(std::int64_t a, std::int64_t b) { return {a, b}; }
  // Cell of a coordinate; coordinates far beyond any survey (and NaN) share
  // the outermost cells, where the tolerance test still tells them apart.
  static std::int64_t Cell(double v) {
    constexpr double kLimit = 1e15;
    const double c = std::floor(v / (2 * PositionTolerance));
    if (std::fabs(c) < kLimit) return static_cast<std::int64_t>(c);
    return c > 0 ? static_cast<std::int64_t>(kLimit) : c < 0 ? -static_cast<std::int64_t>(kLimit) : 0;
  }
  std::unordered_map<std::pair<std::int64_t, std::int64_t>, std::vector<Entry>, Hash> cells_;
};

// AppendUniquePair with the same fast lookup.
class UniquePairs {
 public:
  explicit UniquePairs(arofcomplexM target) : list_(std::move(target)) {
    for (int i = 0; i < list_.Length(); ++i) index_.Add(list_[i].re, list_[i].im, i);
  }
  void Add(ComplexM v) {
    if (v.re == MissingValue) return;
    if (index_.Find(v.re, v.im) >= 0) return;
    index_.Add(v.re, v.im, list_.Length());
    list_.push_back(v);
  }

 private:
  arofcomplexM list_;
  PositionGrid index_;
};

void SortAscending(arofdoubleM& values) {
  std::stable_sort(values.begin(), values.end());
}

// Passes of adjacent exchanges until a pass exchanges nothing. The exchange
// rule is a partial order (items differing in both coordinates are never
// exchanged), so this must stay a bubble sort to keep the intended order. It
// ends for any input as long as every exchange puts a pair into the order of
// one fixed strict total order (see ExchangeByPosition): each pass then
// removes at least one inversion of that order.
template <class Swap>
void BubbleSort(std::vector<int>& order, Swap shouldSwap) {
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
      if (shouldSwap(order[i], order[i + 1])) {
        std::swap(order[i], order[i + 1]);
        exchanged = true;
      }
    }
  }
}

bool SameCoord(double a, double b) { return std::fabs(a - b) < PositionTolerance; }

// A coordinate as a multiple of the position tolerance. Snapped coordinates
// compare exactly, so "the same" is an equivalence; the plain tolerance test
// is not transitive, and two points less than the tolerance apart in both x and
// z would each want to pass the other. Absent (MissingValue) and non-finite
// coordinates snap to themselves in effect and never pass a NaN.
double Snapped(double v) { return std::round(v / PositionTolerance); }

// a before b must be exchanged when a lies farther along its borehole or line:
// greater x at the same depth, or greater depth in the same borehole. Every
// exchange moves the pair towards the lexicographic order of snapped (x, z),
// which is what makes the adjacent-exchange sort end.
bool ExchangeByPosition(double ax, double az, double bx, double bz) {
  const double sax = Snapped(ax), saz = Snapped(az), sbx = Snapped(bx), sbz = Snapped(bz);
  return (sax > sbx && saz == sbz) || (sax == sbx && saz > sbz);
}

// Orders items along their borehole or line: the adjacent-exchange sort with
// ExchangeByPosition. When every item has the same snapped x (one borehole) or
// the same snapped z (one line), the exchange rule is a strict weak order on
// the other coordinate and the exchange sort is exactly a stable sort, which
// is done in O(n log n); only items spread over several holes and depths take
// the exchange passes.
template <class Position>
void SortByPosition(std::vector<int>& order, Position at) {
  if (order.size() < 2) return;
  const ComplexM first = at(order.front());
  bool sameX = true, sameZ = true;
  for (const int i : order) {
    const ComplexM p = at(i);
    sameX = sameX && Snapped(p.re) == Snapped(first.re);
    sameZ = sameZ && Snapped(p.im) == Snapped(first.im);
  }
  if (sameX || sameZ) {
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      const ComplexM pa = at(a), pb = at(b);
      return sameX ? Snapped(pa.im) < Snapped(pb.im) : Snapped(pa.re) < Snapped(pb.re);
    });
    return;
  }
  BubbleSort(order, [&](int a, int b) {
    const ComplexM pa = at(a), pb = at(b);
    return ExchangeByPosition(pa.re, pa.im, pb.re, pb.im);
  });
}

template <class T>
DynArray<T> Permuted(const DynArray<T>& values, const std::vector<int>& order) {
  DynArray<T> out(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) out[i] = values[order[i]];
  return out;
}

double Distance(double x1, double z1, double x2, double z2) { return std::hypot(x1 - x2, z1 - z2); }

// One significant digit: 123 -> 100, 0.0456 -> 0.05.
double OneSignificantDigit(double v) {
  if (!(v > 0) || !std::isfinite(v)) return v;
  const double p = std::pow(10.0, std::floor(std::log10(v)));
  return p * static_cast<double>(RoundHalfEven(v / p));
}

}  // namespace

// ============================================================ dataset

void SurveyDataset::Clear() { *this = SurveyDataset(); }

int SurveyDataset::MeasurementCount() const {
  int n = 0;
  for (const source& s : Sources) n += s.ReceiverCount();
  return n;
}

std::string SurveyDataset::FirstNonFiniteCalculated() const {
  const auto coordinate = [](double v) {
    return v == MissingValue ? std::string("*") : FormatGeneral(6, v);
  };
  const auto finiteAt = [](const arofdoubleM& values, int r) {
    return r >= values.Length() || std::isfinite(values[r]);
  };
  long number = 0;
  for (const source& s : Sources) {
    for (int r = 0; r < s.ReceiverCount(); ++r) {
      ++number;
      if (finiteAt(s.resCalc, r) && finiteAt(s.roaCalc, r) && (!HasEta || finiteAt(s.etaaCalc, r)))
        continue;
      return "measurement " + std::to_string(number) + " (C1 " + coordinate(s.c1x) + " " +
             coordinate(s.c1z) + ", C2 " + coordinate(s.c2x) + " " + coordinate(s.c2z) + ", P1 " +
             coordinate(s.p1xz[r].re) + " " + coordinate(s.p1xz[r].im) + ", P2 " +
             coordinate(s.p2xz[r].re) + " " + coordinate(s.p2xz[r].im) + ")";
    }
  }
  return {};
}

std::vector<std::string> SurveyDataset::ProfileListTexts() const {
  std::vector<std::string> out;
  for (std::int32_t p : ProfileNumbers) out.push_back(FormatReal(0, true, p));
  return out;
}

void SurveyDataset::SetParameterMode(int mode) {
  if (mode == ParameterMode) return;
  for (source& s : Sources) {
    for (int r = 0; r < s.ReceiverCount(); ++r) {
      std::swap(s.res[r], s.resEta[r]);
      std::swap(s.resCalc[r], s.resEtaCalc[r]);
      std::swap(s.roa[r], s.etaa[r]);
      std::swap(s.roaCalc[r], s.etaaCalc[r]);
    }
  }
  ParameterMode = mode;
}

// ============================================================ preparation steps

namespace {

// Ground elevation at x (0 without topography).
double GroundAt(const SurveyDataset& ds, double x) {
  return ds.Topography.empty() ? 0.0 : TableLookupPairs(ds.Topography, x);
}

void SortTopography(SurveyDataset& ds) {
  // Ascending in x.
  if (ds.Topography.Length() >= 2)
    std::stable_sort(ds.Topography.begin(), ds.Topography.end(),
                     [](const ComplexM& a, const ComplexM& b) { return a.re < b.re; });
}

// A row given with only C2 (P2) uses it as C1 (P1).
void NormaliseRoles(SurveyDataset& ds) {
  for (arofdoubleM& r : ds.DataRows) {
    if (r.Length() < row::Count) continue;
    if (r[row::C1x] == MissingValue) {
      std::swap(r[row::C1x], r[row::C2x]);
      std::swap(r[row::C1z], r[row::C2z]);
    }
    if (r[row::P1x] == MissingValue) {
      std::swap(r[row::P1x], r[row::P2x]);
      std::swap(r[row::P1z], r[row::P2z]);
    }
  }
}

struct RowGroup {
  double c1x, c1z, c2x, c2z;
  std::vector<int> rows;
};

// Rows grouped by their current electrodes, in file order: a row joins the
// first group whose first row has the same C1 and C2 (within the tolerance),
// else it starts a group. Groups are found through a grid on C1's position,
// so the pass costs the same whatever the number of groups at one x.
std::vector<RowGroup> GroupRowsBySource(const SurveyDataset& ds) {
  std::vector<RowGroup> groups;
  PositionGrid byC1;
  for (int i = 0; i < ds.DataRows.Length(); ++i) {
    const arofdoubleM& r = ds.DataRows[i];
    if (r.Length() < row::Count) continue;
    int found = byC1.Find(r[row::C1x], r[row::C1z], [&](int index) {
      const RowGroup& g = groups[static_cast<std::size_t>(index)];
      return SameCoord(r[row::C2x], g.c2x) && SameCoord(r[row::C2z], g.c2z);
    });
    if (found < 0) {
      found = static_cast<int>(groups.size());
      groups.push_back(RowGroup{r[row::C1x], r[row::C1z], r[row::C2x], r[row::C2z], {}});
      byC1.Add(r[row::C1x], r[row::C1z], found);
    }
    groups[static_cast<std::size_t>(found)].rows.push_back(i);
  }
  return groups;
}

// Sources from the groups, ordered along boreholes and lines (partial order),
// each with its receivers ordered by P1 with the same rule.
void BuildSources(SurveyDataset& ds, const std::vector<RowGroup>& groups) {
  std::vector<int> sourceOrder(groups.size());
  std::iota(sourceOrder.begin(), sourceOrder.end(), 0);
  SortByPosition(sourceOrder, [&](int a) { return ComplexM{groups[a].c1x, groups[a].c1z}; });

  ds.Sources = Asource();
  ds.Sources.reserve(groups.size());
  for (int gi : sourceOrder) {
    const RowGroup& g = groups[gi];
    source s;
    s.c1x = g.c1x;
    s.c1z = g.c1z;
    s.c2x = g.c2x;
    s.c2z = g.c2z;
    std::vector<int> order(g.rows.size());
    std::iota(order.begin(), order.end(), 0);
    SortByPosition(order, [&](int a) {
      const arofdoubleM& r = ds.DataRows[g.rows[a]];
      return ComplexM{r[row::P1x], r[row::P1z]};
    });
    const std::size_t n = order.size();
    s.p1xz = arofcomplexM(n);
    s.p2xz = arofcomplexM(n);
    s.roa = arofdoubleM(n);
    s.res = arofdoubleM(n);
    s.etaa = arofdoubleM(n);
    s.weight = arofdoubleM(n);
    s.profile = arofintM(n);
    for (std::size_t i = 0; i < n; ++i) {
      const arofdoubleM& r = ds.DataRows[g.rows[order[i]]];
      s.p1xz[i] = ComplexM{r[row::P1x], r[row::P1z]};
      s.p2xz[i] = ComplexM{r[row::P2x], r[row::P2z]};
      s.roa[i] = r[row::Roa];
      s.res[i] = r[row::Res];
      s.etaa[i] = r[row::Eta];
      s.weight[i] = r[row::Weight];
      s.profile[i] = static_cast<std::int32_t>(
          std::clamp<std::int64_t>(RoundHalfEven(r[row::Profile]), INT32_MIN, INT32_MAX));
    }
    ds.Sources.push_back(s);
  }
}

// Distinct x and z positions of the electrodes and extra nodes (and depth 0),
// ascending; with extendedNodes one more node beyond each end.
void BuildNodeLists(SurveyDataset& ds, const ReadOptions& options) {
  ds.SurveyXNodes = arofdoubleM();
  ds.SurveyZNodes = arofdoubleM();
  {
    UniqueReals xs(ds.SurveyXNodes), zs(ds.SurveyZNodes);
    for (const ComplexM& e : ds.ExtraNodes) xs.Add(e.re);
    for (const source& s : ds.Sources) {
      xs.Add(s.c1x);
      xs.Add(s.c2x);
      for (int r = 0; r < s.ReceiverCount(); ++r) {
        xs.Add(s.p1xz[r].re);
        xs.Add(s.p2xz[r].re);
      }
    }
    for (const ComplexM& e : ds.ExtraNodes) zs.Add(e.im);
    for (const source& s : ds.Sources) {
      zs.Add(s.c1z);
      zs.Add(s.c2z);
      for (int r = 0; r < s.ReceiverCount(); ++r) {
        zs.Add(s.p1xz[r].im);
        zs.Add(s.p2xz[r].im);
      }
    }
    zs.Add(0.0);
  }
  SortAscending(ds.SurveyXNodes);
  SortAscending(ds.SurveyZNodes);

  // Extended nodes: one more node beyond each end at the end spacing.
  if (options.extendedNodes && ds.ExtraNodes.empty()) {
    const int nx = ds.SurveyXNodes.Length();
    if (nx >= 2) {
      const double last = ds.SurveyXNodes[nx - 1], first = ds.SurveyXNodes[0];
      const double hiStep = std::fabs(last - ds.SurveyXNodes[nx - 2]);
      const double loStep = std::fabs(first - ds.SurveyXNodes[1]);
      ds.SurveyXNodes.push_back(last + hiStep);
      ds.SurveyXNodes.push_back(first - loStep);
      SortAscending(ds.SurveyXNodes);
    }
    const int nz = ds.SurveyZNodes.Length();
    if (nz >= 2) {
      const double last = ds.SurveyZNodes[nz - 1];
      ds.SurveyZNodes.push_back(last + std::fabs(last - ds.SurveyZNodes[nz - 2]));
      SortAscending(ds.SurveyZNodes);
    }
  }
}

// The electrode table in order of first use, with the ground's elevation;
// returns the lookup index of their positions.
PositionGrid BuildElectrodes(SurveyDataset& ds) {
  ds.TopMax = 0.0;
  if (!ds.Topography.empty()) {
    ds.TopMax = -123456789.0;
    for (double x : ds.SurveyXNodes) ds.TopMax = std::max(ds.TopMax, GroundAt(ds, x));
  }
  ds.Electrodes = elecarray();
  PositionGrid electrodeIndex;
  const auto addElectrode = [&](double x, double z) {
    if (x == MissingValue) return;
    if (electrodeIndex.Find(x, z) >= 0) return;
    ElectrodeRecord e;
    e.x = x;
    e.z = z;
    const double topo = GroundAt(ds, x);
    e.zTopo = z + topo;
    e.zRef = ds.Topography.empty() ? z : z + (ds.TopMax - topo);
    e.surface = z <= 0;
    // Mirror image across the ground surface above the electrode, in the same
    // frame as zRef (depth below ds.TopMax): the surface lies at zRef - z, the
    // image as far above it as the electrode is below. A flat survey gives
    // -z whatever the elevation of its surface.
    e.zImage = e.surface ? e.zRef : e.zRef - 2 * z;
    electrodeIndex.Add(x, z, ds.Electrodes.Length());
    ds.Electrodes.push_back(e);
  };
  for (const arofdoubleM& r : ds.DataRows) {
    if (r.Length() < row::Count) continue;
    addElectrode(r[row::C1x], r[row::C1z]);
    addElectrode(r[row::C2x], r[row::C2z]);
    addElectrode(r[row::P1x], r[row::P1z]);
    addElectrode(r[row::P2x], r[row::P2z]);
  }
  return electrodeIndex;
}

// Electrode indices of every source and receiver and the per-receiver arrays
// the later steps fill.
void IndexReceivers(SurveyDataset& ds, const PositionGrid& electrodeIndex) {
  const auto electrodeOf = [&](double x, double z) {
    return x == MissingValue ? -1 : electrodeIndex.Find(x, z);
  };
  for (source& s : ds.Sources) {
    const std::size_t n = static_cast<std::size_t>(s.ReceiverCount());
    s.c1 = electrodeOf(s.c1x, s.c1z);
    s.c2 = electrodeOf(s.c2x, s.c2z);
    s.p1 = arofintM(n);
    s.p2 = arofintM(n);
    s.sumC1 = arofdoubleM(n);
    s.sumC2 = arofdoubleM(n);
    s.resCalc = arofdoubleM(n);
    s.resEtaCalc = arofdoubleM(n);
    s.roaCalc = arofdoubleM(n);
    s.etaaCalc = arofdoubleM(n);
    s.resEta = arofdoubleM(n, MissingValue);
    s.k = arofdoubleM(n);
    s.posX = arofdoubleM(n);
    s.logK = arofdoubleM(n);
    s.posIndex = arofintM(n);
    s.levelIndex = arofintM(n);
    s.visible = arofboolM(n, true);
    s.coincident = arPoints(n);
    s.midXZ = arofcomplexM(n);
    s.posAlong = arofdoubleM(n);
    s.posZ = arofdoubleM(n);
    s.group = arofintM(n);
    s.profileIndex = arofintM(n);
    s.p1dist = arofdoubleM(n);
    s.p2dist = arofdoubleM(n);
    for (std::size_t r = 0; r < n; ++r) {
      s.p1[r] = electrodeOf(s.p1xz[r].re, s.p1xz[r].im);
      s.p2[r] = electrodeOf(s.p2xz[r].re, s.p2xz[r].im);
    }
  }
}

// Box over every electrode in use.
void BuildElectrodeBox(SurveyDataset& ds) {
  ds.ElectrodeBox = {1e19, 1e19, -1e19, -1e19};
  const auto widenBox = [&](int e) {
    if (e < 0) return;
    ds.ElectrodeBox[0] = std::min(ds.ElectrodeBox[0], ds.Electrodes[e].x);
    ds.ElectrodeBox[1] = std::min(ds.ElectrodeBox[1], ds.Electrodes[e].z);
    ds.ElectrodeBox[2] = std::max(ds.ElectrodeBox[2], ds.Electrodes[e].x);
    ds.ElectrodeBox[3] = std::max(ds.ElectrodeBox[3], ds.Electrodes[e].z);
  };
  for (const source& s : ds.Sources) {
    widenBox(s.c1);
    widenBox(s.c2);
    for (int r = 0; r < s.ReceiverCount(); ++r) {
      widenBox(s.p1[r]);
      widenBox(s.p2[r]);
    }
  }
}

// Profile numbers, their extents and node lists, and each receiver's profile.
void BuildProfiles(SurveyDataset& ds) {
  {
    std::set<std::int32_t> distinct;
    for (const source& s : ds.Sources)
      for (std::int32_t p : s.profile) distinct.insert(p);
    ds.ProfileNumbers = arofintM();
    for (std::int32_t p : distinct) ds.ProfileNumbers.push_back(p);
  }
  const int profileCount = ds.ProfileNumbers.Length();
  std::map<std::int32_t, int> profilePosition;
  for (int i = 0; i < profileCount; ++i) profilePosition[ds.ProfileNumbers[i]] = i;
  ds.ProfileMin = arofcomplexM(profileCount, ComplexM{1e19, 1e19});
  ds.ProfileMax = arofcomplexM(profileCount, ComplexM{-1e19, -1e19});
  ds.ProfileLength = arofcomplexM(profileCount);
  ds.ProfileNodes = DynArray<arofcomplexM>(profileCount);
  {
    std::vector<UniquePairs> nodes;
    nodes.reserve(profileCount);
    for (int p = 0; p < profileCount; ++p) nodes.emplace_back(ds.ProfileNodes[p]);
    for (source& s : ds.Sources) {
      for (int r = 0; r < s.ReceiverCount(); ++r) {
        const int p = profilePosition[s.profile[r]];
        s.profileIndex[r] = p;
        const auto widen = [&](int e) {
          if (e < 0) return;
          const ElectrodeRecord& el = ds.Electrodes[e];
          ds.ProfileMin[p].re = std::min(ds.ProfileMin[p].re, el.x);
          ds.ProfileMin[p].im = std::min(ds.ProfileMin[p].im, el.z);
          ds.ProfileMax[p].re = std::max(ds.ProfileMax[p].re, el.x);
          ds.ProfileMax[p].im = std::max(ds.ProfileMax[p].im, el.z);
          nodes[p].Add(ComplexM{el.x, el.z});
        };
        widen(s.p1[r]);
        widen(s.p2[r]);
        widen(s.c1);
        widen(s.c2);
      }
    }
  }
  for (int p = 0; p < profileCount; ++p)
    ds.ProfileLength[p] = ComplexM{0.0, Distance(ds.ProfileMin[p].re, ds.ProfileMin[p].im,
                                              ds.ProfileMax[p].re, ds.ProfileMax[p].im)};
}

// Distances of the electrodes from the corner of their profile.
void ProfileDistances(SurveyDataset& ds) {
  const int profileCount = ds.ProfileNumbers.Length();
  for (source& s : ds.Sources) {
    for (int r = 0; r < s.ReceiverCount(); ++r) {
      const int p = s.profileIndex[r] >= 0 ? s.profileIndex[r] : 0;
      if (p >= profileCount) continue;
      const ComplexM corner = ds.ProfileMin[p];
      if (s.c1 != -1) s.c1dist = Distance(s.c1x, s.c1z, corner.re, corner.im);
      if (s.c2 != -1) s.c2dist = Distance(s.c2x, s.c2z, corner.re, corner.im);
      if (s.p1[r] != -1)
        s.p1dist[r] = Distance(s.p1xz[r].re, s.p1xz[r].im, corner.re, corner.im);
      if (s.p2[r] != -1)
        s.p2dist[r] = Distance(s.p2xz[r].re, s.p2xz[r].im, corner.re, corner.im);
    }
  }
}

// Spacings between current and potential electrodes: true distances between
// the electrodes' positions (after BuildElectrodes and IndexReceivers).
void BuildSpacings(SurveyDataset& ds) { ds.Spacings = DistinctSpacings(ds.Sources, ds.Electrodes); }

// Per measurement: factor of a half-space bounded by the surface above each
// current electrode, with distances between true positions (zRef) and the
// image in the same frame; pseudo-positions and completion of the observed
// values.
void FactorsAndPseudoPositions(SurveyDataset& ds) {
  for (source& s : ds.Sources) {
    const bool hasC2 = s.c2 >= 0;
    for (int r = 0; r < s.ReceiverCount(); ++r) {
      const int p1 = s.p1[r], p2 = s.p2[r];
      const auto direct = [&](int c, int p) {
        if (c < 0 || p < 0) return 1e30;
        const ElectrodeRecord &C = ds.Electrodes[c], &P = ds.Electrodes[p];
        return Distance(C.x, C.zRef, P.x, P.zRef);
      };
      const auto term = [&](int c, int p) {
        return c < 0 || p < 0 ? 0.0 : HalfSpaceTerm(ds.Electrodes[c], ds.Electrodes[p]);
      };
      const double r11 = direct(s.c1, p1), r12 = direct(s.c1, p2);
      const double r21 = direct(s.c2, p1), r22 = direct(s.c2, p2);
      double k = 1.0;
      if (r11 != 0 && r12 != 0 && r21 != 0 && r22 != 0 &&
          1 / r11 - 1 / r12 - 1 / r21 + 1 / r22 != 0) {
        const double sum = term(s.c1, p1) - term(s.c1, p2) - term(s.c2, p1) + term(s.c2, p2);
        k = 2 * std::numbers::pi / sum;
      }
      s.k[r] = k;
      s.logK[r] = std::log(std::fabs(k));

      // Pseudo-positions from the measurement's own coordinates.
      const ComplexM P1 = s.p1xz[r], P2 = s.p2xz[r];
      const bool hasP2 = P2.re != MissingValue;
      if (!hasC2 && !hasP2) {
        s.posX[r] = (P1.re + s.c1x) / 2;
        s.posZ[r] = (P1.im + s.c1z) / 2;
        s.posAlong[r] = s.p1dist[r];
        s.midXZ[r] = P1;
      } else if (!hasC2) {
        s.posX[r] = (P1.re + P2.re + s.c1x) / 3;
        s.posZ[r] = (P1.im + P2.im + s.c1z) / 3;
        s.posAlong[r] = (s.c1dist + s.p1dist[r] + s.p2dist[r]) / 3;
        s.midXZ[r] = ComplexM{(P1.re + P2.re) / 2, (P1.im + P2.im) / 2};
      } else if (hasP2) {
        s.posX[r] = (P1.re + P2.re + s.c1x + s.c2x) / 4;
        s.posZ[r] = (P1.im + P2.im + s.c1z + s.c2z) / 4;
        s.posAlong[r] = (s.p1dist[r] + s.p2dist[r]) / 2;
        s.midXZ[r] = ComplexM{(P1.re + P2.re) / 2, (P1.im + P2.im) / 2};
      } else {
        // Two current electrodes and a single potential electrode.
        s.posX[r] = (P1.re + s.c1x + s.c2x) / 3;
        s.posZ[r] = (P1.im + s.c1z + s.c2z) / 3;
        s.posAlong[r] = (s.c1dist + s.c2dist + s.p1dist[r]) / 3;
        s.midXZ[r] = P1;
      }

      if (ds.HasObserved) {
        if (s.roa[r] == MissingValue && s.res[r] != MissingValue)
          s.roa[r] = std::fabs(s.res[r] * k);
        if (s.res[r] == MissingValue && s.roa[r] != MissingValue)
          s.res[r] = std::fabs(s.roa[r] / k);
        if (ds.HasEta && s.res[r] != MissingValue && s.etaa[r] != MissingValue)
          s.resEta[r] = s.res[r] / (1 - s.etaa[r] / 100);
      } else {
        s.res[r] = MissingValue;
        s.resEta[r] = MissingValue;
      }
    }
  }
}

// Distinct levels (log k) and pseudo-positions, and each receiver's index
// into them.
void BuildLevels(SurveyDataset& ds) {
  ds.LevelValues = arofdoubleM();
  ds.PositionValues = arofdoubleM();
  {
    UniqueReals levels(ds.LevelValues), positions(ds.PositionValues);
    for (const source& s : ds.Sources)
      for (int r = 0; r < s.ReceiverCount(); ++r) {
        levels.Add(s.logK[r]);
        positions.Add(s.posX[r]);
      }
  }
  SortAscending(ds.LevelValues);
  SortAscending(ds.PositionValues);
  for (source& s : ds.Sources)
    for (int r = 0; r < s.ReceiverCount(); ++r) {
      s.posIndex[r] = FindReal(ds.PositionValues, s.posX[r]);
      s.levelIndex[r] = FindReal(ds.LevelValues, s.logK[r]);
    }
}

// Coincident measurements: within a profile, a later measurement at the same
// pseudo-position as a shown one is hidden behind it. Candidates share the
// position index, so measurements are bucketed by (profile, position) in
// source-then-receiver order.
void HideCoincident(SurveyDataset& ds) {
  const int profileCount = ds.ProfileNumbers.Length();
  // A bucket holds its measurements in order and, sorted by pseudo-depth,
  // their places in that order: the candidates of a measurement are found by
  // a search on the depth instead of a scan of the whole bucket (all the
  // measurements between one pair of holes share their position).
  struct Bucket {
    std::vector<IntPoint> members;
    std::vector<std::pair<double, int>> byDepth;
  };
  std::map<std::pair<int, int>, Bucket> buckets;
  std::vector<std::vector<IntPoint>> byProfile(profileCount);
  for (int si = 0; si < ds.Sources.Length(); ++si) {
    const source& s = ds.Sources[si];
    for (int r = 0; r < s.ReceiverCount(); ++r) {
      Bucket& bucket = buckets[{s.profileIndex[r], s.posIndex[r]}];
      bucket.byDepth.emplace_back(s.posZ[r], static_cast<int>(bucket.members.size()));
      bucket.members.push_back(IntPoint{si, r});
      byProfile[s.profileIndex[r]].push_back(IntPoint{si, r});
    }
  }
  for (auto& [key, bucket] : buckets) std::sort(bucket.byDepth.begin(), bucket.byDepth.end());

  std::vector<int> near;
  for (int p = 0; p < profileCount; ++p) {
    for (const IntPoint& m : byProfile[p]) {
      source& a = ds.Sources[m.x];
      if (!a.visible[m.y]) continue;
      const double z = a.posZ[m.y];
      const Bucket& bucket = buckets[{p, a.posIndex[m.y]}];
      // Depths within twice the tolerance, then the exact test, in bucket order.
      near.clear();
      for (auto it = std::lower_bound(bucket.byDepth.begin(), bucket.byDepth.end(),
                                      std::make_pair(z - 2 * PositionTolerance, INT_MIN));
           it != bucket.byDepth.end() && it->first <= z + 2 * PositionTolerance; ++it)
        near.push_back(it->second);
      std::sort(near.begin(), near.end());
      for (const int index : near) {
        const IntPoint& b = bucket.members[static_cast<std::size_t>(index)];
        if (b.x == m.x || b.y == m.y) continue;
        source& bs = ds.Sources[b.x];
        if (!(std::fabs(bs.posZ[b.y] - z) < PositionTolerance)) continue;
        bs.visible[b.y] = false;
        a.coincident[m.y].push_back(b);
      }
    }
  }
}

// An absent weight is full weight.
void CompleteWeights(SurveyDataset& ds) {
  for (source& s : ds.Sources)
    for (double& w : s.weight)
      if (w == MissingValue) w = 1.0;
}

// Start values and colour ranges when the file carried no model.
void ChooseStartValues(SurveyDataset& ds) {
  if (!ds.HasModel) {
    if (ds.HasObserved) {
      arofdoubleM logs;
      for (const source& s : ds.Sources)
        for (double v : s.roa)
          if (v != 0) logs.push_back(v == MissingValue ? 0.0 : std::log(std::fabs(v)));
      double sv = 10.0;
      if (!logs.empty()) sv = std::exp(logs.Length() <= 2 ? logs[0] : RobustCentre(logs));
      ds.StartValue[0] = OneSignificantDigit(sv);
      if (ds.HasEta) {
        arofdoubleM etas;
        for (const source& s : ds.Sources)
          for (double v : s.etaa) etas.push_back(v == MissingValue ? 0.0 : v);
        double se = 0.0;
        if (!etas.empty())
          se = etas.Length() <= 2 ? std::max(0.0, etas[0]) : std::max(RobustCentre(etas) / 2, 0.0);
        ds.StartValue[1] = se != 0 ? OneSignificantDigit(se) : 0.0;
      }
    } else {
      ds.StartValue[0] = 10.0;
      ds.StartValue[1] = 0.0;
    }
    ds.ColourRange[0] = ComplexM{ds.StartValue[0] / 10, ds.StartValue[0] * 10};
    ds.ColourRange[1] = ComplexM{0.0, std::max(2 * ds.StartValue[1], 1.0)};
  }
}

}  // namespace

bool SurveyDataset::PrepareDataset(const ReadOptions& options, int weightThreads,
                                   const PrepareProgress& progress) {
  // The image weights take about as long as every other step together.
  constexpr int kSteps = 16;
  int done = 0;
  const auto step = [&](int weight = 1) {
    const bool go = !progress || progress(done, kSteps);
    done += weight;
    return go;
  };
  if (!step()) return false;
  SortTopography(*this);
  NormaliseRoles(*this);
  if (!step()) return false;
  BuildSources(*this, GroupRowsBySource(*this));
  if (!step()) return false;
  BuildNodeLists(*this, options);
  if (!step()) return false;
  const PositionGrid electrodeIndex = BuildElectrodes(*this);
  IndexReceivers(*this, electrodeIndex);
  BuildElectrodeBox(*this);
  if (!step()) return false;
  BuildProfiles(*this);
  ProfileDistances(*this);
  BuildSpacings(*this);
  if (!step()) return false;
  // The engine's geometric-factor pass decides the P1/P2 order.
  ComputeGeometricFactors(Sources, SresHeader);
  FactorsAndPseudoPositions(*this);
  if (!step()) return false;
  BuildLevels(*this);
  HideCoincident(*this);
  // Before the image weights, which multiply by the weight.
  CompleteWeights(*this);
  if (!step(kSteps - 8)) return false;
  CrossholeWeights = options.imageWeights
                         ? BuildCrossholeWeights(SurveyXNodes, SurveyZNodes, Sources, weightThreads)
                         : pseudocrosshole();
  ChooseStartValues(*this);
  // The arrays were rebuilt in resistivity layout; the profile selector
  // starts at the first profile.
  ParameterMode = 0;
  CurrentProfile = 0;
  if (progress) progress(kSteps, kSteps);
  return true;
}

}  // namespace xbr
