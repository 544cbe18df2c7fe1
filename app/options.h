#pragma once
// The validated command line.
#include <cstdint>

#include "platform/native_string.h"

struct Options {
  platform::NativeString format = "mp4";
  platform::NativeString frames_dir;
  platform::NativeString output;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t fps = 0;
  std::int32_t frame_count = 0;
  platform::NativeString quality = "balanced";
};

// Reads "--name value" pairs (argv[0] is skipped), fills and checks the record; raises a
// runtime error with a fixed message on the first failing check.
Options parse_options(int argc, const char* const* argv);
