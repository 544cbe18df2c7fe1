// An installed program finds its H.264 module relative to itself: installed to a scratch prefix,
// and again after the whole tree has moved, it encodes every format.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/encoder_run.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"

namespace {

using test_support::Animation;
using test_support::ProgramResult;

// Installs the build tree with CMake into a scratch prefix, renames that prefix and only then runs
// the encoder from it, once per format over the same three 16x12 frames. Each run has to exit with
// 0, print exactly its result line and leave a file that is not empty.
TEST(Install, TheInstalledProgramEncodesEveryFormatWhereverTheTreeMoves) {
  const Animation animation{16, 12, 30, 3};
  const test_support::Workspace workspace(animation, test_support::example_painter(animation),
                                          "out");
  const std::string prefix = workspace.dir / "prefix";
  const ProgramResult install = test_support::run_program(
      TOVRIN_CMAKE_COMMAND, {"--install", TOVRIN_BUILD_DIR, "--prefix", prefix});
  // Everything below needs the installed tree, so a failed install stops the test here and shows
  // CMake's output.
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
  const std::string moved = workspace.dir / "moved elsewhere";
  // After the rename nothing is left at the prefix, so a module path fixed at install time would
  // lead nowhere.
  std::filesystem::rename(prefix, moved);

  for (const char* format : {"webp", "webm", "mp4"}) {
    SCOPED_TRACE(format);
    const std::string output = workspace.dir / (std::string("out.") + format);
    const ProgramResult run = test_support::run_program(
        moved + "/bin/tovrin_video_encoder",
        {"--format", format, "--frames-dir", workspace.frames, "--output", output, "--width", "16",
         "--height", "12", "--fps", "30", "--frame-count", "3"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, test_support::result_line(animation.frame_count, output));
    EXPECT_GT(test_support::read_file(output).size(), 0u);
  }
}

}  // namespace
