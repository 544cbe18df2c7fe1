// End to end: the built program encodes frames written here; the file is read back with libwebm's
// parser (and, for the alpha stream, which that parser skips, with a small reader of the
// Matroska elements involved) and decoded with libvpx's VP8 decoder, and checked by ffprobe,
// ffmpeg and mkvinfo.
#include "encoders/webm_encoder.h"

#include <gtest/gtest.h>
#include <mkvparser/mkvparser.h>
#include <mkvparser/mkvreader.h>
#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/c_owners.h"
#include "encoders/frame_times.h"
#include "encoders/quality_preset.h"
#include "pixels/i420.h"
#include "platform/usable_cpus.h"
#include "tests/support/encoder_run.h"
#include "tests/support/example_frames.h"
#include "tests/support/pictures.h"
#include "tests/support/png_writer.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"
#include "tests/support/webm_blocks.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::Animation;
using test_support::run_program;
using test_support::TempDir;

using VpxCodecOwner = COwner<vpx_codec_ctx_t, vpx_codec_destroy>;
using VpxImageOwner = COwner<vpx_image_t, vpx_img_free>;

struct Block {
  long long time_ns;
  bool key;
  Bytes data;
};

struct WebmFile {
  long track_count = 0;
  long track_type = 0;
  std::string codec_id;
  long long width = 0, height = 0;
  unsigned long long default_duration = 0;
  long long duration_ns = -1;
  long long matrix = -1, range = -1, primaries = -1, transfer = -1;
  bool has_cues = false;
  std::vector<Block> blocks;
};

// Everything the tests look at, read with libwebm's parser.
WebmFile read_webm(const std::string& path) {
  WebmFile file;
  mkvparser::MkvReader reader;
  EXPECT_EQ(reader.Open(path.c_str()), 0);
  long long position = 0;
  mkvparser::EBMLHeader header;
  EXPECT_EQ(header.Parse(&reader, position), 0);
  mkvparser::Segment* raw_segment = nullptr;
  EXPECT_EQ(mkvparser::Segment::CreateInstance(&reader, position, raw_segment), 0);
  const std::unique_ptr<mkvparser::Segment> segment(raw_segment);
  if (!segment || segment->Load() < 0) {
    ADD_FAILURE() << "the segment does not load";
    return file;
  }
  file.duration_ns = segment->GetInfo()->GetDuration();
  const mkvparser::Tracks* tracks = segment->GetTracks();
  file.track_count = static_cast<long>(tracks->GetTracksCount());
  const auto* track = static_cast<const mkvparser::VideoTrack*>(tracks->GetTrackByIndex(0));
  file.track_type = track->GetType();
  file.codec_id = track->GetCodecId();
  file.width = track->GetWidth();
  file.height = track->GetHeight();
  file.default_duration = track->GetDefaultDuration();
  if (const mkvparser::Colour* colour = track->GetColour()) {
    file.matrix = colour->matrix_coefficients;
    file.range = colour->range;
    file.primaries = colour->primaries;
    file.transfer = colour->transfer_characteristics;
  }
  if (const mkvparser::Cues* cues = segment->GetCues()) {
    while (!cues->DoneParsing()) cues->LoadCuePoint();
    file.has_cues = cues->GetFirst() != nullptr;
  }
  for (const mkvparser::Cluster* cluster = segment->GetFirst(); cluster && !cluster->EOS();
       cluster = segment->GetNext(cluster)) {
    const mkvparser::BlockEntry* entry = nullptr;
    EXPECT_EQ(cluster->GetFirst(entry), 0);
    while (entry && !entry->EOS()) {
      const mkvparser::Block* block = entry->GetBlock();
      EXPECT_EQ(block->GetFrameCount(), 1);
      const mkvparser::Block::Frame& frame = block->GetFrame(0);
      Bytes data(static_cast<std::size_t>(frame.len));
      EXPECT_EQ(frame.Read(&reader, data.data()), 0);
      file.blocks.push_back({block->GetTime(cluster), block->IsKey(), std::move(data)});
      EXPECT_EQ(cluster->GetNext(entry, entry), 0);
    }
  }
  return file;
}

