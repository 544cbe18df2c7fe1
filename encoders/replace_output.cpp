#include "encoders/replace_output.h"

#include "core/failure.h"
#include "platform/files.h"

void replace_output(const platform::NativeString& output) {
  if (!platform::entry_exists(output)) return;
  platform::Status why = platform::kOk;
  if (platform::delete_file(output, &why)) return;
  // Another run holds it, or it is no file that may go (a folder, a device, a protected file).
  throw Failure(why == platform::kSharingViolation ? ErrorKind::kOutputBusy
                                                   : ErrorKind::kOutputNotReplaceable,
                "The existing animation output could not be replaced.");
}
