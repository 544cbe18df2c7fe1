#pragma once
// PNG stores its lengths, sizes and checksums as 32-bit big-endian numbers.
#include <cstdint>

namespace platform {

inline std::uint32_t read_be32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

}  // namespace platform