// Every frame of the blocks, decoded with libvpx's VP8 decoder, as one picture of all frames'
// planes one after another, to compare with the same joining of the pictures the encoder got.
test_support::Yuv decode_vp8(const std::vector<Block>& blocks, int width, int height,
                             std::size_t* frame_count) {
  vpx_codec_ctx_t decoder{};
  EXPECT_EQ(vpx_codec_dec_init(&decoder, vpx_codec_vp8_dx(), nullptr, 0), VPX_CODEC_OK);
  const VpxCodecOwner decoder_owner(&decoder);
  test_support::Yuv joined;
  *frame_count = 0;
  for (const Block& block : blocks) {
    EXPECT_EQ(vpx_codec_decode(&decoder, block.data.data(),
                               static_cast<unsigned>(block.data.size()), nullptr, 0),
              VPX_CODEC_OK);
    vpx_codec_iter_t iterator = nullptr;
    while (const vpx_image_t* image = vpx_codec_get_frame(&decoder, &iterator)) {
      ++*frame_count;
      Bytes* planes[] = {&joined.y, &joined.u, &joined.v};
      for (int plane = 0; plane < 3; ++plane) {
        const int plane_width = plane == 0 ? width : width / 2;
        const int plane_height = plane == 0 ? height : height / 2;
        for (int y = 0; y < plane_height; ++y) {
          const std::uint8_t* row = image->planes[plane] + y * image->stride[plane];
          planes[plane]->insert(planes[plane]->end(), row, row + plane_width);
        }
      }
    }
  }
  return joined;
}

test_support::Yuv join(const std::vector<test_support::Yuv>& pictures) {
  test_support::Yuv joined;
  for (const test_support::Yuv& picture : pictures) {
    joined.y.insert(joined.y.end(), picture.y.begin(), picture.y.end());
    joined.u.insert(joined.u.end(), picture.u.begin(), picture.u.end());
    joined.v.insert(joined.v.end(), picture.v.begin(), picture.v.end());
  }
  return joined;
}

using test_support::run_tool;

struct TrackCase {
  int width, height, fps, count;
  const char* quality;
  unsigned long long default_duration;
  double psnr_floor;
};
const TrackCase kTrackCases[] = {
    {64, 48, 30, 6, "balanced", 33333333, 44},
    {48, 32, 24, 4, "high", 41666667, 45},
    {34, 18, 7, 3, "compact", 142857143, 43},
    {16, 16, 30, 1, "balanced", 33333333, 44},
};

std::string describe(const TrackCase& c) {
  return std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.fps) +
         " fps, " + std::to_string(c.count) + " frames, " + c.quality;
}

// Writes the case's frames (a moving square) into `dir`/frames and encodes them to
// `dir`/"out put.webm"; returns the output's path and, in `expected`, the frames as I420.
std::string encode_moving_square(const TrackCase& c, const TempDir& dir,
                                 std::vector<test_support::Yuv>& expected) {
  std::filesystem::create_directory(test_support::native_path(dir / "frames"));
  for (int i = 0; i < c.count; ++i) {
    const Bytes rgba = test_support::moving_square_rgba(c.width, c.height, i);
    test_support::write_png_rgba(test_support::frame_file(dir / "frames", i), c.width, c.height,
                                 rgba);
    expected.push_back(test_support::reference_i420(rgba, c.width, c.height));
  }
  const std::string output = dir / "out put.webm";
  const auto result = test_support::run_encoder(
      "webm", {c.width, c.height, c.fps, c.count, c.quality}, dir / "frames", output);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, test_support::result_line(c.count, output));
  EXPECT_EQ(result.err, "");
  return output;
}

