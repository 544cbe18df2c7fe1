// The Windows MP4 path's calls into Media Foundation, end to end: the real program runs under Wine
// with the recording sink writer (tests/recording_sink_writer) in place of mfreadwrite.dll, and
// the recorder's log must be exactly the call sequence that the encoder owes the framework: the
// creation attributes, both media types with their values and kinds, the stream index, every
// frame's buffer, bytes, time and duration, Finalize once, and every object released (its last
// release is logged as "free <name>"; nothing is logged at exit, as Wine 10 can end a process
// without letting its libraries go). Then the same with a failure injected at each step: the
// error line names the step and carries the status, nothing is finalized, and everything is
// still released.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/encoder_run.h"
#include "tests/support/test_files.h"
#include "tests/support/wav_writer.h"
#include "tests/support/wine.h"

namespace {

using test_support::Animation;

// What the recorder writes at the output path (recording_sink_writer.cpp).
constexpr const char* kCreated = "created by the sink writer\n";
constexpr const char* kFinalized = "finalized\n";
// The recorder's answer to AddStream.
constexpr int kStreamIndex = 1;

std::wstring environment(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD length = GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
  return length < std::size(value) ? std::wstring(value, length) : std::wstring();
}

// Environment variables for the runs that this test starts, put back as they were.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }
  }
  void set(const wchar_t* name, const std::wstring& value) {
    const bool present = GetEnvironmentVariableW(name, nullptr, 0) > 0;
    saved_.emplace_back(name, present ? std::optional(environment(name)) : std::nullopt);
    SetEnvironmentVariableW(name, value.c_str());
  }

 private:
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

std::filesystem::path system_library() {
  wchar_t directory[MAX_PATH];
  const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
  return std::filesystem::path(std::wstring(directory, length)) / L"mfreadwrite.dll";
}

std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// One attribute as the program sets it and the recorder reads it back: "MF_MT_FRAME_SIZE",
// "UINT64", "16:12" (UINT64 values read upper:lower).
struct Attribute {
  std::string key;
  std::string kind;
  std::string value;
};

// How a run times its frames: the rate as the types carry it, each frame's sample time and
// duration, and the creation attributes beyond the two every run sets.
struct TimeLine {
  std::string rate;  // "30:1", "30000:1001"
  std::vector<std::pair<std::int64_t, std::int64_t>> samples;
  std::string extra_attributes;
};

// A whole rate's time line: the duration 10000000 / fps with the remainder dropped, summed.
TimeLine steady(const Animation& a, std::int64_t duration) {
  TimeLine line{std::to_string(a.fps) + ":1", {}, ""};
  for (int i = 0; i < a.frame_count; ++i) line.samples.emplace_back(i * duration, duration);
  return line;
}

std::vector<Attribute> output_type(const Animation& a, std::uint32_t bit_rate,
                                   const std::string& rate) {
  const std::string size = std::to_string(a.width) + ":" + std::to_string(a.height);
  return {{"MF_MT_MAJOR_TYPE", "GUID", "MFMediaType_Video"},
          {"MF_MT_SUBTYPE", "GUID", "MFVideoFormat_H264"},
          {"MF_MT_AVG_BITRATE", "UINT32", std::to_string(bit_rate)},
          {"MF_MT_INTERLACE_MODE", "UINT32", "2"},
          {"MF_MT_FRAME_SIZE", "UINT64", size},
          {"MF_MT_FRAME_RATE", "UINT64", rate},
          {"MF_MT_PIXEL_ASPECT_RATIO", "UINT64", "1:1"}};
}

std::vector<Attribute> input_type(const Animation& a, const std::string& rate) {
  const std::string size = std::to_string(a.width) + ":" + std::to_string(a.height);
  return {{"MF_MT_MAJOR_TYPE", "GUID", "MFMediaType_Video"},
          {"MF_MT_SUBTYPE", "GUID", "MFVideoFormat_RGB32"},
          {"MF_MT_INTERLACE_MODE", "UINT32", "2"},
          {"MF_MT_DEFAULT_STRIDE", "UINT32", std::to_string(a.width * 4)},
          {"MF_MT_FRAME_SIZE", "UINT64", size},
          {"MF_MT_FRAME_RATE", "UINT64", rate},
          {"MF_MT_PIXEL_ASPECT_RATIO", "UINT64", "1:1"}};
}

// Each attribute's set call, then the whole type as the writer is handed it.
void add_type(std::vector<std::string>& log, const std::string& name,
              const std::vector<Attribute>& attributes, const std::string& handed_over) {
  std::string items;
  for (const Attribute& a : attributes) {
    log.push_back(name + ".Set" + a.kind + " " + a.key + " " + a.value);
    items += (items.empty() ? "" : "; ") + a.key + " " + a.kind + " " + a.value;
  }
  log.push_back(handed_over + " " + name + " {" + items + "}");
}

