#pragma once
// The frames of a run, handed to the encoder one after another from their source (frame_source.h).
// Without read-ahead each frame is read when the encoder asks for it, into one reused buffer, as
// the plain loop always did. With it, threads of the feed's own read the next frames while the
// codec works on the current one, each with its own imaging factory and decoder objects: they
// take the frames' bytes from the source strictly in order, one at a time, and make the pixels
// side by side. The encoder still gets the frames strictly in order: a frame's failure surfaces
// only when the encoder asks for that frame, as the very failure its plain read raises, so every
// run writes and reports exactly what the plain run does.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "core/options.h"
#include "frames/frame_source.h"
#include "platform/image_decoder.h"

// The frames held ahead of the codec take at most this much memory; a frame larger than it is
// read alone, as without read-ahead.
inline constexpr std::size_t kReadAheadBytes = std::size_t{256} << 20;

// The most frames `auto` reads ahead: one reader keeps up with the codec on graphics frames at
// 1080p, three on photographs; more only hold memory, and on graphics frames took longer.
inline constexpr int kMostFramesAutoReadsAhead = 4;
// How many frames a run reads ahead: the figure of `--read-ahead`, or with `auto` one less than
// the CPUs the run may use (lowered by `--threads`), at most kMostFramesAutoReadsAhead, so none on
// one CPU: on two, the codec's row threads sleep while they wait, and one reader took 1080p frames
// about 6 % faster (doc/read-ahead.md); never more than the memory bound holds nor than there are
// frames after the first.
int read_ahead_frames(const Options& options);

class FrameFeed {
 public:
  // Reads from `source` through `reader` without read-ahead; each reader thread makes its own.
  FrameFeed(const platform::ImagingFactory& reader, FrameSource& source, const Options& options);
  // Stops every reader and joins it: no thread outlives the feed.
  ~FrameFeed();
  FrameFeed(const FrameFeed&) = delete;
  FrameFeed& operator=(const FrameFeed&) = delete;

  // Frame `index` as BGRA (see read_png_bgra), asked for in order 0, 1, 2 ...; valid until the
  // next call. Raises what reading that frame raised.
  std::vector<std::uint8_t>& frame(std::int32_t index);

 private:
  struct Slot {
    FrameData data;
    std::int32_t index = -1;  // the frame it holds, once read
    std::exception_ptr failure;
  };

  void run_reader();
  void read_frames(const platform::ImagingFactory* own_reader, const std::exception_ptr& unable);
  // Takes frame `index` into `slot` in its turn, unless `failure` (the reader's own) is set; holds
  // `lock` but while it takes, and sets `failure` to what failed. False where the frame is not
  // wanted: one before it failed, or the feed is stopping.
  bool take_in_turn(std::unique_lock<std::mutex>& lock, Slot& slot, std::int32_t index,
                    std::exception_ptr& failure);

  const platform::ImagingFactory& reader_;
  FrameSource& source_;
  const Options options_;
  std::vector<Slot> slots_;  // one without read-ahead; else frame i in slot i % size
  std::mutex mutex_;
  std::condition_variable read_;   // a frame is read
  std::condition_variable freed_;  // the encoder moved on, or the feed is stopping
  std::condition_variable taken_;  // a frame's bytes are taken: the next one's turn
  std::int32_t next_to_start_ = 0;
  std::int32_t next_to_take_ = 0;
  std::int32_t asked_ = 0;  // the frame the encoder holds, or asks for
  std::int32_t first_failure_ = std::numeric_limits<std::int32_t>::max();
  bool stopping_ = false;
  std::vector<std::thread> readers_;
};
