// The sound track as an independent decoder plays it: a click at each frame's start, read back by
// ffmpeg onto the file's time line, must sound within 1 ms of its frame, at offsets, fractional
// rates, both sample rates and both channel counts, from files and with frames on standard
// input; the file lasts as long as its video; bad sound files end the run with their lines and
// leave the old output alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/encoder_run.h"
#include "tests/support/run_program.h"
#include "tests/support/run_with_input.h"
#include "tests/support/test_files.h"
#include "tests/support/wav_writer.h"

namespace {

using test_support::run_tool;

using test_support::Animation;
using test_support::ProgramResult;
using test_support::WavFormat;
using test_support::Workspace;

bool have_ffmpeg() { return run_tool({"ffmpeg", "-version"}).exit_code == 0; }

// The file's sound as ffmpeg decodes it: mono, 48 kHz, from its first decoded frame on.
std::vector<float> decoded_sound(const std::string& file) {
  const ProgramResult decoded = run_tool({"ffmpeg", "-v", "error", "-i", file, "-map", "0:a", "-ac",
                                          "1", "-ar", "48000", "-f", "f32le", "-"});
  EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
  std::vector<float> samples(decoded.out.size() / 4);
  std::memcpy(samples.data(), decoded.out.data(), samples.size() * 4);
  return samples;
}

// Where that first decoded frame lies on the file's time line, in seconds: the track's start
// and its codec delay as ffmpeg reads them.
double sound_start(const std::string& file) {
  const ProgramResult probe = run_tool({"ffprobe", "-v", "error", "-select_streams", "a:0",
                                        "-show_entries", "frame=pts_time", "-of", "csv=p=0", file});
  EXPECT_EQ(probe.exit_code, 0) << probe.err;
  return std::stod(probe.out.substr(0, probe.out.find('\n')));
}

double file_duration(const std::string& file) {
  const ProgramResult probe = run_tool(
      {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
  return std::stod(probe.out);
}

// Where each click of the file's sound plays on the file's time line, in seconds: the centre of
// its energy, less the centre of the pulse as it was written (3.5 samples of the source's rate
// after its start).
std::vector<double> click_times(const std::string& file, int source_rate) {
  const std::vector<float> samples = decoded_sound(file);
  const double start = sound_start(file);
  std::vector<double> times;
  for (std::size_t k = 0; k < samples.size();) {
    if (std::abs(samples[k]) <= 0.3f) {
      ++k;
      continue;
    }
    const std::size_t begin = k >= 8 ? k - 8 : 0;
    const std::size_t end = std::min(samples.size(), k + 24);
    double sum = 0, weighted = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const double energy = static_cast<double>(samples[i]) * samples[i];
      sum += energy;
      weighted += energy * static_cast<double>(i);
    }
    times.push_back(start + weighted / sum / 48000.0 - 3.5 / source_rate);
    k += 200;
  }
  return times;
}

struct SyncCase {
  std::int32_t frames, seconds;  // the rate
  int offset_ms;
  WavFormat wav;
};

std::string describe(const SyncCase& c) {
  return std::to_string(c.frames) + "/" + std::to_string(c.seconds) + " fps, offset " +
         std::to_string(c.offset_ms) + " ms, " + std::to_string(c.wav.rate) + " Hz, " +
         std::to_string(c.wav.channels) + " channels";
}

class Sound : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    if (std::string(GetParam()) == "mp4" && !test_support::h264_encoder_available()) {
      GTEST_SKIP() << test_support::kNoH264Encoder;
    }
  }

