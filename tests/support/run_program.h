#pragma once
// Runs the built encoder (or any program) as a host would: arguments as given, both output
// streams captured, exit code returned.
#include <string>
#include <vector>

namespace test_support {

struct ProgramResult {
  int exit_code = -1;  // on POSIX, 128 + the signal's number when a signal ended the program
  std::string out;
  std::string err;
  bool timed_out = false;
};

// Arguments are UTF-8 on Windows (passed on as wide strings) and bytes on POSIX.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments);

// An installed tool (ffmpeg, ffprobe, webpinfo) found on the PATH through /usr/bin/env; on Windows
// none is run and the exit code is 127, as for a tool that is not installed.
ProgramResult run_tool(const std::vector<std::string>& command);

// The encoder under test: the build's on POSIX; on Windows the one beside the test program, in the
// build folder and in the test bundle that runs on Windows machines alike.
std::string encoder_program();

#ifndef _WIN32
// Where the program's output streams go, and how long it may take.
struct RunSettings {
  static constexpr int kCapture = -1;
  static constexpr int kClosed = -2;     // the program starts with the descriptor closed
  static constexpr int kInherited = -3;  // the test's own
  int stdin_fd = kInherited;             // kInherited or kClosed
  int stdout_fd = kCapture;  // handed to the program as its standard output, or captured in `out`
  int stderr_fd = kCapture;  // likewise for standard error and `err`
  int deadline_seconds = 0;  // past it the program is killed and `timed_out` set; 0 waits for ever
};

// The program starts with the default action for SIGPIPE, whatever the test runner set, so a
// test sees the program's own handling of a closed stream.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const RunSettings& settings);
#endif

// How the program's text lines end: its streams are in text mode on Windows.
#ifdef _WIN32
inline constexpr const char* kLineEnd = "\r\n";
#else
inline constexpr const char* kLineEnd = "\n";
#endif

}  // namespace test_support
