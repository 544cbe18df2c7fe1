#include "platform/standard_streams.h"

#include <csignal>
#include <iostream>

namespace platform {

void survive_closed_streams() { std::signal(SIGPIPE, SIG_IGN); }

std::ostream& native_out() { return std::cout; }
std::ostream& native_err() { return std::cerr; }
std::string result_line_path(const NativeString& path) { return path; }

}  // namespace platform
