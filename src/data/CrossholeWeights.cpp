// Cross-hole pseudo-image weights and the sensitivity kernels behind them.
//
// The build needs the sensitivity of every measurement at every node of a
// refined image grid: up to eight kernel calls, each with an
// arithmetic-geometric-mean loop, per (node, measurement) pair. Three things
// keep that affordable without changing a single bit of the result:
//
// 1. A measurement is c - d - e + f of terms, and each term is the mean of two
//    kernel calls on point pairs. Surveys reuse the same electrode pairs in many
//    measurements, so the build evaluates each distinct pair once per node and
//    assembles the measurements from those values.
// 2. The kernel only sees the differences a - b, n - b and n - a of its points,
//    split into an x part and a z part. On the regular layouts of real surveys
//    many (pair, node) combinations produce bitwise the same differences (the
//    same geometry shifted by whole electrode steps), and then the kernel value
//    is the same too. Pairs are grouped by their coordinates on one axis, and
//    within a group every distinct triple of differences on the other axis is
//    evaluated once per node line.
// 3. Kernels are evaluated eight at a time in four SSE2 registers, which hides
//    the latency of the square-root chain of the mean; every lane repeats the
//    scalar arithmetic operation for operation.
//
// Every image node is computed on its own with its own accumulator, so the
// result is identical to the direct evaluation with ArraySensitivity and does
// not depend on the number of threads.
#include "data/CrossholeWeights.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xbr {
namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPiSquared = 19.739208802178717;
constexpr double kAgmTolerance = 1e-12;
// The mean converges in under ten steps for any modulus in [0, 1); the cap only
// ends the loop for a modulus that is not a number.
constexpr int kAgmMaxSteps = 64;
// Stand-ins for the singular end t = 1.
constexpr double kSingularK = 1e40;
constexpr double kSingularE = 1.0;
// Moves g off h so that the g >= h branch never divides by zero.
constexpr double kTieNudge = 1.00001;
// Kernel evaluations per block of the vectorised loop.
constexpr int kLanes = 8;
// Most intervals of a survey node list that become image intervals.
constexpr int kMaxImageIntervals = 200;

bool Present(ComplexM p) { return p.re != MissingValue; }

ComplexM Mirror(ComplexM p) { return {p.re, -p.im}; }

double DistanceFromOrigin(ComplexM p) { return std::sqrt(p.re * p.re + p.im * p.im); }

double SignOfK(double k) {
  if (k > 0) return 1.0;
  if (k < 0) return -1.0;
  return 0.0;
}

// The kernel from g = |n - b|^2, h = |n - a|^2 and y = (a - b).(n - b), a being
// the point farther from the origin and n the node. The two closed forms of the
// strike integral are brought over one common denominator.
double KernelFromSums(double g, double h, double y) {
  if (g == h) g *= kTieNudge;
  if (g >= h) {
    const double diff = g - h;
    const EllipticKE ke = EllipticIntegrals(std::sqrt(diff / g));
    const double n1 = g * ke.E - h * ke.K;
    const double m = (g + h) * ke.E - (2.0 * h) * ke.K;
    return (n1 * diff - y * m) / ((diff * diff) * ((kTwoPiSquared * std::sqrt(g)) * h));
  }
  const double diff = h - g;
  const EllipticKE ke = EllipticIntegrals(std::sqrt(diff / h));
  const double n1 = ke.K - ke.E;
  const double m = (g + h) * ke.E - (2.0 * g) * ke.K;
  return ((n1 * g) * diff - y * m) / ((g * (diff * diff)) * (kTwoPiSquared * std::sqrt(h)));
}

// Mean of the kernel for a current point and for its mirror image.
double MirroredPair(ComplexM p, ComplexM c, ComplexM n) {
  return 0.5 * (PolePoleSensitivity(p, c, n) + PolePoleSensitivity(p, Mirror(c), n));
}

// Subdivisions per interval of a node list with the given number of intervals.
int SubdivisionCount(int intervals) {
  if (intervals <= 0) return 0;
  if (intervals == 1) return 10;
  if (intervals == 2) return 5;
  if (intervals == 3) return 3;
  if (intervals <= 7) return 2;
  return 1;
}

