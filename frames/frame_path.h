#pragma once
// Where the file of frame `index` lives: <frames_dir>/frame_<index, zero-padded>.png
#include <cstdint>

#include "app/options.h"
#include "platform/native_string.h"

platform::NativeString frame_path(const Options& options, std::int32_t index);
