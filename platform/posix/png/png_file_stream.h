#pragma once
// A PNG file, read through large buffered reads or held whole in memory (a frame taken from a
// stream), handed to libspng with every ancillary chunk except tRNS left out: the pixels never
// depend on them, so a damaged or oversized one costs neither memory nor the frame.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/native_string.h"
#include "core/status.h"

struct spng_ctx;

namespace platform {

class PngFileStream {
 public:
  PngFileStream(const PngFileStream&) = delete;
  PngFileStream& operator=(const PngFileStream&) = delete;
  ~PngFileStream();

  // Bytes taken from the file per read: few reads for a frame file, and little memory beside the
  // whole-image inflate's copy of the image data.
  static constexpr std::size_t kBufferSize = 64u << 10;

  // Opens the file and checks the PNG signature. A file that is too short for one, or holds another
  // one, is not a PNG.
  static Status open(const NativeString& path, std::unique_ptr<PngFileStream>& stream);
  // The same for a file held in memory, which must outlive the stream.
  static Status open(const std::uint8_t* bytes, std::size_t size,
                     std::unique_ptr<PngFileStream>& stream);

  // libspng's read callback: exactly `length` bytes of the filtered stream, or an SPNG_IO_* code.
  static int read(spng_ctx* ctx, void* stream, void* dest, std::size_t length);

  // For a reader of our own that takes over from libspng: the next `length` bytes of the filtered
  // stream (length <= kBufferSize, within one chunk), valid until the next call; null at the end
  // of the file or on a read error. Read in place, without a copy.
  const std::uint8_t* take(std::size_t length);

  // Whether the stream stands right after the length and type of an image data chunk, as libspng
  // leaves it once it has read every chunk before the image data; if so, that chunk's length.
  bool at_image_data(std::uint32_t& length) const;

  // The file's size when it was opened.
  std::uint64_t file_size() const { return file_size_; }

  // Where the stream stands, for a reader of our own that may read on from there a second time.
  struct Mark {
    std::uint64_t offset;
    std::uint64_t pass_left;
    std::uint8_t chunk_header[8];
  };
  Mark mark() const;
  // Back to `mark`: the stream reads on from there as it did the first time.
  Status rewind(const Mark& mark);

 private:
  explicit PngFileStream(int fd);
  // Checks the signature at the start.
  Status open_signature();
  // Makes at least `count` bytes (count <= buffer size) available at data_[begin_]; false at the
  // end of the file or on a read error (which sets failed_).
  bool ensure(std::size_t count);
  int read_filtered(std::uint8_t* dest, std::size_t length);
  // Decides at a chunk boundary whether the next chunk is passed on or skipped.
  bool start_next_chunk();

  int fd_;  // -1 for a file in memory
  std::uint64_t file_size_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
  // The buffer, or the file in memory, which is only read.
  std::uint8_t* data_ = nullptr;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  // Where in the file data_[end_] came from.
  std::uint64_t end_offset_ = 0;
  bool failed_ = false;
  // Bytes still to pass on before the next chunk boundary; the signature comes first.
  std::uint64_t pass_left_ = 8;
  // The length and type of the chunk being passed on.
  std::uint8_t chunk_header_[8] = {};
};

}  // namespace platform
