#include "platform/windows/long_path.h"

#include <windows.h>

#include <string_view>

namespace platform {
namespace {

bool starts_with(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool is_device_form(std::wstring_view path) {
  return starts_with(path, L"\\\\?\\") || starts_with(path, L"\\\\.\\") ||
         starts_with(path, L"\\??\\");
}

// Empty where the system cannot make a full path of it.
std::wstring full_path(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return {};
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return {};
  full.resize(length);
  return full;
}

bool is_drive_path(std::wstring_view full) {
  return full.size() >= 3 && full[1] == L':' && full[2] == L'\\';
}

bool is_server_path(std::wstring_view full) {
  return starts_with(full, L"\\\\") && !is_device_form(full);
}

}  // namespace

std::wstring long_path_form(const std::wstring& path) {
  if (is_device_form(path)) return path;
  const std::wstring full = full_path(path);
  if (full.size() < MAX_PATH) return path;
  if (is_drive_path(full)) return L"\\\\?\\" + full;
  if (is_server_path(full)) return L"\\\\?\\UNC\\" + full.substr(2);
  return path;
}

}  // namespace platform