// Nodes kept for the image grid: a node closer than 1/kMaxImageIntervals of
// the span to the last kept one is passed over, and the last node replaces the
// last kept one when it is that close to it. At most kMaxImageIntervals + 1
// nodes remain, and regular lists keep every node.
arofdoubleM ThinnedNodes(const arofdoubleM& nodes) {
  const int n = nodes.Length();
  if (n < 3) return nodes;
  const double minStep = (nodes[n - 1] - nodes[0]) / kMaxImageIntervals;
  arofdoubleM out;
  out.push_back(nodes[0]);
  for (int i = 1; i < n - 1; ++i)
    if (nodes[i] - out.back() >= minStep) out.push_back(nodes[i]);
  if (out.Length() > 1 && nodes[n - 1] - out.back() < minStep) out.back() = nodes[n - 1];
  else out.push_back(nodes[n - 1]);
  return out;
}

// Interior points of every interval of a node list; the list's own positions
// are not image nodes.
arofdoubleM ImageNodes(const arofdoubleM& nodes) {
  arofdoubleM out;
  const int intervals = nodes.Length() - 1;
  const int s = SubdivisionCount(intervals);
  if (s == 0) return out;
  out.reserve(static_cast<std::size_t>(intervals) * s);
  for (int i = 0; i < intervals; ++i) {
    const double step = nodes[i + 1] - nodes[i];
    for (int j = 1; j <= s; ++j) out.push_back(nodes[i] + step * j / (s + 1));
  }
  return out;
}

// Area a node stands for: a quarter of each image cell it is a corner of.
double NodeArea(const arofdoubleM& xs, const arofdoubleM& zs, int i, int j) {
  const int nx = xs.Length();
  const int nz = zs.Length();
  double area = 0.0;
  for (int ci = i - 1; ci <= i; ++ci) {
    if (ci < 0 || ci + 1 >= nx) continue;
    for (int cj = j - 1; cj <= j; ++cj) {
      if (cj < 0 || cj + 1 >= nz) continue;
      area += (xs[ci + 1] - xs[ci]) * (zs[cj + 1] - zs[cj]) / 4.0;
    }
  }
  return area;
}

// ---------------------------------------------------------------- batched kernel

// Kernel evaluations of one image line. Entry e has the differences ap, np, h
// along the line's axis (the "inner" axis) and belongs to a group whose
// differences along the other axis are the same for the whole line; of those
// only their contributions to g, h and y are needed: outerNp2 = np * np,
// outerH2 = h * h, outerY = ap * np, indexed by group. g = outerNp2 + np * np
// and so on; the sum of the two axes may be taken in either order, which gives
// the same bits.
struct LineInputs {
  const double* outerNp2;
  const double* outerH2;
  const double* outerY;
  const std::int32_t* group;
  const double* ap;
  const double* np;
  const double* h;
};

#if defined(__SSE2__)

inline __m128d Select(__m128d mask, __m128d yes, __m128d no) {
  return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}

inline __m128d PerGroup(const double* values, const std::int32_t* group) {
  return _mm_set_pd(values[group[1]], values[group[0]]);
}

