#include "platform/posix/output_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/posix/status.h"

namespace platform {
namespace {

// Each attempt after the first follows a removal or replacement by another run in the short time
// between an open and its lock; a path that keeps changing that often is held by someone else.
constexpr int kAttempts = 8;

// The errors of a file system that has no lock to give this descriptor. EBADF: NFS emulates flock
// with byte-range locks, and an exclusive one needs a descriptor open for writing.
bool no_lock_to_be_had(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL || error == EBADF;
}

// A path that names another entry than the open file, or none: removed or replaced since the
// open.
constexpr int kMoved = -1;

// 0 when `fd` (whose information goes to `opened`) is still the entry at the path; kMoved; or
// the errno of a look that failed.
int check_still_at_path(const NativeString& path, int fd, struct stat& opened) {
  if (::fstat(fd, &opened) != 0) return errno;
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) return errno == ENOENT ? kMoved : errno;
  const bool same =
      opened.st_nlink > 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
  return same ? 0 : kMoved;
}

}  // namespace

OutputLock::OutputLock(const NativeString& path, int flags, mode_t mode) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd_ < 0) {
      status_ = open_failure_status(path, errno);
      return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && !no_lock_to_be_had(errno)) {
      status_ = errno == EWOULDBLOCK ? kSharingViolation : status_from_errno(errno);
      ::close(std::exchange(fd_, -1));
      return;
    }
    const int checked = check_still_at_path(path, fd_, info_);
    if (checked == 0) return;
    ::close(std::exchange(fd_, -1));
    if (checked != kMoved) {
      status_ = status_from_errno(checked);
      return;
    }
  }
  status_ = kSharingViolation;
}

OutputLock::~OutputLock() {
  if (fd_ >= 0) ::close(fd_);
}

int OutputLock::release() { return std::exchange(fd_, -1); }

}  // namespace platform
