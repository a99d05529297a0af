// Cross-hole pseudo-image weights and the sensitivity kernels behind them.
//
// The build evaluates the sensitivity of every measurement at every node of a
// refined image grid. Done naively that is up to eight kernel calls (each with
// an arithmetic-geometric-mean loop) per (node, measurement) pair. The kernel
// only depends on the two points it is given and on the node, so the build
// first collects the distinct point pairs the survey uses, evaluates each of
// them once per node (two lanes at a time where SSE2 is available) and then
// assembles every measurement from those values. Every node is computed on its
// own with its own accumulator, so the result is bit-identical to the direct
// evaluation with ArraySensitivity and does not depend on the thread count.
#include "data/CrossholeWeights.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>
#include <thread>
#include <unordered_map>
#include <vector>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xbr {
namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPiSquared = 19.739208802178717;
constexpr double kAgmTolerance = 1e-12;
// The mean converges in well under ten steps for any modulus in [0, 1); the cap
// only stops a modulus that is not a number (a node on top of both points).
constexpr int kAgmMaxSteps = 64;
// Stand-ins for the singular end t = 1.
constexpr double kSingularK = 1e40;
constexpr double kSingularE = 1.0;
// Nudges g off h so that the g >= h branch never divides by zero.
constexpr double kTieNudge = 1.00001;

bool Present(ComplexM p) { return p.re != MissingValue; }

ComplexM Mirror(ComplexM p) { return {p.re, -p.im}; }

double DistanceFromOrigin(ComplexM p) { return std::sqrt(p.re * p.re + p.im * p.im); }

double SignOfK(double k) {
  if (k > 0) return 1.0;
  if (k < 0) return -1.0;
  return 0.0;
}

