// Tests of the worker pool: every item of every batch runs exactly once,
// worker indices are private to one thread, failures in items come back to the
// caller without hanging the pool, and the pool shuts down cleanly.
#include "base/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace xbr {
namespace {

TEST(WorkerPool, EveryItemRunsExactlyOnceOverManyBatchesAndThreadCounts) {
  for (int processors : {1, 2, 3, 8}) {
    SCOPED_TRACE("processors " + std::to_string(processors));
    WorkerPool pool(processors);
    EXPECT_EQ(pool.WorkerCount(), processors == 1 ? 0 : processors);
    // Batch sizes below, at and above the worker count, and an empty batch.
    const std::vector<int> sizes = {0, 1, 2, 3, 7, 64, 1000};
    for (int round = 0; round < 30; ++round) {
      const int count = sizes[static_cast<std::size_t>(round) % sizes.size()];
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
      std::atomic<int> badWorker{0};
      pool.RunBatch(count, [&](int a, int worker) {
        if (worker < 0 || worker >= pool.SlotCount()) ++badWorker;
        runs[static_cast<std::size_t>(a)].fetch_add(1);
      });
      EXPECT_EQ(badWorker.load(), 0);
      for (int a = 0; a < count; ++a)
        ASSERT_EQ(runs[static_cast<std::size_t>(a)].load(), 1) << "item " << a << " round " << round;
    }
  }
}

// Per-worker scratch (a right-hand side per worker) is only safe when each
// worker index belongs to exactly one thread, and that thread is not the caller
// while workers exist.
TEST(WorkerPool, WorkerIndexBelongsToOneThread) {
  for (int processors : {1, 4}) {
    SCOPED_TRACE("processors " + std::to_string(processors));
    WorkerPool pool(processors);
    std::vector<std::thread::id> owner(static_cast<std::size_t>(pool.SlotCount()));
    std::mutex m;
    bool clash = false, callerWorked = false;
    const std::thread::id caller = std::this_thread::get_id();
    for (int round = 0; round < 20; ++round)
      pool.RunBatch(200, [&](int, int worker) {
        std::lock_guard lock(m);
        std::thread::id& id = owner[static_cast<std::size_t>(worker)];
        if (id == std::thread::id()) id = std::this_thread::get_id();
        if (id != std::this_thread::get_id()) clash = true;
        if (std::this_thread::get_id() == caller) callerWorked = true;
      });
    EXPECT_FALSE(clash);
    EXPECT_EQ(callerWorked, processors == 1);
  }
}

// Items write their own outputs; the result is the same whatever the number of
// threads, bit for bit.
TEST(WorkerPool, ResultsDoNotDependOnTheThreadCount) {
  auto run = [](int processors) {
    WorkerPool pool(processors);
    std::vector<double> out(500);
    pool.RunBatch(500, [&](int a, int) {
      double s = 0.0;
      for (int k = 1; k <= 200 + a; ++k) s += std::sin(a * 0.37 + k) / k;
      out[static_cast<std::size_t>(a)] = s;
    });
    return out;
  };
  const std::vector<double> sequential = run(1);
  EXPECT_EQ(run(2), sequential);
  EXPECT_EQ(run(5), sequential);
}

TEST(WorkerPool, ExceptionFromAnItemIsRethrownAndThePoolStaysUsable) {
  for (int processors : {1, 4}) {
    SCOPED_TRACE("processors " + std::to_string(processors));
    WorkerPool pool(processors);
    std::atomic<int> ran{0};
    try {
      pool.RunBatch(100, [&](int a, int) {
        ++ran;
        if (a == 5) throw std::runtime_error("item 5 failed");
      });
      ADD_FAILURE() << "no exception reached the caller";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "item 5 failed");
    }
    EXPECT_LE(ran.load(), 100);

    // Every item failing: one exception, no deadlock.
    EXPECT_THROW(pool.RunBatch(50, [](int, int) { throw std::logic_error("all"); }),
                 std::logic_error);

    // The next batch runs completely and raises nothing.
    std::vector<std::atomic<int>> runs(300);
    EXPECT_NO_THROW(pool.RunBatch(300, [&](int a, int) { runs[static_cast<std::size_t>(a)]++; }));
    for (auto& r : runs) ASSERT_EQ(r.load(), 1);
  }
}

TEST(WorkerPool, NestedBatchFromAnItemIsRefusedInsteadOfHanging) {
  for (int processors : {1, 3}) {
    SCOPED_TRACE("processors " + std::to_string(processors));
    WorkerPool pool(processors);
    EXPECT_THROW(pool.RunBatch(4, [&](int, int) { pool.RunBatch(2, [](int, int) {}); }),
                 std::logic_error);
    EXPECT_THROW(pool.RunBatch(1, WorkerPool::Item()), std::invalid_argument);
  }
}

TEST(WorkerPool, BatchesFromSeveralCallersRunOneAfterTheOther) {
  WorkerPool pool(3);
  std::atomic<int> total{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c)
    callers.emplace_back([&] {
      for (int round = 0; round < 25; ++round) pool.RunBatch(40, [&](int, int) { ++total; });
    });
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(total.load(), 4 * 25 * 40);
}

// Destruction must stop and join idle workers: before any batch and after some.
// A fault here hangs the test instead of failing it.
TEST(WorkerPool, DestructionWhileIdleJoins) {
  { WorkerPool fresh(4); }
  {
    WorkerPool used(4);
    std::atomic<int> n{0};
    used.RunBatch(10, [&](int, int) { ++n; });
    EXPECT_EQ(n.load(), 10);
  }
  { WorkerPool single(1); }
}

TEST(WorkerPool, WorkersFlushSinglePrecisionDenormalsToZero) {
  if (!FlushToZeroSupported()) GTEST_SKIP() << "no flush-to-zero control on this processor";
  WorkerPool pool(2);
  std::vector<float> product(8, -1.0f);
  std::vector<int> modeOn(8, 0);
  pool.RunBatch(8, [&](int a, int) {
    volatile float tiny = 1e-30f;
    volatile float scale = 1e-10f;
    product[static_cast<std::size_t>(a)] = tiny * scale;  // 1e-40 is below FLT_MIN
    modeOn[static_cast<std::size_t>(a)] = FlushToZeroIsSet() ? 1 : 0;
  });
  for (int a = 0; a < 8; ++a) {
    EXPECT_EQ(product[static_cast<std::size_t>(a)], 0.0f);
    EXPECT_EQ(modeOn[static_cast<std::size_t>(a)], 1);
  }
}

}  // namespace
}  // namespace xbr
