#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>

namespace platform {

void survive_closed_streams() {
  std::signal(SIGPIPE, SIG_IGN);
  // A descriptor 0, 1 or 2 that the host left closed would be the next one a file opens with:
  // the output file would then take the lines meant for the host. /dev/null holds the place.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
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

}  // namespace platform
