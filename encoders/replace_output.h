#pragma once
#include "core/native_string.h"

// Clears the output path before a run reads any frame, so a run never appends to or keeps an
// earlier file: whatever file is there is removed. Nothing there (or a failed query) is fine; an
// entry that cannot be removed (a directory, a device, a protected file, another run's output)
// raises "The existing animation output could not be replaced.".
void replace_output(const platform::NativeString& output);
