#pragma once
// libav's results as status codes: libav reports system failures as negated errno values, and its
// own error tags map to the unspecified failure.
extern "C" {
#include <libavutil/error.h>
}

#include "core/status.h"
#include "platform/posix/status.h"

namespace platform {

inline Status status_from_av_error(int error) { return status_from_errno(AVUNERROR(error)); }

inline Status status_of(int result) { return result < 0 ? status_from_av_error(result) : kOk; }

}  // namespace platform
