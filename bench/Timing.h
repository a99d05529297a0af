// Wall-clock timing helper of the benchmark driver.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace xbr::bench {

// Median wall-clock time of `runs` calls of `work`, in milliseconds;
// `prepare` runs before each call and is not timed.
inline double MedianMilliseconds(const std::function<void()>& work, int runs = 5,
                                 const std::function<void()>& prepare = {}) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    if (prepare) prepare();
    const auto t0 = std::chrono::steady_clock::now();
    work();
    const auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace xbr::bench