  // Runs the case with its click track (a click at every frame's start, two seconds of them)
  // beside 45 frames, from files or on standard input, and checks every click and the length.
  void expect_in_sync(const SyncCase& c, bool frames_on_stdin) {
    const std::string format = GetParam();
    const Animation animation{16, 12, 30, 45};
    const Workspace workspace(animation, test_support::example_painter(animation), "out." + format);
    const double video_end = 45.0 * c.seconds / c.frames;
    std::vector<double> clicks;
    for (int i = 0; i * static_cast<double>(c.seconds) / c.frames < 2.0; ++i) {
      clicks.push_back(i * static_cast<double>(c.seconds) / c.frames);
    }
    const std::string sound = workspace.dir / "clicks.wav";
    test_support::write_file(
        sound, test_support::wav_bytes(c.wav, test_support::click_track(c.wav, clicks, 2.0)));
    std::vector<std::string> arguments = test_support::encoder_arguments(
        format, animation, workspace.frames, workspace.output,
        {"--audio", sound, "--audio-offset", std::to_string(c.offset_ms), "--frame-rate",
         std::to_string(c.frames) + "/" + std::to_string(c.seconds)});
    const auto fps = std::find(arguments.begin(), arguments.end(), "--fps");
    arguments.erase(fps, fps + 2);
    ProgramResult run;
    if (frames_on_stdin) {
      const auto dir = std::find(arguments.begin(), arguments.end(), "--frames-dir");
      arguments.erase(dir, dir + 2);
      arguments.insert(arguments.end(), {"--frames-stdin", "png"});
      std::string stream;
      for (int i = 0; i < animation.frame_count; ++i) {
        const auto bytes = test_support::read_file(test_support::frame_file(workspace.frames, i));
        stream.append(bytes.begin(), bytes.end());
      }
      run = test_support::run_with_input(arguments, {stream});
    } else {
      run = test_support::run_program(test_support::encoder_program(), arguments);
    }
    ASSERT_EQ(run.exit_code, 0) << run.err;

    const std::vector<float> played = decoded_sound(workspace.output);
    std::vector<double> expected;
    for (const double click : clicks) {
      const double at = click + c.offset_ms / 1000.0;
      // A click whose pulse the video's end does not cut.
      if (at >= 0 && at + 8.0 / c.wav.rate <= video_end) expected.push_back(at);
    }
    const std::vector<double> heard = click_times(workspace.output, c.wav.rate);
    ASSERT_EQ(heard.size(), expected.size());
    double worst = 0;
    for (std::size_t i = 0; i < heard.size(); ++i)
      worst = std::max(worst, std::abs(heard[i] - expected[i]));
    EXPECT_LT(worst, 0.001) << "the worst click, in seconds";
    // The sound ends with the video, give or take one of its frames (AAC: 1024 samples, Opus: 20
    // ms), and so does the file.
    const double audio_frame = format == "mp4" ? 1024.0 / 44100 : 0.020;
    EXPECT_NEAR(static_cast<double>(played.size()) / 48000, video_end, audio_frame);
    EXPECT_NEAR(file_duration(workspace.output), video_end, audio_frame);
    EXPECT_LE(file_duration(workspace.output), video_end + audio_frame);
  }
};

TEST_P(Sound, EveryClickSoundsWithinAMillisecondOfItsFrame) {
  for (const int offset : {0, 500, -250}) {
    for (const auto& [frames, seconds] : {std::pair{30, 1}, std::pair{30000, 1001}}) {
      for (const WavFormat wav : {WavFormat{44100, 2}, WavFormat{48000, 1}}) {
        const SyncCase c{frames, seconds, offset, wav};
        SCOPED_TRACE(describe(c));
        expect_in_sync(c, false);
      }
    }
  }
}

TEST_P(Sound, FramesOnStandardInputKeepTheSoundInSync) {
  const SyncCase c{30000, 1001, 120, WavFormat{44100, 2}};
  expect_in_sync(c, true);
}

