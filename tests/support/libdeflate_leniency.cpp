#include "tests/support/libdeflate_leniency.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/c_owners.h"
#include "platform/posix/png/big_endian.h"

namespace test_support {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The size of the filtered image of a plain 8-bit, not interlaced frame; 0 for any other.
std::size_t filtered_size(const Bytes& png) {
  if (png.size() < 33 || png[24] != 8 || png[28] != 0) return 0;
  const std::uint32_t width = platform::read_be32(&png[16]);
  const std::uint32_t height = platform::read_be32(&png[20]);
  const int channels[7] = {1, 0, 3, 0, 2, 0, 4};
  if (png[25] > 6 || channels[png[25]] == 0 || std::uint64_t{width} * height > (1u << 24)) return 0;
  return (std::size_t{width} * channels[png[25]] + 1) * height;
}

// The data of the first run of image data chunks, as far as the file holds it.
Bytes image_data(const Bytes& png) {
  Bytes stream;
  bool in_run = false;
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::size_t length = platform::read_be32(&png[at]);
    const bool image_data_chunk = std::memcmp(&png[at + 4], "IDAT", 4) == 0;
    if (in_run && !image_data_chunk) break;
    in_run = image_data_chunk;
    const std::size_t end = std::min(png.size(), at + 8 + length);
    if (image_data_chunk) stream.insert(stream.end(), png.begin() + at + 8, png.begin() + end);
    at = end + 4;
  }
  return stream;
}

bool zlib_refuses(const Bytes& stream, std::size_t size) {
  Bytes out(size);
  z_stream zlib{};
  if (inflateInit(&zlib) != Z_OK) return false;
  zlib.next_in = const_cast<std::uint8_t*>(stream.data());
  zlib.avail_in = static_cast<uInt>(stream.size());
  zlib.next_out = out.data();
  zlib.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&zlib, Z_FINISH);
  inflateEnd(&zlib);
  return result != Z_STREAM_END;
}

}  // namespace

bool only_libdeflate_inflates(const Bytes& png) {
  const std::size_t size = filtered_size(png);
  if (size == 0) return false;
  const Bytes stream = image_data(png);
  const COwner<libdeflate_decompressor, libdeflate_free_decompressor> decompressor(
      libdeflate_alloc_decompressor());
  Bytes out(size);
  return decompressor &&
         libdeflate_zlib_decompress(decompressor.get(), stream.data(), stream.size(), out.data(),
                                    size, nullptr) == LIBDEFLATE_SUCCESS &&
         zlib_refuses(stream, size);
}

}  // namespace test_support
