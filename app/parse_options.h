#pragma once
#include "core/options.h"

// Reads "--name value" pairs (argv[0] is skipped), fills and checks the record; raises a
// runtime error with a fixed message on the first failing check.
Options parse_options(int argc, const platform::NativeChar* const* argv);
