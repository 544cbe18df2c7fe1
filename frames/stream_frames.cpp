#include "frames/stream_frames.h"

#include <cstddef>
#include <stdexcept>

#include "core/failure.h"
#include "frames/png_reader.h"
#include "frames/png_stream_split.h"
#include "pixels/png_rows.h"
#include "platform/standard_streams.h"

namespace {

constexpr const char* kEnded = "The frame stream ended before the last frame.";

// Exactly `length` bytes of standard input; false when the stream ends first. A read error
// raises "Read frame stream failed".
bool read_exactly(std::uint8_t* dest, std::size_t length) {
  while (length > 0) {
    std::size_t got = 0;
    const platform::Status status = platform::read_standard_input(dest, length, got);
    // No descriptor at all: the host handed over no stream.
    check(status, "Read frame stream",
          status == platform::kInvalidHandle ? ErrorKind::kFrameStreamMissing
                                             : ErrorKind::kFrameUnreadable);
    if (got == 0) return false;
    dest += got;
    length -= got;
  }
  return true;
}

class PngStreamFrames final : public FrameSource {
 public:
  explicit PngStreamFrames(const Options& options)
      : options_(options), bound_(png_frame_bound(options.width, options.height)) {}

  void take(std::int32_t, FrameData& frame) override {
    switch (take_png_file(read_exactly, bound_, frame.taken, frame.taken_size)) {
      case PngTake::kWhole:
        return;
      case PngTake::kStreamEnded:
        throw Failure(ErrorKind::kFrameStreamEnded, kEnded);
      // As a frame file that is no PNG, or is damaged, would fail to open.
      case PngTake::kNotPng:
        throw HResultError("Open PNG frame", platform::kComponentNotFound);
      case PngTake::kTooLarge:
        break;
    }
    throw HResultError("Open PNG frame", platform::kBadImage);
  }

  void make_pixels(const platform::ImagingFactory& reader, std::int32_t,
                   FrameData& frame) const override {
    read_png_bgra(reader, frame.taken.data(), frame.taken_size, options_.width, options_.height,
                  frame.pixels);
  }

 private:
  const Options options_;
  const std::size_t bound_;
};

// BGRA frames are what the encoders take: read into the pixels, and done. RGBA frames have their
// red and blue swapped there, on the thread that makes the pixels.
class RawStreamFrames final : public FrameSource {
 public:
  explicit RawStreamFrames(const Options& options)
      : swap_red_blue_(options.frames_stdin == Options::FrameStream::kRgba),
        frame_bytes_(static_cast<std::size_t>(options.width) *
                     static_cast<std::size_t>(options.height) * 4) {}

  void take(std::int32_t, FrameData& frame) override {
    frame.pixels.resize(frame_bytes_);
    if (!read_exactly(frame.pixels.data(), frame_bytes_))
      throw Failure(ErrorKind::kFrameStreamEnded, kEnded);
  }

  void make_pixels(const platform::ImagingFactory&, std::int32_t, FrameData& frame) const override {
    if (swap_red_blue_) rgba_to_bgra_in_place(frame.pixels.data(), frame_bytes_ / 4, 1);
  }

 private:
  const bool swap_red_blue_;
  const std::size_t frame_bytes_;
};

}  // namespace

std::unique_ptr<FrameSource> create_stream_frames(const Options& options) {
  if (options.frames_stdin == Options::FrameStream::kPng) {
    return std::make_unique<PngStreamFrames>(options);
  }
  return std::make_unique<RawStreamFrames>(options);
}
