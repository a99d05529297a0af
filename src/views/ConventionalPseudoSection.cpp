/*
 * Builds a conventional pseudo-section from survey measurements and resamples it onto a grid of
 * columns by depth levels. ConventionalPseudoPoints walks every source's receivers in measurement
 * order, collects the four electrode positions with remote ones marked absent, and lets
 * PseudoPosition turn them into a midpoint and a pseudo-depth. ConventionalPseudoGrid derives
 * column and level axes from those points, assigns each point to its nearest level, averages
 * duplicates along x, interpolates each level across the columns and fills empty levels from their
 * filled neighbours. With logValues all averaging and interpolation run on natural logarithms, and
 * the results are exponentiated back.
 */
#include "views/ConventionalPseudoSection.h"

#include <algorithm>
#include <cmath>

#include "base/Supermath2d.h"

namespace xbr {

namespace {

// NaN and infinities count as unusable, as does MissingValue.
bool Usable(double v) { return v != MissingValue && std::isfinite(v); }

// Distinct sorted positions (within a tolerance relative to their spread).
std::vector<double> Distinct(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return v;
  // The tolerance is a millionth of the spread, but never below 1e-6 absolute: positions 0 to 500
  // give 5e-4.
  const double tol = 1e-6 * std::max(1.0, v.back() - v.front());
  std::vector<double> out{v.front()};
  // Each value is compared with the last kept one, so the first value of a close cluster stands
  // for the whole cluster; the front value itself is skipped here because its difference is 0.
  for (double x : v)
    if (x - out.back() > tol) out.push_back(x);
  return out;
}

// n must be at least 2 (n - 1 divides); both ends are included, so 0, 10 and n = 3 give 0, 5, 10.
std::vector<double> Evenly(double lo, double hi, int n) {
  std::vector<double> out(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) out[static_cast<std::size_t>(k)] = lo + (hi - lo) * k / (n - 1);
  return out;
}

// Grid positions: the distinct ones, or evenly spaced when there are too
// many; at least two.
std::vector<double> Axis(const std::vector<double>& positions, int limit) {
  // An empty input yields an empty axis; ConventionalPseudoGrid never passes one.
  std::vector<double> d = Distinct(positions);
  if (d.size() == 1) {
    // A single position gets a second node so the grid has an extent: depth 8 gives {8, 8.8},
    // depth 0 gives {0, 0.5}.
    const double pad = std::max(0.5, std::abs(d[0]) * 0.1);
    return {d[0], d[0] + pad};
  }
  // A limit below 2 still produces two nodes.
  if (static_cast<int>(d.size()) > limit) return Evenly(d.front(), d.back(), std::max(2, limit));
  return d;
}

// Values outside the axis clamp to its end nodes, and a tie goes to the lower node: axis {1, 3}
// and v = 2 give 0, since 2 - 1 <= 3 - 2.
std::size_t Nearest(const std::vector<double>& axis, double v) {
  const auto it = std::lower_bound(axis.begin(), axis.end(), v);
  if (it == axis.begin()) return 0;
  if (it == axis.end()) return axis.size() - 1;
  const std::size_t k = static_cast<std::size_t>(it - axis.begin());
  return (v - axis[k - 1] <= axis[k] - v) ? k - 1 : k;
}

// Linear interpolation in sorted (x, v) pairs, constant beyond the ends.
double Interpolate(const std::vector<std::pair<double, double>>& row, double x) {
  // The row must be non-empty, sorted and free of equal x; past these two checks x lies strictly
  // inside, so the search below never lands on the first or past the last pair.
  if (x <= row.front().first) return row.front().second;
  if (x >= row.back().first) return row.back().second;
  // The -HUGE_VAL partner makes this find the first pair whose x is at least x; an exact hit gives
  // t = 1 and that pair's value.
  const auto it = std::lower_bound(row.begin(), row.end(), std::make_pair(x, -HUGE_VAL));
  const auto& b = *it;
  const auto& a = *(it - 1);
  const double t = (x - a.first) / (b.first - a.first);
  return a.second + t * (b.second - a.second);
}

}  // namespace

// Counts below 2 and above 4 give 0, so a wider span leaves only the mean burial depth.
double PseudoDepthFraction(int electrodeCount) {
  switch (electrodeCount) {
    case 2: return 0.87;
    case 3: return 0.30;
    case 4: return 0.19;
    default: return 0.0;
  }
}

bool PseudoPosition(std::span<const ComplexM> electrodes, double& x, double& depth) {
  int n = 0;
  double xMin = HUGE_VAL, xMax = -HUGE_VAL, buried = 0, largest = 0;
  for (std::size_t a = 0; a < electrodes.size(); ++a) {
    const ComplexM& e = electrodes[a];
    // Both coordinates must be usable for an electrode to count as present.
    if (!Usable(e.re) || !Usable(e.im)) continue;
    ++n;
    xMin = std::min(xMin, e.re);
    xMax = std::max(xMax, e.re);
    // Only depths below the surface add; the sum is divided by every present electrode, so surface
    // electrodes count as zero depth.
    buried += std::max(0.0, e.im);
    for (std::size_t b = a + 1; b < electrodes.size(); ++b) {
      const ComplexM& f = electrodes[b];
      if (!Usable(f.re) || !Usable(f.im)) continue;
      // The largest distance is taken over all present pairs. Four surface electrodes at x 0, 10,
      // 20, 30 give x = 15 and depth 0.19 * 30 = 5.7.
      largest = std::max(largest, std::hypot(e.re - f.re, e.im - f.im));
    }
  }
  // On failure x and depth are left as they were.
  if (n < 2 || !(largest > 0)) return false;
  x = 0.5 * (xMin + xMax);
  depth = PseudoDepthFraction(n) * largest + buried / n;
  return true;
}

std::vector<ConventionalPoint> ConventionalPseudoPoints(const SurveyDataset& ds, std::span<const double> values,
                                                        int profile) {
  std::vector<ConventionalPoint> points;
  // A remote electrode of a pole array counts as absent, as if at infinity.
  const std::vector<bool> remote = RemoteElectrodes(ds.Electrodes);
  const auto isRemote = [&](int index) {
    return index >= 0 && static_cast<std::size_t>(index) < remote.size() && remote[static_cast<std::size_t>(index)];
  };
  // r is the global measurement index; it advances in the loop header so every skipped receiver
  // still keeps values aligned.
  std::size_t r = 0;
  for (const source& s : ds.Sources) {
    for (int k = 0; k < s.ReceiverCount(); ++k, ++r) {
      // Measurements past the end of values are dropped.
      if (r >= values.size() || !Usable(values[r])) continue;
      // A receiver without a profileIndex entry is kept whatever profile is asked for.
      if (profile >= 0 && k < s.profileIndex.Length() && s.profileIndex[k] != profile) continue;
      const ComplexM absent{MissingValue, MissingValue};
      // A receiver without an index entry gets -1, which isRemote never treats as remote.
      const int p1 = k < s.p1.Length() ? s.p1[k] : -1, p2 = k < s.p2.Length() ? s.p2[k] : -1;
      // C1 is present unless remote; C2 needs a non-negative index; P1 needs a position entry; P2
      // is absent when its index exists and is negative.
      const ComplexM e[4] = {
          isRemote(s.c1) ? absent : ComplexM{s.c1x, s.c1z},
          s.c2 >= 0 && !isRemote(s.c2) ? ComplexM{s.c2x, s.c2z} : absent,
          k < s.p1xz.Length() && !isRemote(p1) ? s.p1xz[k] : absent,
          k < s.p2xz.Length() && (k >= s.p2.Length() || p2 >= 0) && !isRemote(p2) ? s.p2xz[k] : absent,
      };
      ConventionalPoint p;
      // Measurements whose electrodes give no position are dropped.
      if (!PseudoPosition(e, p.x, p.depth)) continue;
      p.value = values[r];
      points.push_back(p);
    }
  }
  return points;
}

bool ConventionalPseudoGrid(const std::vector<ConventionalPoint>& points, bool logValues, ConventionalGrid& out,
                            int maxColumns, int maxLevels) {
  std::vector<ConventionalPoint> usable;
  usable.reserve(points.size());
  for (const ConventionalPoint& p : points) {
    if (!Usable(p.x) || !Usable(p.depth) || !Usable(p.value)) continue;
    // Logarithms need positive values, so others are left out in log mode.
    if (logValues && !(p.value > 0)) continue;
    usable.push_back(p);
  }
  if (usable.empty()) return false;

  std::vector<double> xs, ds;
  for (const ConventionalPoint& p : usable) {
    xs.push_back(p.x);
    ds.push_back(p.depth);
  }
  // Both axes are built from all usable points, duplicates included.
  const std::vector<double> columns = Axis(xs, maxColumns);
  const std::vector<double> levels = Axis(ds, maxLevels);

  // Each level gathers its points, duplicates at one x averaged.
  std::vector<std::vector<std::pair<double, double>>> rows(levels.size());
  // With evenly spaced levels, points of several depths fall onto one level.
  for (const ConventionalPoint& p : usable)
    rows[Nearest(levels, p.depth)].emplace_back(p.x, logValues ? std::log(p.value) : p.value);
  for (auto& row : rows) {
    std::sort(row.begin(), row.end());
    std::vector<std::pair<double, double>> merged;
    std::vector<int> counts;
    // The merge tolerance scales with the column spread, as the column axis's own tolerance does.
    const double tol = 1e-6 * std::max(1.0, columns.back() - columns.front());
    for (const auto& [x, v] : row) {
      if (!merged.empty() && x - merged.back().first <= tol) {
        merged.back().second += v;
        ++counts.back();
      } else {
        merged.emplace_back(x, v);
        counts.push_back(1);
      }
    }
    // In log mode the mean of logarithms becomes a geometric mean: 10 and 1000 at one x give 100.
    for (std::size_t k = 0; k < merged.size(); ++k) merged[k].second /= counts[k];
    row = std::move(merged);
  }

  const std::size_t nx = columns.size(), nz = levels.size();
  // The grid is indexed [column][level] to match ConventionalGrid.values.
  std::vector<std::vector<double>> grid(nx, std::vector<double>(nz, 0.0));
  std::vector<bool> filled(nz, false);
  for (std::size_t j = 0; j < nz; ++j) {
    if (rows[j].empty()) continue;
    filled[j] = true;
    // Beyond a level's first and last point its end values are held.
    for (std::size_t i = 0; i < nx; ++i) grid[i][j] = Interpolate(rows[j], columns[i]);
  }
  // Empty levels between (or beyond) filled ones.
  for (std::size_t j = 0; j < nz; ++j) {
    if (filled[j]) continue;
    // Because usable is non-empty, at least one level is filled, so at most one search below runs
    // off an end.
    std::ptrdiff_t above = static_cast<std::ptrdiff_t>(j) - 1, below = static_cast<std::ptrdiff_t>(j) + 1;
    while (above >= 0 && !filled[static_cast<std::size_t>(above)]) --above;
    while (below < static_cast<std::ptrdiff_t>(nz) && !filled[static_cast<std::size_t>(below)]) ++below;
    for (std::size_t i = 0; i < nx; ++i) {
      if (above < 0) {
        grid[i][j] = grid[i][static_cast<std::size_t>(below)];
      } else if (below >= static_cast<std::ptrdiff_t>(nz)) {
        grid[i][j] = grid[i][static_cast<std::size_t>(above)];
      } else {
        const double za = levels[static_cast<std::size_t>(above)], zb = levels[static_cast<std::size_t>(below)];
        // Levels 1, 2, 4 with 2 empty give t = (2 - 1) / (4 - 1) = 1/3.
        const double t = (levels[j] - za) / (zb - za);
        grid[i][j] = grid[i][static_cast<std::size_t>(above)] +
                     t * (grid[i][static_cast<std::size_t>(below)] - grid[i][static_cast<std::size_t>(above)]);
      }
    }
  }

  out.x = arofdoubleM(static_cast<int>(nx));
  out.depth = arofdoubleM(static_cast<int>(nz));
  out.values = ararofdoubleM(static_cast<int>(nx));
  for (std::size_t i = 0; i < nx; ++i) {
    out.x[static_cast<int>(i)] = columns[i];
    out.values[static_cast<int>(i)] = arofdoubleM(static_cast<int>(nz));
    for (std::size_t j = 0; j < nz; ++j)
      out.values[static_cast<int>(i)][static_cast<int>(j)] = logValues ? std::exp(grid[i][j]) : grid[i][j];
  }
  for (std::size_t j = 0; j < nz; ++j) out.depth[static_cast<int>(j)] = levels[j];
  return true;
}

}  // namespace xbr
