#include "frames/frame_path.h"

#include <gtest/gtest.h>

#include <vector>

TEST(FramePath, NamesFollowTheFrameCountAndTheDirectory) {
  struct Case {
    const char* frames_dir;
    int frame_count;
    int index;
    const char* path;
  };
  const std::vector<Case> cases = {
      {"/anim/frames", 3, 0, "/anim/frames/frame_00000.png"},
      {"/anim/frames/", 3, 2, "/anim/frames/frame_00002.png"},
      // A back-slash is an ordinary character on POSIX, so a separator is still added.
      {"C:\\anim\\frames\\", 3, 1, "C:\\anim\\frames\\/frame_00001.png"},
      {"frames", 12, 11, "frames/frame_00011.png"},
      {"frames", 36000, 35999, "frames/frame_35999.png"},
      {"frames", 99999, 7, "frames/frame_00007.png"},
      {"frames", 100000, 7, "frames/frame_000007.png"},
      {"frames", 1000000, 7, "frames/frame_0000007.png"},
      {"frames", 3, 123456, "frames/frame_123456.png"},  // a longer index is written whole
      {"./a b/../c", 1, 0, "./a b/../c/frame_00000.png"},
      {"", 1, 0, "frame_00000.png"},
  };
  for (const auto& c : cases) {
    Options options;
    options.frames_dir = c.frames_dir;
    options.frame_count = c.frame_count;
    EXPECT_EQ(frame_path(options, c.index), c.path) << c.frames_dir << " " << c.index;
  }
}