// FNV-1a, 64 bits, of the frame as BGRA, the layout the program hands over.
std::string bgra_checksum(const std::vector<std::uint8_t>& rgba) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    for (const std::size_t channel : {i + 2, i + 1, i, i + 3}) {
      hash = (hash ^ rgba[channel]) * 0x100000001B3u;
    }
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(hash));
  return text;
}

std::string numbered(const char* kind, int number) { return kind + std::to_string(number); }

// The whole log of a run in which nothing fails.
std::vector<std::string> complete_log(const Animation& a, const std::string& output,
                                      std::uint32_t bit_rate, const TimeLine& times,
                                      const test_support::FramePainter& paint) {
  std::vector<std::string> log = {"MFCreateSinkWriterFromURL " + output +
                                  " attributes1 {MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS UINT32 1; "
                                  "MF_SINK_WRITER_DISABLE_THROTTLING UINT32 1" +
                                  times.extra_attributes + "}"};
  add_type(log, "type1", output_type(a, bit_rate, times.rate), "writer1.AddStream");
  add_type(log, "type2", input_type(a, times.rate),
           "writer1.SetInputMediaType " + std::to_string(kStreamIndex));
  log.insert(log.end(), {"writer1.BeginWriting", "free type2", "free type1", "free attributes1"});
  const std::string length = std::to_string(a.width * a.height * 4);
  for (int i = 0; i < a.frame_count; ++i) {
    const std::string buffer = numbered("buffer", i + 1);
    const std::string sample = numbered("sample", i + 1);
    const std::string time = std::to_string(times.samples[static_cast<std::size_t>(i)].first);
    const std::string duration = std::to_string(times.samples[static_cast<std::size_t>(i)].second);
    log.insert(log.end(),
               {buffer + ".Lock", buffer + ".Unlock", buffer + ".SetCurrentLength " + length,
                sample + ".AddBuffer " + buffer, sample + ".SetSampleTime " + time,
                sample + ".SetSampleDuration " + duration,
                "writer1.WriteSample " + std::to_string(kStreamIndex) + " " + sample +
                    " time=" + time + " duration=" + duration + " buffers=1 length=" + length +
                    " fnv1a=" + bgra_checksum(paint(i)),
                "free " + sample, "free " + buffer});
  }
  log.insert(log.end(), {"writer1.Finalize output as created", "free writer1"});
  return log;
}

struct RecordedRun {
  test_support::ProgramResult result;
  std::vector<std::string> log;
  bool output_exists = false;
  std::string output;  // what is at the output path after the run
};

