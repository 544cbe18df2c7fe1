#include "platform/posix/plain_png_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "pixels/png_unfilter.h"
#include "platform/posix/zlib_calls.h"

namespace platform {
namespace {

// About this much inflated data is taken per step: a few rows of a large frame, well inside the
// processor's second-level cache.
constexpr std::size_t kStepBytes = 64u << 10;

class Inflater {
 public:
  Inflater() = default;
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    if (started_) zlib_calls::inflate_end(&stream_);
  }

  Status start() {
    const int result = zlib_calls::inflate_init(&stream_);
    started_ = result == Z_OK;
    return result == Z_OK ? kOk : result == Z_MEM_ERROR ? kOutOfMemory : kUnspecified;
  }

  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool started_ = false;
};

// Rows in the file's layout, filter type first, with the row above the first of them.
class FilteredRows {
 public:
  FilteredRows(PngSamples samples, std::uint32_t width, std::uint32_t height)
      : pixel_size_(static_cast<int>(samples)),
        row_size_(static_cast<std::size_t>(width) * pixel_size_),
        capacity_(std::clamp<std::size_t>(kStepBytes / (row_size_ + 1), 1, height)) {}

  Status allocate() {
    memory_.reset(new (std::nothrow) std::uint8_t[row_size_ + capacity_ * (row_size_ + 1)]);
    if (!memory_) return kOutOfMemory;
    // Above the first row there are zeros.
    std::memset(memory_.get(), 0, row_size_);
    return kOk;
  }

  std::uint8_t* free_space() { return rows() + filled_; }
  std::size_t free_size() const { return capacity_ * (row_size_ + 1) - filled_; }
  void add(std::size_t count) { filled_ += count; }

  // Unfilters every complete row and hands its samples to `use`; keeps the last as the row above
  // the next ones and moves what there is of the next row to the front. False for a filter type
  // above Paeth, also at the start of the next row: libspng checks it as soon as it has it.
  template <class Use>
  bool take_complete_rows(Use&& use) {
    const std::size_t complete = filled_ / (row_size_ + 1);
    if (complete == 0) return filled_ == 0 || known_filter(rows()[0]);
    const PngUnfilterKernels& kernels = png_unfilter_kernels();
    const std::uint8_t* above = memory_.get();
    for (std::size_t i = 0; i < complete; ++i) {
      std::uint8_t* row = rows() + i * (row_size_ + 1);
      if (!known_filter(row[0])) return false;
      const auto filter = static_cast<PngFilter>(row[0]);
      std::uint8_t* next = row + row_size_ + 1;
      if (filter == PngFilter::kPaeth && i + 1 < complete && next[0] == row[0]) {
        // Paeth rows, the slowest, often come in runs.
        kernels.paeth_pair(pixel_size_)(row + 1, next + 1, above, row_size_);
        use(row + 1);
        use(next + 1);
        above = next + 1;
        ++i;
        continue;
      }
      if (filter != PngFilter::kNone) kernels(pixel_size_, filter)(row + 1, above, row_size_);
      use(row + 1);
      above = row + 1;
    }
    std::memcpy(memory_.get(), above, row_size_);
    const std::size_t used = complete * (row_size_ + 1);
    std::memmove(rows(), rows() + used, filled_ - used);
    filled_ -= used;
    return filled_ == 0 || known_filter(rows()[0]);
  }

 private:
  static bool known_filter(std::uint8_t type) {
    return type <= static_cast<std::uint8_t>(PngFilter::kPaeth);
  }

  std::uint8_t* rows() { return memory_.get() + row_size_; }

  int pixel_size_;
  std::size_t row_size_;
  std::size_t capacity_;
  std::unique_ptr<std::uint8_t[]> memory_;
  std::size_t filled_ = 0;
};

}  // namespace

Status decode_plain_png(PngImageData& image_data, PngSamples samples, std::uint32_t width,
                        std::uint32_t height, std::uint8_t* frame, std::size_t stride) {
  FilteredRows rows(samples, width, height);
  if (const Status status = rows.allocate()) return status;
  Inflater inflater;
  if (const Status status = inflater.start()) return status;
  z_stream& stream = inflater.stream();

  const PngRowKernel to_bgra = png_row_kernel(samples);
  std::uint8_t* target = frame;
  const auto convert = [&](const std::uint8_t* row) {
    to_bgra(row, static_cast<int>(width), target);
    target += stride;
  };
  std::uint64_t left = (static_cast<std::uint64_t>(width) * static_cast<int>(samples) + 1) * height;
  for (;;) {
    // Never more than the image: what lies beyond it is not inflated, as libspng does not.
    const std::size_t room =
        static_cast<std::size_t>(std::min<std::uint64_t>(rows.free_size(), left));
    stream.next_out = rows.free_space();
    stream.avail_out = static_cast<uInt>(room);
    const int result = zlib_calls::inflate_some(&stream);
    const std::size_t inflated = room - stream.avail_out;
    rows.add(inflated);
    left -= inflated;
    // Rows before damaged data are unfiltered first: a bad filter type in them comes first.
    if (!rows.take_complete_rows(convert)) return kBadImage;
    if (result == Z_MEM_ERROR) return kOutOfMemory;
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return kBadImage;
    if (left == 0) break;
    // The stream ended before the image did.
    if (result == Z_STREAM_END) return kBadImage;
    if (stream.avail_in == 0 && stream.avail_out != 0) {
      const std::uint8_t* piece = nullptr;
      std::size_t size = 0;
      if (const Status status = image_data.next_piece(piece, size)) return status;
      // Neither inflate implementation writes to its input.
      stream.next_in = const_cast<std::uint8_t*>(piece);
      stream.avail_in = static_cast<uInt>(size);
    }
  }
  return image_data.finish();
}

}  // namespace platform