// Kernel for points already in kernel order (a is the one farther from the
// origin). apx/apz is a - b, passed in because the batched evaluation keeps it
// per pair instead of per node. The arithmetic is written so that the batched
// evaluation below repeats it operation for operation.
double OrderedKernel(double ax, double az, double bx, double bz, double apx, double apz,
                     double nx, double nz) {
  const double npx = nx - bx;
  const double npz = nz - bz;
  const double hx = nx - ax;
  const double hz = nz - az;
  double g = npx * npx + npz * npz;
  const double h = hx * hx + hz * hz;
  const double y = apx * npx + apz * npz;
  if (g >= h) {
    if (g == h) g *= kTieNudge;
    const double diff = g - h;
    const EllipticKE ke = EllipticIntegrals(std::sqrt(diff / g));
    const double q1 = (g * ke.E - h * ke.K) / diff;
    const double m = (g + h) * ke.E - (2.0 * h) * ke.K;
    const double q2 = (y * m) / (diff * diff);
    return (q1 - q2) / ((kTwoPiSquared * std::sqrt(g)) * h);
  }
  const double diff = h - g;
  const EllipticKE ke = EllipticIntegrals(std::sqrt(diff / h));
  const double q1 = (ke.K - ke.E) / diff;
  const double m = (g + h) * ke.E - (2.0 * g) * ke.K;
  const double q2 = (y * m) / (g * (diff * diff));
  return (q1 - q2) / ((kTwoPiSquared * std::sqrt(h)) * 1.0);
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

// The distinct kernel evaluations (ordered point pairs, farther point first) in
// structure-of-arrays form, padded to an even count for the two-lane loop.
struct KernelPairs {
  std::vector<double> ax, az, bx, bz, apx, apz;
  int count = 0;

  void Add(ComplexM a, ComplexM b) {
    ax.push_back(a.re);
    az.push_back(a.im);
    bx.push_back(b.re);
    bz.push_back(b.im);
    apx.push_back(a.re - b.re);
    apz.push_back(a.im - b.im);
    ++count;
  }
  // Repeats the last pair so that the second lane of the last step computes
  // something harmless; that result is never read.
  void Pad() {
    if (ax.size() % 2 == 0) return;
    ax.push_back(ax.back());
    az.push_back(az.back());
    bx.push_back(bx.back());
    bz.push_back(bz.back());
    apx.push_back(apx.back());
    apz.push_back(apz.back());
  }
};

// One measurement reduced to the terms it combines: c - d - e + f, each term an
// index into the per-node term values (index 0 always holds 0 for an absent
// electrode), plus the node-independent factors of its weight.
struct MeasurementTerms {
  std::int32_t c = 0, d = 0, e = 0, f = 0;
  double signK = 0.0;
  double rootK = 0.0;  // |k|^0.25
  double weight = 0.0;
};

struct SurveyTables {
  KernelPairs kernels;
  std::vector<std::int32_t> termKernel1, termKernel2;  // per term: (P, C) and (P, mirror C)
  std::vector<MeasurementTerms> measurements;
};

class SurveyTableBuilder {
 public:
  SurveyTables Build(const Asource& sources) {
    // Term 0 is the absent term; its kernels are never evaluated.
    tables_.termKernel1.push_back(-1);
    tables_.termKernel2.push_back(-1);
    for (const source& s : sources) {
      const ComplexM c1{s.c1x, s.c1z};
      const ComplexM c2{s.c2x, s.c2z};
      const int receivers = s.ReceiverCount();
      for (int r = 0; r < receivers; ++r) {
        const ComplexM p1 = s.p1xz[r];
        const ComplexM p2 = s.p2xz[r];
        MeasurementTerms m;
        m.c = Term(p1, c1);
        m.d = Term(p2, c1);
        m.e = Term(p1, c2);
        m.f = Term(p2, c2);
        const double k = s.k[r];
        m.signK = SignOfK(k);
        m.rootK = std::pow(std::fabs(k), 0.25);
        m.weight = s.weight[r];
        tables_.measurements.push_back(m);
      }
    }
    tables_.kernels.Pad();
    return std::move(tables_);
  }

 private:
  int Term(ComplexM p, ComplexM c) {
    if (!Present(p) || !Present(c)) return 0;
    const int pid = points_.Intern(p);
    const int cid = points_.Intern(c);
    const auto [it, inserted] =
        terms_.try_emplace(PairKey(pid, cid), static_cast<int>(tables_.termKernel1.size()));
    if (inserted) {
      tables_.termKernel1.push_back(Kernel(pid, cid));
      tables_.termKernel2.push_back(Kernel(pid, points_.Intern(Mirror(c))));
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
    const auto [it, inserted] = kernels_.try_emplace(PairKey(aid, bid), tables_.kernels.count);
    if (inserted) tables_.kernels.Add(a, b);
    return it->second;
  }

  SurveyTables tables_;
  PointTable points_;
  std::unordered_map<std::uint64_t, int> terms_;
  std::unordered_map<std::uint64_t, int> kernels_;
};

// ---------------------------------------------------------------- batched kernel

#if defined(__SSE2__)

inline __m128d Select(__m128d mask, __m128d yes, __m128d no) {
  return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}

// Two kernel evaluations side by side, each lane doing exactly the operations
// of OrderedKernel and EllipticIntegrals.
void EvaluateKernels(const KernelPairs& kp, double nx, double nz, double* out) {
  const __m128d vnx = _mm_set1_pd(nx);
  const __m128d vnz = _mm_set1_pd(nz);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d two = _mm_set1_pd(2.0);
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d tol = _mm_set1_pd(kAgmTolerance);
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  const __m128d nudge = _mm_set1_pd(kTieNudge);
  const __m128d halfPi = _mm_set1_pd(kHalfPi);
  const __m128d twoPiSq = _mm_set1_pd(kTwoPiSquared);
  const __m128d singK = _mm_set1_pd(kSingularK);
  const __m128d singE = _mm_set1_pd(kSingularE);
  const std::size_t n = kp.ax.size();
  for (std::size_t q = 0; q < n; q += 2) {
    const __m128d ax = _mm_loadu_pd(&kp.ax[q]);
    const __m128d az = _mm_loadu_pd(&kp.az[q]);
    const __m128d bx = _mm_loadu_pd(&kp.bx[q]);
    const __m128d bz = _mm_loadu_pd(&kp.bz[q]);
    const __m128d apx = _mm_loadu_pd(&kp.apx[q]);
    const __m128d apz = _mm_loadu_pd(&kp.apz[q]);
    const __m128d npx = _mm_sub_pd(vnx, bx);
    const __m128d npz = _mm_sub_pd(vnz, bz);
    const __m128d hx = _mm_sub_pd(vnx, ax);
    const __m128d hz = _mm_sub_pd(vnz, az);
    __m128d g = _mm_add_pd(_mm_mul_pd(npx, npx), _mm_mul_pd(npz, npz));
    const __m128d h = _mm_add_pd(_mm_mul_pd(hx, hx), _mm_mul_pd(hz, hz));
    const __m128d y = _mm_add_pd(_mm_mul_pd(apx, npx), _mm_mul_pd(apz, npz));
    g = Select(_mm_cmpeq_pd(g, h), _mm_mul_pd(g, nudge), g);
    const __m128d ge = _mm_cmpge_pd(g, h);
    const __m128d diff = Select(ge, _mm_sub_pd(g, h), _mm_sub_pd(h, g));
    const __m128d big = Select(ge, g, h);
    const __m128d t = _mm_sqrt_pd(_mm_div_pd(diff, big));

    // Arithmetic-geometric mean; a lane stops updating once it has converged.
    const __m128d singular = _mm_cmpeq_pd(t, one);
    __m128d a = _mm_add_pd(one, t);
    __m128d b = _mm_sub_pd(one, t);
    __m128d sum = _mm_setzero_pd();
    __m128d weight = one;
    __m128d active = _mm_andnot_pd(singular, _mm_castsi128_pd(_mm_set1_epi32(-1)));
    int steps = 0;
    while (_mm_movemask_pd(active) != 0 && steps < kAgmMaxSteps) {
      const __m128d an = _mm_mul_pd(_mm_add_pd(a, b), half);
      const __m128d bn = _mm_sqrt_pd(_mm_mul_pd(a, b));
      a = Select(active, an, a);
      b = Select(active, bn, b);
      const __m128d inc = _mm_mul_pd(weight, _mm_sub_pd(_mm_mul_pd(an, an), _mm_mul_pd(bn, bn)));
      sum = Select(active, _mm_add_pd(sum, inc), sum);
      weight = _mm_mul_pd(weight, two);
      active = _mm_and_pd(active, _mm_cmpgt_pd(_mm_and_pd(_mm_sub_pd(a, b), absMask), tol));
      ++steps;
    }
    __m128d k = _mm_div_pd(halfPi, a);
    __m128d e = _mm_mul_pd(_mm_mul_pd(k, half), _mm_sub_pd(two, sum));
    k = Select(singular, singK, k);
    e = Select(singular, singE, e);

    const __m128d q1 = _mm_div_pd(
        Select(ge, _mm_sub_pd(_mm_mul_pd(g, e), _mm_mul_pd(h, k)), _mm_sub_pd(k, e)), diff);
    const __m128d m = _mm_sub_pd(_mm_mul_pd(_mm_add_pd(g, h), e),
                                 _mm_mul_pd(_mm_mul_pd(two, Select(ge, h, g)), k));
    const __m128d diff2 = _mm_mul_pd(diff, diff);
    const __m128d q2 = _mm_div_pd(_mm_mul_pd(y, m), Select(ge, diff2, _mm_mul_pd(g, diff2)));
    const __m128d f =
        _mm_mul_pd(_mm_mul_pd(twoPiSq, _mm_sqrt_pd(big)), Select(ge, h, one));
    _mm_storeu_pd(out + q, _mm_div_pd(_mm_sub_pd(q1, q2), f));
  }
}

#else

void EvaluateKernels(const KernelPairs& kp, double nx, double nz, double* out) {
  const std::size_t n = kp.ax.size();
  for (std::size_t q = 0; q < n; ++q)
    out[q] = OrderedKernel(kp.ax[q], kp.az[q], kp.bx[q], kp.bz[q], kp.apx[q], kp.apz[q], nx, nz);
}

#endif

// ---------------------------------------------------------------- node worker

// Computes the weights of every measurement at one image node.
class NodeWorker {
 public:
  explicit NodeWorker(const SurveyTables& tables)
      : tables_(tables),
        kernelValues_(tables.kernels.ax.size()),
        termValues_(tables.termKernel1.size(), 0.0) {}

  // Fills `row` (one value per measurement) and returns the sum of the row.
  double Run(double nx, double nz, double area, double* row) {
    EvaluateKernels(tables_.kernels, nx, nz, kernelValues_.data());
    const double* kv = kernelValues_.data();
    const std::int32_t* k1 = tables_.termKernel1.data();
    const std::int32_t* k2 = tables_.termKernel2.data();
    double* tv = termValues_.data();
    const std::size_t terms = termValues_.size();
    for (std::size_t t = 1; t < terms; ++t) tv[t] = 0.5 * (kv[k1[t]] + kv[k2[t]]);

    double sum = 0.0;
    const std::size_t count = tables_.measurements.size();
    const MeasurementTerms* ms = tables_.measurements.data();
    for (std::size_t i = 0; i < count; ++i) {
      const MeasurementTerms& m = ms[i];
      const double s = tv[m.c] - tv[m.d] - tv[m.e] + tv[m.f];
      double w = m.signK * s * area * m.rootK;
      if (!(w > 0.0)) w = 0.0;
      const double v = w * m.weight;
      row[i] = v;
      sum += v;
    }
    return sum;
  }

 private:
  const SurveyTables& tables_;
  std::vector<double> kernelValues_;
  std::vector<double> termValues_;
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
  return OrderedKernel(a.re, a.im, b.re, b.im, a.re - b.re, a.im - b.im, n.re, n.im);
}

double ArraySensitivity(ComplexM p1, ComplexM p2, ComplexM c1, ComplexM c2, ComplexM n) {
  const double c = Present(p1) && Present(c1) ? MirroredPair(p1, c1, n) : 0.0;
  const double d = Present(p2) && Present(c1) ? MirroredPair(p2, c1, n) : 0.0;
  const double e = Present(p1) && Present(c2) ? MirroredPair(p1, c2, n) : 0.0;
  const double f = Present(p2) && Present(c2) ? MirroredPair(p2, c2, n) : 0.0;
  return c - d - e + f;
}

pseudocrosshole BuildCrossholeWeights(const arofdoubleM& xs, const arofdoubleM& zs,
                                      const Asource& sources, int threads) {
  pseudocrosshole out;
  out.NodeX = ImageNodes(xs);
  out.NodeZ = ImageNodes(zs);
  const int nx = out.NodeX.Length();
  const int nz = out.NodeZ.Length();

  const SurveyTables tables = SurveyTableBuilder().Build(sources);
  if (std::getenv("XBR_DEBUG_WEIGHTS")) {
    const KernelPairs& kp = tables.kernels;
    std::map<std::pair<double,double>, std::vector<int>> groups;
    for (int q=0;q<kp.count;++q) groups[{kp.ax[q]+0.0,kp.bx[q]+0.0}].push_back(q);
    long long evalsHH=0, evalsSH=0, evalsSS=0, direct=0, zsetTotal=0;
    for (auto& [key, qs] : groups) {
      std::set<std::tuple<double,double,double>> zset;
      int cat=0;
      for (int q: qs) { cat = std::max(cat, (kp.az[q]==0)+(kp.bz[q]==0)); for (int jj=0;jj<nz;++jj){ double nzv=out.NodeZ[jj]; zset.insert({kp.apz[q], nzv-kp.bz[q], nzv-kp.az[q]}); } }
      long long e = (long long)zset.size()*nx; zsetTotal += zset.size();
      if (cat==0) evalsHH+=e; else if (cat==1) evalsSH+=e; else evalsSS+=e;
      direct += (long long)qs.size()*nx*nz;
    }
    std::fprintf(stderr, "TMPDEBUG xgroups %zu zsetTotal %lld evals HH %lld SH %lld SS %lld total %lld direct %lld\n", groups.size(), zsetTotal, evalsHH, evalsSH, evalsSS, evalsHH+evalsSH+evalsSS, direct);
  }
  const std::size_t measurements = tables.measurements.size();

  out.NodeWeights.resize(static_cast<std::size_t>(nx));
  out.NodeWeightSums.resize(static_cast<std::size_t>(nx));
  for (int i = 0; i < nx; ++i) {
    out.NodeWeights[i] = ararofdoubleM(static_cast<std::size_t>(nz));
    out.NodeWeightSums[i] = arofdoubleM(static_cast<std::size_t>(nz), 0.0);
  }
  const int nodes = nx * nz;
  if (nodes == 0) return out;

  int workers = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
  workers = std::clamp(workers, 1, nodes);

  // Nodes are handed out one at a time; each is written by exactly one worker,
  // which also allocates its row so that first-touch costs are shared.
  std::atomic<int> next{0};
  std::vector<std::exception_ptr> errors(static_cast<std::size_t>(workers));
  auto work = [&](int slot) {
    try {
      NodeWorker worker(tables);
      for (int node = next.fetch_add(1); node < nodes; node = next.fetch_add(1)) {
        const int i = node / nz;
        const int j = node % nz;
        arofdoubleM row(measurements);
        const double area = NodeArea(out.NodeX, out.NodeZ, i, j);
        out.NodeWeightSums[i][j] = worker.Run(out.NodeX[i], out.NodeZ[j], area, row.data());
        out.NodeWeights[i][j] = std::move(row);
      }
    } catch (...) {
      errors[static_cast<std::size_t>(slot)] = std::current_exception();
      next.store(nodes);
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(workers - 1));
  for (int t = 1; t < workers; ++t) pool.emplace_back(work, t);
  work(0);
  for (std::thread& t : pool) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
  return out;
}

}  // namespace xbr
