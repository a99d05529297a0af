// Worker pool of the engine; see WorkerPool.h.
#include "base/WorkerPool.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>
#include <utility>

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>
#define XBR_FTZ_SSE 1
#elif defined(__aarch64__)
#define XBR_FTZ_AARCH64 1
#endif

namespace xbr {

namespace {

// The pool whose items the current thread is running, if any: a worker of the
// pool, or the caller while it runs a batch itself.
thread_local const WorkerPool* servingPool = nullptr;

class ServingScope {
 public:
  explicit ServingScope(const WorkerPool* pool) : previous_(servingPool) { servingPool = pool; }
  ~ServingScope() { servingPool = previous_; }
  ServingScope(const ServingScope&) = delete;
  ServingScope& operator=(const ServingScope&) = delete;

 private:
  const WorkerPool* previous_;
};

#if defined(XBR_FTZ_AARCH64)
constexpr std::uint64_t kFpcrFlushToZero = std::uint64_t{1} << 24;
std::uint64_t ReadFpcr() {
  std::uint64_t fpcr;
  asm volatile("mrs %0, fpcr" : "=r"(fpcr));
  return fpcr;
}
#endif

}  // namespace

void SetFlushToZero() {
#if defined(XBR_FTZ_SSE)
  _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
#elif defined(XBR_FTZ_AARCH64)
  const std::uint64_t fpcr = ReadFpcr() | kFpcrFlushToZero;
  asm volatile("msr fpcr, %0" : : "r"(fpcr));
#endif
}

bool FlushToZeroSupported() {
#if defined(XBR_FTZ_SSE) || defined(XBR_FTZ_AARCH64)
  return true;
#else
  return false;
#endif
}

bool FlushToZeroIsSet() {
#if defined(XBR_FTZ_SSE)
  return _MM_GET_FLUSH_ZERO_MODE() == _MM_FLUSH_ZERO_ON;
#elif defined(XBR_FTZ_AARCH64)
  return (ReadFpcr() & kFpcrFlushToZero) != 0;
#else
  return false;
#endif
}

WorkerPool::WorkerPool(int processors) {
  if (processors <= 0) processors = static_cast<int>(std::thread::hardware_concurrency());
  if (processors <= 1) return;  // the caller does the work
  threads_.reserve(static_cast<std::size_t>(processors));
  try {
    for (int i = 0; i < processors; ++i) threads_.emplace_back([this, i] { WorkerLoop(i); });
  } catch (...) {
    // A thread could not be created: stop the ones that run and give up.
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    opened_.notify_all();
    for (std::thread& t : threads_) t.join();
    throw;
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  opened_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::WorkerLoop(int index) {
  SetFlushToZero();
  ServingScope serving(this);
  std::uint64_t seen = 0;
  for (;;) {
    const Item* item = nullptr;
    int count = 0;
    {
      std::unique_lock lock(mutex_);
      opened_.wait(lock, [&] { return stop_ || batch_ != seen; });
      if (stop_) return;
      seen = batch_;
      item = item_;
      count = count_;
    }
    ClaimItems(*item, count, index);
    {
      // The caller returns only after every worker got here, so no worker can
      // still be claiming from this batch's counters when the next one opens.
      std::lock_guard lock(mutex_);
      ++leftBatch_;
      finished_.notify_one();
    }
  }
}

void WorkerPool::ClaimItems(const Item& item, int count, int worker) {
  for (;;) {
    const int a = next_.fetch_add(1, std::memory_order_relaxed);
    if (a >= count) return;
    if (!failed_.load(std::memory_order_relaxed)) {
      try {
        item(a, worker);
      } catch (...) {
        std::lock_guard lock(mutex_);
        if (!error_) error_ = std::current_exception();
        failed_.store(true, std::memory_order_relaxed);
      }
    }
    done_.fetch_add(1, std::memory_order_relaxed);
  }
}

void WorkerPool::RunBatch(int count, const Item& item) {
  if (count <= 0) return;
  if (!item) throw std::invalid_argument("WorkerPool::RunBatch: empty item function");
  if (servingPool == this)
    throw std::logic_error("WorkerPool::RunBatch called from an item of the same pool");

  std::lock_guard batchLock(batchMutex_);
  failed_.store(false, std::memory_order_relaxed);
  next_.store(0, std::memory_order_relaxed);
  done_.store(0, std::memory_order_relaxed);

  if (threads_.empty()) {
    ServingScope serving(this);
    ClaimItems(item, count, 0);
  } else {
    {
      std::lock_guard lock(mutex_);
      item_ = &item;
      count_ = count;
      leftBatch_ = 0;
      ++batch_;
    }
    opened_.notify_all();
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return leftBatch_ == WorkerCount(); });
    item_ = nullptr;
  }
  // Every claimed item finished before its worker left the batch (the mutex
  // above orders its writes before this point), and every item was claimed.
  assert(done_.load() == count);

  std::exception_ptr error;
  {
    std::lock_guard lock(mutex_);
    error = std::exchange(error_, nullptr);
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace xbr
