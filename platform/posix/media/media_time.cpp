#include "platform/media_time.h"

namespace platform {
namespace {
__extension__ using Int128 = __int128;
}  // namespace

std::int64_t ticks_at(std::int64_t time, std::uint32_t rate_numerator,
                      std::uint32_t rate_denominator) {
  // Nearest frame, halves away from zero; 128-bit products cannot overflow.
  const Int128 magnitude = time < 0 ? -static_cast<Int128>(time) : static_cast<Int128>(time);
  const Int128 scaled = magnitude * rate_numerator;
  const Int128 unit = static_cast<Int128>(kMediaTimeUnitsPerSecond) * rate_denominator;
  if (unit == 0) return 0;
  const Int128 frames = (2 * scaled + unit) / (2 * unit);
  return static_cast<std::int64_t>(time < 0 ? -frames : frames);
}

}  // namespace platform
