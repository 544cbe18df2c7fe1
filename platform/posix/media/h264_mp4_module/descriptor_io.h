#pragma once
// libavformat's I/O on the run's own descriptor of the output file, the one that holds the lock.
// On a file system whose locks are mandatory (CIFS), any other descriptor of the file is locked
// out, so the muxer must neither open the file by name nor reopen it to move the index to the
// front: every write, seek and read goes through this descriptor, each context at a position of
// its own.
extern "C" {
#include <libavformat/avformat.h>
}

#include "core/c_owners.h"

namespace platform {

// Frees what open_descriptor_io allocated, without flushing; the descriptor stays open.
void free_descriptor_io(AVIOContext* io);
using DescriptorIoOwner = COwner<AVIOContext, free_descriptor_io>;

// A context that writes (or, with `writable` false, reads) the file from offset 0; null when
// memory runs out.
DescriptorIoOwner open_descriptor_io(int fd, bool writable);

// Lets `format` reopen its own output only through `fd`, for reading.
void reopen_through_descriptor(AVFormatContext& format, int fd);

}  // namespace platform
