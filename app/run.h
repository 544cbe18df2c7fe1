#pragma once
// The whole life of the process: version, usage, or one encoding run. Returns the exit code.
int run(int argc, const char* const* argv);
