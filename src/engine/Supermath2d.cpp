// Statistics, fills, copies and small numeric routines of Supermath2d.
#include "engine/Supermath2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace xbr {

// ---------------------------------------------------------------- statistics

int CountValid(const arofdoubleM& values) {
  int n = 0;
  // Only entries equal to MissingValue are skipped, so a NaN is counted.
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
  // An empty or all-missing array gives MissingValue.
  return n == 0 ? MissingValue : SumValid(values) / n;
}

// The result is the one value left after repeated removals. Example: {1, 2, 3, 100} has mean 26.5,
// so 100 goes. {1, 2, 3} has mean 2, and the first of the two equal deviations (1) goes. {2, 3}
// has mean 2.5 and 2 goes, leaving 3. The cost is quadratic in the number of values.
double RobustCentre(const arofdoubleM& values) {
  std::vector<double> selected;
  selected.reserve(values.size());
  for (double v : values)
    if (v != MissingValue) selected.push_back(v);
  if (selected.empty()) return MissingValue;
  // Drop the element farthest from the mean, one at a time, until one is left.
  // Removing by erase keeps the original order, so "first of equals" holds.
  while (true) {
    double sum = 0.0;
    for (double v : selected) sum += v;
    const double mean = sum / static_cast<double>(selected.size());
    if (selected.size() <= 1) return mean;
    std::size_t worst = 0;
    double worstDev = -1.0;
    for (std::size_t i = 0; i < selected.size(); ++i) {
      const double dev = std::fabs(selected[i] - mean);
      // The strict comparison keeps the earliest index among equal deviations.
      if (dev > worstDev) {
        worstDev = dev;
        worst = i;
      }
    }
    selected.erase(selected.begin() + static_cast<std::ptrdiff_t>(worst));
  }
}

// Filter 0 takes any valid value and filter 1 only positive ones. Filter 2 takes only negatives
// and returns the most negative of them. With nothing selected, the start value (−1e20 or 1e20) is
// returned; an unknown filter gives 0.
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
      // With nothing selected, the result is 1e20 for filter 0 and −1e20 for filter 1. Case 2
      // returns the negative value closest to zero, or 1e20 when there are none.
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

// Without any valid entry the result is the sentinel −1e20; MatrixMinOf likewise returns 1e20.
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
  // A float of all zero bytes is +0.0f in IEEE 754, so the memset path gives the same contents as
  // the fill.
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
// Each row is duplicated through its own Copy method and appended in order, so the outer length
// and row order are kept.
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
  // An out-of-range index is clamped to [0, n]. Example: {1, 2} with index 5 and v = 7 gives {1,
  // 2, 7}. With MissingValue at the end, the last value is repeated, and an empty input yields
  // {MissingValue}.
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
  // An empty array returns empty, and an out-of-range index removes the last element.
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
  // Equal abscissas return ya instead of dividing by zero. An x outside [xa, xb] is extrapolated
  // linearly.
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
  // With tables of unequal length, only the common prefix is used.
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

// Zero, including −0.0, counts as positive, giving +1.
double SignOf(double v) { return v >= 0 ? 1.0 : -1.0; }
double SignTransfer(double a, double b) { return a >= 0 ? std::fabs(b) : -std::fabs(b); }
double Larger(double a, double b) { return a > b ? a : b; }

// Example with a = 1: v = 9 gives log10(10) = 1 and v = −9 gives −1. SignedLogInverse(1, 1) = 10 −
// 1 = 9 undoes it. For |v| much smaller than a the curve is nearly linear.
double SignedLog(double v, double a) { return SignOf(v) * std::log10(1.0 + std::fabs(v) / a); }
double SignedLogInverse(double y, double a) {
  return SignOf(y) * a * (std::pow(10.0, std::fabs(y)) - 1.0);
}

arofdoubleM ExpAll(const arofdoubleM& values) {
  arofdoubleM out(values.size());
  // Inputs are not checked, so a large value overflows to infinity and MissingValue is
  // exponentiated like any other number.
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = std::exp(values[i]);
  return out;
}

ComplexM MakeComplex(double re, double im) { return ComplexM{re, im}; }
ComplexM ComplexSub(ComplexM a, ComplexM b) { return ComplexM{a.re - b.re, a.im - b.im}; }

}  // namespace xbr
