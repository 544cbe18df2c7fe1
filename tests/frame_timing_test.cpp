// Frame times as independent readers see them: ffprobe's packet times, durations and rates for
// MP4 and WebM, webpinfo's frame durations for WebP, at fractional and whole rates and with frames
// timed one by one; and the durations file's errors, before anything is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/encoder_run.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"
#include "tests/support/webm_blocks.h"

namespace {

using test_support::run_tool;

using test_support::Animation;
using test_support::ProgramResult;
using test_support::Workspace;

// A time as a fraction of seconds, compared exactly.
struct Seconds {
  std::int64_t numerator;
  std::int64_t denominator;
  double value() const { return static_cast<double>(numerator) / static_cast<double>(denominator); }
};

std::vector<std::string> run_arguments(const std::string& format, const Workspace& workspace,
                                       const Animation& animation,
                                       const std::vector<std::string>& timing) {
  std::vector<std::string> arguments = {"--format",      format,
                                        "--frames-dir",  workspace.frames,
                                        "--output",      workspace.output,
                                        "--width",       std::to_string(animation.width),
                                        "--height",      std::to_string(animation.height),
                                        "--frame-count", std::to_string(animation.frame_count)};
  arguments.insert(arguments.end(), timing.begin(), timing.end());
  return arguments;
}

bool have_tools() {
  return run_tool({"ffprobe", "-version"}).exit_code == 0 &&
         run_tool({"webpinfo", "-version"}).exit_code == 0;
}

// What ffprobe reads of the file's video stream: its time base and frame rate, the packets'
// presentation times and durations in that time base, in presentation order, and the file's
// duration in seconds.
struct Probe {
  std::string time_base;
  std::string frame_rate;
  std::vector<std::int64_t> pts;
  std::map<std::int64_t, std::int64_t> durations;  // by pts, where ffprobe gives one
  double duration = 0;
};

Probe probe(const std::string& file) {
  const ProgramResult result =
      run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                "stream=time_base,r_frame_rate:packet=pts,duration:format=duration", "-of",
                "default=nw=1", file});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  Probe probe;
  std::istringstream lines(result.out);
  std::int64_t last_pts = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::string key = line.substr(0, line.find('='));
    const std::string value = line.substr(line.find('=') + 1);
    if (key == "time_base") probe.time_base = value;
    if (key == "r_frame_rate") probe.frame_rate = value;
    if (key == "pts") probe.pts.push_back(last_pts = std::stoll(value));
    if (key == "duration" && value != "N/A" && value.find('.') == std::string::npos) {
      probe.durations[last_pts] = std::stoll(value);
    }
    if (key == "duration" && value.find('.') != std::string::npos)
      probe.duration = std::stod(value);
  }
  std::sort(probe.pts.begin(), probe.pts.end());
  return probe;
}

Seconds time_base_of(const Probe& probe) {
  const auto slash = probe.time_base.find('/');
  return {std::stoll(probe.time_base.substr(0, slash)),
          std::stoll(probe.time_base.substr(slash + 1))};
}

// webpinfo's duration of every frame, in milliseconds.
std::vector<std::int64_t> webp_durations(const std::string& file) {
  const ProgramResult result = run_tool({"webpinfo", file});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::vector<std::int64_t> durations;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("Duration: ");
    if (at != std::string::npos) durations.push_back(std::stoll(line.substr(at + 10)));
  }
  return durations;
}

// Where each frame starts, and the end, exactly: from the rate, or from the durations.
std::vector<Seconds> exact_starts(std::int64_t frames, std::int64_t seconds, std::int32_t count,
                                  const std::vector<std::int64_t>& durations_ms = {}) {
  std::vector<Seconds> starts;
  std::int64_t sum = 0;
  for (std::int32_t i = 0; i <= count; ++i) {
    if (durations_ms.empty()) {
      starts.push_back({i * seconds, frames});
    } else {
      starts.push_back({sum, 1000});
      if (i < count) sum += durations_ms[static_cast<std::size_t>(i)];
    }
  }
  return starts;
}

