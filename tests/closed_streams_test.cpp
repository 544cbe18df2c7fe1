// A host that stops reading: each outcome line written into a pipe whose reader has gone. The
// write fails, but the process still ends normally with the exit code its run earned.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/encoder_run.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"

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

// A host that hands over no standard output at all: descriptor 1 closed. The output file must not
// take its number, or the progress lines would be written into it.
TEST(ClosedStreams, AClosedDescriptorIsNoPlaceForTheOutput) {
  const test_support::Animation animation{32, 24, 30, 12};
  for (const std::string format : {"webm", "mp4", "webp"}) {
    SCOPED_TRACE(format);
    const test_support::Workspace workspace(animation, test_support::example_painter(animation),
                                            "out." + format);
    std::vector<std::string> arguments =
        test_support::encoder_arguments(format, animation, workspace.frames, workspace.output);
    arguments.insert(arguments.end(), {"--progress", "lines"});
    ASSERT_EQ(test_support::run_program(TOVRIN_ENCODER_PATH, arguments).exit_code, 0);
    const std::vector<unsigned char> expected = test_support::read_file(workspace.output);

    test_support::RunSettings no_output;
    no_output.stdout_fd = test_support::RunSettings::kClosed;
    const auto run = test_support::run_program(TOVRIN_ENCODER_PATH, arguments, no_output);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<unsigned char> written = test_support::read_file(workspace.output);
    EXPECT_EQ(std::string(written.begin(), written.end()).find("progress="), std::string::npos);
    // The WebM muxer draws its track identifier from the clock; the other files repeat exactly.
    if (format != "webm") {
      EXPECT_TRUE(written == expected);
    }
  }
}

}  // namespace
