#include "platform/posix/png/png_image_data.h"

#include <algorithm>
#include <cstring>

#include "platform/posix/png/big_endian.h"
#include "platform/posix/png/zlib_calls.h"
#include "platform/posix/status.h"

namespace platform {
namespace {

// libspng reads image data in pieces of this size from the start of each chunk. A piece cut short
// by the end of the file fails the read before any of it is inflated, so ours are the same.
constexpr std::size_t kPieceSize = 8u << 10;
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;
constexpr std::size_t kChunkHeaderSize = 8;
constexpr std::size_t kChecksumSize = 4;
// Ancillary chunks other than this one never reach us (see PngFileStream).
constexpr char kTransparency[] = "tRNS";

bool is_type(const std::uint8_t (&type)[4], const char* name) {
  return std::memcmp(type, name, 4) == 0;
}

bool letters_only(const std::uint8_t (&type)[4]) {
  return std::all_of(std::begin(type), std::end(type), [](std::uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
  });
}

std::uint32_t checksum_of_type(const std::uint8_t* type) {
  return zlib_calls::crc32_of(0, type, 4);
}

// A palette after the image data is read and checked like one before it.
constexpr std::uint32_t kLargestPalette = 256 * 3;
bool good_palette_length(std::uint32_t length) {
  return length != 0 && length % 3 == 0 && length <= kLargestPalette;
}

}  // namespace

PngImageData::PngImageData(PngFileStream& stream, std::uint32_t first_chunk_length)
    : stream_(stream), data_left_(first_chunk_length), checksum_(checksum_of_type(type_)) {}

bool PngImageData::read_chunk_header() {
  const std::uint8_t* header = stream_.take(kChunkHeaderSize);
  if (header == nullptr) return false;
  data_left_ = read_be32(header);
  std::memcpy(type_, header + 4, 4);
  checksum_ = checksum_of_type(type_);
  return true;
}

Status PngImageData::check_checksum(bool checksum_matters) {
  const std::uint8_t* stored = stream_.take(kChecksumSize);
  if (stored == nullptr) return kStreamRead;
  return checksum_matters && read_be32(stored) != checksum_ ? kBadImage : kOk;
}

Status PngImageData::next_piece(const std::uint8_t*& data, std::size_t& size) {
  size = 0;
  while (data_left_ == 0 && !after_image_data_) {
    if (const Status status = check_checksum(true)) return status;
    if (!read_chunk_header()) return kStreamRead;
    after_image_data_ = !is_type(type_, "IDAT");
    if (!after_image_data_ && data_left_ > kMaxChunkLength) return kBadImage;
  }
  if (after_image_data_) return kOk;
  size = std::min<std::size_t>(data_left_, kPieceSize);
  data = stream_.take(size);
  if (data == nullptr) return kStreamRead;
  checksum_ = zlib_calls::crc32_of(checksum_, data, size);
  data_left_ -= static_cast<std::uint32_t>(size);
  return kOk;
}

Status PngImageData::skip_to_chunk_end(bool checksum_matters) {
  while (data_left_ > 0) {
    const std::size_t size = std::min<std::size_t>(data_left_, kPieceSize);
    const std::uint8_t* data = stream_.take(size);
    if (data == nullptr) return kStreamRead;
    checksum_ = zlib_calls::crc32_of(checksum_, data, size);
    data_left_ -= static_cast<std::uint32_t>(size);
  }
  return check_checksum(checksum_matters);
}

Status PngImageData::finish() {
  if (!after_image_data_) {
    if (const Status status = skip_to_chunk_end(true)) return status;
    if (!read_chunk_header()) return kStreamRead;
  }
  bool image_data_ended = false;
  for (;;) {
    if (data_left_ > kMaxChunkLength || !letters_only(type_)) return kBadImage;
    if (is_type(type_, "IEND")) {
      if (data_left_ != 0) return kBadImage;
      // A file that ends within the end chunk's checksum has all its image: libspng takes it.
      const std::uint8_t* stored = stream_.take(kChecksumSize);
      return stored != nullptr && read_be32(stored) != checksum_ ? kBadImage : kOk;
    }
    if (is_type(type_, "PLTE") && !good_palette_length(data_left_)) {
      // libspng reads as much of a palette as the largest one holds before it looks at its length.
      const std::uint8_t* data = stream_.take(std::min(data_left_, kLargestPalette));
      return data == nullptr ? kStreamRead : kBadImage;
    }
    const bool image_data = is_type(type_, "IDAT");
    if ((image_data && image_data_ended) ||
        (!image_data && !is_type(type_, kTransparency) && !is_type(type_, "PLTE"))) {
      return kBadImage;
    }
    image_data_ended = image_data_ended || !image_data;
    if (const Status status = skip_to_chunk_end(!is_type(type_, kTransparency))) return status;
    if (!read_chunk_header()) return kStreamRead;
  }
}

}  // namespace platform
