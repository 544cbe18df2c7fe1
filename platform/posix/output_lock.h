#pragma once
// How a run holds an output file on POSIX, as share mode 0 does on Windows: an exclusive `flock`
// on the open descriptor, taken before the file is emptied or removed and kept until it is closed.
// A lock is only worth something on the file that the path still names: between the open and the
// lock another run may have removed or replaced it, so the locked descriptor is checked against
// the path (the entry itself, a link never followed) and opened again when the path names another
// entry or none.
#include <sys/stat.h>
#include <sys/types.h>

#include <utility>

#include "core/native_string.h"
#include "core/status.h"

namespace platform {

class OutputLock {
 public:
  // Opens `path` with `flags` (O_CLOEXEC is added; `mode` is used when O_CREAT creates the file)
  // and locks it. `flags` should hold O_NOFOLLOW, as the path is compared with the open file
  // without following a link. Where the file system has no locks to give (NFS refusing an
  // exclusive lock on a descriptor not open for writing, ENOLCK, EOPNOTSUPP, EINVAL) the file
  // stays open unlocked: the lock only keeps other runs of this program out.
  OutputLock(const NativeString& path, int flags, mode_t mode);
  ~OutputLock();
  OutputLock(OutputLock&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), status_(other.status_), info_(other.info_) {}
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;

  // Why there is no descriptor: the open's failure as opening the file would report it,
  // kSharingViolation when another run holds the file (or keeps replacing it), or the failure of
  // a look at the file or the path while checking them (an I/O error, a stale NFS handle).
  Status status() const { return status_; }
  bool is_open() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }
  // What the open file is (valid while it is open).
  const struct stat& info() const { return info_; }
  // Hands the descriptor, with its lock, to the caller.
  int release();

 private:
  int fd_ = -1;
  Status status_ = kOk;
  struct stat info_ {};
};

}  // namespace platform
