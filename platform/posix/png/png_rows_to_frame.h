#pragma once
// Complete rows of a plain 8-bit frame as the image data holds them (each its filter type, then
// its samples), unfiltered in place and turned into BGRA frame rows one after another, each while
// it is still in the cache.
#include <cstddef>
#include <cstdint>

#include "pixels/png_rows.h"
#include "pixels/png_unfilter.h"

namespace platform {

// Whether a row's first byte names a filter; anything above Paeth is a damaged row.
inline bool known_png_filter(std::uint8_t type) {
  return type <= static_cast<std::uint8_t>(PngFilter::kPaeth);
}

class PngRowsToFrame {
 public:
  // `frame` holds rows of `width` BGRA pixels, `stride` bytes apart.
  PngRowsToFrame(PngSamples samples, std::uint32_t width, std::uint8_t* frame, std::size_t stride);

  // The samples of one row, without its filter type.
  std::size_t row_size() const { return row_size_; }

  // Unfilters `count` rows, `row_size() + 1` bytes apart, the first of them below `above` (zeros
  // above the image's first row), and turns each into the next frame row. Returns the samples of
  // the last, the row above the next ones; null at a filter type above Paeth, whose row and those
  // after it are left as they are.
  const std::uint8_t* take(std::uint8_t* rows, std::size_t count, const std::uint8_t* above);

 private:
  int pixel_size_;
  std::size_t row_size_;
  int width_;
  PngRowKernel to_bgra_;
  const PngUnfilterKernels& unfilter_;
  std::uint8_t* target_;
  std::size_t stride_;
};

}  // namespace platform