// What the file holds makes no difference: every WAV layout, and the formats libsndfile reads,
// made from the same click track by ffmpeg.
TEST(SoundFiles, EveryFormatKeepsTheClicksInPlace) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const Animation animation{16, 12, 30, 30};
  const Workspace workspace(animation, test_support::example_painter(animation), "out.webm");
  std::vector<double> clicks;
  for (int i = 0; i < 30; ++i) clicks.push_back(i / 30.0);
  struct Case {
    const char* name;
    WavFormat wav;
    const char* codec;  // ffmpeg's, to make another format from the WAV; null: the WAV itself
  };
  WavFormat extensible{48000, 2, 24};
  extensible.extensible = true;
  extensible.channel_mask = 0x3;
  WavFormat streamed{44100, 2, 16};
  streamed.open_data_size = true;
  const Case cases[] = {
      {"8 bits", {44100, 1, 8}, nullptr},
      {"16 bits", {22050, 2, 16}, nullptr},
      {"24 bits", {96000, 2, 24}, nullptr},
      {"32 bits", {48000, 1, 32}, nullptr},
      {"32-bit floats", {48000, 2, 32, true}, nullptr},
      {"64-bit floats", {32000, 2, 64, true}, nullptr},
      {"extensible", extensible, nullptr},
      {"a data size left open", streamed, nullptr},
      {"FLAC", {44100, 2, 16}, "flac"},
      {"MP3", {44100, 2, 16}, "libmp3lame"},
      {"Ogg Vorbis", {44100, 2, 16}, "libvorbis"},
      {"Ogg Opus", {48000, 2, 16}, "libopus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sound = workspace.dir / "clicks.wav";
    test_support::write_file(
        sound, test_support::wav_bytes(c.wav, test_support::click_track(c.wav, clicks, 1.0)));
    if (c.codec != nullptr) {
      const std::string codec = c.codec;
      const std::string made =
          workspace.dir / ("clicks" + std::string(codec == "flac"         ? ".flac"
                                                  : codec == "libmp3lame" ? ".mp3"
                                                                          : ".ogg"));
      const ProgramResult made_by =
          run_tool({"ffmpeg", "-v", "error", "-y", "-i", sound, "-c:a", c.codec, made});
      ASSERT_EQ(made_by.exit_code, 0) << made_by.err;
      sound = made;
    }
    const ProgramResult run = test_support::run_program(
        test_support::encoder_program(),
        test_support::encoder_arguments("webm", animation, workspace.frames, workspace.output,
                                        {"--audio", sound}));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<double> heard = click_times(workspace.output, c.wav.rate);
    ASSERT_EQ(heard.size(), clicks.size());
    for (std::size_t i = 0; i < heard.size(); ++i) EXPECT_NEAR(heard[i], clicks[i], 0.001) << i;
  }
}

// More channels than two go to the side of their speaker: the centre to both at equal level,
// the LFE channel to neither.
TEST(SoundFiles, SurroundIsMixedDownToStereo) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const Animation animation{16, 12, 30, 15};
  const Workspace workspace(animation, test_support::example_painter(animation), "out.webm");
  const WavFormat surround{48000, 6, 16};  // FL FR FC LFE BL BR
  for (const int speaker : {2, 3}) {
    SCOPED_TRACE(speaker == 2 ? "centre" : "LFE");
    std::vector<float> samples(48000 / 2 * 6, 0.0f);
    for (std::size_t i = 0; i < samples.size() / 6; ++i) {
      samples[i * 6 + static_cast<std::size_t>(speaker)] =
          0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 48000));
    }
    const std::string sound = workspace.dir / "surround.wav";
    test_support::write_file(sound, test_support::wav_bytes(surround, samples));
    const ProgramResult run = test_support::run_program(
        test_support::encoder_program(),
        test_support::encoder_arguments("webm", animation, workspace.frames, workspace.output,
                                        {"--audio", sound}));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const ProgramResult decoded = run_tool(
        {"ffmpeg", "-v", "error", "-i", workspace.output, "-map", "0:a", "-f", "f32le", "-"});
    std::vector<float> stereo(decoded.out.size() / 4);
    std::memcpy(stereo.data(), decoded.out.data(), stereo.size() * 4);
    // The amplitude of each side, from its power over the middle of the sound.
    double left = 0, right = 0;
    std::size_t count = 0;
    for (std::size_t i = 4800; i + 1 < stereo.size() && i < 19200; i += 2, ++count) {
      left += static_cast<double>(stereo[i]) * stereo[i];
      right += static_cast<double>(stereo[i + 1]) * stereo[i + 1];
    }
    left = std::sqrt(2 * left / static_cast<double>(count));
    right = std::sqrt(2 * right / static_cast<double>(count));
    if (speaker == 2) {
      // 0.5 at -3 dB, over the side's gains 1 + 0.707 + 1 (FL or FR, FC, BL or BR).
      EXPECT_NEAR(left, 0.5 * 0.7071 / 2.7071, 0.01);
      EXPECT_NEAR(right, left, 0.005);
    } else {
      EXPECT_LT(std::max(left, right), 0.005);
    }
  }
}