TEST(WebmEncoder, WritesOneVp8TrackThatDecodesToTheFrames) {
  for (const TrackCase& c : kTrackCases) {
    SCOPED_TRACE(describe(c));
    const TempDir dir;
    std::vector<test_support::Yuv> expected;
    const std::string output = encode_moving_square(c, dir, expected);
    if (testing::Test::HasFailure()) return;

    const WebmFile file = read_webm(output);
    EXPECT_EQ(file.track_count, 1);
    EXPECT_EQ(file.track_type, mkvparser::Track::kVideo);
    EXPECT_EQ(file.codec_id, "V_VP8");
    EXPECT_EQ(file.width, c.width);
    EXPECT_EQ(file.height, c.height);
    EXPECT_EQ(file.default_duration, c.default_duration);
    // BT.601 matrix, limited range, BT.709 primaries and transfer.
    EXPECT_EQ(file.matrix, 6);
    EXPECT_EQ(file.range, 1);
    EXPECT_EQ(file.primaries, 1);
    EXPECT_EQ(file.transfer, 1);
    EXPECT_TRUE(file.has_cues);
    ASSERT_EQ(file.blocks.size(), static_cast<std::size_t>(c.count));
    EXPECT_TRUE(file.blocks[0].key);
    // The muxer keeps its default timestamp scale of 1 ms, so the file holds whole milliseconds.
    const Options options = test_support::run_options({c.width, c.height, c.fps, c.count});
    const FrameTimes times(options);
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(file.blocks[i].time_ns, times.block_time_ns(i) / 1000000 * 1000000)
          << "block " << i;
    }
    std::size_t decoded_frames = 0;
    const test_support::Yuv decoded = decode_vp8(file.blocks, c.width, c.height, &decoded_frames);
    EXPECT_EQ(decoded_frames, expected.size());
    EXPECT_GE(test_support::psnr(decoded, join(expected)), c.psnr_floor);
  }
}

// The segment lasts until the last frame ends, in whole milliseconds, with the alpha stream too:
// a player that trusts the duration shows the last frame for as long as the others.
TEST(WebmEncoder, TheSegmentLastsUntilTheLastFrameEnds) {
  const struct {
    int fps, count;
    long long duration_ms;
  } cases[] = {{2, 4, 2000}, {7, 10, 1429}, {30, 12, 400}, {120, 5, 42}};
  const bool have_ffprobe = run_tool({"ffprobe", "-version"}).exit_code != 127;
  for (const auto& c : cases) {
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--alpha", "keep"}}) {
      SCOPED_TRACE(std::to_string(c.count) + " frames at " + std::to_string(c.fps) + " fps" +
                   (extra.empty() ? "" : ", with alpha"));
      const Animation animation{16, 16, c.fps, c.count};
      const test_support::Workspace workspace(animation, test_support::example_painter(animation),
                                              "out.webm");
      ASSERT_EQ(
          test_support::run_encoder("webm", animation, workspace.frames, workspace.output, extra)
              .exit_code,
          0);
      EXPECT_EQ(read_webm(workspace.output).duration_ns, c.duration_ms * 1000000);
      if (!have_ffprobe) continue;
      const auto probe = run_tool({"ffprobe", "-v", "error", "-show_entries", "format=duration",
                                   "-of", "csv=p=0", workspace.output});
      EXPECT_EQ(probe.exit_code, 0);
      EXPECT_EQ(std::llround(std::stod(probe.out) * 1000), c.duration_ms) << probe.out;
    }
  }
  if (!have_ffprobe) GTEST_SKIP() << "ffprobe is not installed; only libwebm's parser read them";
}

// Two independent readers of the same files: ffprobe decodes every frame, mkvinfo reads every
// element. Where a tool is not installed (Windows has neither), its checks skip, saying so.
TEST(WebmEncoder, FfprobeAndMkvinfoReadTheFiles) {
  const bool have_ffprobe = run_tool({"ffprobe", "-version"}).exit_code != 127;
  const bool have_mkvinfo = run_tool({"mkvinfo", "--version"}).exit_code != 127;
  if (!have_ffprobe && !have_mkvinfo) GTEST_SKIP() << "neither ffprobe nor mkvinfo is installed";
  for (const TrackCase& c : kTrackCases) {
    SCOPED_TRACE(describe(c));
    const TempDir dir;
    std::vector<test_support::Yuv> expected;
    const std::string output = encode_moving_square(c, dir, expected);
    if (have_ffprobe) {
      const auto probe = run_tool({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                   "stream=nb_read_frames", "-of", "csv=p=0", output});
      EXPECT_EQ(probe.exit_code, 0);
      EXPECT_EQ(probe.err, "");
      EXPECT_EQ(probe.out, std::to_string(c.count) + "\n");
    }
    if (have_mkvinfo) {
      const auto info = run_tool({"mkvinfo", output});
      EXPECT_EQ(info.exit_code, 0) << info.out;
      EXPECT_EQ(info.out.find("rror"), std::string::npos) << info.out;
      EXPECT_EQ(info.err, "");
    }
  }
  if (!have_ffprobe) GTEST_SKIP() << "ffprobe is not installed; only mkvinfo read the files";
  if (!have_mkvinfo) GTEST_SKIP() << "mkvinfo is not installed; only ffprobe read the files";
}

