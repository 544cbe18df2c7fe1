#include "platform/standard_streams.h"

#include <windows.h>

#include <iostream>

namespace platform {

// A write to a closed pipe only fails on Windows; there is no signal to keep away.
void survive_closed_streams() {}

std::wostream& native_out() { return std::wcout; }
std::wostream& native_err() { return std::wcerr; }

// Paths may hold unpaired surrogates, which become U+FFFD: the line stays whole.
std::string result_line_path(const NativeString& path) {
  if (path.empty()) return {};
  const int length = static_cast<int>(path.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, path.data(), length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path.data(), length, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

}  // namespace platform