// A sound that ends long before frames a minute apart: the file still holds every frame, and
// WebM's sound runs on in silence to the end (libwebm would start a cluster at the sound's last
// block, out of reach of a frame a minute later).
TEST(SoundFiles, AShortSoundBesideFramesFarApart) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const Animation animation{16, 12, 30, 3};
  const Workspace workspace(animation, test_support::example_painter(animation), "out");
  const WavFormat wav{48000, 1, 16};
  const std::string sound = workspace.dir / "second.wav";
  test_support::write_file(sound, test_support::wav_bytes(wav, std::vector<float>(48000, 0.1f)));
  for (const char* format : {"webm", "mp4"}) {
    SCOPED_TRACE(format);
    if (std::string(format) == "mp4" && !test_support::h264_encoder_available()) continue;
    std::vector<std::string> arguments =
        test_support::encoder_arguments(format, animation, workspace.frames, workspace.output,
                                        {"--audio", sound, "--frame-rate", "1/60"});
    const auto fps = std::find(arguments.begin(), arguments.end(), "--fps");
    arguments.erase(fps, fps + 2);
    const ProgramResult run = test_support::run_program(test_support::encoder_program(), arguments);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NEAR(file_duration(workspace.output), 180.0, 0.03);
    const ProgramResult frames =
        run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                  "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", workspace.output});
    EXPECT_EQ(frames.out.substr(0, 1), "3");
  }
}

// A sound file that cannot be opened or decoded ends the run with its line, in bounded time;
// found before the output is touched, it leaves the old one alone.
TEST(SoundFiles, BadFilesEndTheRunWithTheirLines) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string not_decoded = "The sound file could not be decoded.";
  const Animation animation{16, 12, 30, 30};
  const Workspace workspace(animation, test_support::example_painter(animation), "out.webm");
  const WavFormat wav{44100, 2, 16};
  const std::vector<std::uint8_t> whole =
      test_support::wav_bytes(wav, std::vector<float>(44100 * 2, 0.1f));
  std::vector<std::uint8_t> truncated(whole.begin(), whole.begin() + whole.size() / 4);
  std::vector<std::uint8_t> header_only(whole.begin(), whole.begin() + 60);
  std::vector<std::uint8_t> damaged_mp3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10};
  for (int i = 0; i < 4000; ++i) damaged_mp3.push_back(static_cast<std::uint8_t>(i * 7919 % 251));
  const std::string text = "this is not sound\n";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string error;
    bool old_output_kept;  // found before the output is touched
  };
  const Case cases[] = {
      {"empty", {}, not_decoded, true},
      {"text", {text.begin(), text.end()}, not_decoded, true},
      {"a WAV without samples", header_only, not_decoded, true},
      {"a WAV that claims more than it holds", truncated, not_decoded, false},
      {"a damaged MP3", damaged_mp3, not_decoded, true},
  };
  const std::string sound = workspace.dir / "sound";
  const auto run_with = [&](const std::string& path) {
    test_support::write_file(workspace.output, {'o', 'l', 'd'});
    return test_support::run_program(
        test_support::encoder_program(),
        test_support::encoder_arguments("webm", animation, workspace.frames, workspace.output,
                                        {"--audio", path}));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::write_file(sound, c.bytes);
    const ProgramResult run = run_with(sound);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, test_support::error_line(c.error));
    if (c.old_output_kept) {
      EXPECT_EQ(test_support::read_file(workspace.output).size(), 3u);
    }
  }
  // A file with video and no sound: the program's own WebM.
  const std::string silent = workspace.dir / "silent.webm";
  ASSERT_EQ(test_support::run_encoder("webm", animation, workspace.frames, silent).exit_code, 0);
  EXPECT_EQ(run_with(silent).err, test_support::error_line(not_decoded));
  // None at all, and a folder.
  EXPECT_EQ(run_with(workspace.dir / "missing.wav").err,
            test_support::error_line("Open sound file failed (HRESULT 0x80070002)."));
  EXPECT_EQ(test_support::read_file(workspace.output).size(), 3u);
  const std::string folder = run_with(workspace.frames).err;
  EXPECT_EQ(folder.rfind(
                test_support::kErrorPrefix + std::string("Open sound file failed (HRESULT 0x"), 0),
            0u)
      << folder;
}

INSTANTIATE_TEST_SUITE_P(VideoFormats, Sound, testing::Values("webm", "mp4"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
