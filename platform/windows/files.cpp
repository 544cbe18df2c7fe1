#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/windows/file_id.h"
#include "platform/windows/long_path.h"

namespace platform {
namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The 128-bit id of Windows 8 and later: the 64-bit file index is not unique on ReFS (Dev
// Drives use it). On NTFS the long id is the short one widened, so both forms agree there.
std::optional<FileIdentity> long_file_id(HANDLE handle) {
  FILE_ID_INFO info{};
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &info, sizeof info) == 0) {
    return std::nullopt;
  }
  FileIdentity identity{info.VolumeSerialNumber};
  static_assert(sizeof info.FileId.Identifier == 2 * sizeof identity.index);
  std::memcpy(&identity.index, info.FileId.Identifier, sizeof identity.index);
  std::memcpy(&identity.index_high, info.FileId.Identifier + sizeof identity.index,
              sizeof identity.index_high);
  return identity;
}

// Where the file system does not answer the long form (FAT, older systems).
std::optional<FileIdentity> short_file_id(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) == 0) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

}  // namespace

std::optional<FileIdentity> handle_identity(HANDLE handle) {
  std::optional<FileIdentity> identity = long_file_id(handle);
  if (!identity) identity = short_file_id(handle);
  return identity;
}

bool entry_exists(const NativeString& path) {
  return GetFileAttributesW(long_path_form(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool delete_file(const NativeString& path, Status* why) {
  if (DeleteFileW(long_path_form(path).c_str()) != 0) return true;
  if (why != nullptr) *why = HRESULT_FROM_WIN32(GetLastError());
  return false;
}

NativeString temporary_path_beside(const NativeString& output) {
  constexpr std::size_t kLongestName = 255;
  // A drive's own current folder ("C:out.mp4") ends at the colon.
  const std::size_t separator = output.find_last_of(L"\\/:");
  const std::size_t name_at = separator == NativeString::npos ? 0 : separator + 1;
  NativeString name = output.substr(name_at);
  const NativeString prefix =
      L".tovrin_video_encoder-" + std::to_wstring(GetCurrentProcessId()) + L"-";
  if (prefix.size() + name.size() > kLongestName) {
    const std::size_t dot = name.find_last_of(L'.');
    name = dot == NativeString::npos || name.size() - dot > 16 ? L"" : name.substr(dot);
  }
  return output.substr(0, name_at) + prefix + name;
}

bool remove_own_file(const NativeString& path) {
  return DeleteFileW(long_path_form(path).c_str()) != 0;
}

// The temporary file was hidden; the output is not.
Status rename_over(const NativeString& from, const NativeString& to) {
  const std::wstring source = long_path_form(from);
  SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (MoveFileExW(source.c_str(), long_path_form(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
    return kOk;
  }
  const Status status = HRESULT_FROM_WIN32(GetLastError());
  SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_HIDDEN);
  return status;
}

Status replaceable_entry(const NativeString& path) {
  const DWORD attributes = GetFileAttributesW(long_path_form(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return GetLastError() == ERROR_PATH_NOT_FOUND ? kPathNotFound : kOk;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? kAccessDenied : kOk;
}

// Opened for its attributes only, which no share mode keeps out.
std::optional<FileIdentity> file_identity(const NativeString& path) {
  const HANDLE handle = CreateFileW(long_path_form(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileIdentity> identity = handle_identity(handle);
  CloseHandle(handle);
  return identity;
}

// Share mode 0: no other opener is admitted while the file is held.
OutputFile OutputFile::create_always(const NativeString& path, Access access, Status* status) {
  const DWORD desired = access == Access::kReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
  const HANDLE handle = CreateFileW(long_path_form(path).c_str(), desired, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (status != nullptr) {
    *status = handle != INVALID_HANDLE_VALUE ? kOk : HRESULT_FROM_WIN32(GetLastError());
  }
  return OutputFile(reinterpret_cast<std::intptr_t>(handle));
}

OutputFile OutputFile::create_temporary(const NativeString& path, Status* status) {
  const HANDLE handle =
      CreateFileW(long_path_form(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE,
                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (status != nullptr) {
    *status = handle != INVALID_HANDLE_VALUE ? kOk : HRESULT_FROM_WIN32(GetLastError());
  }
  return OutputFile(reinterpret_cast<std::intptr_t>(handle));
}

bool OutputFile::write(const void* data, std::size_t length) {
  DWORD written = 0;
  return WriteFile(handle_of(handle_), data, static_cast<DWORD>(length), &written, nullptr) != 0 &&
         written == length;
}

bool OutputFile::seek(std::int64_t offset) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  return SetFilePointerEx(handle_of(handle_), distance, nullptr, FILE_BEGIN) != 0;
}

std::int64_t OutputFile::position() const {
  LARGE_INTEGER zero{};
  LARGE_INTEGER offset{};
  if (SetFilePointerEx(handle_of(handle_), zero, &offset, FILE_CURRENT) == 0) return -1;
  return offset.QuadPart;
}

InputFile::~InputFile() {
  if (is_open()) CloseHandle(handle_of(handle_));
}

// Others may read, write, rename or remove it meanwhile; a folder fails to open (access denied).
InputFile InputFile::open(const NativeString& path, Status& status) {
  const HANDLE handle = CreateFileW(long_path_form(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  status = handle != INVALID_HANDLE_VALUE ? kOk : HRESULT_FROM_WIN32(GetLastError());
  return InputFile(reinterpret_cast<std::intptr_t>(handle));
}

// A pipe whose writer has gone ends the file, as its end does.
std::int64_t InputFile::read(void* data, std::size_t length, Status& status) {
  DWORD count = 0;
  const DWORD most = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
  if (ReadFile(handle_of(handle_), data, most, &count, nullptr) != 0) return count;
  const DWORD error = GetLastError();
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
  status = HRESULT_FROM_WIN32(error);
  return -1;
}

// The handle is gone whatever the result, so it is never closed twice.
Status OutputFile::close() {
  if (!is_open()) return kOk;
  return CloseHandle(handle_of(std::exchange(handle_, kClosed))) != 0
             ? kOk
             : HRESULT_FROM_WIN32(GetLastError());
}

}  // namespace platform
