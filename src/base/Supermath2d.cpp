// Statistics, fills, copies and small numeric routines of Supermath2d.
#include "base/Supermath2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace xbr {

// ---------------------------------------------------------------- statistics

int CountValid(const arofdoubleM& values) {
  int n = 0;
  for (double v : values) n += (v != MissingValue);
  return n;
}

double SumValid(const arofdoubleM& values) {
  double s = 0.0;
  for (double v : values)
    if (v != MissingValue) s += v;
  return s;
}

double MeanValid(const arofdoubleM& values) {
  const int n = CountValid(values);
  return n == 0 ? MissingValue : SumValid(values) / n;
}

double RobustCentre(const arofdoubleM& values) {
  // The rule: start with every valid element selected; repeatedly form the
  // mean of the selection and drop the element farthest from it (the first in
  // list order among equal deviations) until one is left; return its mean.
  //
  // The element farthest from the mean is always the smallest or the largest
  // one left, so the values are grouped by equal value in ascending order and
  // taken from either end: O(n log n) instead of a scan per removal. Members
  // of one group have equal deviations and leave in list order; a tie between
  // the two ends goes to the end whose next member comes first in the list.
  std::vector<std::size_t> order;
  order.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i] != MissingValue) order.push_back(i);
  if (order.empty()) return MissingValue;

  // Non-finite elements: while a NaN, or infinities of both signs, are
  // selected, the mean is not a number, no deviation compares larger than
  // another and the first element goes. That removes everything up to the
  // last NaN and up to the last infinity of one of the signs.
  std::size_t drop = 0;
  {
    std::size_t lastNan = 0, lastPlus = 0, lastMinus = 0;  // positions + 1; 0 for none
    for (std::size_t k = 0; k < order.size(); ++k) {
      const double v = values[order[k]];
      if (std::isnan(v)) lastNan = k + 1;
      if (v == HUGE_VAL) lastPlus = k + 1;
      if (v == -HUGE_VAL) lastMinus = k + 1;
    }
    drop = lastNan;
    if (lastPlus > 0 && lastMinus > 0) drop = std::max(drop, std::min(lastPlus, lastMinus));
    drop = std::min(drop, order.size() - 1);
  }
  order.erase(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(drop));
  if (order.size() == 1) return values[order[0]];
  // With infinities of one sign left, the mean is that infinity: every finite
  // element deviates infinitely and goes first, and an infinity is left.
  for (std::size_t i : order)
    if (std::isinf(values[i])) return values[i];

  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  struct Group {
    double value;
    std::size_t begin, end;  // range of `order`; members in list order
  };
  std::vector<Group> groups;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const double v = values[order[i]];
    if (groups.empty() || groups.back().value != v)
      groups.push_back({v, i, i + 1});
    else
      groups.back().end = i + 1;
  }

  // Compensated running sum, so the mean stays exact to rounding however many
  // elements have been removed.
  double sum = 0.0, carry = 0.0;
  const auto add = [&](double v) {
    const double t = sum + v;
    carry += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
    sum = t;
  };
  for (std::size_t i : order) add(values[i]);

  std::size_t lo = 0, hi = groups.size() - 1, left = order.size();
  while (left > 1 && lo != hi) {
    const double mean = (sum + carry) / static_cast<double>(left);
    const double dLo = std::fabs(groups[lo].value - mean);
    const double dHi = std::fabs(groups[hi].value - mean);
    std::size_t g;
    if (dLo != dHi)
      g = dLo > dHi ? lo : hi;
    else
      g = order[groups[lo].begin] < order[groups[hi].begin] ? lo : hi;
    add(-groups[g].value);
    --left;
    if (++groups[g].begin == groups[g].end) {
      if (g == lo)
        ++lo;
      else
        --hi;
    }
  }
  // What is left are equal values.
  return groups[lo].value;
}

double MaxOf(const arofdoubleM& values, int filter) {
  switch (filter) {
    case 0:
    case 1: {
      double best = -1e20;
      bool found = false;
      for (double v : values) {
        if (v == MissingValue || (filter == 1 && !(v > 0))) continue;
        if (!found || v > best) best = v;
        found = true;
      }
      return best;
    }
    case 2: {
      double best = 1e20;
      bool found = false;
      for (double v : values) {
        if (v == MissingValue || !(v < 0)) continue;
        if (!found || v < best) best = v;
        found = true;
      }
      return best;
    }
    default:
      return 0.0;
  }
}

double MinOf(const arofdoubleM& values, int filter) {
  switch (filter) {
    case 0:
    case 1: {
      double best = filter == 0 ? 1e20 : -1e20;
      bool found = false;
      for (double v : values) {
        if (v == MissingValue || (filter == 1 && !(v > 0))) continue;
        if (!found || v < best) best = v;
        found = true;
      }
      return best;
    }
    case 2: {
      double best = 1e20;
      bool found = false;
      for (double v : values) {
        if (v == MissingValue || !(v < 0)) continue;
        if (!found || v > best) best = v;
        found = true;
      }
      return best;
    }
    default:
      return 0.0;
  }
}

double MatrixMaxOf(const ararofdoubleM& rows) {
  double best = -1e20;
  for (const arofdoubleM& r : rows)
    for (double v : r)
      if (v != MissingValue && v > best) best = v;
  return best;
}

double MatrixMinOf(const ararofdoubleM& rows) {
  double best = 1e20;
  for (const arofdoubleM& r : rows)
    for (double v : r)
      if (v != MissingValue && v < best) best = v;
  return best;
}

// ---------------------------------------------------------------- fills and copies

