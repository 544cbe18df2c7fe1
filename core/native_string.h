#pragma once
// Arguments and paths are kept exactly as the caller gave them. On POSIX they are byte strings;
// no locale or conversion is ever applied.
#include <string>

namespace platform {
using NativeString = std::string;
}  // namespace platform
