#pragma once
// Media times count 100 ns units (10000000 a second); the encoder counts frames.
#include <cstdint>

namespace platform {

constexpr std::int64_t kMediaTimeUnitsPerSecond = 10000000;

// The frame number nearest to `time` at `rate_numerator` / `rate_denominator` frames a second.
// Rounding to the nearest frame takes back the remainder that a whole-unit frame duration drops.
std::int64_t frame_number_at(std::int64_t time, std::uint32_t rate_numerator,
                             std::uint32_t rate_denominator);

}  // namespace platform
