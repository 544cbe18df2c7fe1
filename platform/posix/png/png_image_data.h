#pragma once
// The image data chunks of a PNG and the chunks after them, read by our own decoder once libspng
// has read everything before the image data. They are read and checked as libspng's decode reads
// and checks them, so that a damaged file fails with the same status either way: the compressed
// data in pieces of at most 8 KiB within a chunk, each chunk's checksum once its data is read, and
// after the image the rest of its chunks up to IEND.
#include <cstddef>
#include <cstdint>

#include "core/status.h"
#include "platform/posix/png/png_file_stream.h"

namespace platform {

class PngImageData {
 public:
  // `stream` stands right after the first image data chunk's length and type.
  PngImageData(PngFileStream& stream, std::uint32_t first_chunk_length);

  // The next piece of compressed data; none (size 0) where the image data chunks end, which before
  // the image is complete means too little data.
  Status next_piece(const std::uint8_t*& data, std::size_t& size);

  // Once the image is complete: the rest of the image data, unread, and the chunks up to IEND.
  Status finish();

 private:
  // Reads the data of the chunk being read without using it, then checks its checksum; a damaged
  // transparency chunk is dropped, not fatal.
  Status skip_to_chunk_end(bool checksum_matters);
  Status check_checksum(bool checksum_matters);
  // The length and type of the next chunk, which becomes the chunk being read; false at the end of
  // the file.
  bool read_chunk_header();

  PngFileStream& stream_;
  // The chunk being read: its type, the data not yet read and the checksum so far.
  std::uint8_t type_[4] = {'I', 'D', 'A', 'T'};
  std::uint32_t data_left_;
  std::uint32_t checksum_;
  // Whether the chunk being read is the first after the image data, whose data is all unread.
  bool after_image_data_ = false;
};

}  // namespace platform