// Kernels of entries [0, count) (count a multiple of kLanes) into out. Each
// lane does exactly what KernelFromSums and EllipticIntegrals do.
void EvaluateKernels(const LineInputs& in, std::size_t count, double* out) {
  constexpr int R = kLanes / 2;  // registers per block
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d two = _mm_set1_pd(2.0);
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d tol = _mm_set1_pd(kAgmTolerance);
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  const __m128d allOnes = _mm_castsi128_pd(_mm_set1_epi32(-1));
  const __m128d nudge = _mm_set1_pd(kTieNudge);
  const __m128d halfPi = _mm_set1_pd(kHalfPi);
  const __m128d twoPiSq = _mm_set1_pd(kTwoPiSquared);
  const __m128d singK = _mm_set1_pd(kSingularK);
  const __m128d singE = _mm_set1_pd(kSingularE);

  for (std::size_t q = 0; q < count; q += kLanes) {
    __m128d g[R], h[R], y[R], ge[R], diff[R], big[R], singular[R];
    __m128d a[R], b[R], sum[R], active[R];
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
      const std::size_t at = q + 2 * r;
      const __m128d vAp = _mm_loadu_pd(in.ap + at);
      const __m128d vNp = _mm_loadu_pd(in.np + at);
      const __m128d vH = _mm_loadu_pd(in.h + at);
      g[r] = _mm_add_pd(PerGroup(in.outerNp2, in.group + at), _mm_mul_pd(vNp, vNp));
      h[r] = _mm_add_pd(PerGroup(in.outerH2, in.group + at), _mm_mul_pd(vH, vH));
      y[r] = _mm_add_pd(PerGroup(in.outerY, in.group + at), _mm_mul_pd(vAp, vNp));
      g[r] = Select(_mm_cmpeq_pd(g[r], h[r]), _mm_mul_pd(g[r], nudge), g[r]);
      ge[r] = _mm_cmpge_pd(g[r], h[r]);
      diff[r] = Select(ge[r], _mm_sub_pd(g[r], h[r]), _mm_sub_pd(h[r], g[r]));
      big[r] = Select(ge[r], g[r], h[r]);
      const __m128d t = _mm_sqrt_pd(_mm_div_pd(diff[r], big[r]));
      singular[r] = _mm_cmpeq_pd(t, one);
      a[r] = _mm_add_pd(one, t);
      b[r] = _mm_sub_pd(one, t);
      sum[r] = _mm_setzero_pd();
      active[r] = _mm_andnot_pd(singular[r], allOnes);
    }
    // Arithmetic-geometric mean; a lane stops changing once it has converged.
    __m128d weight = one;
    int steps = 0;
    for (;;) {
      __m128d any = _mm_setzero_pd();
#pragma GCC unroll 4
      for (int r = 0; r < R; ++r) any = _mm_or_pd(any, active[r]);
      if (_mm_movemask_pd(any) == 0 || steps >= kAgmMaxSteps) break;
#pragma GCC unroll 4
      for (int r = 0; r < R; ++r) {
        const __m128d an = _mm_mul_pd(_mm_add_pd(a[r], b[r]), half);
        const __m128d bn = _mm_sqrt_pd(_mm_mul_pd(a[r], b[r]));
        a[r] = Select(active[r], an, a[r]);
        b[r] = Select(active[r], bn, b[r]);
        const __m128d inc =
            _mm_mul_pd(weight, _mm_sub_pd(_mm_mul_pd(an, an), _mm_mul_pd(bn, bn)));
        sum[r] = Select(active[r], _mm_add_pd(sum[r], inc), sum[r]);
        active[r] = _mm_and_pd(
            active[r], _mm_cmpgt_pd(_mm_and_pd(_mm_sub_pd(a[r], b[r]), absMask), tol));
      }
      weight = _mm_mul_pd(weight, two);
      ++steps;
    }
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
      __m128d k = _mm_div_pd(halfPi, a[r]);
      __m128d e = _mm_mul_pd(_mm_mul_pd(k, half), _mm_sub_pd(two, sum[r]));
      k = Select(singular[r], singK, k);
      e = Select(singular[r], singE, e);
      // g >= h: n1 = gE - hK, scale 1, F = 2 pi^2 sqrt(g) h;
      // g < h:  n1 = K - E,   scale g, F = 2 pi^2 sqrt(h).
      const __m128d n1 = Select(ge[r], _mm_sub_pd(_mm_mul_pd(g[r], e), _mm_mul_pd(h[r], k)),
                                _mm_sub_pd(k, e));
      const __m128d m = _mm_sub_pd(_mm_mul_pd(_mm_add_pd(g[r], h[r]), e),
                                   _mm_mul_pd(_mm_mul_pd(two, Select(ge[r], h[r], g[r])), k));
      const __m128d diff2 = _mm_mul_pd(diff[r], diff[r]);
      const __m128d num = _mm_sub_pd(
          _mm_mul_pd(Select(ge[r], n1, _mm_mul_pd(n1, g[r])), diff[r]), _mm_mul_pd(y[r], m));
      const __m128d f = _mm_mul_pd(_mm_mul_pd(twoPiSq, _mm_sqrt_pd(big[r])),
                                   Select(ge[r], h[r], one));
      const __m128d den = _mm_mul_pd(Select(ge[r], diff2, _mm_mul_pd(g[r], diff2)), f);
      _mm_storeu_pd(out + q + 2 * r, _mm_div_pd(num, den));
    }
  }
}

