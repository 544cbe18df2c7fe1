#pragma once
#include "core/native_string.h"

// Removes whatever file is at `output` so a run never appends to or keeps an earlier file.
// Nothing there (or a failed query) is fine; an entry that cannot be removed (a directory, a
// protected file) raises "The existing animation output could not be replaced.".
void replace_output(const platform::NativeString& output);
