#include "platform/frame_memory.h"

namespace platform {

// The Windows heap keeps freed blocks for reuse by itself.
void reuse_freed_frame_memory() {}

}  // namespace platform
