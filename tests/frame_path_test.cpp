#include "frames/frame_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/native_text.h"

namespace {

struct Case {
  const char* frames_dir;
  int frame_count;
  int index;
  const char* path;
};

void expect_paths(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    Options options;
    options.frames_dir = test_support::native(c.frames_dir);
    options.frame_count = c.frame_count;
    EXPECT_EQ(frame_path(options, c.index), test_support::native(c.path))
        << c.frames_dir << " " << c.index;
  }
}

TEST(FramePath, NamesFollowTheFrameCount) {
  expect_paths({
      {"", 1, 0, "frame_00000.png"},
      {"", 12, 11, "frame_00011.png"},
      {"", 36000, 35999, "frame_35999.png"},
      {"", 99999, 7, "frame_00007.png"},
      {"", 100000, 7, "frame_000007.png"},
      {"", 1000000, 7, "frame_0000007.png"},
      {"", 3, 123456, "frame_123456.png"},  // a longer index is written whole
  });
}

// Windows adds a back-slash unless the directory already ends in either slash; on POSIX a
// back-slash is an ordinary character, so a slash is still added after it. Nothing else changes.
TEST(FramePath, DirectoriesGetTheSystemsSeparator) {
  expect_paths({
#ifdef _WIN32
      {"C:\\anim\\frames", 3, 0, "C:\\anim\\frames\\frame_00000.png"},
      {"C:\\anim\\frames\\", 3, 2, "C:\\anim\\frames\\frame_00002.png"},
      {"C:/anim/frames/", 3, 1, "C:/anim/frames/frame_00001.png"},
      {"C:/anim/frames", 3, 1, "C:/anim/frames\\frame_00001.png"},
      {"frames", 12, 11, "frames\\frame_00011.png"},
      {".\\a b/..\\c", 1, 0, ".\\a b/..\\c\\frame_00000.png"},
#else
      {"/anim/frames", 3, 0, "/anim/frames/frame_00000.png"},
      {"/anim/frames/", 3, 2, "/anim/frames/frame_00002.png"},
      {"C:\\anim\\frames\\", 3, 1, "C:\\anim\\frames\\/frame_00001.png"},
      {"frames", 12, 11, "frames/frame_00011.png"},
      {"./a b/../c", 1, 0, "./a b/../c/frame_00000.png"},
#endif
  });
}

}  // namespace
