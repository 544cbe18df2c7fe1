// End-to-end checks of MP4 output: the built program encodes frames written here, and
// libavformat's demuxer with libavcodec's own H.264 decoder (and ffprobe, where installed) read
// back what it produced.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pixels/i420.h"
#include "platform/posix/media/h264_mp4_module/libav_owners.h"
#include "tests/support/encoder_run.h"
#include "tests/support/example_frames.h"
#include "tests/support/pictures.h"
#include "tests/support/png_writer.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"

namespace {

using test_support::ProgramResult;
using test_support::TempDir;

using test_support::Animation;
using test_support::error_line;
using test_support::example_painter;
using test_support::frame_file;
using test_support::FramePainter;
using test_support::Yuv;

using Rgba = std::vector<std::uint8_t>;

// The animation's frames and a place for its MP4 output.
struct Workspace : test_support::Workspace {
  // The output name holds a space, so each run also shows that such a path arrives in one piece.
  Workspace(const Animation& animation, const FramePainter& paint)
      : test_support::Workspace(animation, paint, "my video.mp4") {}
};

ProgramResult run_encoder(const Animation& animation, const std::string& frames_dir,
                          const std::string& output) {
  return test_support::run_encoder("mp4", animation, frames_dir, output);
}

// --- Reading the file back with libavformat and libavcodec ---

struct DecodedFrame {
  // Counted in the stream's time_base, and taken from the decoder's best-effort timestamp.
  std::int64_t pts = 0;
  Yuv planes;
};

// What the checks need from the file: the first stream's description and its decoded pictures. If
// the file cannot be opened the defaults stay, so a caller that asserts on stream_count or the
// number of frames stops there.
struct Mp4Contents {
  int stream_count = 0;
  AVCodecParameters parameters{};
  AVRational time_base{};
  AVRational avg_frame_rate{};
  AVRational r_frame_rate{};
  std::int64_t duration = 0;  // in time_base units
  std::vector<DecodedFrame> frames;
};

// Rows in an AVFrame lie linesize bytes apart, which can be more than the picture's width. With a
// width of 48 and a linesize of 64, for instance, 16 bytes are skipped after each row, so the
// result holds picture bytes alone and can be compared with a tightly packed plane.
std::vector<std::uint8_t> copy_plane(const AVFrame& frame, int plane, int width, int height) {
  std::vector<std::uint8_t> bytes;
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* start = frame.data[plane] + row * frame.linesize[plane];
    bytes.insert(bytes.end(), start, start + width);
  }
  return bytes;
}

// Takes every picture the decoder has ready, which may be none or several for one packet, since
// H.264 pictures can be held back for reordering. The loop ends on any result but 0, be it a need
// for more input, the end or an error. frame is reused by the next call, so the planes are copied
// out.
void receive_frames(AVCodecContext& decoder, AVFrame& frame, std::vector<DecodedFrame>& frames) {
  while (avcodec_receive_frame(&decoder, &frame) == 0) {
    const int w = frame.width;
    const int h = frame.height;
    // In 4:2:0 the two chroma planes have half the width and half the height: a 64 x 48 picture
    // gives one plane of 64 x 48 and two of 32 x 24.
    frames.push_back({frame.best_effort_timestamp,
                      {copy_plane(frame, 0, w, h), copy_plane(frame, 1, w / 2, h / 2),
                       copy_plane(frame, 2, w / 2, h / 2)}});
  }
}

