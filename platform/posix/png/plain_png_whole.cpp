#include "platform/posix/png/plain_png_whole.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/c_owners.h"

namespace platform {
namespace {

using Decompressor = COwner<libdeflate_decompressor, libdeflate_free_decompressor>;

// More compressed data than this is no plain image of its size (stored blocks, the largest, add 5
// bytes in 64 KiB): it is left to the steps, whose memory does not grow with it.
std::uint64_t most_compressed(std::uint64_t image_size) {
  return image_size + image_size / 16 + (64u << 10);
}

}  // namespace

std::optional<Status> decode_plain_png_whole(PngImageData& image_data, std::uint64_t file_size,
                                             PngRowsToFrame& frame, std::uint32_t height) {
  const std::size_t row_size = frame.row_size();
  const std::size_t image_size = (row_size + 1) * height;
  // The compressed data lies within the file.
  const auto capacity = static_cast<std::size_t>(std::min(file_size, most_compressed(image_size)));
  std::unique_ptr<std::uint8_t[]> compressed(new (std::nothrow) std::uint8_t[capacity]);
  if (!compressed) return std::nullopt;
  std::size_t gathered = 0;
  for (;;) {
    const std::uint8_t* piece = nullptr;
    std::size_t size = 0;
    if (image_data.next_piece(piece, size) != kOk) return std::nullopt;
    if (size == 0) break;
    if (size > capacity - gathered) return std::nullopt;
    std::memcpy(compressed.get() + gathered, piece, size);
    gathered += size;
  }

  // The filtered rows, below a row of zeros: the row above the first.
  std::unique_ptr<std::uint8_t[]> filtered(new (std::nothrow) std::uint8_t[row_size + image_size]);
  const Decompressor decompressor(libdeflate_alloc_decompressor());
  if (!filtered || !decompressor) return std::nullopt;
  std::memset(filtered.get(), 0, row_size);
  std::uint8_t* rows = filtered.get() + row_size;
  // Without a place for the inflated size, anything but exactly the image fails. Data after the
  // end of the stream is never read, as by zlib.
  if (libdeflate_zlib_decompress(decompressor.get(), compressed.get(), gathered, rows, image_size,
                                 nullptr) != LIBDEFLATE_SUCCESS) {
    return std::nullopt;
  }
  compressed.reset();
  if (frame.take(rows, height, filtered.get()) == nullptr) return kBadImage;
  return image_data.finish();
}

}  // namespace platform
