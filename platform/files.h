#pragma once
// The file calls that the encoders use on the output path: Win32 on Windows, POSIX calls with
// the same behaviour elsewhere.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/native_string.h"
#include "core/status.h"

namespace platform {

// True when anything exists at the path (a dangling link included), like a successful
// attribute query.
bool entry_exists(const NativeString& path);

// Removes a file, or a link itself. Refuses directories, devices, pipes and sockets, a file that
// another run holds open for writing, and (on POSIX) another user's file that the run may not
// open, which it cannot lock. True on success; else `why` (if given) tells why.
bool delete_file(const NativeString& path, Status* why = nullptr);

// A file of the run's own beside `output`, hidden and named after this program and the run's
// process: "<folder>/.tovrin_video_encoder-<process id>-<output's name>" (only the output's
// extension where the whole would be too long for a file name).
NativeString temporary_path_beside(const NativeString& output);

// Removes the run's own file, a temporary one, however the run holds it: on POSIX while open
// too; on Windows where every handle open on it lets it go (the temporary file's own does).
// True on success.
bool remove_own_file(const NativeString& path);

// Puts the file `from` in the place of `to` in one step: an existing file there (a link itself)
// is replaced, and readers see the old file or the new one, never a part. The status of a
// failure; kOk.
Status rename_over(const NativeString& from, const NativeString& to);

// Whether a rename may put a file at `path`: kOk for nothing there, a file or a link;
// kAccessDenied for a folder, device, pipe or socket. kPathNotFound when the folder that would
// hold it is not there.
Status replaceable_entry(const NativeString& path);

// What tells files apart whatever the path that names them: the device and inode on POSIX, the
// volume serial number and file id on Windows.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  // The upper half of a 128-bit file id (ReFS has them); 0 where ids have 64 bits.
  std::uint64_t index_high = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file that the path names, links followed; nothing when there is none or it
// cannot be examined.
std::optional<FileIdentity> file_identity(const NativeString& path);

// An exclusive create-or-empty file, closed exactly once. While it is open, no other run can
// open, replace or remove it: share mode 0 on Windows, an exclusive lock on POSIX.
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

  // Creates the file or empties an existing one. On POSIX a new file always: what is at the path
  // (a link too) is removed first, never followed. On failure (another run holding the file among
  // them) the returned file is not open and `status` (if given) tells why.
  static OutputFile create_always(const NativeString& path, Access access,
                                  Status* status = nullptr);
  // The same for a temporary file of the run's own, for reading and writing, which
  // remove_own_file takes away while it is open (Windows: hidden, shared for deletion only).
  static OutputFile create_temporary(const NativeString& path, Status* status);

  bool is_open() const { return handle_ != kClosed; }
  // The descriptor (or Win32 handle), for a library that writes through it.
  std::intptr_t native_handle() const { return handle_; }
  // One write of the whole length at the current position; a short write is a failure. A call
  // that a signal interrupts before it has written anything is no short write: it is made again.
  bool write(const void* data, std::size_t length);
  // Absolute seek from the start of the file.
  bool seek(std::int64_t offset);
  // The current offset, or -1.
  std::int64_t position() const;
  // Closes the file, if open: kOk, or the status of a failed close (a late write error, which
  // the writes did not report). An owner that goes while the file is open closes it unchecked.
  Status close();

 private:
  // A file descriptor, or a Win32 handle; -1 means none in both (INVALID_HANDLE_VALUE).
  static constexpr std::intptr_t kClosed = -1;
  explicit OutputFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = kClosed;
};

// A file read once from its start to its end, in order, closed when its owner goes: a regular
// file, a pipe or a device alike. Others may read and write it meanwhile.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}
  InputFile& operator=(InputFile&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~InputFile();

  // Opens the file for reading; a folder is refused. On failure the returned file is not open
  // and `status` tells why.
  static InputFile open(const NativeString& path, Status& status);

  bool is_open() const { return handle_ != kClosed; }
  // Up to `length` bytes from the current position: how many came (0 at the end), or -1 with
  // `status` telling why.
  std::int64_t read(void* data, std::size_t length, Status& status);

 private:
  static constexpr std::intptr_t kClosed = -1;
  explicit InputFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = kClosed;
};

}  // namespace platform
