// The lock that every run holds on its output, where the test machine cannot show it by itself:
// another run acting between the open and the lock, and file systems with no locks to give or
// with mandatory ones. The program runs with a small interposer loaded (lock_interposer.c) that
// makes those conditions.
#include <gtest/gtest.h>

#include <cstdio>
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

// Run A creates the output and, before it takes the lock, run B removes it (B then fails for
// want of frames). A must not write into the removed file and report success: it writes the
// file again at the path.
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
  EXPECT_EQ(second.exit_code, 1);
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

}  // namespace