// What libvpx itself makes of the frames with a preset's settings: the VP8 defaults, then the
// size, a time base of 1/fps, error resilience, no look-ahead, four threads (or the CPUs this
// process may use, where fewer: libvpx's own count is the online CPUs', and on Windows builds
// without sysconf a fixed 16), the target bit rate in kbit/s, the speed and, without key frames of
// libvpx's own choosing, equal key frame distances; the first frame a key frame, and a flush at
// the end.
std::vector<Bytes> libvpx_packets(const std::vector<Bytes>& rgba_frames, int width, int height,
                                  int fps, unsigned kilobits_per_second, int speed,
                                  bool own_key_frames) {
  vpx_codec_enc_cfg_t config;
  EXPECT_EQ(vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0), VPX_CODEC_OK);
  config.g_threads = static_cast<unsigned>(std::min(4, platform::usable_cpu_count()));
  config.g_w = static_cast<unsigned>(width);
  config.g_h = static_cast<unsigned>(height);
  config.g_timebase = {1, fps};
  config.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
  config.g_lag_in_frames = 0;
  config.rc_target_bitrate = kilobits_per_second;
  if (!own_key_frames) config.kf_min_dist = config.kf_max_dist;
  vpx_codec_ctx_t encoder{};
  EXPECT_EQ(vpx_codec_enc_init(&encoder, vpx_codec_vp8_cx(), &config, 0), VPX_CODEC_OK);
  const VpxCodecOwner encoder_owner(&encoder);
  EXPECT_EQ(vpx_codec_control(&encoder, VP8E_SET_CPUUSED, speed), VPX_CODEC_OK);
  vpx_image_t image{};
  EXPECT_NE(vpx_img_alloc(&image, VPX_IMG_FMT_I420, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 1),
            nullptr);
  const VpxImageOwner image_owner(&image);

  std::vector<Bytes> packets;
  const auto collect = [&] {
    vpx_codec_iter_t iterator = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&encoder, &iterator)) {
      if (packet->kind != VPX_CODEC_CX_FRAME_PKT) continue;
      const auto* bytes = static_cast<const std::uint8_t*>(packet->data.frame.buf);
      packets.emplace_back(bytes, bytes + packet->data.frame.sz);
    }
  };
  for (std::size_t index = 0; index < rgba_frames.size(); ++index) {
    const test_support::Yuv yuv = test_support::reference_i420(rgba_frames[index], width, height);
    const Bytes* planes[] = {&yuv.y, &yuv.u, &yuv.v};
    for (int plane = 0; plane < 3; ++plane) {
      const int plane_width = plane == 0 ? width : width / 2;
      for (int row = 0; row < (plane == 0 ? height : height / 2); ++row) {
        std::copy_n(planes[plane]->data() + row * plane_width, plane_width,
                    image.planes[plane] + row * image.stride[plane]);
      }
    }
    EXPECT_EQ(vpx_codec_encode(&encoder, &image, static_cast<vpx_codec_pts_t>(index), 1,
                               index == 0 ? VPX_EFLAG_FORCE_KF : 0, VPX_DL_GOOD_QUALITY),
              VPX_CODEC_OK);
    collect();
  }
  EXPECT_EQ(vpx_codec_encode(&encoder, nullptr, static_cast<vpx_codec_pts_t>(rgba_frames.size()), 1,
                             0, VPX_DL_GOOD_QUALITY),
            VPX_CODEC_OK);
  collect();
  return packets;
}

