// Every cause a run can meet, provoked in every format it applies to: under progress lines the
// cause's word comes just before the error line, the same word in every format, a different word
// for every cause, and never "other". The error line is the one the run writes without the lines.
// (The output folder that may not be written is unwritable_output_test's; the cancel is also
// replace_when_done_test's, at every point of a run, and on Windows windows_cancel_test's.) On
// Windows the causes that take a second run at once, a file system's late error or a program
// without its module stay POSIX's.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/encoder_run.h"
#include "tests/support/run_with_input.h"
#include "tests/support/test_files.h"
#ifndef _WIN32
#include "tests/support/interposed_run.h"
#include "tests/support/started_run.h"
#endif

#if defined(__has_feature)
#if __has_feature(thread_sanitizer) && !defined(__SANITIZE_THREAD__)
#define __SANITIZE_THREAD__ 1
#endif
#endif

namespace {

using test_support::Animation;
using test_support::ProgramResult;
using test_support::Workspace;

const Animation kAnimation{32, 24, 30, 3};

// The word of the last error_kind line, or "" where there is none.
std::string kind_of(const std::string& out) {
  const std::string key = "error_kind=";
  const std::size_t at = out.rfind(key);
  if (at == std::string::npos) return "";
  const std::size_t end = out.find_first_of("\r\n", at);
  return out.substr(at + key.size(), end - at - key.size());
}

struct Cause {
  const char* word;
  std::vector<const char*> formats;
  // Runs the program with `extra` (the progress lines, or nothing) for `format`.
  std::function<ProgramResult(const std::string& format, const std::vector<std::string>& extra)>
      run;
};

TEST(ErrorKind, EveryCauseHasItsOwnWordInEveryFormat) {
  const Workspace workspace(kAnimation, test_support::example_painter(kAnimation), "out");
  const std::string& frames = workspace.frames;
  const std::string output = workspace.dir / "out";
  const auto run_with = [&](const std::string& format, const Animation& animation,
                            const std::string& frames_dir, const std::string& to,
                            std::vector<std::string> extra, std::vector<std::string> more) {
    extra.insert(extra.end(), more.begin(), more.end());
    return test_support::run_encoder(format, animation, frames_dir, to, extra);
  };
  // Frame sets with one frame spoiled each way.
  const auto spoiled = [&](const std::string& name,
                           const std::function<void(const std::string& file)>& spoil) {
    const std::string copy = workspace.dir / name;
    std::filesystem::copy(frames, copy);
    spoil(test_support::frame_file(copy, 1));
    return copy;
  };
  const std::string damaged = spoiled("damaged", [](const std::string& file) {
    std::vector<unsigned char> bytes = test_support::read_file(file);
    bytes.resize(bytes.size() / 2);
    test_support::write_file(file, bytes);
  });
  const std::string unreadable = spoiled("unreadable", [](const std::string& file) {
    std::filesystem::remove(file);
    test_support::make_directory(file);
  });
  const Animation larger{34, 24, 30, 3};
  const std::string folder_output = workspace.dir / "a folder";
  test_support::make_directory(folder_output);
#ifndef _WIN32
  const std::string lone_program = workspace.dir / "lone/tovrin_video_encoder";
  test_support::make_directory(workspace.dir / "lone");
  std::filesystem::copy_file(TOVRIN_ENCODER_PATH, lone_program);
  std::filesystem::permissions(lone_program, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
#endif
  std::string one_frame;
  {
    const std::vector<unsigned char> bytes =
        test_support::read_file(test_support::frame_file(frames, 0));
    one_frame.assign(bytes.begin(), bytes.end());
  }

  std::vector<Cause> causes = {
      {"arguments",
       {"webp", "webm", "mp4"},
       [&](const std::string& format, const std::vector<std::string>& extra) {
         return run_with(format, kAnimation, frames, output, extra, {"--threads", "many"});
       }},
      {"durations_file",
       {"webp", "webm", "mp4"},
       [&](const std::string& format, const std::vector<std::string>& extra) {
         return run_with(format, kAnimation, frames, output, extra,
                         {"--frame-durations", workspace.dir / "no durations"});
       }},
      {"frame_missing",
       {"webp", "webm", "mp4"},
       [&](const std::string& format, const std::vector<std::string>& extra) {
         Animation longer = kAnimation;
         longer.frame_count = 4;
         return run_with(format, longer, frames, output, extra, {});
       }},
      {"frame_unreadable",
       {"webp", "webm", "mp4"},
       [&](const std::string& format, const std::vector<std::string>& extra) {
         return run_with(format, kAnimation, unreadable, output, extra, {});
       }},
      {"frame_damaged",
       {"webp", "webm", "mp4"},
       [&](const std::string& format, const std::vector<std::string>& extra) {
         return run_with(format, kAnimation, damaged, output, extra, {});
       }},
      {"frame_size",
       {"webp", "webm", "mp4"},
       [&](const std::string& format, const std::vector<std::string>& extra) {
         return run_with(format, larger, frames, output, extra, {});
       }},
      {"frame_stream_missing",
       {"webp", "webm", "mp4"},
       [&](const std::string& format, const std::vector<std::string>& extra) {
  // No standard input at all: a closed descriptor on POSIX, none handed over on Windows.
#ifdef _WIN32
         return test_support::run_program(
             test_support::encoder_program(),
             test_support::stdin_encoder_arguments(format, kAnimation, "png", output, extra));
#else
         test_support::RunSettings closed;
         closed.stdin_fd = test_support::RunSettings::kClosed;
         return test_support::run_program(
             test_support::encoder_program(),
             test_support::stdin_encoder_arguments(format, kAnimation, "png", output, extra),
             closed);
#endif
       }},
      {"frame_stream_ended",
       {"webp", "webm", "mp4"},
       [&](const std::string& format, const std::vector<std::string>& extra) {
         return ProgramResult(test_support::run_with_input(
             test_support::stdin_encoder_arguments(format, kAnimation, "png", output, extra),
             test_support::InputRun{one_frame}));
       }},
      {"output_is_frame",
       {"webp", "webm", "mp4"},
       [&](const std::string& format, const std::vector<std::string>& extra) {
         return run_with(format, kAnimation, frames, test_support::frame_file(frames, 2), extra,
                         {});
       }},
      {"output_folder_missing",
       {"webp", "webm", "mp4"},
       [&](const std::string& format, const std::vector<std::string>& extra) {
         return run_with(format, kAnimation, frames, workspace.dir / "missing/out", extra, {});
       }},
      {"output_not_replaceable",
       {"webp", "webm", "mp4"},
       [&](const std::string& format, const std::vector<std::string>& extra) {
         return run_with(format, kAnimation, frames, folder_output, extra, {});
       }},
      {"sound_file",
       {"webm", "mp4"},
       [&](const std::string& format, const std::vector<std::string>& extra) {
         return run_with(format, kAnimation, frames, output, extra,
                         {"--audio", workspace.dir / "no sound.wav"});
       }},
  };
#ifdef _WIN32
  // Wine's Media Foundation writes no MP4: where it lists no H.264 encoder (Wine 8) the format is
  // not there to be written; where it lists one (Wine 10) the writer failed.
  if (!test_support::h264_encoder_available()) {
    const bool listed =
        test_support::run_program(test_support::encoder_program(), {"--formats"}).out.find("mp4") !=
        std::string::npos;
    causes.push_back({listed ? "codec_failed" : "format_unavailable",
                      {"mp4"},
                      [&](const std::string& format, const std::vector<std::string>& extra) {
                        return run_with(format, kAnimation, frames, output, extra, {});
                      }});
  }
#else
  const std::vector<Cause> posix_causes = {
      {"output_busy",
       {"webp", "webm", "mp4"},
       [&](const std::string& format, const std::vector<std::string>& extra) {
         // The first run waits for its frames, its output claimed and its file made.
         test_support::StartedRun first(
             test_support::encoder_program(),
             test_support::stdin_encoder_arguments(format, kAnimation, "png", output,
                                                   {"--replace-output", "when-done"}));
         first.wait_until(
             [&] { return !test_support::temporary_files(workspace.dir.path()).empty(); });
         const ProgramResult second = run_with(format, kAnimation, frames, output, extra, {});
         // Its stream ended, it takes its file away.
         first.close_input();
         first.finish();
         return second;
       }},
      {"output_write_failed",
       {"webp", "webm", "mp4"},
       [&](const std::string& format, const std::vector<std::string>& extra) {
         return test_support::run_interposed(
             {"TOVRIN_TEST_CLOSE_ERROR=EIO"},
             test_support::encoder_arguments(format, kAnimation, frames, output, extra));
       }},
      {"format_unavailable",
       {"mp4"},
       [&](const std::string& format, const std::vector<std::string>& extra) {
         return test_support::run_program(
             lone_program,
             test_support::encoder_arguments(format, kAnimation, frames, output, extra));
       }},
      {"cancelled",
       {"webp", "webm", "mp4"},
       [&](const std::string& format, const std::vector<std::string>& extra) {
         std::vector<std::string> when_done = extra;
         when_done.insert(when_done.end(), {"--replace-output", "when-done"});
         test_support::StartedRun run(
             test_support::encoder_program(),
             test_support::stdin_encoder_arguments(format, kAnimation, "png", output, when_done));
         // Cancelled once it has its file.
         run.wait_until(
             [&] { return !test_support::temporary_files(workspace.dir.path()).empty(); });
         run.signal(SIGTERM);
         return run.finish();
       }},
  };
  causes.insert(causes.end(), posix_causes.begin(), posix_causes.end());
#endif
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer holds a signal back until the thread it landed on next enters a call it
  // intercepts, which its own background thread never does: no cancel by a signal there.
  std::erase_if(causes, [](const Cause& cause) { return std::string(cause.word) == "cancelled"; });
#endif

  std::map<std::string, std::string> cause_of_word;
  for (const Cause& cause : causes) {
    EXPECT_TRUE(cause_of_word.emplace(cause.word, cause.word).second) << cause.word;
    for (const char* format : cause.formats) {
      SCOPED_TRACE(std::string(cause.word) + ", " + format);
      // Without an H.264 encoder an MP4 run gets only as far as the writer.
      static const std::set<std::string> kBeforeTheWriter = {"arguments",
                                                             "durations_file",
                                                             "output_is_frame",
                                                             "output_folder_missing",
                                                             "output_not_replaceable",
                                                             "sound_file",
                                                             "format_unavailable",
                                                             "codec_failed"};
      if (std::string(format) == "mp4" && !test_support::h264_encoder_available() &&
          !kBeforeTheWriter.contains(cause.word)) {
        continue;
      }
      std::filesystem::remove(output);
      const ProgramResult plain = cause.run(format, {});
      std::filesystem::remove(output);
      const ProgramResult told = cause.run(format, {"--progress", "lines"});
      EXPECT_EQ(told.exit_code, 1);
      EXPECT_EQ(kind_of(told.out), cause.word) << told.out << told.err;
      EXPECT_EQ(plain.exit_code, 1);
      EXPECT_EQ(plain.out, "");
      EXPECT_EQ(told.err, plain.err);
      // The word is the last line before the error line, after any failed_frame line.
      ASSERT_FALSE(told.out.empty());
      EXPECT_EQ(told.out.substr(told.out.rfind('\n', told.out.size() - 2) + 1),
                std::string("error_kind=") + cause.word + test_support::kLineEnd);
    }
  }
}

}  // namespace
