#include "tests/support/encoder_run.h"

#include <cstdio>

namespace test_support {

std::string frame_file(const std::string& frames_dir, int index) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%05d.png", index);
  return frames_dir + name;
}

ProgramResult run_encoder(const std::string& format, const Animation& animation,
                          const std::string& frames_dir, const std::string& output) {
  return run_program(TOVRIN_ENCODER_PATH,
                     {"--format", format, "--frames-dir", frames_dir, "--output", output, "--width",
                      std::to_string(animation.width), "--height", std::to_string(animation.height),
                      "--fps", std::to_string(animation.fps), "--frame-count",
                      std::to_string(animation.frame_count), "--quality", animation.quality});
}

}  // namespace test_support
