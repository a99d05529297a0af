// WorkerPool: the engine's pool of worker threads for batches of independent
// work items (the point-source solves of the sensitivity calculation, one
// batch per wavenumber).
//
// One worker per processor; with a single processor there is no worker and the
// calling thread runs the items itself, in order. A batch of `count` items is
// opened by bumping a batch number under a mutex and waking the workers; each
// worker then claims items by atomically incrementing a shared counter until
// the counter passes the batch size, so every item runs exactly once and no
// lock is taken per item. The caller blocks (it does not spin) until every
// item is done and every worker has left the batch, which is what makes it safe
// for the item function and the outputs to live on the caller's stack and for
// the next batch to reuse the counters at once.
//
// Item functions receive (item, worker). The worker index lies in
// 0 … SlotCount() − 1 and belongs to one thread for the life of the pool, so
// per-worker scratch (a right-hand side, the node it last set) indexed by it
// needs no lock. Results are deterministic when every item writes only its own
// output: which worker ran an item does not matter.
//
// Exceptions: an exception thrown by an item is caught on the thread that ran
// it; the items not yet claimed are then skipped (still counted as done, so the
// batch ends), and the first exception caught is rethrown by RunBatch in the
// caller after the batch has ended. The pool stays usable.
//
// Flush-to-zero: every worker turns on the processor's flush-to-zero mode for
// single-precision arithmetic when it starts (SSE: MXCSR, AArch64: FPCR). Tiny
// results below the normal range then become 0 instead of taking the slow
// denormal path; the solves never depend on numbers that small. The engine
// calls SetFlushToZero on its own thread too, so the sequential path and the
// pooled path round alike.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace xbr {

// Turns on flush-to-zero on the calling thread where the processor offers it.
void SetFlushToZero();
// Whether this build can set flush-to-zero, and whether it is on for the
// calling thread.
bool FlushToZeroSupported();
bool FlushToZeroIsSet();

class WorkerPool {
 public:
  using Item = std::function<void(int item, int worker)>;

  // processors <= 0: one worker per processor the system reports (at least
  // one processor is assumed). A count of 1 creates no worker.
  explicit WorkerPool(int processors = 0);
  // Stops and joins the workers (they are idle between batches).
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Worker threads (0 when the caller does the work).
  int WorkerCount() const { return static_cast<int>(threads_.size()); }
  // Number of distinct worker indices an item may receive.
  int SlotCount() const { return threads_.empty() ? 1 : WorkerCount(); }

  // Runs item(a, worker) once for every a in 0 … count − 1 and returns when all
  // have finished. count <= 0 does nothing. Batches from several threads are
  // run one after the other. Throws std::invalid_argument for an empty item
  // function, std::logic_error when called from inside an item of this pool
  // (the nested batch could never finish), and rethrows the first exception an
  // item threw.
  void RunBatch(int count, const Item& item);

 private:
  void WorkerLoop(int index);
  // Claims and runs items of the open batch until none is left.
  void ClaimItems(const Item& item, int count, int worker);

  std::vector<std::thread> threads_;

  std::mutex batchMutex_;  // one batch at a time

  std::mutex mutex_;                 // guards the members up to error_
  std::condition_variable opened_;   // a batch was opened, or the pool stops
  std::condition_variable finished_; // a worker left the batch
  std::uint64_t batch_ = 0;          // number of the open (or last) batch
  bool stop_ = false;
  int leftBatch_ = 0;                // workers that finished with the open batch
  const Item* item_ = nullptr;
  int count_ = 0;
  std::exception_ptr error_;         // first exception of the batch

  std::atomic<int> next_{0};  // next item to claim
  std::atomic<int> done_{0};  // items finished (or skipped after a failure)
  std::atomic<bool> failed_{false};
};

}  // namespace xbr
