#pragma once
// The file calls that the encoders use on the output path: Win32 on Windows, POSIX calls with
// the same behaviour elsewhere.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/native_string.h"
#include "core/status.h"

namespace platform {

// True when anything exists at the path (a dangling link included), like a successful
// attribute query.
bool entry_exists(const NativeString& path);

// Removes a file; refuses directories. True on success.
bool delete_file(const NativeString& path);

// An exclusive create-or-empty file, closed exactly once when the owner goes.
class OutputFile {
 public:
  enum class Access { kWrite, kReadWrite };

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}
  OutputFile& operator=(OutputFile&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, kClosed);
    }
    return *this;
  }
  ~OutputFile() { close(); }

  // Creates the file or empties an existing one. On failure the returned file is not open and
  // `status` (if given) tells why.
  static OutputFile create_always(const NativeString& path, Access access,
                                  Status* status = nullptr);

  bool is_open() const { return handle_ != kClosed; }
  // One write of the whole length at the current position; a short write is a failure. A call
  // that a signal interrupts before it has written anything is no short write: it is made again.
  bool write(const void* data, std::size_t length);
  // Absolute seek from the start of the file.
  bool seek(std::int64_t offset);
  // The current offset, or -1.
  std::int64_t position() const;
  void close();

 private:
  // A file descriptor, or a Win32 handle; -1 means none in both (INVALID_HANDLE_VALUE).
  static constexpr std::intptr_t kClosed = -1;
  explicit OutputFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = kClosed;
};

}  // namespace platform