// The file holds exactly the frames that libvpx makes with each preset's VP8 speed, bit rate and
// key frame choice (their values are pinned by the presets' own test).
TEST(WebmEncoder, FramesAreWhatLibvpxMakesWithThePresetsSettings) {
  const Animation animation{96, 64, 30, 8};
  std::vector<Bytes> rgba_frames;
  for (int index = 0; index < animation.frame_count; ++index) {
    rgba_frames.push_back(test_support::example_frame_rgba(animation.width, animation.height, index,
                                                           animation.frame_count));
  }
  for (const char* quality : {"high", "balanced", "compact"}) {
    SCOPED_TRACE(quality);
    Animation run = animation;
    run.quality = quality;
    const Options options = test_support::run_options(run);
    const test_support::Workspace workspace(
        run, [&](int index) { return rgba_frames[static_cast<std::size_t>(index)]; }, "out.webm");
    ASSERT_EQ(test_support::run_encoder("webm", run, workspace.frames, workspace.output).exit_code,
              0);
    std::vector<Bytes> blocks;
    for (const Block& block : read_webm(workspace.output).blocks) blocks.push_back(block.data);
    EXPECT_TRUE(blocks == libvpx_packets(rgba_frames, animation.width, animation.height,
                                         animation.fps, target_bitrate(options) / 1000,
                                         vp8_speed(options), vp8_own_key_frames(options)));
  }
}

// Two hard-edged discs moving over transparent black, coming back in at the far edge.
Bytes flat_discs_rgba(int width, int height, int index) {
  struct Disc {
    std::uint8_t r, g, b;
    int diameter, x, y, dx, dy;
  };
  const Disc discs[] = {{0x7e, 0x6e, 0x4c, width * 14 / 100, width / 8, height * 9 / 10, -2, 0},
                        {0xcb, 0x18, 0xce, width / 5, width / 2, height / 2, 6, -1}};
  const auto wrap = [](int value, int size) { return (value % size + size) % size; };
  Bytes rgba(static_cast<std::size_t>(width) * height * 4, 0);
  for (const Disc& disc : discs) {
    const int radius = disc.diameter / 2;
    const int cx = wrap(disc.x + index * disc.dx, width);
    const int cy = wrap(disc.y + index * disc.dy, height);
    for (int y = std::max(0, cy - radius); y <= std::min(height - 1, cy + radius); ++y) {
      for (int x = std::max(0, cx - radius); x <= std::min(width - 1, cx + radius); ++x) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius) continue;
        std::uint8_t* pixel = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        pixel[0] = disc.r;
        pixel[1] = disc.g;
        pixel[2] = disc.b;
        pixel[3] = 255;
      }
    }
  }
  return rgba;
}

// Flat shapes over a plain background: at speed 5 libvpx's own key frame test, a jump in the share
// of intra-coded blocks, fires on them (here on a few frames, at 1280x720 on up to every other
// one), so balanced and compact leave key frames to the fixed interval. No preset's file has a key
// frame past the first.
TEST(WebmEncoder, FlatShapesGetNoKeyFramesOfLibvpxsOwn) {
  for (const char* quality : {"high", "balanced", "compact"}) {
    SCOPED_TRACE(quality);
    const Animation animation{640, 360, 30, 12, quality};
    const test_support::Workspace workspace(
        animation,
        [&](int index) { return flat_discs_rgba(animation.width, animation.height, index); },
        "out.webm");
    ASSERT_EQ(
        test_support::run_encoder("webm", animation, workspace.frames, workspace.output).exit_code,
        0);
    const WebmFile file = read_webm(workspace.output);
    ASSERT_EQ(file.blocks.size(), static_cast<std::size_t>(animation.frame_count));
    for (std::size_t i = 0; i < file.blocks.size(); ++i) {
      EXPECT_EQ(file.blocks[i].key, i == 0) << "block " << i;
    }
  }
}

// Where no preset's target binds (flat shapes, every stream far under its target), each preset's
// file is still no larger than the one above it, with or without the alpha stream: there libvpx
// sits at its quantizer floor, where balanced's speed spends more than high's, until the floor
// moves to the preset's own.
TEST(WebmEncoder, PresetsKeepTheirSizeOrderWhereNoTargetBinds) {
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--alpha", "keep"}}) {
    SCOPED_TRACE(extra.empty() ? "colour only" : "with alpha");
    std::vector<std::size_t> sizes;
    for (const char* quality : {"high", "balanced", "compact"}) {
      const Animation animation{640, 360, 30, 90, quality};
      const test_support::Workspace workspace(
          animation,
          [&](int index) { return flat_discs_rgba(animation.width, animation.height, index); },
          "out.webm");
      ASSERT_EQ(
          test_support::run_encoder("webm", animation, workspace.frames, workspace.output, extra)
              .exit_code,
          0);
      sizes.push_back(test_support::read_file(workspace.output).size());
    }
    EXPECT_GE(sizes[0], sizes[1]) << "high, balanced";
    EXPECT_GE(sizes[1], sizes[2]) << "balanced, compact";
  }
}

