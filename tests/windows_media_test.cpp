// What the Windows backend hands to Media Foundation and reads back from it: attribute stores,
// media types, memory buffers and samples; and an MP4 run, with or without an H.264 encoder
// (none that works under Wine).
#include <gtest/gtest.h>
#include <mfapi.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/media_sample.h"
#include "platform/media_types.h"
#include "tests/support/encoder_run.h"
#include "tests/support/platform_services.h"
#include "tests/support/test_files.h"
#include "tests/support/wine.h"

namespace {

using platform::AttributeKey;
using platform::MediaGuid;

using MediaObjects = test_support::PlatformServices;

TEST_F(MediaObjects, AttributesAndMediaTypesKeepTypedValues) {
  std::unique_ptr<platform::Attributes> attributes;
  ASSERT_GE(platform::create_attributes(attributes, 2), 0);
  EXPECT_GE(attributes->set_uint32(AttributeKey::kEnableHardwareTransforms, 1), 0);
  EXPECT_EQ(attributes->uint32(AttributeKey::kEnableHardwareTransforms), 1u);
  EXPECT_FALSE(attributes->uint32(AttributeKey::kDisableThrottling));

  std::unique_ptr<platform::MediaType> type;
  ASSERT_GE(platform::create_media_type(type), 0);
  EXPECT_GE(type->set_guid(AttributeKey::kMajorType, MediaGuid::kVideo), 0);
  EXPECT_GE(type->set_guid(AttributeKey::kSubtype, MediaGuid::kH264), 0);
  EXPECT_GE(type->set_uint64(AttributeKey::kFrameSize, platform::pack_halves(1920, 1080)), 0);
  EXPECT_GE(type->set_uint32(AttributeKey::kDefaultStride, 7680), 0);
  EXPECT_EQ(type->guid(AttributeKey::kMajorType), MediaGuid::kVideo);
  EXPECT_EQ(type->guid(AttributeKey::kSubtype), MediaGuid::kH264);
  EXPECT_EQ(type->uint64(AttributeKey::kFrameSize), 1920ull << 32 | 1080);
  EXPECT_EQ(type->uint32(AttributeKey::kDefaultStride), 7680u);
  // A value is read back only as the type it was stored with.
  EXPECT_FALSE(type->uint32(AttributeKey::kFrameSize));
  EXPECT_FALSE(type->uint64(AttributeKey::kDefaultStride));
  // The same key set again holds the new value.
  EXPECT_GE(type->set_guid(AttributeKey::kSubtype, MediaGuid::kRgb32), 0);
  EXPECT_EQ(type->guid(AttributeKey::kSubtype), MediaGuid::kRgb32);
}

TEST_F(MediaObjects, BuffersAndSamplesCarryFramesAndTheirTimes) {
  std::shared_ptr<platform::MediaBuffer> buffer;
  ASSERT_GE(platform::create_memory_buffer(64, buffer), 0);
  std::uint8_t* data = nullptr;
  std::uint32_t max_length = 0;
  ASSERT_GE(buffer->lock(data, max_length), 0);
  ASSERT_NE(data, nullptr);
  EXPECT_GE(max_length, 64u);
  data[63] = 7;
  EXPECT_GE(buffer->unlock(), 0);
  EXPECT_EQ(buffer->current_length(), 0u);
  EXPECT_GE(buffer->set_current_length(64), 0);
  EXPECT_EQ(buffer->current_length(), 64u);
  EXPECT_LT(buffer->set_current_length(max_length + 1), 0);  // past the capacity

  std::unique_ptr<platform::Sample> sample;
  ASSERT_GE(platform::create_sample(sample), 0);
  EXPECT_FALSE(sample->time());
  EXPECT_FALSE(sample->duration());
  EXPECT_GE(sample->add_buffer(buffer), 0);
  buffer.reset();  // the sample keeps its own reference
  EXPECT_GE(sample->set_sample_time(29 * 333333), 0);
  EXPECT_GE(sample->set_sample_duration(333333), 0);
  EXPECT_EQ(sample->time(), 9666657);
  EXPECT_EQ(sample->duration(), 333333);
}

using Mp4Run = test_support::PlatformServices;

// The line an MP4 run ends with under each Wine release that has been seen: how far the sink
// writer gets differs between them. Wine 10 gets to the RGB32 input where GStreamer's plugins give
// it an H.264 encoder, and stops at the sink writer like Wine 8 where they are missing.
constexpr const char* kWine8Line = "Create MP4 sink writer failed (HRESULT 0x80070057).";
constexpr const char* kWine10Line = "Configure RGB32 encoder input failed (HRESULT 0x80004001).";

// With an H.264 encoder the run writes an MPEG-4 file; without one it ends in the error line of
// the step that met the gap, with the platform's status, and the test says why it skips.
TEST_F(Mp4Run, WritesAnMpeg4FileOrEndsInACleanErrorLine) {
  const test_support::Animation animation{16, 12, 10, 2, "balanced"};
  const test_support::Workspace workspace(animation, test_support::example_painter(animation),
                                          "out put.mp4");
  const auto run = test_support::run_encoder("mp4", animation, workspace.frames, workspace.output);
  if (test_support::h264_encoder_available()) {
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, test_support::result_line(animation.frame_count, workspace.output));
    EXPECT_EQ(run.err, "");
    const std::vector<unsigned char> file = test_support::read_file(workspace.output);
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(std::string(file.begin() + 4, file.begin() + 8), "ftyp");
    return;
  }
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  const std::string wine = test_support::wine_version();
  if (wine.starts_with("8.")) {
    EXPECT_EQ(run.err, test_support::error_line(kWine8Line));
  } else if (wine.starts_with("10.")) {
    EXPECT_TRUE(run.err == test_support::error_line(kWine10Line) ||
                run.err == test_support::error_line(kWine8Line))
        << run.err;
  } else if (!wine.empty()) {
    // A release not seen yet: one of the known lines.
    EXPECT_TRUE(run.err == test_support::error_line(kWine8Line) ||
                run.err == test_support::error_line(kWine10Line))
        << "Wine " << wine << ": " << run.err;
  } else {
    // Windows without an H.264 encoder: the step that met the gap, with the platform's status.
    EXPECT_TRUE(std::regex_match(
        run.err, std::regex("Tovrin motion encoder error: [A-Z][A-Za-z0-9 .]* failed \\(HRESULT "
                            "0x[89A-F][0-9A-F]{7}\\)\\.\r\n")))
        << run.err;
  }
  GTEST_SKIP() << test_support::kNoH264Encoder << " (" << run.err << ")";
}

}  // namespace
