#pragma once
// Where system errors become the Windows-compatible status codes (libspng's errors: beside the
// image decoder, in spng_status.h).
#include "core/native_string.h"
#include "core/status.h"

namespace platform {

// Maps an errno value of a failed system call to a status of core/status.h.
Status status_from_errno(int error);

// The status of the exception being handled, for code that must not let one pass (a thread of its
// own, a C entry point): out of memory for a failed allocation, the unspecified failure for
// anything else. Call only inside a handler.
Status status_from_current_exception();

// The status of a failed open of `path` with `error` (an errno value): a missing parent
// directory is told apart from a missing file, as Windows does.
Status open_failure_status(const NativeString& path, int error);

}  // namespace platform
