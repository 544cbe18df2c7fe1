// Progress lines on request: every format writes them before its result or error line, names the
// frame whose read failed, and nothing changes for a run that did not ask for them.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "encoders/progress_lines.h"
#include "tests/support/encoder_run.h"
#ifndef _WIN32
#include "tests/support/interposed_run.h"
#endif
#include "tests/support/frame_reads.h"
#include "tests/support/platform_services.h"
#include "tests/support/png_writer.h"
#include "tests/support/run_program.h"
#include "tests/support/run_with_input.h"
#include "tests/support/test_files.h"

namespace {

using test_support::Animation;
using test_support::ProgramResult;
using test_support::Workspace;

ProgramResult run_with_progress(const std::string& format, const Animation& animation,
                                const Workspace& workspace, const std::string& progress,
                                const std::vector<std::string>& extra = {}) {
  std::vector<std::string> options = {"--progress", progress};
  options.insert(options.end(), extra.begin(), extra.end());
  return test_support::run_encoder(format, animation, workspace.frames, workspace.output, options);
}

// Without further options, where the format takes it asking to keep alpha, and with frames read
// ahead, which must report as the plain read does.
std::vector<std::vector<std::string>> option_sets(const std::string& format) {
  if (format == "mp4") return {{}, {"--read-ahead", "2"}};
  return {{}, {"--alpha", "keep"}, {"--read-ahead", "2"}};
}

std::vector<std::string> lines_of(const std::string& text) {
  const std::string end = test_support::kLineEnd;
  std::vector<std::string> lines;
  for (std::size_t begin = 0, found; (found = text.find(end, begin)) != std::string::npos;
       begin = found + end.size()) {
    lines.push_back(text.substr(begin, found - begin));
  }
  return lines;
}

// With the platform's services, so a test can read a frame in process as a run does.
class Progress : public test_support::PlatformServices,
                 public testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    PlatformServices::SetUp();
    if (std::string(GetParam()) == "mp4" && !test_support::h264_encoder_available()) {
      GTEST_SKIP() << test_support::kNoH264Encoder;
    }
  }
};

// The frames done of each progress line; fails the test on any other line.
std::vector<int> progress_counts(const std::vector<std::string>& lines, int frame_count) {
  std::vector<int> counts;
  for (const std::string& line : lines) {
    int done = 0, total = 0;
    char end = 0;
    if (std::sscanf(line.c_str(), "progress=%d/%d%c", &done, &total, &end) != 2 ||
        total != frame_count ||
        line != "progress=" + std::to_string(done) + "/" + std::to_string(total)) {
      ADD_FAILURE() << "not a progress line: " << line;
      continue;
    }
    counts.push_back(done);
  }
  return counts;
}

TEST_P(Progress, LinesCountUpToTheLastFrameBeforeTheResultLine) {
  const Animation animation{16, 12, 30, 6};
  const Workspace workspace(animation, test_support::example_painter(animation), "out put");
  for (const std::vector<std::string>& extra : option_sets(GetParam())) {
    SCOPED_TRACE(testing::PrintToString(extra));
    const ProgramResult run = run_with_progress(GetParam(), animation, workspace, "lines", extra);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back() + test_support::kLineEnd,
              test_support::result_line(animation.frame_count, workspace.output));
    const std::vector<int> counts =
        progress_counts({lines.begin(), lines.end() - 1}, animation.frame_count);
    ASSERT_FALSE(counts.empty());
    EXPECT_GE(counts.front(), 1);
    EXPECT_EQ(counts.back(), animation.frame_count);
    for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_LT(counts[i - 1], counts[i]);
  }
}

TEST_P(Progress, OtherValuesLeaveTheOutputAsItIs) {
  const Animation animation{16, 12, 30, 3};
  const Workspace workspace(animation, test_support::example_painter(animation), "out");
  for (const char* value : {"", "Lines", "none", "--progress"}) {
    const ProgramResult run = run_with_progress(GetParam(), animation, workspace, value);
    EXPECT_EQ(run.exit_code, 0) << value;
    EXPECT_EQ(run.out, test_support::result_line(animation.frame_count, workspace.output)) << value;
  }
}

