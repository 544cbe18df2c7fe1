#pragma once
// Where a run's frames come from: numbered PNG files in a folder, or one stream on standard input
// (whole PNG files, or raw frames). Each frame is made in two steps: its bytes are taken from the
// source, strictly in order and one frame at a time (a stream can only be read so), then its
// BGRA pixels are made from them, on any thread and for several frames at once (the feed's
// readers do that beside the codec).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/options.h"
#include "platform/image_decoder.h"

// One frame on its way: what was taken from the source, then its pixels. Reused from frame to
// frame, so neither vector takes new memory once it has grown.
struct FrameData {
  // A PNG file's bytes, where the source is a stream of them: the first taken_size of them.
  std::vector<std::uint8_t> taken;
  std::size_t taken_size = 0;
  std::vector<std::uint8_t> pixels;  // straight-alpha BGRA, rows top to bottom, width * 4 apart
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Takes frame `index`'s bytes into `frame`; called for frames 0, 1, 2 ..., never two at once.
  // Raises what failed; after a failure it is not called again.
  virtual void take(std::int32_t index, FrameData& frame) = 0;
  // Makes the pixels of frame `index` from what take left in `frame`, through `reader` (each
  // thread has its own). Raises what failed, as the frame's failure.
  virtual void make_pixels(const platform::ImagingFactory& reader, std::int32_t index,
                           FrameData& frame) const = 0;
};

// The source that the options name: --frames-dir, or --frames-stdin and its format.
std::unique_ptr<FrameSource> create_frame_source(const Options& options);
