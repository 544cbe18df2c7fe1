#include "encoders/frame_times.h"

#include <cmath>

std::uint64_t frame_time_ns(std::int64_t index, std::int32_t fps) {
  return static_cast<std::uint64_t>(
      std::llround(static_cast<double>(index) * 1e9 / static_cast<double>(fps)));
}

int frame_time_ms(std::int32_t index, std::int32_t fps) {
  return static_cast<int>(
      std::lround(static_cast<double>(index) * 1000.0 / static_cast<double>(fps)));
}
