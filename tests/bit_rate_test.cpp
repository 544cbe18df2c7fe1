// The rate control of both video formats, end to end: one table, keyed by format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "encoders/quality_preset.h"
#include "tests/support/encoder_run.h"
#include "tests/support/test_files.h"

namespace {

using test_support::Animation;

// Fine grey noise leaves an encoder nothing cheap to code, so its rate control alone sets the
// size: the file's average rate lands on the preset's target (at this small size, the preset's
// floor). The container adds well under 1% here.
TEST(VideoFormats, AverageBitRateFollowsThePreset) {
  struct Format {
    const char* name;
    int frame_count;  // enough for the rate control to settle
  };
  bool mp4_skipped = false;
  for (const Format& format : {Format{"mp4", 60}, Format{"webm", 30}}) {
    if (std::string(format.name) == "mp4" && !test_support::h264_encoder_available()) {
      mp4_skipped = true;
      continue;
    }
    for (const char* quality : {"high", "compact"}) {
      SCOPED_TRACE(testing::Message() << format.name << ", " << quality);
      const Animation animation{160, 120, 30, format.frame_count, quality};
      const test_support::Workspace workspace(animation,
                                              test_support::grey_noise_painter(animation),
                                              std::string("out.") + format.name);
      ASSERT_EQ(
          test_support::run_encoder(format.name, animation, workspace.frames, workspace.output)
              .exit_code,
          0);
      const double bytes = static_cast<double>(
          std::filesystem::file_size(test_support::native_path(workspace.output)));
      const double seconds = static_cast<double>(animation.frame_count) / animation.fps;
      const double target = target_bitrate(test_support::run_options(animation));
      EXPECT_NEAR(bytes * 8 / seconds, target, target * 0.2);
    }
  }
  if (mp4_skipped) GTEST_SKIP() << test_support::kNoH264Encoder << " (the WebM rows ran)";
}

}  // namespace

#ifndef _WIN32
// A setting that libx264 writes into the stream's first SEI ("x264 - core ... options: ..."), or
// -1 where the file has none.
long long x264_setting(const std::string& file, const std::string& name) {
  const std::size_t options = file.find("x264 - core");
  if (options == std::string::npos) return -1;
  const std::size_t at = file.find(" " + name + "=", options);
  if (at == std::string::npos) return -1;
  return std::atoll(file.c_str() + at + name.size() + 2);
}
#endif

// Every preset's MP4 keeps to its target, on frames as hard as noise and on graphics, with the
// presets' sizes in their order. The targets here are the presets' floors, under 0.4 bits a pixel.
// On one thread libx264's average alone keeps this noise within about 1.14 times the target; on
// more it overshoots further, which the buffer model bounds: a peak of 1.5 times the rate and
// three seconds of buffer, checked as libx264 writes them into the stream. Graphics come out well
// below the target. On one thread the sizes are the same from run to run; with more, libx264's
// buffer model makes them vary by a few percent.
TEST(Mp4, EveryPresetKeepsToItsTargetInPresetOrder) {
  if (!test_support::h264_encoder_available()) GTEST_SKIP() << test_support::kNoH264Encoder;
  constexpr double kMostOverTarget = 1.25;
  struct Clip {
    const char* name;
    test_support::FramePainter (*painter)(const Animation&);
    double least_of_target;  // what the clip is sure to need
  };
  const Clip clips[] = {
      {"noise", [](const Animation& a) { return test_support::grey_noise_painter(a, 127); }, 0.8},
      {"graphics", test_support::example_painter, 0.0},
  };
  for (const Clip& clip : clips) {
    double last_rate = 0;
    for (const char* quality : {"compact", "balanced", "high"}) {
      SCOPED_TRACE(testing::Message() << clip.name << ", " << quality);
      const Animation animation{480, 360, 30, 90, quality};
      const test_support::Workspace workspace(animation, clip.painter(animation), "out.mp4");
      ASSERT_EQ(test_support::run_encoder("mp4", animation, workspace.frames, workspace.output,
                                          {"--threads", "1"})
                    .exit_code,
                0);
      const double bytes = static_cast<double>(
          std::filesystem::file_size(test_support::native_path(workspace.output)));
      const double rate = bytes * 8 * animation.fps / animation.frame_count;
      const double target = target_bitrate(test_support::run_options(animation));
#ifndef _WIN32
      const std::vector<unsigned char> written = test_support::read_file(workspace.output);
      const std::string file(written.begin(), written.end());
      const auto bits = static_cast<long long>(target);
      EXPECT_EQ(x264_setting(file, "bitrate"), bits / 1000);
      EXPECT_EQ(x264_setting(file, "vbv_maxrate"), bits * 3 / 2 / 1000);
      EXPECT_EQ(x264_setting(file, "vbv_bufsize"), bits * 3 / 1000);
#endif
      EXPECT_LE(rate, target * kMostOverTarget);
      EXPECT_GE(rate, target * clip.least_of_target);
      EXPECT_GE(rate, last_rate);
      last_rate = rate;
    }
  }
}
