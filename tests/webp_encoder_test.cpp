// End-to-end checks of animated WebP output: the built program encodes frames written here, and
// libwebp's own demuxer and animation decoder read back what it produced.
#include <gtest/gtest.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/c_owners.h"
#include "encoders/quality_preset.h"
#include "encoders/webp_owners.h"
#include "tests/support/encoder_run.h"
#include "tests/support/example_frames.h"
#include "tests/support/pictures.h"
#include "tests/support/png_writer.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"

namespace {

using test_support::file_exists;
using test_support::ProgramResult;
using test_support::TempDir;

using test_support::Animation;
using test_support::error_line;
using test_support::frame_file;
using test_support::premultiplied_psnr;
using test_support::result_line;

using DemuxerOwner = COwner<WebPDemuxer, WebPDemuxDelete>;
using AnimDecoderOwner = COwner<WebPAnimDecoder, WebPAnimDecoderDelete>;

// The example animation's frames and a place for its WebP output.
struct Workspace : test_support::Workspace {
  explicit Workspace(const Animation& animation)
      : test_support::Workspace(animation, test_support::example_painter(animation),
                                "my animation.webp") {}
};

ProgramResult run_encoder(const Animation& animation, const std::string& frames_dir,
                          const std::string& output) {
  return test_support::run_encoder("webp", animation, frames_dir, output);
}

struct DecodedAnimation {
  std::uint32_t canvas_width = 0;
  std::uint32_t canvas_height = 0;
  std::uint32_t loop_count = 0;
  std::uint32_t background = 0;
  std::vector<int> durations;       // per stored frame, from the demuxer
  std::vector<int> end_timestamps;  // per composed frame, from the animation decoder
  std::vector<std::vector<std::uint8_t>> rgba;
};

DecodedAnimation decode(const std::vector<unsigned char>& file) {
  const WebPData data{file.data(), file.size()};
  DecodedAnimation result;

  const DemuxerOwner demux(WebPDemux(&data));
  if (!demux) {
    ADD_FAILURE() << "not a WebP file";
    return result;
  }
  result.canvas_width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  result.canvas_height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  result.loop_count = WebPDemuxGetI(demux.get(), WEBP_FF_LOOP_COUNT);
  result.background = WebPDemuxGetI(demux.get(), WEBP_FF_BACKGROUND_COLOR);
  WebPIterator frame;
  if (WebPDemuxGetFrame(demux.get(), 1, &frame)) {
    do {
      result.durations.push_back(frame.duration);
    } while (WebPDemuxNextFrame(&frame));
    WebPDemuxReleaseIterator(&frame);
  }

  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  const AnimDecoderOwner decoder(WebPAnimDecoderNew(&data, &options));
  if (!decoder) {
    ADD_FAILURE() << "the animation decoder refused the file";
    return result;
  }
  const std::size_t frame_bytes = std::size_t{result.canvas_width} * result.canvas_height * 4;
  while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
    std::uint8_t* pixels = nullptr;
    int end_timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &pixels, &end_timestamp)) {
      ADD_FAILURE() << "a frame did not decode";
      break;
    }
    result.end_timestamps.push_back(end_timestamp);
    result.rgba.emplace_back(pixels, pixels + frame_bytes);
  }
  return result;
}

TEST(WebpEncoder, TimelineAndCanvas) {
  struct Case {
    const char* name;
    Animation animation;
    std::vector<int> starts;  // each frame's timestamp in milliseconds
    int end;                  // the end of the animation
  };
  const Case cases[] = {
      {"30 fps: 33, 34, 33 ms", {16, 12, 30, 3}, {0, 33, 67}, 100},
      {"16 fps: halves round up", {16, 12, 16, 4}, {0, 63, 125, 188}, 250},
      {"1 fps", {16, 12, 1, 2}, {0, 1000}, 2000},
      {"120 fps", {16, 12, 120, 2}, {0, 8}, 17},
      {"odd size 3x5", {3, 5, 24, 2}, {0, 42}, 83},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Workspace workspace(c.animation);
    const ProgramResult run = run_encoder(c.animation, workspace.frames, workspace.output);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, result_line(c.animation.frame_count, workspace.output));
    EXPECT_EQ(run.err, "");

    const DecodedAnimation decoded = decode(test_support::read_file(workspace.output));
    EXPECT_EQ(decoded.canvas_width, static_cast<std::uint32_t>(c.animation.width));
    EXPECT_EQ(decoded.canvas_height, static_cast<std::uint32_t>(c.animation.height));
    EXPECT_EQ(decoded.loop_count, 0u);
    EXPECT_EQ(decoded.background, 0u);
    std::vector<int> durations;
    std::vector<int> ends;
    for (std::size_t i = 0; i < c.starts.size(); ++i) {
      ends.push_back(i + 1 < c.starts.size() ? c.starts[i + 1] : c.end);
      durations.push_back(ends.back() - c.starts[i]);
    }
    EXPECT_EQ(decoded.durations, durations);
    EXPECT_EQ(decoded.end_timestamps, ends);
  }
}

