#pragma once
// Every frame allocates and frees a few full-frame buffers (the decoded pixels, the codec's copy
// of them). By default glibc returns that memory to the system after each frame and faults in
// fresh zeroed pages for the next one, which at HD sizes costs more than the encoding itself.
namespace platform {

// Keeps freed frame-sized memory in the process for the next frame. Call once before encoding,
// before any thread starts.
void reuse_freed_frame_memory();

}  // namespace platform
