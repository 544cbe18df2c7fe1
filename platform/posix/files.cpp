#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/posix/status.h"

namespace platform {
namespace {

int descriptor_of(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

bool entry_exists(const NativeString& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool delete_file(const NativeString& path) { return ::unlink(path.c_str()) == 0; }

Status open_failure_status(const NativeString& path, int error) {
  if (error != ENOENT) return status_from_errno(error);
  const auto slash = path.find_last_of('/');
  if (slash == NativeString::npos) return kFileNotFound;
  const NativeString parent = slash == 0 ? NativeString("/") : path.substr(0, slash);
  struct stat info {};
  if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return kPathNotFound;
  return kFileNotFound;
}

OutputFile OutputFile::create_always(const NativeString& path, Access access, Status* status) {
  const int mode = access == Access::kReadWrite ? O_RDWR : O_WRONLY;
  const int fd = ::open(path.c_str(), mode | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (status != nullptr) *status = fd >= 0 ? kOk : open_failure_status(path, errno);
  return OutputFile(fd);
}

bool OutputFile::write(const void* data, std::size_t length) {
  if (length == 0) return true;
  ssize_t written = 0;
  do {
    written = ::write(descriptor_of(handle_), data, length);
  } while (written < 0 && errno == EINTR);
  return written >= 0 && static_cast<std::size_t>(written) == length;
}

bool OutputFile::seek(std::int64_t offset) {
  return offset >= 0 && ::lseek(descriptor_of(handle_), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::int64_t OutputFile::position() const {
  const off_t offset = ::lseek(descriptor_of(handle_), 0, SEEK_CUR);
  return offset < 0 ? -1 : static_cast<std::int64_t>(offset);
}

void OutputFile::close() {
  if (is_open()) ::close(descriptor_of(std::exchange(handle_, kClosed)));
}

}  // namespace platform
