#pragma once
// What every benchmark program times with: a steady clock, milliseconds since a start, and
// the median of repeated runs (one run says little on a shared machine).
#include <algorithm>
#include <chrono>
#include <vector>

namespace velmora::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace velmora::bench