// Opens the file, copies the first stream's description, then decodes packet by packet. Problems
// are recorded as test failures without ending the test, so the result may be incomplete and
// callers check the counts before they index into frames.
Mp4Contents read_mp4(const std::string& path) {
  Mp4Contents contents;
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "libavformat cannot open the output";
    return contents;
  }
  // The owner takes over only after a successful open; when avformat_open_input fails, it frees
  // the context itself.
  const FormatContextOwner format(opened);
  EXPECT_GE(avformat_find_stream_info(format.get(), nullptr), 0);
  contents.stream_count = static_cast<int>(format->nb_streams);
  if (format->nb_streams < 1) return contents;
  const AVStream& stream = *format->streams[0];
  contents.parameters = *stream.codecpar;
  contents.time_base = stream.time_base;
  contents.avg_frame_rate = stream.avg_frame_rate;
  contents.r_frame_rate = stream.r_frame_rate;
  contents.duration = stream.duration;

  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (codec == nullptr) {
    ADD_FAILURE() << "no decoder for the stream";
    return contents;
  }
  const CodecContextOwner decoder(avcodec_alloc_context3(codec));
  EXPECT_GE(avcodec_parameters_to_context(decoder.get(), stream.codecpar), 0);
  // Tells the decoder in which unit the packets' timestamps are given.
  decoder->pkt_timebase = stream.time_base;
  EXPECT_GE(avcodec_open2(decoder.get(), codec, nullptr), 0);
  const PacketOwner packet(av_packet_alloc());
  const FrameOwner frame(av_frame_alloc());
  // Packets are not sorted by stream: they all go to the first stream's decoder, which fits files
  // that hold a single stream. Taking the pictures out after each packet keeps the decoder ready
  // to accept the next one.
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    EXPECT_GE(avcodec_send_packet(decoder.get(), packet.get()), 0);
    av_packet_unref(packet.get());
    receive_frames(*decoder, *frame, contents.frames);
  }
  // A null packet tells the decoder that the input has ended, and it then gives out the pictures
  // it still holds. Without it the last frames could be missing and the frame count would fall
  // short.
  avcodec_send_packet(decoder.get(), nullptr);
  receive_frames(*decoder, *frame, contents.frames);
  return contents;
}

// The four-character types of the file's top-level boxes, in file order.
std::vector<std::string> top_level_boxes(const std::string& path) {
  const std::vector<unsigned char> bytes = test_support::read_file(path);
  std::vector<std::string> boxes;
  // A box begins with a 4-byte big-endian size, which counts the header too, and a 4-byte type.
  // Bytes 00 00 00 20 before a type mean 32 bytes, so the next box starts 32 further on. The
  // condition keeps the 8 header bytes within the file.
  for (std::size_t offset = 0; offset + 8 <= bytes.size();) {
    std::uint64_t size = std::uint64_t{bytes[offset]} << 24 | bytes[offset + 1] << 16 |
                         bytes[offset + 2] << 8 | bytes[offset + 3];
    boxes.emplace_back(bytes.begin() + offset + 4, bytes.begin() + offset + 8);
    // Size 1 means that the true size follows the type as a 64-bit number, as a very large box
    // needs.
    if (size == 1 && offset + 16 <= bytes.size()) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | bytes[offset + i];
    }
    // Size 0 means a box that runs to the end of the file, so no other follows it. Other sizes
    // below 8 cannot even hold the header, and stopping at them too keeps the loop from standing
    // still. The type has been recorded by then.
    if (size < 8) break;
    offset += size;
  }
  return boxes;
}

// --- Frames ---