#else

void EvaluateKernels(const LineInputs& in, std::size_t count, double* out) {
  for (std::size_t e = 0; e < count; ++e) {
    const std::int32_t grp = in.group[e];
    out[e] = KernelFromSums(in.outerNp2[grp] + in.np[e] * in.np[e],
                            in.outerH2[grp] + in.h[e] * in.h[e],
                            in.outerY[grp] + in.ap[e] * in.np[e]);
  }
}

#endif

// w when it is positive, else 0 (also for a w that is not a number), without a
// branch: about half of all weights are clamped, in no predictable pattern.
inline double PositiveOrZero(double w) {
#if defined(__SSE2__)
  return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(w), _mm_setzero_pd()));
#else
  return w > 0.0 ? w : 0.0;
#endif
}

// Weight of one measurement at a node from the node's term values.
inline double MeasurementWeight(const CrossholeMeasurementTerms& m, const double* tv, double area) {
  const double s = tv[m.c] - tv[m.d] - tv[m.e] + tv[m.f];
  return PositiveOrZero(m.signK * s * area * m.rootK) * m.weight;
}

// ---------------------------------------------------------------- survey tables

// Distinct points keyed by their exact coordinates (-0 counts as 0, so a
// surface point is its own mirror image).
class PointTable {
 public:
  int Intern(ComplexM p) {
    p.re += 0.0;
    p.im += 0.0;
    const Key key{std::bit_cast<std::uint64_t>(p.re), std::bit_cast<std::uint64_t>(p.im)};
    const auto [it, inserted] = ids_.try_emplace(key, static_cast<int>(points_.size()));
    if (inserted) points_.push_back(p);
    return it->second;
  }
  ComplexM operator[](int id) const { return points_[static_cast<std::size_t>(id)]; }

 private:
  struct Key {
    std::uint64_t x, z;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::uint64_t>()(k.x * 0x9E3779B97F4A7C15ull ^ (k.z + (k.x >> 29)));
    }
  };
  std::unordered_map<Key, int, KeyHash> ids_;
  std::vector<ComplexM> points_;
};

std::uint64_t PairKey(int a, int b) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
         static_cast<std::uint32_t>(b);
}

using MeasurementTerms = CrossholeMeasurementTerms;

// The survey as distinct kernel point pairs (farther point first), terms built
// from them and measurements built from the terms.
struct SurveyTerms {
  std::vector<ComplexM> kernelA, kernelB;
  std::vector<std::int32_t> termKernel1, termKernel2;  // (P, C) and (P, mirror C); term 0 unused
  std::vector<MeasurementTerms> measurements;
};

class SurveyTermBuilder {
 public:
  SurveyTerms Build(const Asource& sources) {
    out_.termKernel1.push_back(-1);
    out_.termKernel2.push_back(-1);
    for (const source& s : sources) {
      const ComplexM c1{s.c1x, s.c1z};
      const ComplexM c2{s.c2x, s.c2z};
      const int receivers = s.ReceiverCount();
      for (int r = 0; r < receivers; ++r) {
        // A receiver array shorter than `res` (never after dataset preparation)
        // reads as an absent electrode or a zero, not past its end.
        const ComplexM absent{MissingValue, MissingValue};
        const ComplexM p1 = r < s.p1xz.Length() ? s.p1xz[r] : absent;
        const ComplexM p2 = r < s.p2xz.Length() ? s.p2xz[r] : absent;
        MeasurementTerms m;
        m.c = Term(p1, c1);
        m.d = Term(p2, c1);
        m.e = Term(p1, c2);
        m.f = Term(p2, c2);
        const double k = r < s.k.Length() ? s.k[r] : 0.0;
        m.signK = SignOfK(k);
        m.rootK = std::pow(std::fabs(k), 0.25);
        m.weight = r < s.weight.Length() ? s.weight[r] : 0.0;
        out_.measurements.push_back(m);
      }
    }
    return std::move(out_);
  }

 private:
  int Term(ComplexM p, ComplexM c) {
    if (!Present(p) || !Present(c)) return 0;
    const int pid = points_.Intern(p);
    const int cid = points_.Intern(c);
    const auto [it, inserted] =
        terms_.try_emplace(PairKey(pid, cid), static_cast<int>(out_.termKernel1.size()));
    if (inserted) {
      out_.termKernel1.push_back(Kernel(pid, cid));
      out_.termKernel2.push_back(Kernel(pid, points_.Intern(Mirror(c))));
    }
    return it->second;
  }

