#include "platform/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iostream>

#include "platform/posix/status.h"

namespace platform {
namespace {

// Descriptor 0 was closed when the run started: /dev/null holds its place, but a frame stream
// read there must fail, not end.
bool standard_input_closed = false;

}  // namespace

void survive_closed_streams() {
  std::signal(SIGPIPE, SIG_IGN);
  // A descriptor 0, 1 or 2 that the host left closed would be the next one a file opens with:
  // the output file would then take the lines meant for the host. /dev/null holds the place.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == 0) standard_input_closed = true;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

std::ostream& native_out() { return std::cout; }
std::ostream& native_err() { return std::cerr; }
std::string result_line_path(const NativeString& path) { return path; }

bool standard_input_is_terminal() { return !standard_input_closed && ::isatty(0) == 1; }

std::optional<FileIdentity> standard_input_identity() {
  struct stat info {};
  if (standard_input_closed || ::fstat(0, &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

Status read_standard_input(std::uint8_t* buffer, std::size_t length, std::size_t& got) {
  got = 0;
  if (standard_input_closed) return status_from_errno(EBADF);
  // At most 1 GiB per call, so the count always fits.
  const std::size_t asked = std::min<std::size_t>(length, std::size_t{1} << 30);
  for (;;) {
    const ssize_t read = ::read(0, buffer, asked);
    if (read >= 0) {
      got = static_cast<std::size_t>(read);
      return kOk;
    }
    if (errno == EINTR) continue;
    // A host may hand over a non-blocking pipe: wait for its bytes as for a blocking one.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd input{0, POLLIN, 0};
      if (::poll(&input, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return status_from_errno(errno);
  }
}

}  // namespace platform
