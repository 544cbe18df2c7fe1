#pragma once
// When each frame of a run starts, on the time line of each output format. Frame i starts at
// i × seconds / frames of the run's rate, or, where a durations file times the frames one by one,
// where the frames before it end; frame `frame_count` starts where the animation ends. Exact times
// are rounded to each format's unit with halves up.
//
// Whole rates (--fps N, or N/1) keep the time lines these formats have always had: WebM block
// times handed to the muxer in nanoseconds, which it cuts to its millisecond time codes, and
// media times summed from a duration cut to whole 100-ns units. Other rates fall on no whole
// millisecond, so their WebM time codes count tenths of a millisecond, each the nearest one.
#include <cstdint>
#include <vector>

#include "core/options.h"

class FrameTimes {
 public:
  explicit FrameTimes(const Options& options);

  bool timed_one_by_one() const { return !durations_.empty(); }

  // Whole milliseconds, the WebP's time line.
  std::int64_t milliseconds(std::int32_t index) const;

  // The media framework's 100-ns units: a frame's sample time and its duration (MP4).
  std::int64_t media_time(std::int32_t index) const;
  std::int64_t media_duration(std::int32_t index) const;

  // WebM: nanoseconds in each time code, a block's time in nanoseconds for the muxer, the
  // track's default duration (0: none, the blocks carry their own) and the segment's duration in
  // time codes.
  std::uint64_t webm_timecode_scale() const;
  std::uint64_t block_time_ns(std::int32_t index) const;
  std::uint64_t default_duration_ns() const;
  double segment_duration() const;

  // The codecs' clock: the rate's frames, or milliseconds where the frames are timed one by one
  // (so that rate control spends bits per second of film, not per frame); a frame's time and
  // duration on it, and the block time of a packet of that time.
  FrameRate codec_ticks_per_second() const;
  std::int64_t codec_time(std::int32_t index) const;
  std::int64_t codec_duration(std::int32_t index) const;
  std::uint64_t block_time_ns_at(std::int64_t codec_time) const;
  // Where frame `index` starts in sample frames at `rate` a second, rounded (the sound's clock).
  std::int64_t sample_frames(std::int32_t index, std::int32_t rate) const;
  // Frames timed one by one: the duration of the frame at that time, in nanoseconds.
  std::uint64_t block_duration_ns_at(std::int64_t codec_time) const;

 private:
  // round(index × seconds × units / frames), halves up.
  std::int64_t on_rate(std::int64_t index, std::int64_t units_per_second) const;
  std::int64_t ms_before(std::int32_t index) const {
    return durations_ms_before_[static_cast<std::size_t>(index)];
  }

  FrameRate rate_;
  std::int32_t frame_count_;
  std::vector<std::int32_t> durations_;
  std::vector<std::int64_t> durations_ms_before_;  // with durations: the sum before each frame
};

// Whether the WebP's signed 32-bit millisecond times reach the animation's end.
bool webp_times_fit(const Options& options);
