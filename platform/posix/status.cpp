#include "platform/posix/status.h"

#include <cerrno>
#include <new>

namespace platform {

Status status_from_errno(int error) {
  switch (error) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case ENOMEM:
      return kOutOfMemory;
    case EINVAL:
    case ENAMETOOLONG:
    case ELOOP:
      return kInvalidArgument;
    case EEXIST:
      return kFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    default:
      return kUnspecified;
  }
}

Status status_from_current_exception() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (...) {
    return kUnspecified;
  }
}

}  // namespace platform
