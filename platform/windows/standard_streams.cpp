#include "platform/standard_streams.h"

#include <windows.h>

#include <algorithm>
#include <iostream>

#include "platform/windows/file_id.h"

namespace platform {
namespace {

// The handle of standard input, or null where the host gave none.
HANDLE standard_input() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  return input == INVALID_HANDLE_VALUE ? nullptr : input;
}

}  // namespace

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

namespace platform {

bool standard_input_is_terminal() {
  DWORD mode = 0;
  const HANDLE input = standard_input();
  return input != nullptr && GetConsoleMode(input, &mode) != 0;
}

std::optional<FileIdentity> standard_input_identity() {
  const HANDLE input = standard_input();
  if (input == nullptr || GetFileType(input) != FILE_TYPE_DISK) return std::nullopt;
  return handle_identity(input);
}

// ReadFile reads bytes as they are: there is no text mode below the C runtime.
Status read_standard_input(std::uint8_t* buffer, std::size_t length, std::size_t& got) {
  got = 0;
  const HANDLE input = standard_input();
  if (input == nullptr) return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
  const bool pipe = GetFileType(input) == FILE_TYPE_PIPE;
  const auto asked = static_cast<DWORD>(std::min<std::size_t>(length, std::size_t{1} << 30));
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(input, buffer, asked, &read, nullptr)) {
      const DWORD error = GetLastError();
      // The writer closed its end of the pipe: the stream ended.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return S_OK;
      return HRESULT_FROM_WIN32(error);
    }
    // A pipe hands over an empty write as an empty read; only a file ends that way.
    if (read == 0 && pipe) continue;
    got = read;
    return S_OK;
  }
}

}  // namespace platform
