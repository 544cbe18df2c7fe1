#pragma once
// Arguments and paths are kept exactly as the caller gave them: wide strings on Windows, byte
// strings on POSIX. No locale, code page or conversion is ever applied to them.
#include <string>

namespace platform {

#ifdef _WIN32
using NativeChar = wchar_t;
#define NATIVE_TEXT(text) L##text
#else
using NativeChar = char;
#define NATIVE_TEXT(text) text
#endif

using NativeString = std::basic_string<NativeChar>;

// The separator that frame_path adds to a directory, and the characters that already end one:
// Windows takes both slashes, POSIX only the forward one (a back-slash is part of a name there).
#ifdef _WIN32
inline constexpr NativeChar kPathSeparator = L'\\';
constexpr bool ends_with_separator(const NativeString& path) {
  return !path.empty() && (path.back() == L'\\' || path.back() == L'/');
}
#else
inline constexpr NativeChar kPathSeparator = '/';
constexpr bool ends_with_separator(const NativeString& path) {
  return !path.empty() && path.back() == '/';
}
#endif

}  // namespace platform