// A frame whose read fails, however it fails: the host learns which frame it was, and then the
// cause's word, from the lines just before the error line, after a progress line of the frames
// done; the error line is the same as without progress lines, which say nothing else.
TEST_P(Progress, AFailedFrameReadIsNamedBeforeTheErrorLine) {
  const Animation made{16, 12, 30, 4};
  const std::string missing = "Open PNG frame failed (HRESULT 0x80070002).";
  struct Case {
    const char* name;
    int failed_frame;
    int frame_count;  // of the run, past the frames made for the last case
    const char* kind;
    // Breaks the frame's file; returns the message its read now fails with.
    std::function<std::string(const std::string& file)> spoil;
  };
  const auto remove = [&](const std::string& file) {
    std::filesystem::remove(test_support::native_path(file));
    return missing;
  };
  const Case cases[] = {
      {"missing first", 0, 4, "frame_missing", remove},
      {"missing in the middle", 2, 4, "frame_missing", remove},
      {"missing last", 3, 4, "frame_missing", remove},
      {"beyond the files", 4, 6, "frame_missing", [&](const std::string&) { return missing; }},
      {"damaged", 1, 4, "frame_damaged",
       [&](const std::string& file) {
         std::vector<unsigned char> bytes = test_support::read_file(file);
         bytes.resize(bytes.size() / 2);
         test_support::write_file(file, bytes);
         return test_support::read_failure(file, made.width, made.height);
       }},
      {"of another size", 2, 4, "frame_size",
       [&](const std::string& file) {
         test_support::write_png_rgba(
             file, made.width + 1, made.height,
             std::vector<std::uint8_t>((made.width + 1) * made.height * 4));
         return std::string(test_support::kSizeMismatch);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Workspace workspace(made, test_support::example_painter(made), "out");
    const std::string message = c.spoil(test_support::frame_file(workspace.frames, c.failed_frame));
    ASSERT_NE(message, "");
    Animation animation = made;
    animation.frame_count = c.frame_count;
    for (const std::vector<std::string>& extra : option_sets(GetParam())) {
      SCOPED_TRACE(testing::PrintToString(extra));
      const ProgramResult plain = test_support::run_encoder(GetParam(), animation, workspace.frames,
                                                            workspace.output, extra);
      EXPECT_EQ(plain.exit_code, 1);
      EXPECT_EQ(plain.out, "");
      EXPECT_EQ(plain.err, test_support::error_line(message));

      const ProgramResult run = run_with_progress(GetParam(), animation, workspace, "lines", extra);
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.err, plain.err);
      std::vector<std::string> lines = lines_of(run.out);
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines.back(), std::string("error_kind=") + c.kind);
      lines.pop_back();
      EXPECT_EQ(lines.back(), "failed_frame=" + std::to_string(c.failed_frame));
      lines.pop_back();
      const std::vector<int> counts = progress_counts(lines, animation.frame_count);
      if (c.failed_frame == 0) {
        EXPECT_TRUE(counts.empty());
      } else {
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(counts.back(), c.failed_frame);
      }
      for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_LT(counts[i - 1], counts[i]);
    }
  }
}

