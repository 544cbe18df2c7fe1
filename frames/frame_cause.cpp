/*
 * Gives a frame's failure a specific cause from its platform status, changing the kind in place.
 */
#include "frames/frame_cause.h"

#include "core/status.h"

void name_frame_cause(Failure& failure) {
  // A cause that was already named is kept.
  if (failure.kind != ErrorKind::kOther) return;
  const auto* status = dynamic_cast<const HResultError*>(&failure);
  // A failure that carries no status counts as kOk here, which falls to the default and becomes a
  // damaged frame.
  const platform::Status code = status != nullptr ? status->status : platform::kOk;
  switch (code) {
    case platform::kFileNotFound:
    case platform::kPathNotFound:
      failure.kind = ErrorKind::kFrameMissing;
      break;
    case platform::kAccessDenied:
    case platform::kInvalidHandle:
    case platform::kSharingViolation:
    case platform::kUnspecified:
      failure.kind = ErrorKind::kFrameUnreadable;
      break;
    case platform::kOutOfMemory:
      failure.kind = ErrorKind::kOutOfMemory;
      break;
    default:
      failure.kind = ErrorKind::kFrameDamaged;
  }
}
