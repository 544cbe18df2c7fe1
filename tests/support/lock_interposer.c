/* Loaded into the encoder with LD_PRELOAD by the output lock tests, to make the file systems and
 * the timing that a test machine does not have. Each behaviour is asked for by a variable of the
 * test's environment:
 *   TOVRIN_TEST_FLOCK_ERROR=ENOLCK|EOPNOTSUPP|EINVAL  every flock fails with that error, as on a
 *                                          file system without locks
 *   TOVRIN_TEST_FLOCK_ERROR=EBADF          an exclusive flock on a descriptor not open for writing
 *                                          fails, as NFS's emulation with byte-range locks does
 *   TOVRIN_TEST_FLOCK_HOLD=PATH            the first flock writes the number of the descriptor it
 *                                          is asked to lock into PATH.reached, then waits until
 *                                          PATH exists: another run can act in between
 *   TOVRIN_TEST_MANDATORY_LOCKS=1          while the process holds an exclusive flock on a file,
 *                                          opening that file again fails with EACCES, as on CIFS
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* The next definition of `name` (the C library's), in a function pointer as POSIX allows. */
#define NEXT(pointer, name)                       \
  if ((pointer) == NULL) {                        \
    void* symbol = dlsym(RTLD_NEXT, name);        \
    memcpy(&(pointer), &symbol, sizeof(pointer)); \
  }

static int error_named(const char* name) {
  if (strcmp(name, "ENOLCK") == 0) return ENOLCK;
  if (strcmp(name, "EOPNOTSUPP") == 0) return EOPNOTSUPP;
  if (strcmp(name, "EINVAL") == 0) return EINVAL;
  if (strcmp(name, "EBADF") == 0) return EBADF;
  return 0;
}

static void hold_first_lock(int fd) {
  static int held;
  const char* go = getenv("TOVRIN_TEST_FLOCK_HOLD");
  if (go == NULL || held) return;
  held = 1;
  char reached[4096];
  if (snprintf(reached, sizeof reached, "%s.reached", go) >= (int)sizeof reached) return;
  char number[16];
  const int length = snprintf(number, sizeof number, "%d", fd);
  const int out = open(reached, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out >= 0 && write(out, number, (size_t)length) == length) close(out);
  const struct timespec pause = {0, 10000000};
  while (access(go, F_OK) != 0) nanosleep(&pause, NULL);
}

/* The file this process holds under an exclusive lock, and the descriptor that holds it. */
static dev_t locked_device;
static ino_t locked_inode;
static int locked_fd = -1;

int close(int fd) {
  static int (*real_close)(int);
  NEXT(real_close, "close");
  if (fd == locked_fd) locked_fd = -1;
  return real_close(fd);
}

int flock(int fd, int operation) {
  static int (*real_flock)(int, int);
  NEXT(real_flock, "flock");
  hold_first_lock(fd);
  const char* name = getenv("TOVRIN_TEST_FLOCK_ERROR");
  const int error = name != NULL ? error_named(name) : 0;
  const int exclusive = (operation & LOCK_EX) != 0;
  if (error != 0 &&
      (error != EBADF || (exclusive && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY))) {
    errno = error;
    return -1;
  }
  const int result = real_flock(fd, operation);
  struct stat info;
  if (result == 0 && exclusive && fstat(fd, &info) == 0) {
    locked_device = info.st_dev;
    locked_inode = info.st_ino;
    locked_fd = fd;
  }
  return result;
}

static int locked_out(int dir, const char* path) {
  struct stat info;
  return locked_fd >= 0 && getenv("TOVRIN_TEST_MANDATORY_LOCKS") != NULL &&
         fstatat(dir, path, &info, 0) == 0 && info.st_dev == locked_device &&
         info.st_ino == locked_inode;
}

/* The mode argument, which an open has only when it may create the file. */
#define MODE_OF(flags, last)             \
  mode_t mode = 0;                       \
  if ((flags) & (O_CREAT | O_TMPFILE)) { \
    va_list rest;                        \
    va_start(rest, last);                \
    mode = (mode_t)va_arg(rest, int);    \
    va_end(rest);                        \
  }

typedef int (*OpenFunction)(const char*, int, ...);
typedef int (*OpenAtFunction)(int, const char*, int, ...);

#define OPEN_WRAPPER(name)                     \
  int name(const char* path, int flags, ...) { \
    static OpenFunction real;                  \
    NEXT(real, #name);                         \
    MODE_OF(flags, flags);                     \
    if (locked_out(AT_FDCWD, path)) {          \
      errno = EACCES;                          \
      return -1;                               \
    }                                          \
    return real(path, flags, mode);            \
  }

#define OPENAT_WRAPPER(name)                            \
  int name(int dir, const char* path, int flags, ...) { \
    static OpenAtFunction real;                         \
    NEXT(real, #name);                                  \
    MODE_OF(flags, flags);                              \
    if (locked_out(dir, path)) {                        \
      errno = EACCES;                                   \
      return -1;                                        \
    }                                                   \
    return real(dir, path, flags, mode);                \
  }

OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)
OPENAT_WRAPPER(openat)
OPENAT_WRAPPER(openat64)