  // Kernel index of a point pair, ordered as PolePoleSensitivity orders it.
  int Kernel(int aid, int bid) {
    ComplexM a = points_[aid];
    ComplexM b = points_[bid];
    if (DistanceFromOrigin(a) < DistanceFromOrigin(b)) {
      std::swap(a, b);
      std::swap(aid, bid);
    }
    const auto [it, inserted] =
        kernels_.try_emplace(PairKey(aid, bid), static_cast<int>(out_.kernelA.size()));
    if (inserted) {
      out_.kernelA.push_back(a);
      out_.kernelB.push_back(b);
    }
    return it->second;
  }

  SurveyTerms out_;
  PointTable points_;
  std::unordered_map<std::uint64_t, int> terms_;
  std::unordered_map<std::uint64_t, int> kernels_;
};

// Open-addressing table from a difference triple to a small id, emptied in
// constant time between groups and grown as a group needs it.
class TripleIds {
 public:
  TripleIds() : slots_(1024) {}

  void Reset() {
    ++generation_;
    used_ = 0;
  }

  // Id of the triple; a new triple gets `next`.
  int Find(double ap, double np, double h, int next) {
    const Slot key{std::bit_cast<std::uint64_t>(ap), std::bit_cast<std::uint64_t>(np),
                   std::bit_cast<std::uint64_t>(h), next, generation_};
    Slot& s = Probe(key);
    if (s.generation == generation_) return s.id;
    s = key;
    if (++used_ * 2 > slots_.size()) Grow();
    return next;
  }

 private:
  struct Slot {
    std::uint64_t k0 = 0, k1 = 0, k2 = 0;
    int id = 0;
    std::uint32_t generation = 0;
  };

  // The slot holding the key, or the empty slot where it belongs.
  Slot& Probe(const Slot& key) {
    std::uint64_t hash = key.k0 * 0x9E3779B97F4A7C15ull;
    hash = (hash ^ (hash >> 29) ^ key.k1) * 0xBF58476D1CE4E5B9ull;
    hash = (hash ^ (hash >> 31) ^ key.k2) * 0x94D049BB133111EBull;
    hash ^= hash >> 32;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.generation != generation_ || (s.k0 == key.k0 && s.k1 == key.k1 && s.k2 == key.k2))
        return s;
    }
  }

  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old)
      if (s.generation == generation_) Probe(s) = s;
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::uint32_t generation_ = 1;
};

// What the workers evaluate. Kernel pairs are grouped by their coordinates on
// the "outer" axis; a worker takes one outer image line (a column when the
// outer axis is x) at a time, on which each group has one difference triple
// along that axis, and evaluates every distinct inner-axis triple of every
// group. Every image node of the line then reads its kernel values through
// per-node entry indices.
struct EvaluationPlan {
  bool outerIsX = true;
  std::vector<double> groupA, groupB;  // outer coordinates of each group's points
  // Entries, padded to whole blocks: inner-axis differences and group.
  std::vector<double> ap, np, h;
  std::vector<std::int32_t> group;
  std::size_t terms = 0;
  // Per inner image node, per term: the entries of its two kernels.
  std::vector<std::int32_t> termEntry1, termEntry2;
  std::vector<MeasurementTerms> measurements;
};

double Outer(ComplexM p, bool x) { return x ? p.re : p.im; }
double Inner(ComplexM p, bool x) { return x ? p.im : p.re; }

std::uint64_t PointBits(double v) { return std::bit_cast<std::uint64_t>(v); }

