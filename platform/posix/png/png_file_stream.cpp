#include "platform/posix/png/png_file_stream.h"

#include <fcntl.h>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "platform/posix/png/big_endian.h"
#include "platform/posix/status.h"

namespace platform {
namespace {

constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Critical chunks and tRNS (the transparent colour) are all that the pixels depend on.
bool needed_for_pixels(const std::uint8_t* type) {
  const bool ancillary = (type[0] & 0x20) != 0;
  return !ancillary || std::memcmp(type, "tRNS", 4) == 0;
}

}  // namespace

PngFileStream::PngFileStream(int fd) : fd_(fd) {}

PngFileStream::~PngFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

Status PngFileStream::open(const NativeString& path, std::unique_ptr<PngFileStream>& stream) {
  // Non-blocking only for the open itself, so a pipe without a writer cannot hold it up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return open_failure_status(path, errno);
  std::unique_ptr<PngFileStream> opened(new (std::nothrow) PngFileStream(fd));
  if (!opened) {
    ::close(fd);
    return kOutOfMemory;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) return status_from_errno(errno);
  // Only regular files are frames. Windows refuses to open a directory as a file (access
  // denied); a pipe or a device is refused the same way, as it could block or never end.
  if (!S_ISREG(info.st_mode)) return kAccessDenied;
  opened->file_size_ = static_cast<std::uint64_t>(info.st_size);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return status_from_errno(errno);
  opened->buffer_.reset(new (std::nothrow) std::uint8_t[kBufferSize]);
  if (!opened->buffer_) return kOutOfMemory;
  opened->data_ = opened->buffer_.get();
  if (const Status status = opened->open_signature()) return status;
  stream = std::move(opened);
  return kOk;
}

Status PngFileStream::open(const std::uint8_t* bytes, std::size_t size,
                           std::unique_ptr<PngFileStream>& stream) {
  std::unique_ptr<PngFileStream> opened(new (std::nothrow) PngFileStream(-1));
  if (!opened) return kOutOfMemory;
  opened->file_size_ = size;
  opened->data_ = const_cast<std::uint8_t*>(bytes);
  opened->end_ = size;
  opened->end_offset_ = size;
  if (const Status status = opened->open_signature()) return status;
  stream = std::move(opened);
  return kOk;
}

Status PngFileStream::open_signature() {
  if (!ensure(sizeof kSignature)) return failed_ ? kStreamRead : kComponentNotFound;
  if (std::memcmp(data_ + begin_, kSignature, sizeof kSignature) != 0) return kComponentNotFound;
  return kOk;
}

bool PngFileStream::ensure(std::size_t count) {
  if (end_ - begin_ >= count) return true;
  if (fd_ < 0) return false;  // the file in memory is all there is
  std::memmove(data_, data_ + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  while (end_ < count) {
    const ssize_t got = ::read(fd_, data_ + end_, kBufferSize - end_);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
      end_offset_ += static_cast<std::uint64_t>(got);
    } else if (got == 0) {
      return false;
    } else if (errno != EINTR) {
      failed_ = true;
      return false;
    }
  }
  return true;
}

bool PngFileStream::start_next_chunk() {
  while (ensure(8)) {
    const std::uint8_t* header = data_ + begin_;
    // Length, type, data and checksum.
    std::uint64_t chunk_size = std::uint64_t{read_be32(header)} + 12;
    if (needed_for_pixels(header + 4)) {
      pass_left_ = chunk_size;
      std::memcpy(chunk_header_, header, sizeof chunk_header_);
      return true;
    }
    while (chunk_size > 0) {
      if (begin_ == end_ && !ensure(1)) return false;
      const std::size_t skipped =
          static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, end_ - begin_));
      begin_ += skipped;
      chunk_size -= skipped;
    }
  }
  return false;
}

int PngFileStream::read_filtered(std::uint8_t* dest, std::size_t length) {
  while (length > 0) {
    if ((pass_left_ == 0 && !start_next_chunk()) || (begin_ == end_ && !ensure(1))) {
      return failed_ ? SPNG_IO_ERROR : SPNG_IO_EOF;
    }
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>({length, pass_left_, end_ - begin_}));
    std::memcpy(dest, data_ + begin_, count);
    dest += count;
    length -= count;
    begin_ += count;
    pass_left_ -= count;
  }
  return 0;
}

const std::uint8_t* PngFileStream::take(std::size_t length) {
  if ((pass_left_ == 0 && !start_next_chunk()) || length > pass_left_ || !ensure(length)) {
    return nullptr;
  }
  const std::uint8_t* bytes = data_ + begin_;
  begin_ += length;
  pass_left_ -= length;
  return bytes;
}

bool PngFileStream::at_image_data(std::uint32_t& length) const {
  length = read_be32(chunk_header_);
  return std::memcmp(chunk_header_ + 4, "IDAT", 4) == 0 && pass_left_ == std::uint64_t{length} + 4;
}

PngFileStream::Mark PngFileStream::mark() const {
  Mark mark{end_offset_ - (end_ - begin_), pass_left_, {}};
  std::memcpy(mark.chunk_header, chunk_header_, sizeof chunk_header_);
  return mark;
}

Status PngFileStream::rewind(const Mark& mark) {
  pass_left_ = mark.pass_left;
  std::memcpy(chunk_header_, mark.chunk_header, sizeof chunk_header_);
  if (fd_ < 0) {
    begin_ = static_cast<std::size_t>(mark.offset);
    return kOk;
  }
  if (::lseek(fd_, static_cast<off_t>(mark.offset), SEEK_SET) < 0) return status_from_errno(errno);
  begin_ = 0;
  end_ = 0;
  end_offset_ = mark.offset;
  failed_ = false;
  return kOk;
}

int PngFileStream::read(spng_ctx*, void* stream, void* dest, std::size_t length) {
  return static_cast<PngFileStream*>(stream)->read_filtered(static_cast<std::uint8_t*>(dest),
                                                            length);
}

}  // namespace platform
