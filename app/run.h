#pragma once
// The whole life of the process: version, usage, or one encoding run. Returns the exit code.
#include "core/native_string.h"

int run(int argc, const platform::NativeChar* const* argv);