// libwebp stores an animation that ends up with one frame as a still image, which keeps no
// duration; the frame itself must still come through.
TEST(WebpEncoder, OneFrameBecomesAStillImage) {
  for (const int fps : {1, 120}) {
    SCOPED_TRACE(fps);
    const Animation animation{48, 32, fps, 1};
    const Workspace workspace(animation);
    const ProgramResult run = run_encoder(animation, workspace.frames, workspace.output);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, result_line(animation.frame_count, workspace.output));

    const DecodedAnimation decoded = decode(test_support::read_file(workspace.output));
    EXPECT_EQ(decoded.canvas_width, 48u);
    EXPECT_EQ(decoded.canvas_height, 32u);
    ASSERT_EQ(decoded.rgba.size(), 1u);
    EXPECT_GE(premultiplied_psnr(test_support::example_frame_rgba(48, 32, 0, 1), decoded.rgba[0]),
              30.0);
  }
}

// Laid over a colour, the animation is opaque and shows the frames over that colour.
TEST(WebpEncoder, ABackgroundMakesEveryFrameOpaque) {
  const Animation animation{48, 32, 30, 3};
  const Workspace workspace(animation);
  const ProgramResult run = test_support::run_encoder("webp", animation, workspace.frames,
                                                      workspace.output, {"--background", "3366Cc"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const DecodedAnimation decoded = decode(test_support::read_file(workspace.output));
  ASSERT_EQ(decoded.rgba.size(), 3u);
  for (std::size_t frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    const std::vector<std::uint8_t> source =
        test_support::example_frame_rgba(48, 32, static_cast<int>(frame), 3);
    const std::vector<std::uint8_t>& shown = decoded.rgba[frame];
    double squared = 0;
    for (std::size_t i = 0; i < shown.size(); i += 4) {
      ASSERT_EQ(shown[i + 3], 255) << "pixel " << i / 4;
      const double alpha = source[i + 3] / 255.0;
      const int under[3] = {0x33, 0x66, 0xCC};
      for (std::size_t channel = 0; channel < 3; ++channel) {
        const double expected = source[i + channel] * alpha + under[channel] * (1 - alpha);
        squared += (shown[i + channel] - expected) * (shown[i + channel] - expected);
      }
    }
    const double mean = squared / static_cast<double>(shown.size() / 4 * 3);
    // Lossy frames with the border's sharp edge come out near 28 dB; a frame over another colour,
    // or over none, falls below 15.
    EXPECT_GE(10 * std::log10(255.0 * 255.0 / mean), 25.0);
  }
}

// The floors sit well above what a swapped channel, a lost alpha or a neighbouring frame gives
// (below 18 dB here); sharper presets must also spend more bytes.
TEST(WebpEncoder, EveryPresetKeepsColourAndAlpha) {
  struct Case {
    const char* quality;
    double psnr_floor;
  };
  const Case cases[] = {{"high", 32.0}, {"balanced", 31.0}, {"compact", 30.0}};
  std::size_t previous_size = SIZE_MAX;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    const Animation animation{48, 32, 24, 3, c.quality};
    const Workspace workspace(animation);
    const ProgramResult run = run_encoder(animation, workspace.frames, workspace.output);
    ASSERT_EQ(run.exit_code, 0) << run.err;

    const std::vector<unsigned char> file = test_support::read_file(workspace.output);
    EXPECT_LT(file.size(), previous_size);
    previous_size = file.size();
    const DecodedAnimation decoded = decode(file);
    ASSERT_EQ(decoded.rgba.size(), static_cast<std::size_t>(animation.frame_count));
    for (int i = 0; i < animation.frame_count; ++i) {
      const std::vector<std::uint8_t> source = test_support::example_frame_rgba(
          animation.width, animation.height, i, animation.frame_count);
      EXPECT_GE(premultiplied_psnr(source, decoded.rgba[i]), c.psnr_floor) << "frame " << i;
    }
  }
}

// What libwebp's own animation encoder makes of the frames with a preset's settings: its default
// options with a transparent black background, an endless loop and frames lossy or lossless as
// each comes out smaller; its default lossy frame settings with the preset's quality and method
// and alpha at full quality; frame i at round(i * 1000 / fps) milliseconds.
std::vector<unsigned char> libwebp_animation(const std::vector<test_support::Bytes>& rgba_frames,
                                             const Animation& animation, float quality,
                                             int method) {
  WebPAnimEncoderOptions options;
  EXPECT_TRUE(WebPAnimEncoderOptionsInit(&options));
  options.anim_params.bgcolor = 0;
  options.anim_params.loop_count = 0;
  options.allow_mixed = 1;
  const AnimEncoderOwner encoder(WebPAnimEncoderNew(animation.width, animation.height, &options));
  WebPConfig config;
  EXPECT_TRUE(WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 75.0f));
  config.quality = quality;
  config.method = method;
  config.alpha_quality = 100;
  const auto timestamp = [&](std::size_t index) {
    return static_cast<int>(std::lround(static_cast<double>(index) * 1000.0 / animation.fps));
  };
  for (std::size_t index = 0; index < rgba_frames.size(); ++index) {
    WebPPicture picture;
    EXPECT_TRUE(WebPPictureInit(&picture));
    const PictureOwner picture_owner(&picture);
    picture.use_argb = 1;
    picture.width = animation.width;
    picture.height = animation.height;
    EXPECT_TRUE(WebPPictureImportRGBA(&picture, rgba_frames[index].data(), animation.width * 4));
    EXPECT_TRUE(WebPAnimEncoderAdd(encoder.get(), &picture, timestamp(index), &config));
  }
  EXPECT_TRUE(WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp(rgba_frames.size()), nullptr));
  WebPData assembled;
  WebPDataInit(&assembled);
  const WebPDataOwner assembled_owner(&assembled);
  EXPECT_TRUE(WebPAnimEncoderAssemble(encoder.get(), &assembled));
  return {assembled.bytes, assembled.bytes + assembled.size};
}

