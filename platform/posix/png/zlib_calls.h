#pragma once
// The inflate and CRC-32 that libspng is built with (ISA-L through our zlib adapter where the build
// has it, zlib elsewhere), for our own reader of the image data: both then meet damaged data alike.
#include <zlib.h>

#include <cstddef>
#include <cstdint>

#if defined(TOVRIN_ISAL_ZLIB)
#include "platform/posix/png/isal_zlib/isal_zlib.h"
#define PLATFORM_ZLIB_CALL(name) tovrin_##name
#else
#define PLATFORM_ZLIB_CALL(name) name
#endif

namespace platform::zlib_calls {

inline int inflate_init(z_stream* stream) {
  return PLATFORM_ZLIB_CALL(inflateInit2)(stream, MAX_WBITS);
}
inline int inflate_some(z_stream* stream) {
  return PLATFORM_ZLIB_CALL(inflate)(stream, Z_NO_FLUSH);
}
inline int inflate_end(z_stream* stream) { return PLATFORM_ZLIB_CALL(inflateEnd)(stream); }
inline std::uint32_t crc32_of(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
  return static_cast<std::uint32_t>(
      PLATFORM_ZLIB_CALL(crc32)(crc, bytes, static_cast<uInt>(length)));
}

}  // namespace platform::zlib_calls
