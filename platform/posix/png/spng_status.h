#pragma once
// libspng's errors as the status codes of the platform layer (platform/posix/status.h).
#include "core/status.h"

namespace platform {

// Whatever the library does not name more precisely is damaged image data.
Status status_from_spng(int error);

}  // namespace platform
