#include "platform/status.h"

#include <cerrno>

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
    case ENOMEM:
      return kOutOfMemory;
    case EINVAL:
    case ENAMETOOLONG:
    case ELOOP:
      return kInvalidArgument;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    default:
      return kUnspecified;
  }
}

}  // namespace platform
