// A full disk and a folder the run may not write, end to end for every format: each run ends with
// its format's error line and exit code 1, and the host can delete whatever is left; and an old
// output that the run's user may not open: replaced when it is the user's own, kept (ending the
// run) when it is another user's. A small tmpfs stands in for the full disk (mounting it takes
// root); the unwritable folder is one that the run's user does not own (as root, the run becomes
// an unprivileged user for them).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/media/h264_mp4_output.h"
#include "tests/support/encoder_run.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"
#include "tests/support/tmpfs_mount.h"

namespace {

using test_support::Animation;
using test_support::ProgramResult;
using test_support::TempDir;
using test_support::Workspace;

// Noise compresses badly, so even a few small frames fill the small disk.
const Animation kAnimation{128, 96, 30, 8};

Workspace noise_frames() {
  return Workspace(kAnimation, test_support::grey_noise_painter(kAnimation), "unused");
}

// The names in a directory.
std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(FullDisk, EveryFormatEndsWithItsErrorLineAndLeavesWhatTheHostCanDelete) {
  const Workspace frames = noise_frames();
  struct Case {
    const char* format;
    std::vector<std::string> lines;  // the error lines the run may end with
  };
  const Case cases[] = {
      {"webp", {test_support::error_line("The animation output could not be written.")}},
      {"webm", {test_support::error_line("A VP8 frame could not be added to WebM.")}},
      // The sink writer encodes on its own thread: the failure comes back from the next sample
      // or from the finalization, whichever comes first.
      {"mp4",
       {test_support::error_line("Write H.264 sample failed (HRESULT 0x80070070)."),
        test_support::error_line("Finalize MP4 failed (HRESULT 0x80070070).")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const test_support::TmpfsMount disk("16k");
    if (!disk.mounted())
      GTEST_SKIP() << "cannot mount a small tmpfs (needs root): " << disk.why_not();
    const std::string output = disk / (std::string("out.") + c.format);
    const ProgramResult run =
        test_support::run_encoder(c.format, kAnimation, frames.frames, output);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(std::find(c.lines.begin(), c.lines.end(), run.err), c.lines.end()) << run.err;
    // What is left is the output alone, and the host can remove it.
    EXPECT_EQ(entries_of(disk.path()), std::vector<std::string>{"out." + std::string(c.format)});
    EXPECT_TRUE(std::filesystem::remove(output));
  }
}

// Lets every user read `path` and everything below it, and enter its directories.
void open_to_everyone(const std::filesystem::path& path) {
  using std::filesystem::perms;
  const perms read_and_enter = perms::group_read | perms::others_read | perms::group_exec |
                               perms::others_exec | perms::owner_exec;
  const bool directory = std::filesystem::is_directory(path);
  std::filesystem::permissions(path,
                               directory ? read_and_enter : perms::group_read | perms::others_read,
                               std::filesystem::perm_options::add);
  if (!directory) return;
  for (const auto& entry : std::filesystem::directory_iterator(path)) open_to_everyone(entry);
}

// The program and its module, copied where any user may run them, and the command that runs
// them as a user without privileges: as root, the user "nobody" (the superuser may write
// anywhere); otherwise the test's own user.
class UnprivilegedProgram {
 public:
  UnprivilegedProgram() {
    const std::filesystem::path built = TOVRIN_ENCODER_PATH;
    const std::string program = install_ / "tovrin_video_encoder";
    std::filesystem::copy_file(built, program);
    std::filesystem::copy_file(built.parent_path() / platform::kH264Mp4ModuleName,
                               install_ / platform::kH264Mp4ModuleName);
    open_to_everyone(install_.path());
    if (::geteuid() == 0) {
      command_ = {"setpriv", "--reuid=" + std::to_string(kNobody),
                  "--regid=" + std::to_string(kNobody), "--clear-groups"};
      std::vector<std::string> probe = command_;
      probe.push_back("true");
      usable_ = test_support::run_program("/usr/bin/env", probe).exit_code == 0;
    }
    command_.push_back(program);
  }

  // False when the program cannot be run as another user (setpriv failed).
  bool usable() const { return usable_; }
  // The user the program runs as.
  uid_t user() const { return ::geteuid() == 0 ? kNobody : ::geteuid(); }

  ProgramResult run(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = command_;
    command.insert(command.end(), arguments.begin(), arguments.end());
    return test_support::run_program("/usr/bin/env", command);
  }

 private:
  static constexpr uid_t kNobody = 65534;
  TempDir install_;
  std::vector<std::string> command_;
  bool usable_ = true;
};

constexpr const char* kNoSetpriv =
    "cannot run the program as an unprivileged user (setpriv failed)";

TEST(UnwritableFolder, EveryFormatEndsWithItsErrorLineAndLeavesNothing) {
  const UnprivilegedProgram program;
  if (!program.usable()) GTEST_SKIP() << kNoSetpriv;
  const Workspace frames = noise_frames();
  open_to_everyone(frames.dir.path());

  const struct {
    const char* format;
    const char* message;
  } cases[] = {
      {"webp", "The animation output could not be created."},
      {"webm", "The WebM output could not be created."},
      {"mp4", "Create MP4 sink writer failed (HRESULT 0x80070005)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const TempDir folder;
    std::filesystem::permissions(
        folder.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    open_to_everyone(folder.path());
    // Its cause is the same in every format, and found before the first frame when done.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--progress", "lines"},
          std::vector<std::string>{"--progress", "lines", "--replace-output", "when-done"}}) {
      const ProgramResult run = program.run(test_support::encoder_arguments(
          c.format, kAnimation, frames.frames, folder / (std::string("out.") + c.format), extra));
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.out, "error_kind=output_folder_unwritable\n");
      EXPECT_EQ(run.err, test_support::error_line(c.message));
      EXPECT_EQ(entries_of(folder.path()), std::vector<std::string>{});
    }
  }
}

// An old output that the run's user may not even open cannot be locked, so whether a run is
// writing it cannot be told. The user's own (mode 000) is replaced all the same: whether it may go
// is its folder's matter. Another user's (mode 0600, in a folder both may write, not sticky) stays,
// as its owner's run may be writing it, and the run ends before it reads a frame. As root, that
// other user is root and the run is nobody's; without root that case is skipped.
TEST(UnopenableOutput, IsReplacedOnlyWhenItIsTheUsersOwn) {
  const UnprivilegedProgram program;
  if (!program.usable()) GTEST_SKIP() << kNoSetpriv;
  const Workspace frames = noise_frames();
  open_to_everyone(frames.dir.path());
  const std::vector<unsigned char> old = {'o', 'l', 'd'};
  const bool root = ::geteuid() == 0;
  for (const bool own : {true, false}) {
    if (!own && !root) continue;
    for (const std::string format : {"webp", "webm", "mp4"}) {
      SCOPED_TRACE(format + (own ? ", the user's own" : ", another user's"));
      const TempDir folder;
      const std::string output = folder / ("out." + format);
      test_support::write_file(output, old);
      if (own) {
        for (const std::string& path : {folder.path(), output}) {
          ASSERT_EQ(::chown(path.c_str(), program.user(), program.user()), 0);
        }
      } else {
        std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
      }
      ASSERT_EQ(::chmod(output.c_str(), own ? 0 : 0600), 0);
      const ProgramResult run =
          program.run(test_support::encoder_arguments(format, kAnimation, frames.frames, output));
      if (own) {
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, test_support::result_line(kAnimation.frame_count, output));
        EXPECT_GT(std::filesystem::file_size(output), 3u);
      } else {
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  test_support::error_line("The existing animation output could not be replaced."));
        EXPECT_EQ(test_support::read_file(output), old);
      }
    }
  }
  if (!root) {
    GTEST_SKIP() << "another user's output needs root (run as nobody); the user's own case ran";
  }
}

}  // namespace