class Mp4Calls : public testing::Test {
 protected:
  // The program loads mfreadwrite.dll from the system directory only, so the recorder goes there
  // for this suite; the prefix's own file is put back afterwards.
  static void SetUpTestSuite() {
    if (test_support::wine_version().empty()) return;
    saved_library_ = bytes_of(system_library());
    std::filesystem::copy_file(TOVRIN_RECORDER_DLL, system_library(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  static void TearDownTestSuite() {
    if (saved_library_.empty()) return;
    std::ofstream(system_library(), std::ios::binary | std::ios::trunc) << saved_library_;
  }
  void SetUp() override {
    if (test_support::wine_version().empty()) {
      GTEST_SKIP() << "the recording sink writer stands in for the system's mfreadwrite.dll, "
                      "which only Wine's DLL overrides allow; on Windows the real MP4 tests run";
    }
  }

  // A run of the real program with the recorder, and `fail` ("<call>[#<n>]") answered `status`
  // (both ASCII).
  static RecordedRun run(const Animation& a, const test_support::FramePainter& paint,
                         const std::string& fail = "", const std::string& status = "",
                         const std::vector<std::string>& timing = {}) {
    const test_support::Workspace workspace(a, paint, "out put.mp4");
    const std::string log_path = workspace.dir / "calls.log";
    // An earlier output, which the run must clear before the writer creates the file.
    test_support::write_file(workspace.output, {'o', 'l', 'd'});
    ScopedEnvironment environment;
    environment.set(L"WINEDLLOVERRIDES", ::environment(L"WINEDLLOVERRIDES") + L";mfreadwrite=n");
    environment.set(L"TOVRIN_RECORDER_LOG", test_support::native_path(log_path).wstring());
    environment.set(L"TOVRIN_RECORDER_FAIL", std::wstring(fail.begin(), fail.end()));
    environment.set(L"TOVRIN_RECORDER_STATUS", std::wstring(status.begin(), status.end()));
    RecordedRun recorded;
    // `timing` replaces the animation's --fps where it gives a rate; "DURATIONS" stands for a
    // file of 100 and 250 ms.
    std::vector<std::string> arguments =
        test_support::encoder_arguments("mp4", a, workspace.frames, workspace.output);
    if (!timing.empty() && timing[0] == "--frame-rate") {
      const auto fps = std::find(arguments.begin(), arguments.end(), "--fps");
      arguments.erase(fps, fps + 2);
    }
    const std::string durations = workspace.dir / "durations.txt";
    test_support::write_file(durations, {'1', '0', '0', '\n', '2', '5', '0', '\n'});
    // "SOUND": a fifth of a second of 48 kHz stereo at a quarter of full scale.
    const std::string sound = workspace.dir / "sound.wav";
    test_support::write_file(
        sound, test_support::wav_bytes({48000, 2, 16}, std::vector<float>(9600 * 2, 0.25f)));
    for (const std::string& option : timing) {
      arguments.push_back(option == "DURATIONS" ? durations : option == "SOUND" ? sound : option);
    }
    recorded.result = test_support::run_program(test_support::encoder_program(), arguments);
    std::ifstream log(test_support::native_path(log_path));
    for (std::string line; std::getline(log, line);) recorded.log.push_back(line);
    recorded.output_exists = test_support::file_exists(workspace.output);
    if (recorded.output_exists) {
      const auto bytes = test_support::read_file(workspace.output);
      recorded.output.assign(bytes.begin(), bytes.end());
    }
    return recorded;
  }

  static inline std::string saved_library_;
};

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The output path as the log names it, taken from the log's first line.
std::string logged_output(const std::vector<std::string>& log) {
  const std::string prefix = "MFCreateSinkWriterFromURL ";
  if (log.empty() || log[0].rfind(prefix, 0) != 0) return "";
  const std::size_t end = log[0].find(" attributes1 ");
  return log[0].substr(prefix.size(), end - prefix.size());
}

struct CompleteCase {
  Animation animation;
  std::uint32_t bit_rate;  // the quality preset's, for the size and rate
  std::int64_t duration;   // 10000000 / fps, the remainder dropped
};

TEST_F(Mp4Calls, EveryFrameReachesTheWriterWithItsTimeAndTheFileIsFinalizedOnce) {
  const CompleteCase cases[] = {
      {{16, 12, 1, 2, "high"}, 2000000, 10000000},
      {{16, 12, 7, 3, "compact"}, 1000000, 1428571},
      {{16, 12, 24, 3, "balanced"}, 1500000, 416666},
      {{16, 12, 30, 12, "balanced"}, 1500000, 333333},
      {{16, 12, 120, 3, "high"}, 2000000, 83333},
      {{1920, 1080, 30, 2, "balanced"}, 3732480, 333333},
  };
  for (const CompleteCase& c : cases) {
    SCOPED_TRACE(test_support::describe(c.animation));
    const auto paint = test_support::example_painter(c.animation);
    const RecordedRun run = Mp4Calls::run(c.animation, paint);
    const std::string output = logged_output(run.log);
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_EQ(run.result.out, test_support::result_line(c.animation.frame_count, output));
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(joined(run.log), joined(complete_log(c.animation, output, c.bit_rate,
                                                   steady(c.animation, c.duration), paint)));
    EXPECT_EQ(run.output, std::string(kCreated) + kFinalized);
  }
}

// A fractional rate: the types carry it whole, and each sample's time is rounded from the exact
// one, its duration the difference to the next. Frames timed one by one: their milliseconds in
// 100-ns units, and the time scale for the writer (a key of the program's own, which Media
// Foundation keeps unread).
TEST_F(Mp4Calls, FractionalRatesAndDurationsReachTheWriterExactly) {
  const Animation ntsc{16, 12, 30, 4, "balanced"};
  const TimeLine ntsc_times{
      "30000:1001", {{0, 333667}, {333667, 333666}, {667333, 333667}, {1001000, 333667}}, ""};
  const Animation held{16, 12, 25, 2, "balanced"};
  const TimeLine held_times{"25:1",
                            {{0, 1000000}, {1000000, 2500000}},
                            "; {5B1C9E0A-3F4D-4C6B-9A87-2E61D0C4F3B1} UINT32 1000"};
  const struct {
    const Animation& animation;
    std::vector<std::string> timing;
    const TimeLine& times;
  } cases[] = {
      {ntsc, {"--frame-rate", "30000/1001"}, ntsc_times},
      {held, {"--frame-durations", "DURATIONS"}, held_times},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.times.rate);
    const auto paint = test_support::example_painter(c.animation);
    const RecordedRun run = Mp4Calls::run(c.animation, paint, "", "", c.timing);
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_EQ(joined(run.log),
              joined(complete_log(c.animation, logged_output(run.log), 1500000, c.times, paint)));
  }
}

// The sound goes to a second stream: AAC out, 16-bit PCM in, added after the video's and before
// writing begins; its samples, end to end from 0, follow each frame up to the next frame's start,
// and end with the video (three frames at 30 fps: 4800 sample frames).
TEST_F(Mp4Calls, TheSoundIsASecondStreamBesideTheFrames) {
  const Animation animation{16, 12, 30, 3, "balanced"};
  const auto paint = test_support::example_painter(animation);
  const RecordedRun run = Mp4Calls::run(animation, paint, "", "", {"--audio", "SOUND"});
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  // FNV-1a of `frames` stereo sample frames of 8192 (a quarter of full scale), little-endian.
  const auto checksum = [](int frames) {
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (int i = 0; i < frames * 2; ++i) {
      for (const std::uint8_t byte : {0x00, 0x20}) hash = (hash ^ byte) * 0x100000001B3u;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(hash));
    return std::string(text);
  };
  const std::string sound_type =
      "{MF_MT_MAJOR_TYPE GUID MFMediaType_Audio; MF_MT_SUBTYPE GUID MFAudioFormat_AAC; "
      "MF_MT_AUDIO_BITS_PER_SAMPLE UINT32 16; MF_MT_AUDIO_SAMPLES_PER_SECOND UINT32 48000; "
      "MF_MT_AUDIO_NUM_CHANNELS UINT32 2; MF_MT_AUDIO_AVG_BYTES_PER_SECOND UINT32 20000; "
      "MF_MT_AAC_PAYLOAD_TYPE UINT32 0}";
  const std::string pcm_type =
      "{MF_MT_MAJOR_TYPE GUID MFMediaType_Audio; MF_MT_SUBTYPE GUID MFAudioFormat_PCM; "
      "MF_MT_AUDIO_BITS_PER_SAMPLE UINT32 16; MF_MT_AUDIO_SAMPLES_PER_SECOND UINT32 48000; "
      "MF_MT_AUDIO_NUM_CHANNELS UINT32 2; MF_MT_AUDIO_BLOCK_ALIGNMENT UINT32 4; "
      "MF_MT_AUDIO_AVG_BYTES_PER_SECOND UINT32 192000}";
  const auto sound_sample = [&](int number, const char* time, const char* duration, int frames) {
    return "writer1.WriteSample 2 sample" + std::to_string(number) + " time=" + time +
           " duration=" + duration + " buffers=1 length=" + std::to_string(frames * 4) +
           " fnv1a=" + checksum(frames);
  };
  // The sound's first 1024 sample frames were read when its file was opened, and come first.
  const std::vector<std::string> expected = {
      "writer1.AddStream type3 " + sound_type,
      "writer1.SetInputMediaType 2 type4 " + pcm_type,
      "writer1.BeginWriting",
      "frame 0",
      sound_sample(2, "0", "213333", 1024),
      sound_sample(3, "213333", "120000", 576),
      "frame 1",
      sound_sample(5, "333333", "333334", 1600),
      "frame 2",
      sound_sample(7, "666667", "333333", 1600),
      "writer1.Finalize output as created",
  };
  // The log's calls on the writer, each frame's sample in its place.
  std::vector<std::string> calls;
  int frames = 0;
  for (const std::string& line : run.log) {
    if (line.rfind("writer1.WriteSample 1 ", 0) == 0) {
      calls.push_back("frame " + std::to_string(frames++));
    } else if (line.rfind("writer1.", 0) == 0 &&
               line.find("SetInputMediaType 1") == std::string::npos &&
               line.find("AddStream type1") == std::string::npos) {
      calls.push_back(line);
    }
  }
  EXPECT_EQ(joined(calls), joined(expected));
}

struct FailureCase {
  const char* phrase;              // of the step, in the error line
  const char* call;                // the recorder's call to fail: its log line starts so
  int occurrence;                  // the how-many-th such call
  std::vector<std::string> freed;  // after the failing call, in this order
};

TEST_F(Mp4Calls, AFailureAtAnyStepEndsTheRunUnfinalizedWithEverythingReleased) {
  const std::vector<std::string> set_up_output = {"free type1", "free writer1", "free attributes1"};
  const std::vector<std::string> set_up_input = {"free type2", "free type1", "free writer1",
                                                 "free attributes1"};
  const std::vector<std::string> frame_2 = {"free sample2", "free buffer2", "free writer1"};
  const FailureCase cases[] = {
      {"Create MP4 sink writer", "MFCreateSinkWriterFromURL", 1, {"free attributes1"}},
      {"Set output major type", "type1.SetGUID MF_MT_MAJOR_TYPE", 1, set_up_output},
      {"Set H.264 output subtype", "type1.SetGUID MF_MT_SUBTYPE", 1, set_up_output},
      {"Set H.264 bitrate", "type1.SetUINT32 MF_MT_AVG_BITRATE", 1, set_up_output},
      {"Set progressive output", "type1.SetUINT32 MF_MT_INTERLACE_MODE", 1, set_up_output},
      {"Set output frame size", "type1.SetUINT64 MF_MT_FRAME_SIZE", 1, set_up_output},
      {"Set output frame rate", "type1.SetUINT64 MF_MT_FRAME_RATE", 1, set_up_output},
      {"Set output pixel aspect ratio", "type1.SetUINT64 MF_MT_PIXEL_ASPECT_RATIO", 1,
       set_up_output},
      {"Add H.264 output stream", "writer1.AddStream", 1, set_up_output},
      {"Set input major type", "type2.SetGUID MF_MT_MAJOR_TYPE", 1, set_up_input},
      {"Set RGB32 input subtype", "type2.SetGUID MF_MT_SUBTYPE", 1, set_up_input},
      {"Set progressive input", "type2.SetUINT32 MF_MT_INTERLACE_MODE", 1, set_up_input},
      {"Set RGB32 stride", "type2.SetUINT32 MF_MT_DEFAULT_STRIDE", 1, set_up_input},
      {"Set input frame size", "type2.SetUINT64 MF_MT_FRAME_SIZE", 1, set_up_input},
      {"Set input frame rate", "type2.SetUINT64 MF_MT_FRAME_RATE", 1, set_up_input},
      {"Set input pixel aspect ratio", "type2.SetUINT64 MF_MT_PIXEL_ASPECT_RATIO", 1, set_up_input},
      {"Configure RGB32 encoder input", "writer1.SetInputMediaType", 1, set_up_input},
      {"Begin MP4 encoding", "writer1.BeginWriting", 1, set_up_input},
      {"Lock frame buffer", "buffer2.Lock", 1, {"free buffer2", "free writer1"}},
      {"Unlock frame buffer", "buffer2.Unlock", 1, {"free buffer2", "free writer1"}},
      {"Set frame buffer length", "buffer2.SetCurrentLength", 1, {"free buffer2", "free writer1"}},
      {"Attach frame buffer", "sample2.AddBuffer", 1, frame_2},
      {"Set sample time", "sample2.SetSampleTime", 1, frame_2},
      {"Set sample duration", "sample2.SetSampleDuration", 1, frame_2},
      {"Write H.264 sample", "writer1.WriteSample", 2, frame_2},
      {"Finalize MP4", "writer1.Finalize", 1, {"free writer1"}},
  };
  const Animation animation{16, 12, 30, 3, "balanced"};
  const auto paint = test_support::example_painter(animation);
  std::uint32_t injected = 0xC00D1000;
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.phrase);
    char status[9];
    std::snprintf(status, sizeof status, "%08X", static_cast<unsigned>(++injected));
    const std::string fail = std::string(c.call) + "#" + std::to_string(c.occurrence);
    const RecordedRun run = Mp4Calls::run(animation, paint, fail, status);
    EXPECT_EQ(run.result.exit_code, 1);
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.result.err, test_support::error_line(std::string(c.phrase) +
                                                       " failed (HRESULT 0x" + status + ")."));
    // The complete run's log up to the failing call, then only releases.
    std::vector<std::string> expected =
        complete_log(animation, logged_output(run.log), 1500000, steady(animation, 333333), paint);
    int seen = 0;
    auto failing = expected.begin();
    while (failing != expected.end() &&
           !(failing->rfind(c.call, 0) == 0 && ++seen == c.occurrence)) {
      ++failing;
    }
    ASSERT_NE(failing, expected.end());
    *failing += std::string(" -> 0x") + status;
    expected.erase(failing + 1, expected.end());
    expected.insert(expected.end(), c.freed.begin(), c.freed.end());
    EXPECT_EQ(joined(run.log), joined(expected));
    // The program neither removed nor finalized what the writer had left at the path.
    if (std::string(c.call) == "MFCreateSinkWriterFromURL") {
      EXPECT_FALSE(run.output_exists);
    } else {
      EXPECT_EQ(run.output, kCreated);
    }
  }
}

}  // namespace
