#include "platform/posix/png/png_rows_to_frame.h"

namespace platform {

PngRowsToFrame::PngRowsToFrame(PngSamples samples, std::uint32_t width, std::uint8_t* frame,
                               std::size_t stride)
    : pixel_size_(static_cast<int>(samples)),
      row_size_(static_cast<std::size_t>(width) * pixel_size_),
      width_(static_cast<int>(width)),
      to_bgra_(png_row_kernel(samples)),
      unfilter_(png_unfilter_kernels()),
      target_(frame),
      stride_(stride) {}

const std::uint8_t* PngRowsToFrame::take(std::uint8_t* rows, std::size_t count,
                                         const std::uint8_t* above) {
  const auto put = [this](const std::uint8_t* samples) {
    to_bgra_(samples, width_, target_);
    target_ += stride_;
  };
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* row = rows + i * (row_size_ + 1);
    if (!known_png_filter(row[0])) return nullptr;
    const auto filter = static_cast<PngFilter>(row[0]);
    std::uint8_t* next = row + row_size_ + 1;
    if (filter == PngFilter::kPaeth && i + 1 < count && next[0] == row[0]) {
      // Paeth rows, the slowest, often come in runs.
      unfilter_.paeth_pair(pixel_size_)(row + 1, next + 1, above, row_size_);
      put(row + 1);
      put(next + 1);
      above = next + 1;
      ++i;
      continue;
    }
    if (filter != PngFilter::kNone) unfilter_(pixel_size_, filter)(row + 1, above, row_size_);
    put(row + 1);
    above = row + 1;
  }
  return above;
}

}  // namespace platform
