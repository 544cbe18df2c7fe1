#include "platform/frame_memory.h"

#include <cstddef>  // defines __GLIBC__ on glibc systems

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

#if defined(__GLIBC__)
namespace {

// Blocks up to this size come from the heap, where they can be reused; it is the largest value
// glibc accepts on 64-bit systems (a 2896 x 2896 BGRA frame). Larger frames stay mapped.
constexpr int kHeapBlockLimit = 32 * 1024 * 1024;
// Free memory at the top of the heap is only handed back beyond this, so the few frame buffers
// of one turn (a 1920 x 1080 frame is 8 MiB) survive until the next.
constexpr int kKeptFreeMemory = 64 * 1024 * 1024;

}  // namespace

void reuse_freed_frame_memory() {
  // One arena for the whole process: frame blocks that library or sink threads allocate and free
  // would otherwise live in per-thread arenas, which give memory back more eagerly.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
  mallopt(M_TRIM_THRESHOLD, kKeptFreeMemory);
}
#else
void reuse_freed_frame_memory() {}
#endif

}  // namespace platform
