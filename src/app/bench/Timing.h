// Timing and memory helpers of the benchmark driver.
#pragma once

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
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

// Peak resident memory of this process in MB (VmHWM).
inline double PeakMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0.0;
}

// Starts a new peak-memory measurement (Linux: clear_refs 5 resets VmHWM).
inline void ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

}  // namespace xbr::bench
