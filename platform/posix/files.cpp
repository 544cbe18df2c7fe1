#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/posix/output_lock.h"
#include "platform/posix/status.h"

namespace platform {
namespace {

int descriptor_of(std::intptr_t handle) { return static_cast<int>(handle); }

// The old output, opened to be removed under the lock. For writing where it may be (an NFS
// share gives an exclusive lock only then), else for reading (a file the user may not write
// can still be removed: that is the directory's matter).
OutputLock open_for_removal(const NativeString& path) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK;
  OutputLock writable(path, O_WRONLY | kFlags, 0);
  if (writable.status() != kAccessDenied) return writable;
  return OutputLock(path, O_RDONLY | kFlags, 0);
}

// A file that the run may not open at all cannot be locked, so whether another run is writing it
// cannot be told: it goes only when it is the run's user's own, and still the file looked at.
Status remove_unopenable(const NativeString& path, const struct stat& seen) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) return status_from_errno(errno);
  const bool same = entry.st_dev == seen.st_dev && entry.st_ino == seen.st_ino;
  if (!same || entry.st_uid != ::geteuid()) return kAccessDenied;
  return ::unlink(path.c_str()) == 0 ? kOk : status_from_errno(errno);
}

// What delete_file does, with the reason of a refusal: kFileNotFound when nothing is there.
Status remove_entry(const NativeString& path) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0) return status_from_errno(errno);
  const auto unlinked = [&] {
    return ::unlink(path.c_str()) == 0 ? kOk : status_from_errno(errno);
  };
  // A link goes itself, whatever it points at, as on Windows.
  if (S_ISLNK(entry.st_mode)) return unlinked();
  // As Windows refuses NUL and CON: a device node, a pipe or a socket is never removed.
  if (!S_ISREG(entry.st_mode)) return kAccessDenied;
  // Held under the lock from before the removal until after it, so that a run writing the file
  // keeps it, and no other run removes or empties it meanwhile.
  const OutputLock old_output = open_for_removal(path);
  // Gone meanwhile: nothing is left to replace.
  if (old_output.status() == kFileNotFound || old_output.status() == kPathNotFound) return kOk;
  if (old_output.status() == kAccessDenied) return remove_unopenable(path, entry);
  if (!old_output.is_open()) return old_output.status();
  return S_ISREG(old_output.info().st_mode) ? unlinked() : kAccessDenied;
}

// A new file at the path, locked; else -1, and why (kFileExists: something is at the path).
std::intptr_t create_locked(const NativeString& path, int flags, Status& status) {
  OutputLock created(path, flags, 0666);
  status = created.status();
  return created.is_open() ? created.release() : -1;
}

}  // namespace

bool entry_exists(const NativeString& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool delete_file(const NativeString& path, Status* why) {
  const Status status = remove_entry(path);
  if (why != nullptr) *why = status;
  return status == kOk;
}

NativeString temporary_path_beside(const NativeString& output) {
  constexpr std::size_t kLongestName = 255;
  const std::size_t slash = output.find_last_of('/');
  const std::size_t name_at = slash == NativeString::npos ? 0 : slash + 1;
  NativeString name = output.substr(name_at);
  const NativeString prefix = ".tovrin_video_encoder-" + std::to_string(::getpid()) + "-";
  if (prefix.size() + name.size() > kLongestName) {
    const std::size_t dot = name.find_last_of('.');
    name = dot == NativeString::npos || name.size() - dot > 16 ? "" : name.substr(dot);
  }
  return output.substr(0, name_at) + prefix + name;
}

bool remove_own_file(const NativeString& path) { return ::unlink(path.c_str()) == 0; }

Status rename_over(const NativeString& from, const NativeString& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? kOk : status_from_errno(errno);
}

Status replaceable_entry(const NativeString& path) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0)
    return open_failure_status(path, errno) == kPathNotFound ? kPathNotFound : kOk;
  return S_ISREG(entry.st_mode) || S_ISLNK(entry.st_mode) ? kOk : kAccessDenied;
}

std::optional<FileIdentity> file_identity(const NativeString& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

Status open_failure_status(const NativeString& path, int error) {
  if (error != ENOENT) return status_from_errno(error);
  const auto slash = path.find_last_of('/');
  if (slash == NativeString::npos) return kFileNotFound;
  const NativeString parent = slash == 0 ? NativeString("/") : path.substr(0, slash);
  struct stat info {};
  if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return kPathNotFound;
  return kFileNotFound;
}

// Created afresh, never opened where it is: whatever is at the path (the old output, or an entry
// that someone put there after it was removed, a link among them) is never followed or written
// into. Such an entry is removed as delete_file removes one, and the file created once more;
// an entry there again ends it (kFileExists), as does one that may not be removed.
OutputFile OutputFile::create_always(const NativeString& path, Access access, Status* status) {
  const int flags =
      (access == Access::kReadWrite ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW;
  Status result = kOk;
  std::intptr_t handle = create_locked(path, flags, result);
  if (result == kFileExists) {
    const Status removed = remove_entry(path);
    result = removed == kFileNotFound ? kOk : removed;
    if (result == kOk) handle = create_locked(path, flags, result);
  }
  if (status != nullptr) *status = result;
  return OutputFile(handle);
}

OutputFile OutputFile::create_temporary(const NativeString& path, Status* status) {
  return create_always(path, Access::kReadWrite, status);
}

bool OutputFile::write(const void* data, std::size_t length) {
  if (length == 0) return true;
  ssize_t written = 0;
  do {
    written = ::write(descriptor_of(handle_), data, length);
  } while (written < 0 && errno == EINTR);
  return written >= 0 && static_cast<std::size_t>(written) == length;
}

bool OutputFile::seek(std::int64_t offset) {
  return offset >= 0 && ::lseek(descriptor_of(handle_), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::int64_t OutputFile::position() const {
  const off_t offset = ::lseek(descriptor_of(handle_), 0, SEEK_CUR);
  return offset < 0 ? -1 : static_cast<std::int64_t>(offset);
}

InputFile::~InputFile() {
  if (is_open()) ::close(descriptor_of(handle_));
}

InputFile InputFile::open(const NativeString& path, Status& status) {
  int descriptor = -1;
  do {
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    status = status_from_errno(errno);
    return InputFile();
  }
  struct stat entry {};
  if (::fstat(descriptor, &entry) == 0 && S_ISDIR(entry.st_mode)) {
    ::close(descriptor);
    status = status_from_errno(EISDIR);
    return InputFile();
  }
  status = kOk;
  return InputFile(descriptor);
}

std::int64_t InputFile::read(void* data, std::size_t length, Status& status) {
  ssize_t count = 0;
  do {
    count = ::read(descriptor_of(handle_), data, length);
  } while (count < 0 && errno == EINTR);
  if (count < 0) status = status_from_errno(errno);
  return count;
}

// Late write errors (NFS, disk quotas) come from here. The descriptor is gone whatever the
// result, so it is never closed twice; EINTR counts as a failure: what was written is not known.
Status OutputFile::close() {
  if (!is_open()) return kOk;
  return ::close(descriptor_of(std::exchange(handle_, kClosed))) == 0 ? kOk
                                                                      : status_from_errno(errno);
}

}  // namespace platform