EvaluationPlan MakePlan(SurveyTerms survey, const arofdoubleM& nodeX, const arofdoubleM& nodeZ) {
  EvaluationPlan plan;
  const std::size_t kernels = survey.kernelA.size();

  // Group on the axis with fewer distinct coordinate pairs: big groups share
  // more differences along the other axis (x for cross-hole layouts, where the
  // pairs span a few holes, z for surface lines). Either choice gives the same
  // result.
  std::unordered_map<std::uint64_t, int> groupOf[2];
  std::vector<int> kernelGroup[2];
  for (int axis = 0; axis < 2; ++axis) {
    std::unordered_map<std::uint64_t, int> valueIds;
    auto valueId = [&](double v) {
      return valueIds.try_emplace(PointBits(v + 0.0), static_cast<int>(valueIds.size()))
          .first->second;
    };
    kernelGroup[axis].resize(kernels);
    for (std::size_t q = 0; q < kernels; ++q) {
      const std::uint64_t key = PairKey(valueId(Outer(survey.kernelA[q], axis == 0)),
                                        valueId(Outer(survey.kernelB[q], axis == 0)));
      kernelGroup[axis][q] =
          groupOf[axis].try_emplace(key, static_cast<int>(groupOf[axis].size())).first->second;
    }
  }
  plan.outerIsX = groupOf[0].size() <= groupOf[1].size();
  const int axis = plan.outerIsX ? 0 : 1;
  const std::vector<int>& groupIds = kernelGroup[axis];
  const arofdoubleM& inner = plan.outerIsX ? nodeZ : nodeX;
  const std::size_t innerCount = inner.size();

  std::vector<std::vector<std::int32_t>> groupMembers(groupOf[axis].size());
  for (std::size_t q = 0; q < kernels; ++q)
    groupMembers[groupIds[q]].push_back(static_cast<int>(q));

  // Entry of every kernel at every inner node: [inner node][kernel].
  std::vector<std::int32_t> kernelEntry(innerCount * kernels);
  TripleIds ids;
  for (const std::vector<std::int32_t>& members : groupMembers) {
    const std::int32_t groupIndex = static_cast<std::int32_t>(plan.groupA.size());
    plan.groupA.push_back(Outer(survey.kernelA[members.front()], plan.outerIsX));
    plan.groupB.push_back(Outer(survey.kernelB[members.front()], plan.outerIsX));
    const std::size_t offset = plan.ap.size();
    ids.Reset();
    int next = 0;
    // Node by node, so that the entries one node reads lie close together.
    for (std::size_t v = 0; v < innerCount; ++v) {
      for (const std::int32_t q : members) {
        const double a = Inner(survey.kernelA[q], plan.outerIsX);
        const double b = Inner(survey.kernelB[q], plan.outerIsX);
        double tap = a - b, tnp = inner[v] - b, th = inner[v] - a;
        // Negating all three differences leaves every square and the product
        // ap * np as they are, so a triple and its negative share one value.
        if (tnp < 0 || (tnp == 0 && (th < 0 || (th == 0 && tap < 0)))) {
          tap = -tap;
          tnp = -tnp;
          th = -th;
        }
        const int id = ids.Find(tap, tnp, th, next);
        if (id == next) {
          plan.ap.push_back(tap);
          plan.np.push_back(tnp);
          plan.h.push_back(th);
          plan.group.push_back(groupIndex);
          ++next;
        }
        kernelEntry[v * kernels + static_cast<std::size_t>(q)] =
            static_cast<std::int32_t>(offset + static_cast<std::size_t>(id));
      }
    }
  }
  // Whole blocks for the vectorised loop; the extra lanes are never read.
  while (plan.ap.size() % kLanes != 0) {
    plan.ap.push_back(0.0);
    plan.np.push_back(1.0);
    plan.h.push_back(1.0);
    plan.group.push_back(0);
  }

  plan.terms = survey.termKernel1.size();
  plan.termEntry1.assign(innerCount * plan.terms, 0);
  plan.termEntry2.assign(innerCount * plan.terms, 0);
  for (std::size_t v = 0; v < innerCount; ++v)
    for (std::size_t t = 1; t < plan.terms; ++t) {
      plan.termEntry1[v * plan.terms + t] = kernelEntry[v * kernels + survey.termKernel1[t]];
      plan.termEntry2[v * plan.terms + t] = kernelEntry[v * kernels + survey.termKernel2[t]];
    }
  plan.measurements = std::move(survey.measurements);
  return plan;
}

// Evaluates one outer image line at a time and fills the weights of its nodes.
class LineWorker {
 public:
  explicit LineWorker(const EvaluationPlan& plan)
      : plan_(plan),
        outerNp2_(plan.groupA.size()),
        outerH2_(plan.groupA.size()),
        outerY_(plan.groupA.size()),
        values_(plan.ap.size(), 0.0) {}

