#pragma once
// Where the file of frame `index` lives: <frames_dir>/frame_<index, zero-padded>.png
#include <cstdint>

#include "core/native_string.h"
#include "core/options.h"

platform::NativeString frame_path(const Options& options, std::int32_t index);
