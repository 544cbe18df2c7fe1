#pragma once
// Media times count 100 ns units (10000000 a second); the encoder counts frames.
#include <cstdint>

namespace platform {

constexpr std::int64_t kMediaTimeUnitsPerSecond = 10000000;

// The tick nearest to `time` on a clock of `rate_numerator` / `rate_denominator` ticks a second
// (the frames of a rate, or a time scale over 1). Rounding to the nearest tick takes back the
// remainder that a whole-unit frame duration drops.
std::int64_t ticks_at(std::int64_t time, std::uint32_t rate_numerator,
                      std::uint32_t rate_denominator);

}  // namespace platform
