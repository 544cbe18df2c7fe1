#pragma once
// Running the built encoder on an animation, as the end-to-end tests of every format do.
#include <string>

#include "tests/support/run_program.h"

namespace test_support {

struct Animation {
  int width = 16;
  int height = 12;
  int fps = 30;
  int frame_count = 3;
  const char* quality = "balanced";
};

// The file of frame `index` in `frames_dir`, as the encoder names it.
std::string frame_file(const std::string& frames_dir, int index);

ProgramResult run_encoder(const std::string& format, const Animation& animation,
                          const std::string& frames_dir, const std::string& output);

}  // namespace test_support