// Checks one file of the run against the exact times, each format within its rounding: MP4
// exactly; WebM within half a time code (tenths of a millisecond), or under one for whole rates,
// whose time codes are the millisecond the muxer cuts them to; WebP within half a millisecond.
void expect_times(const std::string& format, const std::string& file,
                  const std::vector<Seconds>& starts, bool whole_rate) {
  const std::size_t count = starts.size() - 1;
  const Seconds end = starts.back();
  if (format == "webp") {
    const std::vector<std::int64_t> durations = webp_durations(file);
    ASSERT_EQ(durations.size(), count);
    std::int64_t ms = 0;
    for (std::size_t i = 0; i <= count; ++i) {
      EXPECT_LE(std::abs(static_cast<double>(ms) - starts[i].value() * 1000), 0.5 + 1e-9)
          << "frame " << i;
      if (i < count) ms += durations[i];
    }
    return;
  }
  const Probe read = probe(file);
  ASSERT_EQ(read.pts.size(), count);
  const Seconds unit = time_base_of(read);
  const double tolerance = format == "mp4" ? 0 : whole_rate ? 0.000999 : 0.00005;
  for (std::size_t i = 0; i < count; ++i) {
    if (format == "mp4") {
      EXPECT_EQ(read.pts[i] * unit.numerator * starts[i].denominator,
                starts[i].numerator * unit.denominator)
          << "frame " << i;
    } else {
      EXPECT_LE(std::abs(read.pts[i] * unit.value() - starts[i].value()), tolerance + 1e-9)
          << "frame " << i;
    }
  }
  if (format == "mp4") {
    // The last frame's duration, exact: the file's end.
    const auto last = read.durations.find(read.pts.back());
    if (last != read.durations.end()) {
      EXPECT_EQ((read.pts.back() + last->second) * unit.numerator * end.denominator,
                end.numerator * unit.denominator);
    }
    EXPECT_NEAR(read.duration, end.value(), 0.0015);  // the movie's duration, in milliseconds
  } else {
    // The segment's duration: within one time code of the end.
    EXPECT_NEAR(read.duration, end.value(), whole_rate ? 0.001 : 0.0001 + 1e-6);
  }
}

class FrameTiming : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!have_tools()) GTEST_SKIP() << "ffprobe or webpinfo is not installed";
    if (std::string(GetParam()) == "mp4" && !test_support::h264_encoder_available()) {
      GTEST_SKIP() << test_support::kNoH264Encoder;
    }
  }
};

TEST_P(FrameTiming, RatesAsFractionsKeepEveryFrameOnItsTime) {
  const std::string format = GetParam();
  struct Case {
    std::int64_t frames;
    std::int64_t seconds;
    std::int32_t count;
    const char* frame_rate;  // as ffprobe reads the MP4 stream's
  };
  const Case cases[] = {
      {30000, 1001, 12, "30000/1001"},
      {24000, 1001, 12, "24000/1001"},
      {60000, 1001, 12, "60000/1001"},
      {25, 1, 12, "25/1"},
      {1, 2, 4, "1/2"},
      {120, 1, 12, "120/1"},
      // A long time line: 1000 frames at 29.97 end at 33.3667 s, not 33.3333 s.
      {30000, 1001, 1000, "30000/1001"},
  };
  for (const Case& c : cases) {
    const std::string rate = std::to_string(c.frames) + "/" + std::to_string(c.seconds);
    SCOPED_TRACE(rate + ", " + std::to_string(c.count) + " frames");
    // Noise, so that no two frames are alike (the WebP encoder joins equal neighbours).
    const Animation animation{16, 12, 30, c.count};
    const Workspace workspace(animation, test_support::grey_noise_painter(animation),
                              "out." + format);
    const ProgramResult run = test_support::run_program(
        test_support::encoder_program(),
        run_arguments(format, workspace, animation, {"--frame-rate", rate}));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    expect_times(format, workspace.output, exact_starts(c.frames, c.seconds, c.count),
                 c.seconds == 1);
    // The stream's own rate (a WebM track has only its default duration, from which ffprobe
    // guesses one).
    if (format == "mp4") {
      EXPECT_EQ(probe(workspace.output).frame_rate, c.frame_rate);
    }
  }
}

// The same fraction in other terms, and a whole one given either way, make the same file.
TEST_P(FrameTiming, AWholeRateIsTheSameGivenEitherWay) {
  const std::string format = GetParam();
  const Animation animation{16, 12, 30, 5};
  const Workspace workspace(animation, test_support::example_painter(animation), "out." + format);
  std::vector<test_support::Bytes> files;
  std::vector<std::vector<std::int64_t>> times;
  for (const std::vector<std::string>& rate : {std::vector<std::string>{"--fps", "30"},
                                               {"--frame-rate", "30/1"},
                                               {"--frame-rate", "60/2"}}) {
    std::vector<std::string> arguments = run_arguments(format, workspace, animation, rate);
    arguments.insert(arguments.end(), {"--threads", "1"});
    const ProgramResult run = test_support::run_program(test_support::encoder_program(), arguments);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    files.push_back(test_support::read_file(workspace.output));
    if (format == "webm") times.push_back(probe(workspace.output).pts);
  }
  for (std::size_t i = 1; i < files.size(); ++i) {
    if (format != "webm") {
      EXPECT_EQ(files[0], files[i]);
      continue;
    }
    // WebM files differ in the identifiers the muxer draws: the blocks and their times do not.
    EXPECT_EQ(test_support::WebmBlockReader(files[0]).blocks(),
              test_support::WebmBlockReader(files[i]).blocks());
    EXPECT_EQ(times[0], times[i]);
  }
}

