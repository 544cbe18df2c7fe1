#include <dlfcn.h>
#include <unistd.h>

#include <array>

#include "platform/posix/h264_mp4_output.h"

namespace platform {
namespace {

// The directory of the running program, ending in '/'.
NativeString program_directory() {
  std::array<char, 4096> executable{};
  const ssize_t length = ::readlink("/proc/self/exe", executable.data(), executable.size() - 1);
  if (length <= 0) return {};
  NativeString path(executable.data(), static_cast<std::size_t>(length));
  path.erase(path.find_last_of('/') + 1);
  return path;
}

// The module is found relative to the program only: beside it in a build tree, in the private
// library directory of an installation. It is never looked up on a search path or in the current
// directory, so nothing outside the installation can stand in for it.
void* open_module() {
  const NativeString directory = program_directory();
  if (directory.empty()) return nullptr;
  for (const NativeString& candidate :
       {directory + kH264Mp4ModuleName,
        directory + TOVRIN_MODULE_DIR_FROM_PROGRAM + "/" + kH264Mp4ModuleName}) {
    if (void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
  }
  return nullptr;
}

// Loaded once and kept for the life of the process.
CreateH264Mp4OutputFunction load_module() {
  static const CreateH264Mp4OutputFunction create = [] {
    void* module = open_module();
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