TEST(WebmEncoder, FailuresEndTheRunAndLeaveThePartFileClosed) {
  struct Case {
    const char* name;
    int bad_frame;  // written at the wrong size, or -1
    int frames_written;
    bool output_in_missing_directory;
    std::string error;
  };
  const Case cases[] = {
      {"missing frame midway", -1, 2, false, "Open PNG frame failed (HRESULT 0x80070002)."},
      {"frame of the wrong size", 2, 4, false,
       "A PNG frame does not match the requested animation dimensions."},
      {"output in a missing directory", -1, 4, true, "The WebM output could not be created."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    std::filesystem::create_directory(dir / "frames");
    for (int i = 0; i < c.frames_written; ++i) {
      const int width = i == c.bad_frame ? 34 : 32;
      test_support::write_png_rgba(test_support::frame_file(dir / "frames", i), width, 16,
                                   test_support::moving_square_rgba(width, 16, i));
    }
    const std::string output =
        c.output_in_missing_directory ? dir / "missing/out.webm" : dir / "out.webm";
    // The same with the alpha stream.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--alpha", "keep"}}) {
      SCOPED_TRACE(extra.empty() ? "colour only" : "with alpha");
      const auto result =
          test_support::run_encoder("webm", {32, 16, 30, 4}, dir / "frames", output, extra);
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, test_support::error_line(c.error));
      // The file, once created, stays with whatever the muxer had written, not finalised.
      EXPECT_EQ(test_support::file_exists(output), !c.output_in_missing_directory);
      if (!c.output_in_missing_directory) {
        const std::vector<unsigned char> written = test_support::read_file(output);
        const std::vector<unsigned char> ebml_id = {0x1A, 0x45, 0xDF, 0xA3};
        ASSERT_GE(written.size(), ebml_id.size());
        EXPECT_TRUE(std::equal(ebml_id.begin(), ebml_id.end(), written.begin()));
      }
    }
  }
}

// A VP8 frame's tag has bit 0 clear on key frames.
bool is_vp8_key_frame(const Bytes& frame) { return !frame.empty() && (frame[0] & 1) == 0; }

// The frames' alpha bytes, frame after frame, as the luma of a picture.
test_support::Yuv alpha_of(const std::vector<Bytes>& rgba_frames) {
  test_support::Yuv alpha;
  for (const Bytes& rgba : rgba_frames) {
    for (std::size_t i = 3; i < rgba.size(); i += 4) alpha.y.push_back(rgba[i]);
  }
  return alpha;
}

