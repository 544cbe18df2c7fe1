// Runs that replace their output only when done (--replace-output when-done): the old output
// stays byte for byte until the new file is complete, whatever ends the run and wherever it is
// cancelled, and nothing of the run is left beside it. POSIX: the cancels are signals.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/encoder_run.h"
#include "tests/support/interposed_run.h"
#include "tests/support/started_run.h"
#include "tests/support/test_files.h"

namespace {

using test_support::Animation;
using test_support::ProgramResult;
using test_support::StartedRun;
using test_support::Workspace;

const std::vector<unsigned char> kOld = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};
const std::vector<std::string> kWhenDone = {"--replace-output", "when-done", "--progress", "lines"};

std::string png_stream(const Workspace& workspace, int frames) {
  std::string bytes;
  for (int i = 0; i < frames; ++i) {
    const std::vector<unsigned char> file =
        test_support::read_file(test_support::frame_file(workspace.frames, i));
    bytes.append(file.begin(), file.end());
  }
  return bytes;
}

bool has_line_starting(const std::string& out, const std::string& start) {
  return out.rfind(start, 0) == 0 || out.find("\n" + start) != std::string::npos;
}

class ReplaceWhenDone : public testing::TestWithParam<const char*> {};

// A cancel at every point of a run: before the first frame, midway, at the output's first write
// (WebP's once the animation is assembled), and while the MP4 muxer moves its index to the front.
TEST_P(ReplaceWhenDone, ACancelAnywhereLeavesTheOldOutputAndNoTemporaryFile) {
  const std::string format = GetParam();
  const Animation animation{64, 48, 30, 8};
  const Workspace workspace(animation, test_support::example_painter(animation), "out." + format);
  const std::string marker = workspace.dir / "reached";
  struct Point {
    const char* name;
    bool frames_on_stdin;
    int frames_sent;
    const char* hold;  // where the interposer stops the run, if anywhere
    int signal;
  };
  std::vector<Point> points = {
      {"before the first frame", true, 0, nullptr, SIGTERM},
      {"midway", true, 4, nullptr, SIGINT},
      {"at the output's first write", false, 0, "write", SIGHUP},
  };
  if (format == "mp4") points.push_back({"while the index moves", false, 0, "pread", SIGTERM});
  for (const Point& point : points) {
    SCOPED_TRACE(point.name);
    test_support::write_file(workspace.output, kOld);
    std::filesystem::remove(marker);
    std::vector<std::string> variables;
    if (point.hold != nullptr) {
      variables = test_support::interposer_environment(
          {std::string("TOVRIN_TEST_HOLD_AT=") + point.hold + ":" + marker});
    }
    StartedRun run(test_support::encoder_program(),
                   point.frames_on_stdin
                       ? test_support::stdin_encoder_arguments(format, animation, "png",
                                                               workspace.output, kWhenDone)
                       : test_support::encoder_arguments(format, animation, workspace.frames,
                                                         workspace.output, kWhenDone),
                   variables);
    if (point.hold != nullptr) {
      ASSERT_TRUE(run.wait_until([&] { return test_support::file_exists(marker); }));
    } else {
      ASSERT_TRUE(run.wait_until(
          [&] { return !test_support::temporary_files(workspace.dir.path()).empty(); }));
      ASSERT_TRUE(run.write_input(png_stream(workspace, point.frames_sent)));
      if (point.frames_sent > 0 && format != "mp4") {
        ASSERT_TRUE(
            run.wait_until([&] { return has_line_starting(run.out_so_far(), "progress="); }));
      } else if (point.frames_sent > 0) {
        // MP4 tells no progress while the encoder's look-ahead fills: the frames have time to go.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
    run.signal(point.signal);
    const ProgramResult result = run.finish();
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, test_support::error_line("The run was cancelled."));
    ASSERT_GE(result.out.size(), 21u) << result.out;
    EXPECT_EQ(result.out.substr(result.out.size() - 21), "error_kind=cancelled\n");
    EXPECT_EQ(test_support::read_file(workspace.output), kOld);
    EXPECT_EQ(test_support::temporary_files(workspace.dir.path()), std::vector<std::string>{});
  }
}

// A run that ends well replaces the old output with its whole file and leaves nothing beside it;
// one that fails (a frame missing) leaves the old output as it was.
TEST_P(ReplaceWhenDone, OnlyAWholeFileTakesTheOutputsPlace) {
  const std::string format = GetParam();
  const Animation animation{32, 24, 30, 4};
  const Workspace workspace(animation, test_support::example_painter(animation),
                            "out put." + format);
  test_support::write_file(workspace.output, kOld);
  const ProgramResult done = test_support::run_encoder(
      format, animation, workspace.frames, workspace.output, {"--replace-output", "when-done"});
  EXPECT_EQ(done.exit_code, 0) << done.err;
  EXPECT_EQ(done.out, test_support::result_line(animation.frame_count, workspace.output));
  EXPECT_TRUE(test_support::starts_as(format, test_support::read_file(workspace.output)));
  EXPECT_EQ(test_support::temporary_files(workspace.dir.path()), std::vector<std::string>{});

  test_support::write_file(workspace.output, kOld);
  Animation longer = animation;
  longer.frame_count = 6;
  const ProgramResult failed =
      test_support::run_encoder(format, longer, workspace.frames, workspace.output, kWhenDone);
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.err, test_support::error_line("Open PNG frame failed (HRESULT 0x80070002)."));
  EXPECT_TRUE(has_line_starting(failed.out, "error_kind=frame_missing")) << failed.out;
  EXPECT_EQ(test_support::read_file(workspace.output), kOld);
  EXPECT_EQ(test_support::temporary_files(workspace.dir.path()), std::vector<std::string>{});
}

// What cannot be written is found before the first frame is read, in both modes for a folder
// that is not there, and also for an old output that no file may replace when done: the run ends
// while the host has sent no frame yet.
TEST_P(ReplaceWhenDone, AnOutputThatCannotBeWrittenIsFoundBeforeTheFirstFrame) {
  const std::string format = GetParam();
  const Animation animation{32, 24, 30, 4};
  const Workspace workspace(animation, test_support::example_painter(animation), "out");
  const std::string folder_as_output = workspace.dir / "a folder";
  test_support::make_directory(folder_as_output);
  const struct {
    std::string output;
    std::vector<std::string> extra;
    const char* kind;
  } cases[] = {
      {workspace.dir / "missing/out", {"--progress", "lines"}, "output_folder_missing"},
      {workspace.dir / "missing/out", kWhenDone, "output_folder_missing"},
      {folder_as_output, kWhenDone, "output_not_replaceable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output + (c.extra.size() > 2 ? " when done" : ""));
    StartedRun run(
        test_support::encoder_program(),
        test_support::stdin_encoder_arguments(format, animation, "png", c.output, c.extra));
    const ProgramResult result = run.finish();
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, std::string("error_kind=") + c.kind + "\n");
    EXPECT_TRUE(std::filesystem::is_directory(folder_as_output));
    EXPECT_EQ(test_support::temporary_files(workspace.dir.path()), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, ReplaceWhenDone, testing::Values("webp", "webm", "mp4"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
