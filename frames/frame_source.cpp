#include "frames/frame_source.h"

#include "frames/frame_path.h"
#include "frames/png_reader.h"
#include "frames/stream_frames.h"

namespace {

// Frame i is the file frame_<i>.png in the folder: nothing to take, each read on its own.
class FolderFrames final : public FrameSource {
 public:
  explicit FolderFrames(const Options& options) : options_(options) {}
  void take(std::int32_t, FrameData&) override {}
  void make_pixels(const platform::ImagingFactory& reader, std::int32_t index,
                   FrameData& frame) const override {
    read_png_bgra(reader, frame_path(options_, index), options_.width, options_.height,
                  frame.pixels);
  }

 private:
  const Options options_;
};

}  // namespace

std::unique_ptr<FrameSource> create_frame_source(const Options& options) {
  if (options.frames_stdin == Options::FrameStream::kNone) {
    return std::make_unique<FolderFrames>(options);
  }
  return create_stream_frames(options);
}
