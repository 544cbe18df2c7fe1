#pragma once
// The validated command line.
#include <cstdint>

#include "core/native_string.h"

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
