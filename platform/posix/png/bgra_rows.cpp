/*
 * Narrows 16-bit RGBA pixels to 8-bit BGRA, with source and target sharing the same pixel offsets.
 */
#include "platform/posix/png/bgra_rows.h"

namespace platform {
namespace {

// round(sample * 255 / 65535) for every 16-bit sample, without a division.
inline std::uint8_t round_to_8_bits(std::uint32_t sample) {
  // The sum peaks at 16744320, so 32 bits suffice; sample 128 gives 65535 >> 16 = 0, and 129 gives
  // 65790 >> 16 = 1.
  return static_cast<std::uint8_t>((sample * 255 + 32895) >> 16);
}

inline void round_pixel(const std::uint16_t* source, std::uint8_t* target) {
  target[0] = round_to_8_bits(source[2]);
  target[1] = round_to_8_bits(source[1]);
  target[2] = round_to_8_bits(source[0]);
  target[3] = round_to_8_bits(source[3]);
}

}  // namespace

void rgba16_to_bgra8(const std::uint16_t* source, std::uint8_t* target, std::size_t count,
                     std::size_t step) {
  if (step == 1) {
    for (std::size_t i = 0; i < count; ++i) round_pixel(source + i * 4, target + i * 4);
    return;
  }
  // Target pixels between the steps stay untouched, which keeps what earlier interlace passes
  // wrote there.
  for (std::size_t i = 0; i < count; ++i) round_pixel(source + i * step * 4, target + i * step * 4);
}

}  // namespace platform
