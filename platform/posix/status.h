#pragma once
// The one place where POSIX and library errors become the Windows-compatible status codes.
#include "core/status.h"

namespace platform {

// Maps an errno value of a failed system call to the table above.
Status status_from_errno(int error);

// Maps a libspng error to the table above. Whatever the library does not name more precisely is
// damaged image data.
Status status_from_spng(int error);

}  // namespace platform
