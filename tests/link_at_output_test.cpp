// A symbolic link that someone puts at the output path after the run removed the old output and
// before it creates the new one (in a shared folder, how one user would make another's run write
// over a file) is never written through: the run removes the link and creates its file once more,
// and when a link is there again, it ends with its format's failure to create the output. The
// interposer (lock_interposer.c) puts the link there just before the creating open.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/encoder_run.h"
#include "tests/support/interposed_run.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"

namespace {

using test_support::Animation;
using test_support::ProgramResult;

bool is_regular_file(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TEST(LinkAtOutput, IsNeverWrittenThrough) {
  const Animation animation{32, 24, 30, 6};
  const test_support::Workspace workspace(animation, test_support::example_painter(animation),
                                          "unused");
  const std::vector<unsigned char> kept = {'k', 'e', 'p', 't'};
  const std::string existing = workspace.dir / "another's file";
  const std::string missing = workspace.dir / "nothing yet";
  const struct {
    const char* format;
    const char* not_created;
  } formats[] = {
      {"webp", "The animation output could not be created."},
      {"webm", "The WebM output could not be created."},
      {"mp4", "Create MP4 sink writer failed (HRESULT 0x80070050)."},
  };
  for (const auto& f : formats) {
    for (const std::string& target : {existing, missing}) {
      for (const bool every_time : {false, true}) {
        SCOPED_TRACE(std::string(f.format) + ", link to " + target +
                     (every_time ? ", before every creation" : ", before the first creation"));
        test_support::write_file(existing, kept);
        const std::string output = workspace.dir / ("out." + std::string(f.format));
        test_support::write_file(output, {'o', 'l', 'd'});
        const std::string variable =
            every_time ? "TOVRIN_TEST_LINK_AT_EVERY_CREATE=" : "TOVRIN_TEST_LINK_AT_CREATE=";
        const ProgramResult run = test_support::run_interposed(
            {variable + target},
            test_support::encoder_arguments(f.format, animation, workspace.frames, output));
        if (every_time) {
          EXPECT_EQ(run.exit_code, 1);
          EXPECT_EQ(run.out, "");
          EXPECT_EQ(run.err, test_support::error_line(f.not_created));
        } else {
          EXPECT_EQ(run.exit_code, 0) << run.err;
          EXPECT_EQ(run.out, test_support::result_line(animation.frame_count, output));
          EXPECT_TRUE(is_regular_file(output));
          EXPECT_TRUE(test_support::starts_as(f.format, test_support::read_file(output)));
        }
        EXPECT_EQ(test_support::read_file(existing), kept);
        EXPECT_FALSE(test_support::file_exists(missing));
        std::remove(output.c_str());
      }
    }
  }
}

}  // namespace
