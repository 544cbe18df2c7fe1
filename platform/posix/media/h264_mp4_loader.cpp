#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <optional>

#include "platform/media_sink.h"
#include "platform/posix/media/h264_mp4_output.h"

namespace platform {
namespace {

// The directory of the running program, ending in '/'; nothing when it cannot be found.
std::optional<NativeString> program_directory() {
  std::array<char, 4096> executable{};
  const ssize_t length = ::readlink("/proc/self/exe", executable.data(), executable.size());
  // A path that fills the buffer may have been cut short.
  if (length <= 0 || static_cast<std::size_t>(length) >= executable.size()) return std::nullopt;
  NativeString path(executable.data(), static_cast<std::size_t>(length));
  path.erase(path.find_last_of('/') + 1);
  return path;
}

// The module is found relative to the program only: beside it in a build tree, in the private
// library directory of an installation. It is never looked up on a search path or in the current
// directory, so nothing outside the installation can stand in for it.
void* open_module(const NativeString& directory) {
  for (const NativeString& candidate :
       {directory + kH264Mp4ModuleName,
        directory + TOVRIN_MODULE_DIR_FROM_PROGRAM + "/" + kH264Mp4ModuleName}) {
    if (void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
  }
  return nullptr;
}

struct Module {
  Status status;
  CreateH264Mp4OutputFunction create;
};

// Loaded once and kept for the life of the process. Only a module that is not there (or not
// whole) means that no H.264 encoder is available; a program that cannot find its own place
// cannot tell.
const Module& load_module() {
  static const Module module = []() -> Module {
    const std::optional<NativeString> directory = program_directory();
    if (!directory) return {kUnspecified, nullptr};
    void* handle = open_module(*directory);
    const auto create = handle == nullptr ? nullptr
                                          : reinterpret_cast<CreateH264Mp4OutputFunction>(
                                                ::dlsym(handle, kCreateH264Mp4OutputSymbol));
    return {create == nullptr ? kCodecNotFound : kOk, create};
  }();
  return module;
}

}  // namespace

bool h264_encoder_available() { return load_module().status >= 0; }

Status create_h264_mp4_output(const NativeString& path, std::unique_ptr<H264Mp4Output>& output) {
  const Module& module = load_module();
  if (module.status < 0) return module.status;
  H264Mp4Output* created = nullptr;
  const Status status = module.create(path.c_str(), &created);
  output.reset(created);
  return status;
}

}  // namespace platform
