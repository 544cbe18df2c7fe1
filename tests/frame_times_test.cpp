// The time line of every format: whole rates exactly as they have always been, other rates and
// frames timed one by one rounded from the exact times.
#include "encoders/frame_times.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

Options timed(FrameRate rate, std::int32_t frame_count, std::vector<std::int32_t> durations = {}) {
  Options options;
  options.fps = rate;
  options.frame_count = frame_count;
  options.frame_durations_ms = std::move(durations);
  return options;
}

// Whole rates: the times the formats were given before fractions existed, computed in double
// precision and rounded with halves away from zero, at every rate and every frame of the limits.
TEST(FrameTimes, WholeRatesKeepEveryTimeTheyHad) {
  for (std::int32_t fps = 1; fps <= 120; ++fps) {
    const FrameTimes times(timed({fps, 1}, 36000));
    const std::int64_t duration = 10000000 / fps;
    for (std::int32_t i = 0; i <= 36000; ++i) {
      const auto exact = static_cast<double>(i);
      ASSERT_EQ(times.milliseconds(i), std::lround(exact * 1000.0 / fps)) << fps << " fps, " << i;
      ASSERT_EQ(times.block_time_ns(i), static_cast<std::uint64_t>(std::llround(exact * 1e9 / fps)))
          << fps << " fps, " << i;
      ASSERT_EQ(times.media_time(i), i * duration) << fps << " fps, " << i;
    }
    EXPECT_EQ(times.media_duration(7), duration);
    EXPECT_EQ(times.default_duration_ns(), static_cast<std::uint64_t>(std::llround(1e9 / fps)));
    EXPECT_EQ(times.webm_timecode_scale(), 1000000u);
    EXPECT_EQ(times.segment_duration(), static_cast<double>(times.milliseconds(36000)));
    EXPECT_EQ(times.codec_ticks_per_second().frames, fps);
    EXPECT_EQ(times.codec_ticks_per_second().seconds, 1);
  }
}

TEST(FrameTimes, OtherRatesRoundTheExactTimes) {
  struct Case {
    FrameRate rate;
    std::int32_t index;
    std::int64_t ms;
    std::uint64_t block_ns;  // in tenths of a millisecond
    std::int64_t media_time;
  };
  const Case cases[] = {
      // 1001/30000 s: 33.3667 ms, 66.7333 ms, 100.1 ms.
      {{30000, 1001}, 1, 33, 33400000, 333667},
      {{30000, 1001}, 2, 67, 66700000, 667333},
      {{30000, 1001}, 3, 100, 100100000, 1001000},
      // 30000 frames at 29.97 frames a second end after exactly 1001 seconds.
      {{30000, 1001}, 30000, 1001000, 1001000000000, 10010000000},
      {{24000, 1001}, 1, 42, 41700000, 417083},
      {{60000, 1001}, 1, 17, 16700000, 166833},
      // Two frames in three seconds: 1.5 s each.
      {{2, 3}, 1, 1500, 1500000000, 15000000},
      {{1, 60}, 36000, 2160000000, 2160000000000000, 21600000000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate.frames) + "/" + std::to_string(c.rate.seconds) + ", frame " +
                 std::to_string(c.index));
    const FrameTimes times(timed(c.rate, 36000));
    EXPECT_EQ(times.milliseconds(c.index), c.ms);
    EXPECT_EQ(times.block_time_ns(c.index), c.block_ns);
    EXPECT_EQ(times.media_time(c.index), c.media_time);
    // Durations are the differences of the rounded times, so nothing adds up over a run.
    EXPECT_EQ(times.media_time(c.index) + times.media_duration(c.index),
              times.media_time(c.index + 1));
    EXPECT_EQ(times.webm_timecode_scale(), 100000u);
  }
  const FrameTimes ntsc(timed({30000, 1001}, 1000));
  EXPECT_EQ(ntsc.default_duration_ns(), 33366667u);
  // 1000 frames end at 33.3667 s: 333666.67 time codes of 0.1 ms.
  EXPECT_NEAR(ntsc.segment_duration(), 333666.67, 0.01);
  EXPECT_EQ(ntsc.codec_ticks_per_second().frames, 30000);
  EXPECT_EQ(ntsc.codec_ticks_per_second().seconds, 1001);
  EXPECT_EQ(ntsc.codec_time(5), 5);
  EXPECT_EQ(ntsc.codec_duration(5), 1);
}

TEST(FrameTimes, FramesTimedOneByOneFollowTheirDurations) {
  const FrameTimes times(timed({30, 1}, 4, {100, 250, 100, 60000}));
  const std::int64_t starts[] = {0, 100, 350, 450, 60450};
  for (std::int32_t i = 0; i <= 4; ++i) {
    EXPECT_EQ(times.milliseconds(i), starts[i]);
    EXPECT_EQ(times.media_time(i), starts[i] * 10000);
    EXPECT_EQ(times.block_time_ns(i), static_cast<std::uint64_t>(starts[i]) * 1000000);
    EXPECT_EQ(times.codec_time(i), starts[i]);
  }
  EXPECT_EQ(times.media_duration(1), 2500000);
  EXPECT_EQ(times.codec_duration(1), 250);
  EXPECT_EQ(times.block_duration_ns_at(100), 250000000u);
  EXPECT_EQ(times.block_duration_ns_at(450), 60000000000u);
  EXPECT_EQ(times.default_duration_ns(), 0u);
  EXPECT_EQ(times.webm_timecode_scale(), 1000000u);
  EXPECT_EQ(times.segment_duration(), 60450.0);
  EXPECT_EQ(times.codec_ticks_per_second().frames, 1000);
  EXPECT_EQ(times.codec_ticks_per_second().seconds, 1);
}

TEST(FrameTimes, WebpTimesFitInAnInt) {
  Options options = timed({1, 60}, 35791);
  options.format = NATIVE_TEXT("webp");
  EXPECT_TRUE(webp_times_fit(options));  // 2147460000 ms
  options.frame_count = 35792;
  EXPECT_FALSE(webp_times_fit(options));
  options.frame_count = 36000;
  options.frame_durations_ms.assign(36000, 59652);  // 2147472000 ms
  EXPECT_TRUE(webp_times_fit(options));
  options.frame_durations_ms.back() = 60000;
  EXPECT_TRUE(webp_times_fit(options));
  options.frame_durations_ms.assign(36000, 60000);
  EXPECT_FALSE(webp_times_fit(options));
}

}  // namespace
