#include "frames/png_stream_split.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::size_t kChunkHeader = 8;  // length and type
constexpr std::size_t kChecksum = 4;
constexpr std::uint32_t kLongestChunk = 0x7FFFFFFFu;  // PNG's own limit on a chunk's length
constexpr std::size_t kOtherChunksBytes = std::size_t{64} << 20;
constexpr std::size_t kLargestBound = std::size_t{2} << 30;
constexpr std::size_t kReadStep = std::size_t{1} << 20;

std::uint32_t big_endian_32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// Room for `count` more bytes at file[size]; grown in doubling steps so that a frame's many
// chunks cost few copies, and never zeroed again once grown.
std::uint8_t* room(std::vector<std::uint8_t>& file, std::size_t size, std::size_t count) {
  if (file.size() < size + count) file.resize(std::max(size + count, file.size() * 2));
  return file.data() + size;
}

}  // namespace

std::size_t png_frame_bound(std::int32_t width, std::int32_t height) {
  const std::size_t bgra = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  return std::min(kOtherChunksBytes + 2 * bgra, kLargestBound);
}

PngTake take_png_file(const ReadExactly& read, std::size_t bound, std::vector<std::uint8_t>& file,
                      std::size_t& size) {
  size = 0;
  // The signature alone first: a short stream of other bytes is still not a PNG.
  if (!read(room(file, 0, sizeof kSignature), sizeof kSignature)) return PngTake::kStreamEnded;
  if (std::memcmp(file.data(), kSignature, sizeof kSignature) != 0) return PngTake::kNotPng;
  if (!read(room(file, sizeof kSignature, kChunkHeader), kChunkHeader)) {
    return PngTake::kStreamEnded;
  }
  size = sizeof kSignature + kChunkHeader;
  for (;;) {
    const std::uint8_t* header = file.data() + size - kChunkHeader;
    const std::uint32_t length = big_endian_32(header);
    const bool last = std::memcmp(header + 4, "IEND", 4) == 0;
    // The chunk's data and checksum, and the next chunk's header with them unless this is the
    // last chunk.
    const std::size_t rest = std::size_t{length} + kChecksum + (last ? 0 : kChunkHeader);
    if (length > kLongestChunk || rest > bound || size > bound - rest) return PngTake::kTooLarge;
    // In steps, so that memory grows with the bytes that come, not with what a length claims.
    for (std::size_t left = rest; left > 0;) {
      const std::size_t step = std::min(left, std::max(kReadStep, file.size() - size));
      if (!read(room(file, size, step), step)) return PngTake::kStreamEnded;
      size += step;
      left -= step;
    }
    if (last) return PngTake::kWhole;
  }
}