// "--alpha keep": the colour stream stays exactly what it is without the option, and every block
// carries the alpha frame in BlockAdditional 1; the alpha stream decodes to the frames' alpha,
// with key frames exactly where the colour stream has them; the track says AlphaMode 1. Opaque
// frames still get their alpha stream.
TEST(WebmEncoder, AlphaKeepAddsTheAlphaStreamBesideTheSameColourStream) {
  struct Case {
    const char* name;
    test_support::Animation animation;
    bool holes;
    double alpha_psnr_floor;
  };
  const Case cases[] = {
      {"soft edges and moving holes", {96, 64, 30, 12, "balanced"}, true, 35},
      {"opaque frames", {48, 32, 24, 4, "compact"}, false, 50},
      // Past the encoder's longest key frame distance, so later key frames come too.
      {"key frames beyond the first", {32, 16, 30, 200, "balanced"}, true, 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Animation& animation = c.animation;
    std::vector<Bytes> rgba_frames;
    for (int index = 0; index < animation.frame_count; ++index) {
      rgba_frames.push_back(
          c.holes ? test_support::holes_frame_rgba(animation.width, animation.height, index,
                                                   animation.frame_count)
                  : test_support::moving_square_rgba(animation.width, animation.height, index));
    }
    const test_support::Workspace workspace(
        animation, [&](int index) { return rgba_frames[static_cast<std::size_t>(index)]; },
        "with alpha.webm");
    const std::string colour_only = workspace.dir / "colour.webm";
    const auto result = test_support::run_encoder("webm", animation, workspace.frames,
                                                  workspace.output, {"--alpha", "keep"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, test_support::result_line(animation.frame_count, workspace.output));
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(test_support::run_encoder("webm", animation, workspace.frames, colour_only).exit_code,
              0);

    const WebmFile file = read_webm(workspace.output);
    const WebmFile without = read_webm(colour_only);
    ASSERT_EQ(file.blocks.size(), without.blocks.size());
    for (std::size_t i = 0; i < file.blocks.size(); ++i) {
      EXPECT_EQ(file.blocks[i].data, without.blocks[i].data) << "block " << i;
      EXPECT_EQ(file.blocks[i].key, without.blocks[i].key) << "block " << i;
      EXPECT_EQ(file.blocks[i].time_ns, without.blocks[i].time_ns) << "block " << i;
    }

    const test_support::WebmBlockReader elements(test_support::read_file(workspace.output));
    EXPECT_EQ(elements.alpha_mode(), 1);
    EXPECT_EQ(test_support::WebmBlockReader(test_support::read_file(colour_only)).alpha_mode(), -1);
    const std::vector<test_support::WebmBlock>& groups = elements.blocks();
    ASSERT_EQ(groups.size(), file.blocks.size());
    std::vector<Block> alpha_blocks;
    int later_key_frames = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      EXPECT_EQ(groups[i].colour, file.blocks[i].data) << "block " << i;
      EXPECT_EQ(groups[i].add_id, 1u) << "block " << i;
      EXPECT_EQ(is_vp8_key_frame(groups[i].alpha), file.blocks[i].key) << "block " << i;
      later_key_frames += i > 0 && file.blocks[i].key;
      alpha_blocks.push_back({0, false, groups[i].alpha});
    }
    if (animation.frame_count > 150) {
      EXPECT_GT(later_key_frames, 0);
    }
    std::size_t decoded_frames = 0;
    const test_support::Yuv decoded =
        decode_vp8(alpha_blocks, animation.width, animation.height, &decoded_frames);
    EXPECT_EQ(decoded_frames, rgba_frames.size());
    const test_support::Yuv decoded_alpha{decoded.y, {}, {}};
    EXPECT_GE(test_support::psnr(decoded_alpha, alpha_of(rgba_frames)), c.alpha_psnr_floor);
    for (const std::uint8_t chroma : decoded.u) ASSERT_EQ(chroma, 128);

    const auto probe = run_tool({"ffprobe", "-v", "error", "-show_entries",
                                 "stream_tags=alpha_mode", "-of", "csv=p=0", workspace.output});
    if (probe.exit_code != 127) {
      EXPECT_EQ(probe.exit_code, 0);
      EXPECT_EQ(probe.out, "1\n");
    }
    // ffmpeg decodes both streams with libvpx into pictures with an alpha plane.
    const auto ffmpeg = run_tool({"ffmpeg", "-v", "error", "-c:v", "libvpx", "-i", workspace.output,
                                  "-f", "rawvideo", "-pix_fmt", "yuva420p", "-"});
    if (ffmpeg.exit_code != 127) {
      ASSERT_EQ(ffmpeg.exit_code, 0) << ffmpeg.err;
      const std::size_t luma = static_cast<std::size_t>(animation.width) * animation.height;
      const std::size_t picture = luma * 5 / 2;
      ASSERT_EQ(ffmpeg.out.size(), picture * rgba_frames.size());
      test_support::Yuv ffmpeg_alpha;
      for (std::size_t at = luma * 3 / 2; at < ffmpeg.out.size(); at += picture) {
        ffmpeg_alpha.y.insert(ffmpeg_alpha.y.end(), ffmpeg.out.begin() + at,
                              ffmpeg.out.begin() + at + luma);
      }
      EXPECT_GE(test_support::psnr(ffmpeg_alpha, alpha_of(rgba_frames)), c.alpha_psnr_floor);
    }
  }
}

}  // namespace
