/*
 * Turns an output path into a mutex name, made from the folder's identity and a case-folded hash
 * of the file name, and keeps the mutex's handle until the object is destroyed, so a second claim
 * on the same path is turned down. The existence of the mutex is the whole claim: nothing waits on
 * it or owns it.
 */
#include "platform/output_claim.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <string>

#include "platform/files.h"

namespace platform {
namespace {

std::uint64_t fnv1a(const std::wstring& text) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (const wchar_t c : text) {
    const auto folded = static_cast<std::uint32_t>(std::towlower(c));
    for (int shift = 0; shift < 32; shift += 8) hash = (hash ^ ((folded >> shift) & 0xFF)) * 0x100000001B3u;
  }
  return hash;
}

}  // namespace

bool OutputClaim::take(const NativeString& output) {
  const std::size_t slash = output.find_last_of(L"\\/");
  // The separator stays with the folder: C:\a.mp4 gives C:\, the root, where C: alone would mean
  // the drive's current directory.
  const NativeString folder = slash == NativeString::npos ? L"." : output.substr(0, slash + 1);
  const NativeString name = slash == NativeString::npos ? output : output.substr(slash + 1);
  const std::optional<FileIdentity> identity = file_identity(folder);
  if (!identity) return true;
  wchar_t mutex_name[128];
  std::swprintf(mutex_name, 128, L"Local\\tovrin-output-%llx-%llx-%llx-%016llx",
                static_cast<unsigned long long>(identity->volume),
                static_cast<unsigned long long>(identity->index_high),
                static_cast<unsigned long long>(identity->index),
                static_cast<unsigned long long>(fnv1a(name)));
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name);
  if (mutex == nullptr) return true;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // This handle refers to the other claim's mutex; kept open, it would hold the name after that
    // claim ends.
    CloseHandle(mutex);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(mutex);
  return true;
}

OutputClaim::~OutputClaim() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace platform
