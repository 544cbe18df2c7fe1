#pragma once
// The standard streams of the outcome lines. The version and usage lines go to the wide streams
// on Windows and the narrow ones on POSIX; the result and error lines are narrow everywhere.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "core/native_string.h"
#include "core/status.h"
#include "platform/files.h"

namespace platform {

// The host may close its end of a pipe before a line is written. A write to such a stream then
// fails like any other write instead of ending the process with a signal, so the run still
// returns the exit code it earned. On POSIX, a standard descriptor that the host left closed is
// opened on /dev/null, so that no file of the run takes its place. Call before anything is
// written or opened.
void survive_closed_streams();

std::basic_ostream<NativeChar>& native_out();
std::basic_ostream<NativeChar>& native_err();

// The output path as the result line carries it: the bytes as given on POSIX, UTF-8 on Windows.
// A wide stream without a locale cannot write characters outside it and would cut the line there.
std::string result_line_path(const NativeString& path);

// Standard input as a stream of frames, read as bytes (binary on Windows).
// Whether it is a terminal (a console on Windows), which no host writes frames to.
bool standard_input_is_terminal();
// The file it reads, where it is one: a run must not replace the file it reads its frames from.
std::optional<FileIdentity> standard_input_identity();
// Up to `length` bytes into `buffer`, waiting for at least one; `got` is 0 at the end of the
// stream. A descriptor that the host left closed fails as an invalid handle.
Status read_standard_input(std::uint8_t* buffer, std::size_t length, std::size_t& got);

}  // namespace platform
