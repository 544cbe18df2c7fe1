#include <dlfcn.h>
#include <unistd.h>

#include <array>

#include "platform/posix/h264_mp4_output.h"

namespace platform {
namespace {

// The module sits beside the executable; it is never looked up on a search path or in the
// current directory, so nothing outside the installation can stand in for it.
NativeString module_path() {
  std::array<char, 4096> executable{};
  const ssize_t length = ::readlink("/proc/self/exe", executable.data(), executable.size() - 1);
  if (length <= 0) return {};
  NativeString path(executable.data(), static_cast<std::size_t>(length));
  path.erase(path.find_last_of('/') + 1);
  return path + kH264Mp4ModuleName;
}

// Loaded once and kept for the life of the process.
CreateH264Mp4OutputFunction load_module() {
  static const CreateH264Mp4OutputFunction create = [] {
    void* module = ::dlopen(module_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    return module == nullptr ? nullptr
                             : reinterpret_cast<CreateH264Mp4OutputFunction>(
                                   ::dlsym(module, kCreateH264Mp4OutputSymbol));
  }();
  return create;
}

}  // namespace

Status create_h264_mp4_output(const NativeString& path, std::unique_ptr<H264Mp4Output>& output) {
  const CreateH264Mp4OutputFunction create = load_module();
  if (create == nullptr) return kCodecNotFound;
  H264Mp4Output* created = nullptr;
  const Status status = create(path.c_str(), &created);
  output.reset(created);
  return status;
}

}  // namespace platform