// The full path of an installed program, or nothing.
std::string find_on_path(const std::string& program) {
  // An unset PATH is read as an empty one, because a string cannot be built from a null pointer;
  // the loop then finds no directory and the result is empty.
  std::istringstream directories(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  for (std::string directory; std::getline(directories, directory, ':');) {
    const std::string candidate = directory + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// --- Tests ---

class Mp4Stream : public ::testing::TestWithParam<Animation> {};

// Runs once for each animation in the list below and checks one output in full: the program's
// answer, the stream's description, the time of each frame and the order of the boxes.
TEST_P(Mp4Stream, DescribesTheRequestedVideo) {
  const Animation animation = GetParam();
  const Workspace workspace(animation, example_painter(animation));
  const ProgramResult result = run_encoder(animation, workspace.frames, workspace.output);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, test_support::result_line(animation.frame_count, workspace.output));
  EXPECT_EQ(result.err, "");

  const Mp4Contents mp4 = read_mp4(workspace.output);
  ASSERT_EQ(mp4.stream_count, 1);
  const AVCodecParameters& video = mp4.parameters;
  EXPECT_EQ(video.codec_type, AVMEDIA_TYPE_VIDEO);
  EXPECT_EQ(video.codec_id, AV_CODEC_ID_H264);
  EXPECT_EQ(video.profile, FF_PROFILE_H264_HIGH);
  EXPECT_EQ(video.format, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(video.width, animation.width);
  EXPECT_EQ(video.height, animation.height);
  // av_cmp_q gives 0 for equal values whatever their terms, so 48/2 would equal 24/1 in the rate
  // checks below.
  EXPECT_EQ(av_cmp_q(video.sample_aspect_ratio, AVRational{1, 1}), 0);
  EXPECT_EQ(av_cmp_q(mp4.avg_frame_rate, AVRational{animation.fps, 1}), 0);
  EXPECT_EQ(av_cmp_q(mp4.r_frame_rate, AVRational{animation.fps, 1}), 0);
  EXPECT_EQ(video.color_space, AVCOL_SPC_SMPTE170M);
  EXPECT_EQ(video.color_primaries, AVCOL_PRI_BT709);
  EXPECT_EQ(video.color_trc, AVCOL_TRC_BT709);
  EXPECT_EQ(video.color_range, AVCOL_RANGE_MPEG);

  // Frame i is shown at i / fps exactly, and the stream lasts as long as its samples.
  ASSERT_EQ(mp4.frames.size(), static_cast<std::size_t>(animation.frame_count));
  for (std::size_t i = 0; i < mp4.frames.size(); ++i) {
    // Turns a timestamp into a frame number: with a time base of 1/2400 and 24 fps, for example, a
    // pts of 300 is an eighth of a second, hence frame 3.
    EXPECT_EQ(av_rescale_q(mp4.frames[i].pts, mp4.time_base, AVRational{1, animation.fps}),
              static_cast<std::int64_t>(i));
  }
  // The expected length adds up whole-unit sample durations. At 7 fps one lasts 10000000 / 7 =
  // 1428571 units and five last 7142855, two less than the exact figure rounded. The comparison
  // allows a difference of one frame.
  const std::int64_t sample_duration = 10000000 / animation.fps;
  const std::int64_t expected = animation.frame_count * sample_duration;
  const std::int64_t duration = av_rescale_q(mp4.duration, mp4.time_base, AVRational{1, 10000000});
  EXPECT_LE(std::llabs(duration - expected), sample_duration);

  // The index comes first, so a player can start before the whole file has arrived.
  const std::vector<std::string> boxes = top_level_boxes(workspace.output);
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  // Both boxes must be there before their order means anything: a missing mdat would leave its
  // iterator at the end, and moov would then seem to come first.
  ASSERT_NE(moov, boxes.end());
  ASSERT_NE(mdat, boxes.end());
  EXPECT_LT(moov, mdat);
}

// The list covers a wide, a tall and two square pictures, down to a single 16 x 16 macroblock, and
// all three quality names. None of the rates divides 10000000 evenly, so every case meets the
// rounding of sample durations. The 31 frames at 30 fps run past a full second.
INSTANTIATE_TEST_SUITE_P(Mp4Encoder, Mp4Stream,
                         ::testing::Values(Animation{64, 48, 7, 5, "high"},
                                           Animation{48, 64, 24, 9, "balanced"},
                                           Animation{32, 32, 30, 31, "compact"},
                                           Animation{16, 16, 120, 13, "balanced"}),
                         [](const auto& info) { return test_support::describe(info.param); });

TEST(Mp4Encoder, FfprobeSeesTheSameStream) {
  const Animation animation{64, 48, 24, 6, "balanced"};
  const Workspace workspace(animation, example_painter(animation));
  ASSERT_EQ(run_encoder(animation, workspace.frames, workspace.output).exit_code, 0);
  const std::string ffprobe = find_on_path("ffprobe");
  // The skip comes after the encoding, so a failed run still shows where ffprobe is missing.
  if (ffprobe.empty()) GTEST_SKIP() << "ffprobe is not installed";
  // With -count_frames ffprobe decodes the stream to fill in nb_read_frames, and nw=1 leaves out
  // the section wrappers, so the output is plain key=value lines.
  const ProgramResult probe = test_support::run_program(
      ffprobe,
      {"-v", "error", "-count_frames", "-show_streams", "-of", "default=nw=1", workspace.output});
  ASSERT_EQ(probe.exit_code, 0) << probe.err;
  std::map<std::string, std::string> fields;
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    // Cuts at the first equals sign, so a value may contain more of them.
    if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
  }
  const std::map<std::string, std::string> expected{
      {"codec_name", "h264"},
      {"profile", "High"},
      {"pix_fmt", "yuv420p"},
      {"width", "64"},
      {"height", "48"},
      {"sample_aspect_ratio", "1:1"},
      {"r_frame_rate", "24/1"},
      {"avg_frame_rate", "24/1"},
      {"nb_read_frames", "6"},
      {"color_range", "tv"},
      {"color_space", "smpte170m"},
      {"color_transfer", "bt709"},
      {"color_primaries", "bt709"},
      {"duration", "0.250000"},
  };
  // Looking up a field that ffprobe did not print gives an empty string, which matches none of the
  // expected values, so a missing field fails as well. The duration follows from 6 frames / 24 fps
  // = 0.25 seconds.
  for (const auto& [key, value] : expected) EXPECT_EQ(fields[key], value) << key;
}

TEST(Mp4Encoder, DecodedPicturesMatchTheSourceFrames) {
  const Animation animation{64, 48, 30, 8, "balanced"};
  // The same painter makes the source PNGs and, further down, the pictures to compare with, so
  // both sides start from the same pixels.
  const FramePainter paint = [&](int index) {
    return test_support::quadrant_rgba(animation.width, animation.height, index);
  };
  const Workspace workspace(animation, paint);
  ASSERT_EQ(run_encoder(animation, workspace.frames, workspace.output).exit_code, 0);
  const Mp4Contents mp4 = read_mp4(workspace.output);
  ASSERT_EQ(mp4.frames.size(), static_cast<std::size_t>(animation.frame_count));
  // With a peak of 255, 40 dB stands for a mean squared error of about 6.5, or some 2.5 levels per
  // sample.
  for (int index = 0; index < animation.frame_count; ++index) {
    const Yuv source =
        test_support::reference_i420(paint(index), animation.width, animation.height);
    // Flat areas come through almost unchanged; a wrong matrix, range, channel order, picture
    // orientation or frame order costs far more than this.
    EXPECT_GE(test_support::psnr(mp4.frames[index].planes, source), 40.0) << "frame " << index;
  }
}

// Encodes the same colours once fully transparent and once opaque. The files are compared byte for
// byte, so the test also relies on equal input giving equal output from run to run.
TEST(Mp4Encoder, AlphaDoesNotReachTheVideo) {
  const Animation animation{32, 32, 30, 3, "balanced"};
  const auto with_alpha = [&](std::uint8_t alpha) {
    // alpha is copied into the painter because it is a parameter of the outer lambda, gone by the
    // time the painter is called.
    return [&, alpha](int index) {
      Rgba rgba = example_painter(animation)(index);
      for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = alpha;
      return rgba;
    };
  };
  const Workspace transparent(animation, with_alpha(0));
  const Workspace opaque(animation, with_alpha(255));
  ASSERT_EQ(run_encoder(animation, transparent.frames, transparent.output).exit_code, 0);
  ASSERT_EQ(run_encoder(animation, opaque.frames, opaque.output).exit_code, 0);
  EXPECT_EQ(test_support::read_file(transparent.output), test_support::read_file(opaque.output));
}

// Three failures of different origin: a frame missing in mid-run, an output directory that does
// not exist, and a program without its module. The two missing paths end in different codes, so a
// host can tell them apart.
TEST(Mp4Encoder, FailuresNameTheStepAndLeaveTheOutput) {
  const Animation animation{32, 32, 30, 4, "balanced"};
  const Workspace workspace(animation, example_painter(animation));
  ASSERT_EQ(std::remove(frame_file(workspace.frames, 2).c_str()), 0);
  const ProgramResult missing_frame = run_encoder(animation, workspace.frames, workspace.output);
  EXPECT_EQ(missing_frame.exit_code, 1);
  EXPECT_EQ(missing_frame.out, "");
  EXPECT_EQ(missing_frame.err, error_line("Open PNG frame failed (HRESULT 0x80070002)."));
  // Written up to the failure and neither finalized nor removed.
  EXPECT_TRUE(test_support::file_exists(workspace.output));

  const ProgramResult missing_dir =
      run_encoder(animation, workspace.frames, workspace.dir / "no such dir/out.mp4");
  EXPECT_EQ(missing_dir.exit_code, 1);
  EXPECT_EQ(missing_dir.out, "");
  EXPECT_EQ(missing_dir.err, error_line("Create MP4 sink writer failed (HRESULT 0x80070003)."));

  // A program installed without its H.264 module has no H.264 encoder.
  const std::string lone_program = workspace.dir / "tovrin_video_encoder";
  // Copies the program alone into the test's own directory, so that no module lies beside it.
  std::filesystem::copy_file(TOVRIN_ENCODER_PATH, lone_program);
  std::filesystem::permissions(lone_program, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  // run_encoder starts the installed program, so the options are written out here for the copy.
  const ProgramResult no_module = test_support::run_program(
      lone_program,
      {"--format", "mp4", "--frames-dir", workspace.frames, "--output", workspace.output, "--width",
       "32", "--height", "32", "--fps", "30", "--frame-count", "4"});
  EXPECT_EQ(no_module.exit_code, 1);
  EXPECT_EQ(no_module.err, error_line("Create MP4 sink writer failed (HRESULT 0xC00D5212)."));
  // And says so when asked, where the whole installation names all three.
  EXPECT_EQ(test_support::run_program(lone_program, {"--formats"}).out, "formats=webp,webm\n");
  EXPECT_EQ(test_support::run_program(TOVRIN_ENCODER_PATH, {"--formats"}).out,
            "formats=webp,webm,mp4\n");
}

// Without /proc the program cannot find its own place, and so not its module either; that is no
// proof that no H.264 encoder exists. Hiding /proc takes a mount namespace, hence root.
TEST(Mp4Encoder, AProgramThatCannotFindItselfDoesNotClaimThereIsNoEncoder) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer itself does not work without /proc";
#endif
  // Runs `command` with an empty /proc, in a mount namespace of its own.
  const auto without_proc = [](std::vector<std::string> command) {
    // With sh -c, the word after the script becomes $0 and the rest become "$@", so each argument
    // arrives whole, even the output path with its space. exec replaces the shell, so the exit
    // code is the program's own. Private propagation keeps the mount from reaching the system's
    // real /proc.
    command.insert(command.begin(), {"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                     "mount -t tmpfs none /proc && exec \"$@\"", "sh"});
    return test_support::run_program("/usr/bin/env", command);
  };
  // A trial run of true shows whether /proc can be hidden here at all, so a lack of privilege
  // skips the test instead of failing it.
  if (const ProgramResult probe = without_proc({"true"}); probe.exit_code != 0) {
    GTEST_SKIP() << "cannot hide /proc from the program (a mount namespace needs root): "
                 << probe.err;
  }
  const Animation animation{32, 32, 30, 2, "balanced"};
  const Workspace workspace(animation, example_painter(animation));
  std::vector<std::string> command =
      test_support::encoder_arguments("mp4", animation, workspace.frames, workspace.output);
  // encoder_arguments gives the options alone, and the wrapped command needs the program before
  // them.
  command.insert(command.begin(), TOVRIN_ENCODER_PATH);
  const ProgramResult run = without_proc(command);
  EXPECT_EQ(run.exit_code, 1);
  // The code is not the 0xC00D5212 that a missing module gives in the test above, so a host does
  // not take this for an installation without an encoder.
  EXPECT_EQ(run.err,
            "Tovrin motion encoder error: Create MP4 sink writer failed (HRESULT 0x80004005).\n");
}

}  // namespace
