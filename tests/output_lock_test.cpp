// The lock that every run holds on its output, where the test machine cannot show it by itself:
// another run acting between the open and the lock, and file systems with no locks to give or
// with mandatory ones. The program runs with a small interposer loaded (lock_interposer.c) that
// makes those conditions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "tests/support/encoder_run.h"
#include "tests/support/interposed_run.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"
#include "tests/support/webm_blocks.h"

namespace {

using test_support::Animation;
using test_support::ProgramResult;

// Run A creates the output and, before it takes the lock, someone removes it (another run no
// longer can: its claim on the output is refused). A must not write into the removed file and
// report success: it writes the file again at the path.
TEST(OutputLock, ARunWhoseNewFileIsRemovedBeforeItIsLockedWritesItAgain) {
  const Animation animation{32, 24, 30, 12};
  const test_support::Workspace workspace(animation, test_support::example_painter(animation),
                                          "out.webm");
  test_support::HeldRun first(
      test_support::encoder_arguments("webm", animation, workspace.frames, workspace.output));
  ASSERT_GT(first.wait_until_held(), 2);
  ASSERT_TRUE(test_support::file_exists(workspace.output));
  const ProgramResult second =
      test_support::run_encoder("webp", animation, workspace.dir / "no frames", workspace.output);
  EXPECT_EQ(second.err,
            test_support::error_line("The existing animation output could not be replaced."));
  std::filesystem::remove(test_support::native_path(workspace.output));
  EXPECT_FALSE(test_support::file_exists(workspace.output));

  const ProgramResult result = first.release();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, test_support::result_line(animation.frame_count, workspace.output));
  // Exit 0 means the whole file is at the path: the same as an undisturbed run writes.
  ASSERT_TRUE(test_support::file_exists(workspace.output));
  const auto written = test_support::read_file(workspace.output);
  const std::string undisturbed = workspace.dir / "undisturbed.webm";
  ASSERT_EQ(test_support::run_encoder("webm", animation, workspace.frames, undisturbed).exit_code,
            0);
  EXPECT_TRUE(test_support::WebmBlockReader({written.begin(), written.end()}).blocks() ==
              test_support::WebmBlockReader(test_support::read_file(undisturbed)).blocks());
  EXPECT_TRUE(test_support::starts_as("webm", written));
}

// Where a file system has no lock to give, every run replaces its old output and writes the new
// one all the same; where locks are mandatory, the run reaches its file only through the locked
// descriptor (the MP4 muxer included, which reads its file back to move the index).
TEST(OutputLock, FileSystemsWithoutLocksOrWithMandatoryOnesStillTakeEveryRun) {
  const Animation animation{32, 24, 30, 6};
  const test_support::Workspace workspace(animation, test_support::example_painter(animation),
                                          "unused");
  const struct {
    const char* file_system;
    const char* variable;
  } cases[] = {
      {"no locks (ENOLCK)", "TOVRIN_TEST_FLOCK_ERROR=ENOLCK"},
      {"locks not supported (EOPNOTSUPP)", "TOVRIN_TEST_FLOCK_ERROR=EOPNOTSUPP"},
      {"locks refused (EINVAL)", "TOVRIN_TEST_FLOCK_ERROR=EINVAL"},
      {"NFS: exclusive locks only for writers (EBADF)", "TOVRIN_TEST_FLOCK_ERROR=EBADF"},
      {"CIFS: mandatory locks", "TOVRIN_TEST_MANDATORY_LOCKS=1"},
  };
  for (const auto& c : cases) {
    for (const std::string format : {"webm", "webp", "mp4"}) {
      SCOPED_TRACE(std::string(c.file_system) + ", " + format);
      const std::string output = workspace.dir / ("out." + format);
      test_support::write_file(output, {'o', 'l', 'd'});
      const ProgramResult run = test_support::run_interposed(
          {c.variable},
          test_support::encoder_arguments(format, animation, workspace.frames, output));
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(run.out, test_support::result_line(animation.frame_count, output));
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(test_support::starts_as(format, test_support::read_file(output)));
    }
  }
}

// Only a path that names another file now, or nothing, starts the lock over. An error while the
// run looks at the file it locked, through its descriptor or its path, ends the run with that
// error's status, not as a file that another run holds.
TEST(OutputLock, AnErrorWhileCheckingTheLockedFileIsToldAsItself) {
  const Animation animation{32, 24, 30, 3};
  const test_support::Workspace workspace(animation, test_support::example_painter(animation),
                                          "out.mp4");
  const struct {
    const char* error;
    const char* status;
  } cases[] = {
      {"descriptor:EIO", "0x80004005"},
      {"path:ESTALE", "0x80004005"},
      {"path:EACCES", "0x80070005"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Nothing to remove first: the error comes at the creation's lock.
    std::remove(workspace.output.c_str());
    const ProgramResult run = test_support::run_interposed(
        {std::string("TOVRIN_TEST_LOCK_CHECK_ERROR=") + c.error},
        test_support::encoder_arguments("mp4", animation, workspace.frames, workspace.output));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              test_support::error_line(std::string("Create MP4 sink writer failed (HRESULT ") +
                                       c.status + ")."));
  }
}

// While a run writes an output, a second run to the same output is refused, in every format:
// WebP too, whose file does not exist until its animation is assembled. The first run is held on
// its frame stream: once the test has written it a frame larger than the pipe, that run has read
// past its claim on the output.
TEST(OutputClaim, ASecondRunToAnOutputInUseIsRefused) {
  for (const char* format : {"webp", "webm", "mp4"}) {
    SCOPED_TRACE(format);
    if (std::string(format) == "mp4" && !test_support::h264_encoder_available()) continue;
    const test_support::Animation animation{320, 240, 30, 2};
    const test_support::Workspace workspace(animation, test_support::example_painter(animation),
                                            std::string("out.") + format);
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    std::vector<std::string> first_arguments = test_support::encoder_arguments(
        format, animation, "", workspace.output, {"--frames-stdin", "bgra"});
    first_arguments.erase(first_arguments.begin() + 2, first_arguments.begin() + 4);
    test_support::RunSettings settings;
    settings.stdin_fd = pipe_ends[0];
    settings.deadline_seconds = 60;
    std::future<test_support::ProgramResult> first = std::async(std::launch::async, [&] {
      return test_support::run_program(test_support::encoder_program(), first_arguments, settings);
    });
    const std::string frame(320 * 240 * 4, '\x40');
    ASSERT_EQ(::write(pipe_ends[1], frame.data(), frame.size()),
              static_cast<ssize_t>(frame.size()));
    const test_support::ProgramResult second =
        test_support::run_encoder(format, animation, workspace.frames, workspace.output);
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_EQ(second.err,
              test_support::error_line("The existing animation output could not be replaced."));
    // The first run goes on to its end and names its own file.
    ASSERT_EQ(::write(pipe_ends[1], frame.data(), frame.size()),
              static_cast<ssize_t>(frame.size()));
    ::close(pipe_ends[1]);
    const test_support::ProgramResult done = first.get();
    ::close(pipe_ends[0]);
    EXPECT_EQ(done.exit_code, 0) << done.err;
    EXPECT_EQ(done.out, test_support::result_line(2, workspace.output));
    // Once it has ended, the output is free again.
    EXPECT_EQ(test_support::run_encoder(format, animation, workspace.frames, workspace.output)
                  .exit_code,
              0);
  }
}

}  // namespace
