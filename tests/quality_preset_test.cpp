#include "encoders/quality_preset.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/native_text.h"

namespace {

Options sized(int width, int height, int fps, const char* quality) {
  Options options;
  options.width = width;
  options.height = height;
  options.fps = {fps, 1};
  options.quality = test_support::native(quality);
  return options;
}

}  // namespace

TEST(QualityPreset, BitRateIsTruncatedAndClampedPerPreset) {
  struct Case {
    int width, height, fps;
    std::uint32_t high, balanced, compact;
  };
  const std::vector<Case> cases = {
      {1920, 1080, 30, 6220800, 3732480, 2177280},
      {1080, 1920, 30, 6220800, 3732480, 2177280},
      {1280, 720, 30, 2764800, 1658880, 1000000},
      {1920, 1080, 60, 12441600, 7464960, 4354560},
      {640, 360, 24, 2000000, 1500000, 1000000},
      {3840, 2160, 60, 40000000, 25000000, 15000000},
      {2, 2, 1, 2000000, 1500000, 1000000},
      {16000, 16000, 120, 40000000, 25000000, 15000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.fps);
    EXPECT_EQ(target_bitrate(sized(c.width, c.height, c.fps, "high")), c.high);
    EXPECT_EQ(target_bitrate(sized(c.width, c.height, c.fps, "balanced")), c.balanced);
    EXPECT_EQ(target_bitrate(sized(c.width, c.height, c.fps, "compact")), c.compact);
  }
  // 1503093.5999999999 is truncated, not rounded.
  EXPECT_EQ(target_bitrate(sized(382, 2186, 30, "balanced")), 1503093u);
  // A fractional rate counts as the fraction: 29.97 frames a second, not 30.
  Options ntsc = sized(1920, 1080, 30, "balanced");
  ntsc.fps = {30000, 1001};
  EXPECT_EQ(target_bitrate(ntsc), 3728751u);
  ntsc.quality = test_support::native("high");
  EXPECT_EQ(target_bitrate(ntsc), 6214585u);
  // Anything but the exact names is balanced.
  EXPECT_EQ(target_bitrate(sized(1920, 1080, 30, "HIGH")), 3732480u);
}

TEST(QualityPreset, CodecSettingsPerPreset) {
  const Options high = sized(2, 2, 1, "high");
  const Options balanced = sized(2, 2, 1, "balanced");
  const Options compact = sized(2, 2, 1, "compact");
  EXPECT_EQ(vp8_speed(high), 2);
  EXPECT_EQ(vp8_speed(balanced), 5);
  EXPECT_EQ(vp8_speed(compact), 7);
  EXPECT_TRUE(vp8_own_key_frames(high));
  EXPECT_FALSE(vp8_own_key_frames(balanced));
  EXPECT_FALSE(vp8_own_key_frames(compact));
  EXPECT_EQ(vp8_undershoot_floor(high), 0u);
  EXPECT_EQ(vp8_undershoot_floor(balanced), 20u);
  EXPECT_EQ(vp8_undershoot_floor(compact), 24u);
  EXPECT_EQ(webp_frame_settings(high).quality, 92.0f);
  EXPECT_EQ(webp_frame_settings(balanced).quality, 80.0f);
  EXPECT_EQ(webp_frame_settings(compact).quality, 65.0f);
  EXPECT_EQ(webp_frame_settings(high).method, 6);
  EXPECT_EQ(webp_frame_settings(balanced).method, 4);
  EXPECT_EQ(webp_frame_settings(compact).method, 4);
  for (const Options* options : {&high, &balanced, &compact}) {
    EXPECT_EQ(webp_frame_settings(*options).alpha_quality, 100);
  }
}