// The file is exactly what libwebp makes with each preset's WebP settings (their values are
// pinned by the presets' own test), whether or not alpha is asked for. Soft translucent frames
// come out smaller lossy, flat colours lossless, so both kinds are in it.
TEST(WebpEncoder, FileIsWhatLibwebpMakesWithThePresetsSettings) {
  const Animation animation{64, 48, 24, 4};
  std::vector<test_support::Bytes> rgba_frames;
  for (int index = 0; index < animation.frame_count; ++index) {
    rgba_frames.push_back(
        index % 2 == 0 ? test_support::example_frame_rgba(animation.width, animation.height, index,
                                                          animation.frame_count)
                       : test_support::quadrant_rgba(animation.width, animation.height, index));
  }
  for (const char* quality : {"high", "balanced", "compact"}) {
    SCOPED_TRACE(quality);
    Animation run = animation;
    run.quality = quality;
    const WebpFrameSettings settings = webp_frame_settings(test_support::run_options(run));
    const test_support::Workspace workspace(
        run, [&](int index) { return rgba_frames[static_cast<std::size_t>(index)]; }, "out.webp");
    const std::vector<std::uint8_t> expected =
        libwebp_animation(rgba_frames, animation, settings.quality, settings.method);
    ASSERT_EQ(run_encoder(run, workspace.frames, workspace.output).exit_code, 0);
    EXPECT_TRUE(test_support::read_file(workspace.output) == expected);
    // WebP keeps alpha anyway: asking for it changes nothing.
    ASSERT_EQ(test_support::run_encoder("webp", run, workspace.frames, workspace.output,
                                        {"--alpha", "keep"})
                  .exit_code,
              0);
    EXPECT_TRUE(test_support::read_file(workspace.output) == expected);
  }
}

TEST(WebpEncoder, FailuresEndTheRunWithoutOutput) {
  const Animation animation{16, 12, 30, 4};
  struct Case {
    const char* name;
    // Spoils the prepared workspace; may move the output elsewhere.
    std::function<void(const Workspace&, std::string& output)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"a later frame is missing",
       [](const Workspace& workspace, std::string&) {
         std::remove(frame_file(workspace.frames, 2).c_str());
       },
       "Open PNG frame failed (HRESULT 0x80070002)."},
      {"a later frame has another size",
       [&](const Workspace& workspace, std::string&) {
         const int width = animation.width + 1;
         test_support::write_png_rgba(
             frame_file(workspace.frames, 1), width, animation.height,
             test_support::example_frame_rgba(width, animation.height, 1, 1));
       },
       "A PNG frame does not match the requested animation dimensions."},
      {"the output directory is missing",
       [](const Workspace& workspace, std::string& output) {
         output = workspace.dir / "missing/out.webp";
       },
       "The animation output could not be created."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Workspace workspace(animation);
    std::string output = workspace.output;
    test_support::write_file(output, {'o', 'l', 'd'});  // an earlier run's file
    c.spoil(workspace, output);
    const ProgramResult run = run_encoder(animation, workspace.frames, output);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, error_line(c.message));
    EXPECT_FALSE(file_exists(output));
  }
}

TEST(WebpEncoder, DirectoryAtOutputIsRefusedBeforeAnyFrameIsRead) {
  const TempDir dir;
  const std::string output = dir / "out.webp";
  test_support::make_directory(output);
  // No frames exist: reading one would fail with another message.
  const ProgramResult run = run_encoder(Animation{}, dir.path(), output);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, error_line("The existing animation output could not be replaced."));
  EXPECT_TRUE(file_exists(output));
}

}  // namespace
