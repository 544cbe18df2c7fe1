#include "platform/output_claim.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform {
namespace {

// FNV-1a, 64 bits: the socket's name has room for a key of the name, not the name itself.
std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
  return hash;
}

}  // namespace

bool OutputClaim::take(const NativeString& output) {
  const std::size_t slash = output.find_last_of('/');
  const NativeString folder = slash == NativeString::npos ? "." : output.substr(0, slash + 1);
  const NativeString name = slash == NativeString::npos ? output : output.substr(slash + 1);
  struct stat entry {};
  if (::stat(folder.c_str(), &entry) != 0) return true;
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return true;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A leading NUL puts the name in the abstract namespace: no file, gone with the process.
  const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                                   "tovrin-output-%llx-%llx-%016llx",
                                   static_cast<unsigned long long>(entry.st_dev),
                                   static_cast<unsigned long long>(entry.st_ino),
                                   static_cast<unsigned long long>(fnv1a(name)));
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
    const bool taken = errno == EADDRINUSE;
    ::close(socket);
    return !taken;
  }
  handle_ = socket;
  return true;
}

OutputClaim::~OutputClaim() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace platform
