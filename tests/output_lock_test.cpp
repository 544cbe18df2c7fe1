// The lock that every run holds on its output, where the test machine cannot show it by itself:
// another run acting between the open and the lock, and file systems with no locks to give or
// with mandatory ones. The program runs with a small interposer loaded (lock_interposer.c) that
// makes those conditions.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/encoder_run.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"

namespace {

using test_support::Animation;
using test_support::ProgramResult;

// The program with the interposer loaded and `variables` (NAME=value) in its environment.
ProgramResult run_interposed(const std::vector<std::string>& variables,
                             const std::vector<std::string>& arguments) {
  // A sanitized program wants its runtime first among the libraries; the interposer comes first.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> command = {
      std::string("LD_PRELOAD=") + TOVRIN_LOCK_INTERPOSER_PATH,
      std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0"};
  command.insert(command.end(), variables.begin(), variables.end());
  command.push_back(TOVRIN_ENCODER_PATH);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return test_support::run_program("/usr/bin/env", command);
}

// The first bytes of each format's file.
bool starts_as(const std::string& format, const std::vector<unsigned char>& file) {
  const std::string text(file.begin(), file.end());
  if (format == "webp") return text.rfind("RIFF", 0) == 0 && text.find("WEBP") == 8;
  if (format == "webm") return text.rfind("\x1A\x45\xDF\xA3", 0) == 0;
  return text.find("ftyp") == 4;
}

// Run A creates the output and, before it takes the lock, run B removes it (B then fails for
// want of frames). A must not write into the removed file and report success: it writes the
// file again at the path.
TEST(OutputLock, ARunWhoseNewFileIsRemovedBeforeItIsLockedWritesItAgain) {
  const Animation animation{32, 24, 30, 12};
  const test_support::Workspace workspace(animation, test_support::example_painter(animation),
                                          "out.webm");
  const std::string go = workspace.dir / "go";
  auto first = std::async(std::launch::async, [&] {
    return run_interposed(
        {"TOVRIN_TEST_FLOCK_HOLD=" + go},
        test_support::encoder_arguments("webm", animation, workspace.frames, workspace.output));
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!test_support::file_exists(go + ".reached") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(test_support::file_exists(workspace.output));
  const ProgramResult second =
      test_support::run_encoder("webp", animation, workspace.dir / "no frames", workspace.output);
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_FALSE(test_support::file_exists(workspace.output));
  test_support::write_file(go, {});

  const ProgramResult result = first.get();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, test_support::result_line(animation.frame_count, workspace.output));
  // Exit 0 means the whole file is at the path: the same as an undisturbed run writes.
  ASSERT_TRUE(test_support::file_exists(workspace.output));
  const auto written = test_support::read_file(workspace.output);
  const std::string undisturbed = workspace.dir / "undisturbed.webm";
  ASSERT_EQ(test_support::run_encoder("webm", animation, workspace.frames, undisturbed).exit_code,
            0);
  EXPECT_EQ(written.size(), test_support::read_file(undisturbed).size());
  EXPECT_TRUE(starts_as("webm", written));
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
      const ProgramResult run = run_interposed(
          {c.variable},
          test_support::encoder_arguments(format, animation, workspace.frames, output));
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(run.out, test_support::result_line(animation.frame_count, output));
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(starts_as(format, test_support::read_file(output)));
    }
  }
}

}  // namespace
