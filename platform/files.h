#pragma once
// POSIX stand-ins for the Win32 file calls that the encoders use on the output path.
#include <cstddef>
#include <cstdint>

#include "core/native_string.h"
#include "core/status.h"

namespace platform {

// True when anything exists at the path (a dangling link included), like a successful
// attribute query.
bool entry_exists(const NativeString& path);

// Removes a file; refuses directories. True on success.
bool delete_file(const NativeString& path);

// The status of a failed open of `path` with `error` (an errno value): a missing parent
// directory is told apart from a missing file, as Windows does.
Status open_failure_status(const NativeString& path, int error);

// An exclusive create-or-empty file, closed exactly once when the owner goes.
class OutputFile {
 public:
  enum class Access { kWrite, kReadWrite };

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  ~OutputFile();

  // Creates the file or empties an existing one. On failure the returned file is not open and
  // `status` (if given) tells why.
  static OutputFile create_always(const NativeString& path, Access access,
                                  Status* status = nullptr);

  bool is_open() const { return fd_ >= 0; }
  // One write of the whole length at the current position; a short write is a failure.
  bool write(const void* data, std::size_t length);
  // Absolute seek from the start of the file.
  bool seek(std::int64_t offset);
  // The current offset, or -1.
  std::int64_t position() const;
  void close();

 private:
  explicit OutputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace platform
