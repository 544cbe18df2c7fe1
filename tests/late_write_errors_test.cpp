// Errors that a file system reports after the writes were taken: when the MP4 muxer reads its own
// file back to move the index to the front, and when the output is closed (NFS and disk quotas
// report late write errors there). A run that meets one ends with its format's error line for a
// failed write, never with the result line, and leaves the file as it is. The program runs with
// the interposer (lock_interposer.c) that makes the errors.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/encoder_run.h"
#include "tests/support/interposed_run.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"

namespace {

using test_support::Animation;
using test_support::ProgramResult;

TEST(LateWriteErrors, EndTheRunWithTheFormatsWriteFailure) {
  const Animation animation{32, 24, 30, 6};
  const test_support::Workspace workspace(animation, test_support::example_painter(animation),
                                          "unused");
  const struct {
    const char* format;
    const char* error;
    const char* message;
  } cases[] = {
      {"mp4", "TOVRIN_TEST_PREAD_ERROR=EIO", "Finalize MP4 failed (HRESULT 0x80004005)."},
      {"webp", "TOVRIN_TEST_CLOSE_ERROR=EIO", "The animation output could not be written."},
      {"webm", "TOVRIN_TEST_CLOSE_ERROR=EIO", "The WebM container could not be finalized."},
      {"mp4", "TOVRIN_TEST_CLOSE_ERROR=EIO", "Finalize MP4 failed (HRESULT 0x80004005)."},
      // The status is the error's, as for a failed write.
      {"mp4", "TOVRIN_TEST_CLOSE_ERROR=EDQUOT", "Finalize MP4 failed (HRESULT 0x80070070)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + ", " + c.error);
    const std::string output = workspace.dir / ("out." + std::string(c.format));
    const ProgramResult run = test_support::run_interposed(
        {c.error}, test_support::encoder_arguments(c.format, animation, workspace.frames, output));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, test_support::error_line(c.message));
    EXPECT_TRUE(test_support::file_exists(output));
  }
}

}  // namespace
