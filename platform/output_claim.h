#pragma once
// A run's claim on its output path, held for the whole run, so that a second run to the same
// output is refused even while the first has not created its file yet (WebP writes its file only
// once the animation is assembled). The claim leaves nothing in the file system and ends with
// the process, however it ends: on POSIX an abstract Unix socket named after the output (its
// folder's device and inode, and its name), on Windows a named mutex (the folder's volume and
// file id, and its name, case folded).
#include <cstdint>

#include "core/native_string.h"

namespace platform {

class OutputClaim {
 public:
  // Claims `output`; false when another run holds a claim on it. A path whose folder cannot be
  // examined is not claimed (and true): the run then fails at its output as it always has.
  bool take(const NativeString& output);

  OutputClaim() = default;
  OutputClaim(const OutputClaim&) = delete;
  OutputClaim& operator=(const OutputClaim&) = delete;
  ~OutputClaim();

 private:
  std::intptr_t handle_ = -1;  // the socket, or the mutex's handle
};

}  // namespace platform
