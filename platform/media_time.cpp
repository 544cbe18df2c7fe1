/*
 * Turns media times into frame numbers through libavutil's rescaling.
 */
#include "platform/media_time.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace platform {

std::int64_t frame_number_at(std::int64_t time, std::uint32_t rate_numerator,
                             std::uint32_t rate_denominator) {
  // At 30/1, time 333333 gives 0.999999, rounded to frame 1.
  return av_rescale_rnd(time, rate_numerator, kMediaTimeUnitsPerSecond * rate_denominator,
                        AV_ROUND_NEAR_INF);
}

}  // namespace platform
