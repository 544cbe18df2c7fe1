#pragma once
// The file that times each frame on its own: one line per frame, each a whole number of
// milliseconds from 1 to 60000 in decimal digits, the lines ending in LF or CRLF (the last one may
// end without).
#include <cstdint>
#include <vector>

#include "core/native_string.h"

// Raises "The frame durations file could not be read." when the file cannot be opened or read,
// and "The frame durations file must hold one whole number of milliseconds per frame." when a
// line is missing, extra, empty or not such a number.
std::vector<std::int32_t> read_frame_durations(const platform::NativeString& path,
                                               std::int32_t frame_count);
