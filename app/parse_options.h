#pragma once
#include "core/options.h"

// Reads "--name value" pairs (argv[0] is skipped), fills and checks the record; raises a
// runtime error with a fixed message on the first failing check.
Options parse_options(int argc, const platform::NativeChar* const* argv);

// Whether the command line asks for progress lines ("--progress lines" among the pairs that can
// be read), so that a run whose command line fails its checks still names the cause.
bool asks_for_progress_lines(int argc, const platform::NativeChar* const* argv);
