// Paths as Windows hosts pass them: characters outside any code page, both slashes mixed, and
// paths longer than MAX_PATH. The result line carries the output path as UTF-8, whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/windows/long_path.h"
#include "tests/support/encoder_run.h"
#include "tests/support/example_frames.h"
#include "tests/support/png_writer.h"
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

// The form a path takes at the Win32 and WIC calls: as given while its full form fits in
// MAX_PATH; past it, the extended-length form of the full path, which the system no longer
// normalises, so it must already be absolute, with '\' only and without '.' or '..'.
TEST(WindowsPaths, PathsPastMaxPathTakeTheExtendedFormOfTheirFullPath) {
  const std::wstring deep = L"\\" + std::wstring(100, L'd') + L"\\" + std::wstring(100, L'e') +
                            L"\\" + std::wstring(100, L'f');
  const std::wstring deep_slashes = L"/" + std::wstring(100, L'd') + L"/./x/../" +
                                    std::wstring(100, L'e') + L"/" + std::wstring(100, L'f');
  struct Case {
    const char* label;
    std::wstring given;
    std::wstring expected;
  };
  const Case cases[] = {
      {"short relative", L"frames\\..\\out.webm", L"frames\\..\\out.webm"},
      {"short absolute with slashes", L"C:/tmp/./out.webm", L"C:/tmp/./out.webm"},
      {"long drive path", L"C:" + deep + L"\\out.webm", L"\\\\?\\C:" + deep + L"\\out.webm"},
      {"long drive path with slashes, '.' and '..'", L"C:" + deep_slashes + L"/out.webm",
       L"\\\\?\\C:" + deep + L"\\out.webm"},
      {"long server path", L"\\\\server\\share" + deep + L"\\out.webm",
       L"\\\\?\\UNC\\server\\share" + deep + L"\\out.webm"},
      {"long path already extended", L"\\\\?\\C:" + deep + L"\\.\\out.webm",
       L"\\\\?\\C:" + deep + L"\\.\\out.webm"},
      {"device path", L"\\\\.\\NUL", L"\\\\.\\NUL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(platform::long_path_form(c.given), c.expected);
  }
  // A long relative path is made full from the current directory.
  const std::wstring relative = std::wstring(100, L'r') + L"\\" + std::wstring(100, L's') + L"\\" +
                                std::wstring(100, L't') + L"\\out.webm";
  const std::wstring extended = platform::long_path_form(relative);
  EXPECT_EQ(extended.rfind(L"\\\\?\\", 0), 0u);
  EXPECT_EQ(extended.substr(extended.size() - relative.size()), relative);
  EXPECT_EQ(std::filesystem::path(extended.substr(4))
                .parent_path()
                .parent_path()
                .parent_path()
                .parent_path(),
            std::filesystem::current_path());
}

// A frames folder and an output path of more than 300 characters, as deep per-user caches with a
// job id make them. (Wine does not hold plain paths to MAX_PATH, so here this shows that the
// files and WIC take the extended form; Windows without the long-path setting needs it.)
TEST(WindowsPaths, FramesAndOutputPastMaxPathWork) {
  const Animation animation{16, 12, 10, 2, "balanced"};
  const TempDir dir;
  std::string deep = dir.path();
  for (const char c : {'a', 'b', 'c', 'd', 'e', 'f'}) {
    deep += "/" + std::string(50, c);
    // Set up in the extended form, which Windows takes whatever its long-path setting.
    std::filesystem::create_directory(platform::long_path_form(test_support::native_path(deep)));
  }
  // The extended form takes '\' only.
  const std::string setup_frames =
      test_support::path_text(platform::long_path_form(test_support::native_path(deep)));
  for (int i = 0; i < animation.frame_count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "\\frame_%05d.png", i);
    test_support::write_png_rgba(setup_frames + name, animation.width, animation.height,
                                 test_support::example_frame_rgba(animation.width, animation.height,
                                                                  i, animation.frame_count));
  }
  for (const char* format : {"webp", "webm"}) {
    SCOPED_TRACE(format);
    const std::string output = deep + "/" + std::string(40, 'o') + "." + format;
    ASSERT_GT(deep.size(), 300u);
    ASSERT_GT(output.size(), 340u);
    const test_support::ProgramResult run =
        test_support::run_encoder(format, animation, deep, output);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, test_support::result_line(animation.frame_count, output));
    EXPECT_EQ(run.err, "");
    const std::vector<unsigned char> file = test_support::read_file(
        test_support::path_text(platform::long_path_form(test_support::native_path(output))));
    ASSERT_GE(file.size(), 12u);
    const std::string magic = std::string(format) == "webp"
                                  ? std::string(file.begin() + 8, file.begin() + 12)
                                  : std::string(file.begin(), file.begin() + 4);
    EXPECT_EQ(magic, std::string(format) == "webp" ? "WEBP" : "\x1A\x45\xDF\xA3");
  }
}

}  // namespace
