#include "platform/posix/media/h264_mp4_module/descriptor_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

constexpr int kBufferBytes = 65536;

// Each context keeps its own offset, so the muxer's reader and writer do not move each other.
struct DescriptorAt {
  int fd = -1;
  std::int64_t offset = 0;
};

DescriptorAt& at(void* opaque) { return *static_cast<DescriptorAt*>(opaque); }

int read_at(void* opaque, std::uint8_t* buffer, int size) {
  DescriptorAt& file = at(opaque);
  ssize_t got = 0;
  do {
    got = ::pread(file.fd, buffer, static_cast<std::size_t>(size), file.offset);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return AVERROR(errno);
  if (got == 0) return AVERROR_EOF;
  file.offset += got;
  return static_cast<int>(got);
}

// libavformat 61 made the bytes to write constant.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using BytesToWrite = const std::uint8_t*;
#else
using BytesToWrite = std::uint8_t*;
#endif

// All or a failure: what is left after a short write is written again, which then tells why
// (a full disk, a file size limit).
int write_at(void* opaque, BytesToWrite bytes, int size) {
  DescriptorAt& file = at(opaque);
  for (int done = 0; done < size;) {
    const ssize_t written =
        ::pwrite(file.fd, bytes + done, static_cast<std::size_t>(size - done), file.offset);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return AVERROR(errno);
    if (written == 0) return AVERROR(EIO);
    done += static_cast<int>(written);
    file.offset += written;
  }
  return size;
}

std::int64_t seek_to(void* opaque, std::int64_t offset, int whence) {
  DescriptorAt& file = at(opaque);
  // AVSEEK_FORCE only allows a seek that the context would rather avoid; it changes nothing here.
  const int how = whence & ~AVSEEK_FORCE;
  std::int64_t base = 0;
  switch (how) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      base = file.offset;
      break;
    case SEEK_END:
    case AVSEEK_SIZE: {
      struct stat info {};
      if (::fstat(file.fd, &info) != 0) return AVERROR(errno);
      if (how == AVSEEK_SIZE) return info.st_size;
      base = info.st_size;
      break;
    }
    default:
      return AVERROR(EINVAL);
  }
  if (base + offset < 0) return AVERROR(EINVAL);
  file.offset = base + offset;
  return file.offset;
}

int descriptor_of(const AVFormatContext& format) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(format.opaque));
}

int reopen_for_reading(AVFormatContext* format, AVIOContext** io, const char* url, int flags,
                       AVDictionary** /*options*/) {
  // The muxer reads back its own file to move the index to the front; nothing else is opened.
  if (flags != AVIO_FLAG_READ || std::strcmp(url, format->url) != 0) return AVERROR(EACCES);
  DescriptorIoOwner reader = open_descriptor_io(descriptor_of(*format), false);
  if (!reader) return AVERROR(ENOMEM);
  *io = reader.release();
  return 0;
}

// The muxer learns here whether reading its file back failed: its reads only see a short file.
int close_reopened(AVFormatContext* /*format*/, AVIOContext* io) {
  const int error = io->error;
  free_descriptor_io(io);
  return error;
}

}  // namespace

void free_descriptor_io(AVIOContext* io) {
  av_free(io->opaque);
  av_freep(&io->buffer);
  avio_context_free(&io);
}

DescriptorIoOwner open_descriptor_io(int fd, bool writable) {
  auto* file = static_cast<DescriptorAt*>(av_malloc(sizeof(DescriptorAt)));
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
  AVIOContext* io =
      file != nullptr && buffer != nullptr
          ? avio_alloc_context(buffer, kBufferBytes, writable ? 1 : 0, file,
                               writable ? nullptr : read_at, writable ? write_at : nullptr, seek_to)
          : nullptr;
  if (io == nullptr) {
    av_free(buffer);
    av_free(file);
    return nullptr;
  }
  *file = DescriptorAt{fd, 0};
  return DescriptorIoOwner(io);
}

void reopen_through_descriptor(AVFormatContext& format, int fd) {
  // The descriptor itself is the context's user data; it outlives the context.
  format.opaque = reinterpret_cast<void*>(static_cast<std::intptr_t>(fd));
  format.io_open = reopen_for_reading;
  format.io_close2 = close_reopened;
}

}  // namespace platform
