// A host that stops reading: each outcome line written into a pipe whose reader has gone. The
// write fails, but the process still ends normally with the exit code its run earned.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/encoder_run.h"
#include "tests/support/interposed_run.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"
#include "tests/support/webm_blocks.h"

namespace {

// The write end of a pipe whose read end is already closed.
class ReaderlessPipe {
 public:
  ReaderlessPipe() {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    write_end_ = ends[1];
  }
  ~ReaderlessPipe() { close(write_end_); }
  ReaderlessPipe(const ReaderlessPipe&) = delete;
  ReaderlessPipe& operator=(const ReaderlessPipe&) = delete;
  int write_end() const { return write_end_; }

 private:
  int write_end_ = -1;
};

TEST(ClosedStreams, EveryLineKeepsTheExitCodeOfItsRun) {
  const test_support::Animation animation{16, 12, 30, 2};
  const test_support::Workspace workspace(animation, test_support::example_painter(animation),
                                          "out.webp");
  const auto run_arguments = [&](const std::string& frames_dir) {
    return test_support::encoder_arguments("webp", animation, frames_dir, workspace.output);
  };
  std::vector<std::string> with_progress = run_arguments(workspace.frames);
  with_progress.insert(with_progress.end(), {"--progress", "lines"});
  struct Case {
    const char* line;
    std::vector<std::string> arguments;
    bool on_standard_error;
    int exit_code;
  };
  const Case cases[] = {
      {"version", {"--version"}, false, 0},
      {"result", run_arguments(workspace.frames), false, 0},
      {"progress and result", with_progress, false, 0},
      {"error", run_arguments(workspace.dir / "missing"), true, 1},
      {"usage", {}, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ReaderlessPipe pipe;
    test_support::RunSettings settings;
    (c.on_standard_error ? settings.stderr_fd : settings.stdout_fd) = pipe.write_end();
    const test_support::ProgramResult result =
        test_support::run_program(TOVRIN_ENCODER_PATH, c.arguments, settings);
    EXPECT_EQ(result.exit_code, c.exit_code);
    // Nothing moves to the other stream.
    EXPECT_EQ(c.on_standard_error ? result.out : result.err, "");
  }
}

// A host that hands over a standard descriptor closed. The output file must not take its number,
// or the lines meant for the host would be written into it: the progress lines, or the error line
// of a run that fails after it has created its file (here for want of its last frame). Each run is
// also stopped where it locks its new file, to see that file's descriptor number.
TEST(ClosedStreams, AClosedDescriptorIsNoPlaceForTheOutput) {
  const test_support::Animation animation{32, 24, 30, 12};
  test_support::Animation one_frame_too_many = animation;
  ++one_frame_too_many.frame_count;
  struct Case {
    const char* closed;
    int test_support::RunSettings::*stream;
    bool failing;
  };
  const Case cases[] = {
      {"standard input", &test_support::RunSettings::stdin_fd, false},
      {"standard output", &test_support::RunSettings::stdout_fd, false},
      {"standard error", &test_support::RunSettings::stderr_fd, true},
  };
  for (const std::string format : {"webm", "mp4", "webp"}) {
    const test_support::Workspace workspace(animation, test_support::example_painter(animation),
                                            "out." + format);
    const std::vector<std::string> extra = {"--progress", "lines"};
    ASSERT_EQ(
        test_support::run_encoder(format, animation, workspace.frames, workspace.output, extra)
            .exit_code,
        0);
    const std::vector<unsigned char> expected = test_support::read_file(workspace.output);
    for (const Case& c : cases) {
      SCOPED_TRACE(format + ", " + c.closed + " closed");
      std::filesystem::remove(test_support::native_path(workspace.output));
      test_support::RunSettings settings;
      settings.*c.stream = test_support::RunSettings::kClosed;
      const std::vector<std::string> arguments =
          test_support::encoder_arguments(format, c.failing ? one_frame_too_many : animation,
                                          workspace.frames, workspace.output, extra);
      test_support::HeldRun held(arguments, settings);
      // WebP creates its file only once every frame is in.
      if (!(c.failing && format == "webp")) {
        EXPECT_GT(held.wait_until_held(), 2);
      }
      const auto run = held.release();
      EXPECT_EQ(run.exit_code, c.failing ? 1 : 0);
      // WebP creates its file only once every frame is in.
      if (c.failing && format == "webp") {
        EXPECT_FALSE(test_support::file_exists(workspace.output));
        continue;
      }
      const std::vector<unsigned char> written = test_support::read_file(workspace.output);
      const std::string text(written.begin(), written.end());
      EXPECT_EQ(text.find("progress="), std::string::npos);
      EXPECT_EQ(text.find(test_support::kErrorPrefix), std::string::npos);
      // The WebM muxer draws its identifiers anew for every run, so there its blocks repeat; the
      // other files repeat exactly.
      if (!c.failing && format == "webm") {
        EXPECT_TRUE(test_support::WebmBlockReader({written.begin(), written.end()}).blocks() ==
                    test_support::WebmBlockReader({expected.begin(), expected.end()}).blocks());
      } else if (!c.failing) {
        EXPECT_TRUE(written == expected);
      }
    }
  }
}

}  // namespace