  // Kernel values of every entry on the outer image line at coordinate `at`.
  void EvaluateLine(double at) {
    for (std::size_t g = 0; g < plan_.groupA.size(); ++g) {
      const double ap = plan_.groupA[g] - plan_.groupB[g];
      const double np = at - plan_.groupB[g];
      const double h = at - plan_.groupA[g];
      outerNp2_[g] = np * np;
      outerH2_[g] = h * h;
      outerY_[g] = ap * np;
    }
    const LineInputs in{outerNp2_.data(), outerH2_.data(), outerY_.data(), plan_.group.data(),
                        plan_.ap.data(),  plan_.np.data(), plan_.h.data()};
    EvaluateKernels(in, plan_.ap.size(), values_.data());
  }

  // Term values at inner node v of the current line into `tv` (TermCount
  // entries); returns the sum of the weights of every measurement there.
  double FillNode(std::size_t v, double area, double* tv) const {
    const double* kv = values_.data();
    const std::int32_t* e1 = &plan_.termEntry1[v * plan_.terms];
    const std::int32_t* e2 = &plan_.termEntry2[v * plan_.terms];
    tv[0] = 0.0;
    for (std::size_t t = 1; t < plan_.terms; ++t) tv[t] = 0.5 * (kv[e1[t]] + kv[e2[t]]);

    double sum = 0.0;
    for (const MeasurementTerms& m : plan_.measurements) sum += MeasurementWeight(m, tv, area);
    return sum;
  }

 private:
  const EvaluationPlan& plan_;
  std::vector<double> outerNp2_, outerH2_, outerY_;
  std::vector<double> values_;
};

}  // namespace

// ---------------------------------------------------------------- public routines

EllipticKE EllipticIntegrals(double t) {
  if (t == 1.0) return {kSingularK, kSingularE};
  double a = 1.0 + t;
  double b = 1.0 - t;
  double sum = 0.0;
  double weight = 1.0;  // 2^(step - 1)
  int steps = 0;
  do {
    const double an = (a + b) * 0.5;
    const double bn = std::sqrt(a * b);
    a = an;
    b = bn;
    sum += weight * (an * an - bn * bn);
    weight *= 2.0;
    ++steps;
  } while (std::fabs(a - b) > kAgmTolerance && steps < kAgmMaxSteps);
  const double k = kHalfPi / a;
  return {k, k * 0.5 * (2.0 - sum)};
}

double PolePoleSensitivity(ComplexM a, ComplexM b, ComplexM n) {
  if (DistanceFromOrigin(a) < DistanceFromOrigin(b)) std::swap(a, b);
  const double apx = a.re - b.re, apz = a.im - b.im;
  const double npx = n.re - b.re, npz = n.im - b.im;
  const double hx = n.re - a.re, hz = n.im - a.im;
  return KernelFromSums(npx * npx + npz * npz, hx * hx + hz * hz, apx * npx + apz * npz);
}

double ArraySensitivity(ComplexM p1, ComplexM p2, ComplexM c1, ComplexM c2, ComplexM n) {
  const double c = Present(p1) && Present(c1) ? MirroredPair(p1, c1, n) : 0.0;
  const double d = Present(p2) && Present(c1) ? MirroredPair(p2, c1, n) : 0.0;
  const double e = Present(p1) && Present(c2) ? MirroredPair(p1, c2, n) : 0.0;
  const double f = Present(p2) && Present(c2) ? MirroredPair(p2, c2, n) : 0.0;
  return c - d - e + f;
}

arofdoubleM pseudocrosshole::NodeWeightRow(int i, int j) const {
  arofdoubleM out(Measurements.size());
  const std::size_t node = static_cast<std::size_t>(i) * NodeZ.size() + static_cast<std::size_t>(j);
  const double* tv = NodeTermValues.data() + node * TermCount;
  if (WeightsStored) {
    std::copy(tv, tv + Measurements.size(), out.begin());
    return out;
  }
  const double area = NodeAreas[node];
  for (std::size_t m = 0; m < Measurements.size(); ++m)
    out[m] = MeasurementWeight(Measurements[m], tv, area);
  return out;
}