void FillReals(arofdoubleM& values, double v) { std::fill(values.begin(), values.end(), v); }
void FillInts(arofintM& values, std::int32_t v) { std::fill(values.begin(), values.end(), v); }
void FillBools(arofboolM& values, bool v) { std::fill(values.begin(), values.end(), v); }
void FillComplexes(arofcomplexM& values, ComplexM v) {
  std::fill(values.begin(), values.end(), v);
}
void FillSingles(arofsingleM& values, float v) {
  if (v == 0.0f && !values.empty())
    std::memset(values.data(), 0, values.size() * sizeof(float));
  else
    std::fill(values.begin(), values.end(), v);
}
void FillMatrix(ararofdoubleM& rows, double v) {
  for (arofdoubleM& r : rows) FillReals(r, v);
}

arofdoubleM CopyReals(const arofdoubleM& values) { return values.Copy(); }
arofintM CopyInts(const arofintM& values) { return values.Copy(); }
arofboolM CopyBools(const arofboolM& values) { return values.Copy(); }
arofcomplexM CopyComplexes(const arofcomplexM& values) { return values.Copy(); }

namespace {
template <class Row>
DynArray<Row> CopyRows(const DynArray<Row>& rows) {
  DynArray<Row> out;
  out.reserve(rows.size());
  for (const Row& r : rows) out.push_back(r.Copy());
  return out;
}
}  // namespace

ararofdoubleM CopyMatrix(const ararofdoubleM& rows) { return CopyRows(rows); }
ararofboolM CopyBoolMatrix(const ararofboolM& rows) { return CopyRows(rows); }
ararofcomplexM CopyComplexMatrix(const ararofcomplexM& rows) { return CopyRows(rows); }

arofdoubleM InsertReal(const arofdoubleM& values, int index, double v) {
  const int n = values.Length();
  index = std::clamp(index, 0, n);
  arofdoubleM out(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i < index; ++i) out[i] = values[i];
  for (int i = index; i < n; ++i) out[i + 1] = values[i];
  // With MissingValue the element keeps its old value (it then occurs twice).
  if (v != MissingValue)
    out[index] = v;
  else if (index < n)
    out[index] = values[index];
  else
    out[index] = n > 0 ? values[n - 1] : MissingValue;
  return out;
}

namespace {
template <class T>
DynArray<T> DeleteAt(const DynArray<T>& values, int index) {
  const int n = values.Length();
  DynArray<T> out;
  if (n == 0) return out;
  if (index < 0 || index >= n) index = n - 1;
  out.reserve(static_cast<std::size_t>(n - 1));
  for (int i = 0; i < n; ++i)
    if (i != index) out.push_back(values[i]);
  return out;
}
}  // namespace

arofdoubleM DeleteReal(const arofdoubleM& values, int index) { return DeleteAt(values, index); }
arofboolM DeleteBool(const arofboolM& values, int index) { return DeleteAt(values, index); }

void SwapPair(double& a, double& b) { std::swap(a, b); }
void SwapInt(std::int32_t& a, std::int32_t& b) { std::swap(a, b); }
void SwapComplex(ComplexM& a, ComplexM& b) { std::swap(a, b); }

// ---------------------------------------------------------------- small numeric routines

double LinearInterpolate(double x, double xa, double xb, double ya, double yb) {
  if (xb == xa) return ya;
  return ya + (x - xa) / (xb - xa) * (yb - ya);
}

namespace {
// Lookup over any indexable (x, y) table with ascending x.
template <class GetX, class GetY>
double Lookup(std::size_t n, GetX gx, GetY gy, double x) {
  if (n == 0) return 0.0;
  std::size_t i = 0;
  while (i < n && !(x <= gx(i))) ++i;
  if (i == 0) return gy(0);
  if (i == n) return gy(n - 1);
  return LinearInterpolate(x, gx(i - 1), gx(i), gy(i - 1), gy(i));
}
}  // namespace

double TableLookup(const arofdoubleM& xs, const arofdoubleM& ys, double x) {
  const std::size_t n = std::min(xs.size(), ys.size());
  return Lookup(
      n, [&](std::size_t i) { return xs[i]; }, [&](std::size_t i) { return ys[i]; }, x);
}

arofdoubleM TableLookupMany(const arofdoubleM& xs, const arofdoubleM& ys, const arofdoubleM& x) {
  arofdoubleM out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = TableLookup(xs, ys, x[i]);
  return out;
}

double TableLookupPairs(const arofcomplexM& pairs, double x) {
  return Lookup(
      pairs.size(), [&](std::size_t i) { return pairs[i].re; },
      [&](std::size_t i) { return pairs[i].im; }, x);
}

double SignOf(double v) { return v >= 0 ? 1.0 : -1.0; }
double SignTransfer(double a, double b) { return a >= 0 ? std::fabs(b) : -std::fabs(b); }
double Larger(double a, double b) { return a > b ? a : b; }

double SignedLog(double v, double a) { return SignOf(v) * std::log10(1.0 + std::fabs(v) / a); }
double SignedLogInverse(double y, double a) {
  return SignOf(y) * a * (std::pow(10.0, std::fabs(y)) - 1.0);
}

arofdoubleM ExpAll(const arofdoubleM& values) {
  arofdoubleM out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = std::exp(values[i]);
  return out;
}

ComplexM MakeComplex(double re, double im) { return ComplexM{re, im}; }
ComplexM ComplexSub(ComplexM a, ComplexM b) { return ComplexM{a.re - b.re, a.im - b.im}; }

}  // namespace xbr