// A failure that is not a frame's (here the output's folder is missing) names no frame, only its
// cause.
TEST_P(Progress, AnOutputFailureNamesNoFrame) {
  const Animation animation{16, 12, 30, 3};
  const Workspace workspace(animation, test_support::example_painter(animation), "out");
  const std::string output = workspace.dir / "missing/out";
  const ProgramResult run = test_support::run_encoder(GetParam(), animation, workspace.frames,
                                                      output, {"--progress", "lines"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err.rfind(test_support::kErrorPrefix, 0), 0u) << run.err;
  std::vector<std::string> lines = lines_of(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "error_kind=output_folder_missing");
  lines.pop_back();
  progress_counts(lines, animation.frame_count);
}

#ifndef _WIN32
// The failed frame's line goes out when it is written, not when the run ends: here a reader that
// started on the next frame before the failed one was read is held in that frame's open (the
// interposer's delays: half a second for the failed frame's open, so that the next frame's has
// begun, and two and a half for the next frame's), which the run's end waits for, and the host
// reads the line meanwhile.
TEST(ProgressLines, TheFailedFrameIsToldBeforeTheRunEnds) {
  const Animation animation{32, 24, 30, 6};
  const Workspace workspace(animation, test_support::example_painter(animation), "out.webm");
  const std::string damaged = test_support::frame_file(workspace.frames, 1);
  std::vector<unsigned char> bytes = test_support::read_file(damaged);
  bytes.resize(bytes.size() / 2);
  test_support::write_file(damaged, bytes);
  const std::string out = workspace.dir / "stdout";
  const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(out_fd, 0);
  test_support::RunSettings settings;
  settings.stdout_fd = out_fd;
  const auto start = std::chrono::steady_clock::now();
  std::future<ProgramResult> run = std::async(std::launch::async, [&] {
    return test_support::run_interposed(
        {"TOVRIN_TEST_OPEN_DELAY=" + test_support::frame_file("", 1) + ":500," +
         test_support::frame_file("", 2) + ":2500"},
        test_support::encoder_arguments("webm", animation, workspace.frames, workspace.output,
                                        {"--progress", "lines", "--read-ahead", "3"}),
        settings);
  });
  std::optional<std::chrono::steady_clock::time_point> told;
  while (run.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    const std::vector<unsigned char> written = test_support::read_file(out);
    if (!told &&
        std::string(written.begin(), written.end()).find("failed_frame=1\n") != std::string::npos) {
      told = std::chrono::steady_clock::now();
    }
  }
  const ProgramResult result = run.get();
  const auto ended = std::chrono::steady_clock::now();
  ::close(out_fd);
  EXPECT_EQ(result.err, test_support::error_line(test_support::read_failure(
                            damaged, animation.width, animation.height)));
  EXPECT_EQ(test_support::read_file(out).size(),
            std::string("progress=1/6\nfailed_frame=1\nerror_kind=frame_damaged\n").size());
  ASSERT_TRUE(told.has_value()) << "no failed_frame line while the run went on";
  // The run's end waited for the held open; the line came well before it.
  EXPECT_GE(ended - start, std::chrono::milliseconds(2400));
  EXPECT_GE(ended - *told, std::chrono::milliseconds(1000));
}
#endif

// The lines count what the output holds, not what the codec took, and the last frame's line waits
// for the output's end. The order of events is the test's: each step waits until the lines'
// thread has asked twice more how far the output has come, so the answer before was written.
TEST(ProgressLines, CountTheFramesInTheOutputAndTellTheLastOneAtTheEnd) {
  Options options;
  options.progress_lines = true;
  options.frame_count = 10;
  std::atomic<std::int32_t> in_output{0};
  std::mutex mutex;
  std::condition_variable asked;
  int questions = 0;
  const auto frames_in_output = [&](std::int32_t) {
    const std::lock_guard lock(mutex);
    ++questions;
    asked.notify_all();
    return in_output.load();
  };
  const auto after_two_more_questions = [&] {
    std::unique_lock lock(mutex);
    const int now = questions;
    asked.wait(lock, [&] { return questions >= now + 2; });
  };
  testing::internal::CaptureStdout();
  {
    ProgressLines progress(options, frames_in_output);
    for (std::int32_t taken = 1; taken <= 10; ++taken) progress.frame_taken(taken);
    after_two_more_questions();  // all taken, none in the output: no line
    in_output = 4;
    after_two_more_questions();
    in_output = 10;  // every frame in, but the output not yet complete
    after_two_more_questions();
    progress.finished();
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "progress=4/10\nprogress=9/10\nprogress=10/10\n");
}

#ifndef _WIN32
// MP4's encoder holds frames in its look-ahead: with 30 of 60 frames taken and the host's next
// frame still to come, the file holds none of them, and the lines say so for as long as the run
// waits (until the test ends it).
TEST(ProgressLines, Mp4CountsThePacketsTheEncoderHandedBack) {
  if (!test_support::h264_encoder_available()) GTEST_SKIP() << test_support::kNoH264Encoder;
  const Animation animation{64, 48, 30, 60};
  const test_support::TempDir dir;
  test_support::InputRun run{std::string(64 * 48 * 4 * 30, '\x40')};
  run.keep_input_open = true;
  run.deadline_seconds = 3;
  std::vector<std::string> arguments = test_support::encoder_arguments(
      "mp4", animation, "", dir / "out.mp4", {"--frames-stdin", "bgra", "--progress", "lines"});
  arguments.erase(arguments.begin() + 2, arguments.begin() + 4);  // no --frames-dir
  const test_support::InputRunResult result = test_support::run_with_input(arguments, run);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.unread_input, "");
  EXPECT_EQ(result.out, "");
}
#endif

INSTANTIATE_TEST_SUITE_P(EveryFormat, Progress, testing::Values("webp", "webm", "mp4"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