double pseudocrosshole::WeightedSum(int i, int j, const double* values) const {
  const std::size_t node = static_cast<std::size_t>(i) * NodeZ.size() + static_cast<std::size_t>(j);
  const double* tv = NodeTermValues.data() + node * TermCount;
  const std::size_t count = Measurements.size();
  double acc = 0.0;
  if (WeightsStored) {
    for (std::size_t m = 0; m < count; ++m) acc += values[m] * tv[m];
    return acc;
  }
  const double area = NodeAreas[node];
  const MeasurementTerms* ms = Measurements.data();
  for (std::size_t m = 0; m < count; ++m) acc += values[m] * MeasurementWeight(ms[m], tv, area);
  return acc;
}

pseudocrosshole BuildCrossholeWeights(const arofdoubleM& xs, const arofdoubleM& zs,
                                      const Asource& sources, int threads) {
  pseudocrosshole out;
  out.NodeX = ImageNodes(ThinnedNodes(xs));
  out.NodeZ = ImageNodes(ThinnedNodes(zs));
  const int nx = out.NodeX.Length();
  const int nz = out.NodeZ.Length();
  out.NodeWeightSums.resize(static_cast<std::size_t>(nx));
  for (int i = 0; i < nx; ++i) out.NodeWeightSums[i] = arofdoubleM(static_cast<std::size_t>(nz), 0.0);
  if (nx == 0 || nz == 0) return out;

  EvaluationPlan plan = MakePlan(SurveyTermBuilder().Build(sources), out.NodeX, out.NodeZ);
  const std::size_t nodes = static_cast<std::size_t>(nx) * static_cast<std::size_t>(nz);
  out.WeightsStored = plan.measurements.size() < plan.terms;
  out.TermCount = out.WeightsStored ? plan.measurements.size() : plan.terms;
  out.NodeTermValues.assign(nodes * out.TermCount, 0.0);
  out.NodeAreas.resize(nodes);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < nz; ++j)
      out.NodeAreas[static_cast<std::size_t>(i) * nz + j] = NodeArea(out.NodeX, out.NodeZ, i, j);
  const arofdoubleM& outerNodes = plan.outerIsX ? out.NodeX : out.NodeZ;
  const int lines = outerNodes.Length();
  const std::size_t innerCount = static_cast<std::size_t>(plan.outerIsX ? nz : nx);

  int workers = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
  workers = std::clamp(workers, 1, lines);

  // Lines are handed out one at a time; every node is written by exactly one
  // worker.
  std::atomic<int> next{0};
  std::vector<std::exception_ptr> errors(static_cast<std::size_t>(workers));
  auto work = [&](int slot) {
    try {
      LineWorker worker(plan);
      std::vector<double> scratch(out.WeightsStored ? plan.terms : 0);
      for (int line = next.fetch_add(1); line < lines; line = next.fetch_add(1)) {
        worker.EvaluateLine(outerNodes[line]);
        for (std::size_t v = 0; v < innerCount; ++v) {
          const int i = plan.outerIsX ? line : static_cast<int>(v);
          const int j = plan.outerIsX ? static_cast<int>(v) : line;
          const std::size_t node = static_cast<std::size_t>(i) * nz + j;
          double* stored = out.NodeTermValues.data() + node * out.TermCount;
          const double area = out.NodeAreas[node];
          if (!out.WeightsStored) {
            out.NodeWeightSums[i][j] = worker.FillNode(v, area, stored);
            continue;
          }
          out.NodeWeightSums[i][j] = worker.FillNode(v, area, scratch.data());
          for (std::size_t m = 0; m < plan.measurements.size(); ++m)
            stored[m] = MeasurementWeight(plan.measurements[m], scratch.data(), area);
        }
      }
    } catch (...) {
      errors[static_cast<std::size_t>(slot)] = std::current_exception();
      next.store(lines);
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(workers - 1));
  for (int t = 1; t < workers; ++t) {
    // Lines are claimed dynamically, so fewer threads than asked only cost time.
    try {
      pool.emplace_back(work, t);
    } catch (const std::system_error&) {
      break;
    }
  }
  work(0);
  for (std::thread& t : pool) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
  out.Measurements = std::move(plan.measurements);
  return out;
}

}  // namespace xbr
