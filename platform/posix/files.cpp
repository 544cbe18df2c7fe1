#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/posix/status.h"

namespace platform {
namespace {

int descriptor_of(std::intptr_t handle) { return static_cast<int>(handle); }

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Every run holds its output under this lock while the file is open, as share mode 0 keeps other
// openers out on Windows; advisory, so it binds only runs of this program.
bool lock_exclusively(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

}  // namespace

bool entry_exists(const NativeString& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool delete_file(const NativeString& path) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) return false;
  // A link goes itself, whatever it points at, as on Windows.
  if (S_ISLNK(entry.st_mode)) return ::unlink(path.c_str()) == 0;
  // As Windows refuses NUL and CON: a device node, a pipe or a socket is never removed.
  if (!S_ISREG(entry.st_mode)) return false;
  // Held under the lock from before the removal until after it, so that a run writing the file
  // keeps it, and no other run removes or empties it meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A file we may not read may still be removed (that is the directory's matter); its lock
    // cannot be asked for.
    return errno == EACCES && ::unlink(path.c_str()) == 0;
  }
  struct stat opened {};
  const bool removed = ::fstat(fd, &opened) == 0 && same_file(entry, opened) &&
                       lock_exclusively(fd) && ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

std::optional<FileIdentity> file_identity(const NativeString& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

Status open_failure_status(const NativeString& path, int error) {
  if (error != ENOENT) return status_from_errno(error);
  const auto slash = path.find_last_of('/');
  if (slash == NativeString::npos) return kFileNotFound;
  const NativeString parent = slash == 0 ? NativeString("/") : path.substr(0, slash);
  struct stat info {};
  if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return kPathNotFound;
  return kFileNotFound;
}

// Locked before it is emptied: a file that another run holds stays as it is.
OutputFile OutputFile::create_always(const NativeString& path, Access access, Status* status) {
  const int mode = access == Access::kReadWrite ? O_RDWR : O_WRONLY;
  OutputFile file(::open(path.c_str(), mode | O_CREAT | O_CLOEXEC, 0666));
  Status result = file.is_open() ? kOk : open_failure_status(path, errno);
  const int fd = descriptor_of(file.handle_);
  struct stat info {};
  if (result == kOk && !lock_exclusively(fd)) {
    result = errno == EWOULDBLOCK ? kSharingViolation : status_from_errno(errno);
  } else if (result == kOk && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
             ::ftruncate(fd, 0) != 0) {
    result = status_from_errno(errno);
  }
  if (result != kOk) file.close();
  if (status != nullptr) *status = result;
  return file;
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
