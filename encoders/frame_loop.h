#pragma once
// The one loop through a run's frames, which every encoder runs: the frames' source (a folder of
// files or a stream on standard input) behind the feed, the progress lines, and the report of a
// frame that failed, in one place. The encoder gives its codec's step for one frame and the step
// that completes its output.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/cancel_request.h"
#include "core/failure.h"
#include "core/options.h"
#include "encoders/progress_lines.h"
#include "frames/frame_cause.h"
#include "frames/frame_feed.h"
#include "frames/frame_source.h"
#include "frames/png_reader.h"
#include "pixels/background.h"

class FrameLoop {
 public:
  // Makes the run's imaging factory (raising "Create WIC imaging factory") and its source; nothing
  // is read yet. Made before the output and codecs, so it goes after them on every path.
  explicit FrameLoop(const Options& options)
      : options_(options), reader_(create_frame_reader()), source_(create_frame_source(options)) {}

  // Where the codec hands back each frame's data as it takes it, the frames in the output are the
  // frames taken.
  static std::int32_t frames_taken(std::int32_t taken) { return taken; }

  // Hands frames 0, 1, 2 ... to `encode_frame(index, bgra)` in order, each valid during its call,
  // then calls `finish()`, which completes the output. A cancel that the run's thread must carry
  // out stops it before the next frame. When taking frame k fails, the progress
  // lines say which frame it was, and the same failure goes on, unchanged, to the error line.
  // Every reader of the feed is joined before `finish` runs and before this returns, on every
  // path. `frames_in_output` tells the progress lines how far the output has come; it is asked on
  // their own thread until `finish` has returned.
  template <class EncodeFrame, class Finish>
  void run(EncodeFrame&& encode_frame, Finish&& finish,
           ProgressLines::FramesInOutput frames_in_output = frames_taken) {
    ProgressLines progress(options_, std::move(frames_in_output));
    {
      FrameFeed frames(*reader_, *source_, options_);
      for (std::int32_t index = 0; index < options_.frame_count; ++index) {
        stop_if_cancelled();
        std::vector<std::uint8_t>* bgra = nullptr;
        try {
          bgra = &frames.frame(index);
        } catch (Failure& failure) {
          name_frame_cause(failure);
          progress.frame_failed(index);
          throw;
        } catch (...) {
          progress.frame_failed(index);
          throw;
        }
        if (options_.background) {
          composite_over(bgra->data(), bgra->size() / 4, *options_.background);
        }
        encode_frame(index, *bgra);
        progress.frame_taken(index + 1);
      }
    }
    finish();
    progress.finished();
  }

 private:
  const Options& options_;
  const FrameReader reader_;
  const std::unique_ptr<FrameSource> source_;
};