TEST_P(FrameTiming, FramesTimedOneByOneLastTheirDurations) {
  const std::string format = GetParam();
  struct Case {
    const char* name;
    std::vector<std::int64_t> durations;
    const char* line_end;
    bool last_line_ended;
  };
  const Case cases[] = {
      {"held drawings", {100, 250, 100, 40, 40, 1000}, "\n", true},
      {"one frame", {700}, "\n", false},
      {"CRLF", {33, 34, 33, 500, 1}, "\r\n", true},
      {"the longest", {60000, 1}, "\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto count = static_cast<std::int32_t>(c.durations.size());
    const Animation animation{16, 12, 30, count};
    const Workspace workspace(animation, test_support::grey_noise_painter(animation),
                              "out." + format);
    std::string text;
    for (std::size_t i = 0; i < c.durations.size(); ++i) {
      text += std::to_string(c.durations[i]);
      if (i + 1 < c.durations.size() || c.last_line_ended) text += c.line_end;
    }
    const std::string durations = workspace.dir / "durations.txt";
    test_support::write_file(durations, test_support::Bytes(text.begin(), text.end()));
    const ProgramResult run =
        test_support::run_program(test_support::encoder_program(),
                                  run_arguments(format, workspace, animation,
                                                {"--fps", "25", "--frame-durations", durations}));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // libwebp writes a single frame as a still picture, which has no duration.
    if (format == "webp" && count == 1) {
      EXPECT_TRUE(webp_durations(workspace.output).empty());
      continue;
    }
    expect_times(format, workspace.output, exact_starts(1, 1, count, c.durations), true);
    if (format == "webp") {
      EXPECT_EQ(webp_durations(workspace.output), c.durations);
    } else if (format == "webm") {
      // Each block carries its duration, in milliseconds.
      const Probe read = probe(workspace.output);
      for (std::size_t i = 0; i < c.durations.size(); ++i) {
        EXPECT_EQ(read.durations.at(read.pts[i]), c.durations[i]) << "frame " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, FrameTiming, testing::Values("webp", "webm", "mp4"),
                         [](const auto& info) { return std::string(info.param); });

// A durations file that does not time every frame: refused before the output is touched.
TEST(FrameDurationsFile, BadFilesAreRefusedBeforeAnythingIsTouched) {
  const std::string lines_error =
      "The frame durations file must hold one whole number of milliseconds per frame.";
  const std::string read_error = "The frame durations file could not be read.";
  struct Case {
    const char* name;
    const char* text;  // null: no file at all
    const std::string& error;
  };
  const Case cases[] = {
      {"a line missing", "100\n100\n", lines_error},
      {"a line extra", "100\n100\n100\n100\n", lines_error},
      {"an empty line", "100\n\n100\n", lines_error},
      {"an empty line at the end", "100\n100\n100\n\n", lines_error},
      {"empty", "", lines_error},
      {"signed", "100\n+100\n100\n", lines_error},
      {"negative", "100\n-100\n100\n", lines_error},
      {"fractional", "100\n33.3\n100\n", lines_error},
      {"zero", "100\n0\n100\n", lines_error},
      {"over a minute", "100\n60001\n100\n", lines_error},
      {"a space", "100\n 100\n100\n", lines_error},
      {"a unit", "100\n100ms\n100\n", lines_error},
      {"a lone CR", "100\r100\n100\n", lines_error},
      {"a CR at the end", "100\n100\n100\r", lines_error},
      {"huge", "100\n100\n99999999999999999999\n", lines_error},
      {"missing", nullptr, read_error},
  };
  const Animation animation{16, 12, 30, 3};
  const Workspace workspace(animation, test_support::example_painter(animation), "keep.webm");
  test_support::write_file(workspace.output, {1, 2, 3});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = workspace.dir / "durations.txt";
    std::filesystem::remove(file);
    if (c.text != nullptr) {
      test_support::write_file(file, test_support::Bytes(c.text, c.text + std::strlen(c.text)));
    }
    const ProgramResult run = test_support::run_program(
        test_support::encoder_program(),
        run_arguments("webm", workspace, animation, {"--fps", "30", "--frame-durations", file}));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, test_support::error_line(c.error));
    EXPECT_EQ(test_support::read_file(workspace.output).size(), 3u);
  }
  // A folder is no file of durations either.
  const ProgramResult folder = test_support::run_program(
      test_support::encoder_program(),
      run_arguments("webm", workspace, animation,
                    {"--fps", "30", "--frame-durations", workspace.frames}));
  EXPECT_EQ(folder.err, test_support::error_line(read_error));
}

}  // namespace
