// Paths as Windows hosts pass them: characters outside any code page, and both slashes mixed.
// The result line carries the output path as UTF-8, whole.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/encoder_run.h"
#include "tests/support/example_frames.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"

namespace {

using test_support::Animation;
using test_support::TempDir;

struct PathCase {
  const char* label;
  const char* format;
  const char* frames_dir;  // under the temporary directory
  const char* output;      // likewise
};

TEST(WindowsPaths, NonAsciiAndMixedSeparatorsReachTheFilesAndTheResultLine) {
  const PathCase cases[] = {
      {"Cyrillic frames, CJK output folder", "webp", "кадры", "Ünï 日本/анимация.webp"},
      {"emoji in both", "webm", "frames 🎞", "out 🎬.webm"},
      {"back-slashes and slashes mixed", "webm", "a\\b/c", "a/b\\out.webm"},
  };
  const Animation animation{16, 12, 10, 2, "balanced"};
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.label);
    const TempDir dir;
    const std::string frames = dir / c.frames_dir;
    const std::string output = dir / c.output;
    std::filesystem::create_directories(test_support::native_path(frames));
    std::filesystem::create_directories(test_support::native_path(output).parent_path());
    test_support::write_example_frames(frames, animation.width, animation.height,
                                       animation.frame_count);
    const test_support::ProgramResult run =
        test_support::run_encoder(c.format, animation, frames, output);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, test_support::result_line(animation.frame_count, output));
    EXPECT_EQ(run.err, "");
    EXPECT_GT(test_support::read_file(output).size(), 0u);
  }
}

}  // namespace
