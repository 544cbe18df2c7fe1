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
 * and, on the file the process holds under an exclusive lock (its output):
 *   TOVRIN_TEST_PREAD_ERROR=EIO            every pread of it fails with that error
 *   TOVRIN_TEST_CLOSE_ERROR=EIO|EDQUOT     its close closes it, then fails with that error, as NFS
 *                                          and disk quotas report late write errors
 *   TOVRIN_TEST_HOLD_AT=write:PATH|pread:PATH  its first write or pwrite (or pread: the MP4
 *                                          muxer moving its index) creates PATH, then waits for
 *                                          ever: a test can cancel the run at that point
 *   TOVRIN_TEST_LOCK_CHECK_ERROR=descriptor:ERROR|path:ERROR
 *                                          looking at it fails with that error (EIO, ESTALE,
 *                                          EACCES): fstat of its descriptor, or stat or lstat of a
 *                                          path that names it
 * and, on the program's own opens:
 *   TOVRIN_TEST_LINK_AT_CREATE=TARGET      just before the first open that may create a file, a
 *                                          symbolic link to TARGET is put at its path
 *   TOVRIN_TEST_LINK_AT_EVERY_CREATE=TARGET  the same before every such open
 *   TOVRIN_TEST_OPEN_DELAY=NAME:MS[,NAME:MS...]  an open of a path that ends in NAME waits MS
 *                                          milliseconds first, as on a slow network share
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
  if (strcmp(name, "EIO") == 0) return EIO;
  if (strcmp(name, "EDQUOT") == 0) return EDQUOT;
  if (strcmp(name, "ESTALE") == 0) return ESTALE;
  if (strcmp(name, "EACCES") == 0) return EACCES;
  return 0;
}

typedef int (*OpenFunction)(const char*, int, ...);
typedef int (*OpenAtFunction)(int, const char*, int, ...);

/* The error that the variable `name` asks for, or 0. */
static int error_asked(const char* name) {
  const char* value = getenv(name);
  return value != NULL ? error_named(value) : 0;
}

static int real_open(const char* path, int flags, mode_t mode) {
  static OpenFunction real;
  NEXT(real, "open");
  return real(path, flags, mode);
}

static int real_fstat(int fd, struct stat* info) {
  static int (*real)(int, struct stat*);
  NEXT(real, "fstat");
  return real(fd, info);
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
  const int out = real_open(reached, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out >= 0 && write(out, number, (size_t)length) == length) close(out);
  const struct timespec pause = {0, 10000000};
  while (access(go, F_OK) != 0) nanosleep(&pause, NULL);
}

/* The file this process holds under an exclusive lock, and the descriptor that holds it. */
static dev_t locked_device;
static ino_t locked_inode;
static int locked_fd = -1;

static int is_locked_descriptor(int fd) { return fd >= 0 && fd == locked_fd; }

static int is_locked_file(dev_t device, ino_t inode) {
  return locked_fd >= 0 && device == locked_device && inode == locked_inode;
}

int close(int fd) {
  static int (*real_close)(int);
  NEXT(real_close, "close");
  const int error = is_locked_descriptor(fd) ? error_asked("TOVRIN_TEST_CLOSE_ERROR") : 0;
  if (fd == locked_fd) locked_fd = -1;
  const int result = real_close(fd);
  if (result != 0 || error == 0) return result;
  errno = error;
  return -1;
}

int flock(int fd, int operation) {
  static int (*real_flock)(int, int);
  NEXT(real_flock, "flock");
  hold_first_lock(fd);
  const int error = error_asked("TOVRIN_TEST_FLOCK_ERROR");
  const int exclusive = (operation & LOCK_EX) != 0;
  if (error != 0 &&
      (error != EBADF || (exclusive && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY))) {
    errno = error;
    return -1;
  }
  const int result = real_flock(fd, operation);
  struct stat info;
  if (result == 0 && exclusive && real_fstat(fd, &info) == 0) {
    locked_device = info.st_dev;
    locked_inode = info.st_ino;
    locked_fd = fd;
  }
  return result;
}

/* Where TOVRIN_TEST_HOLD_AT names `call` ("write" or "pread"): the first such call on the
 * locked file marks that it has come and never returns. */
static void hold_at(int fd, const char* call) {
  static int held;
  const char* asked = getenv("TOVRIN_TEST_HOLD_AT");
  const size_t length = strlen(call);
  if (held || !is_locked_descriptor(fd) || asked == NULL || strncmp(asked, call, length) != 0 ||
      asked[length] != ':') {
    return;
  }
  held = 1;
  const int marker = real_open(asked + length + 1, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (marker >= 0) close(marker);
  const struct timespec pause = {0, 10000000};
  for (;;) nanosleep(&pause, NULL);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  static ssize_t (*real_write)(int, const void*, size_t);
  NEXT(real_write, "write");
  hold_at(fd, "write");
  return real_write(fd, buffer, size);
}

#define PWRITE_WRAPPER(name, offset_type)                                     \
  ssize_t name(int fd, const void* buffer, size_t size, offset_type offset) { \
    static ssize_t (*real)(int, const void*, size_t, offset_type);           \
    NEXT(real, #name);                                                        \
    hold_at(fd, "write");                                                     \
    return real(fd, buffer, size, offset);                                    \
  }

PWRITE_WRAPPER(pwrite, off_t)
PWRITE_WRAPPER(pwrite64, off64_t)

#define PREAD_WRAPPER(name, offset_type)                                                     \
  ssize_t name(int fd, void* buffer, size_t size, offset_type offset) {                      \
    static ssize_t (*real)(int, void*, size_t, offset_type);                                 \
    NEXT(real, #name);                                                                       \
    hold_at(fd, "pread");                                                                    \
    const int error = is_locked_descriptor(fd) ? error_asked("TOVRIN_TEST_PREAD_ERROR") : 0; \
    if (error == 0) return real(fd, buffer, size, offset);                                   \
    errno = error;                                                                           \
    return -1;                                                                               \
  }

PREAD_WRAPPER(pread, off_t)
PREAD_WRAPPER(pread64, off64_t)

/* The error asked for a look at the locked file through `way` ("descriptor" or "path"), or 0. */
static int lock_check_error(const char* way) {
  const char* asked = getenv("TOVRIN_TEST_LOCK_CHECK_ERROR");
  const size_t length = strlen(way);
  if (asked == NULL || strncmp(asked, way, length) != 0 || asked[length] != ':') return 0;
  return error_named(asked + length + 1);
}

#define FSTAT_WRAPPER(name, info_type)                                               \
  int name(int fd, struct info_type* info) {                                         \
    static int (*real)(int, struct info_type*);                                      \
    NEXT(real, #name);                                                               \
    const int error = is_locked_descriptor(fd) ? lock_check_error("descriptor") : 0; \
    if (error == 0) return real(fd, info);                                           \
    errno = error;                                                                   \
    return -1;                                                                       \
  }

#define STAT_WRAPPER(name, info_type)                                                             \
  int name(const char* path, struct info_type* info) {                                            \
    static int (*real)(const char*, struct info_type*);                                           \
    NEXT(real, #name);                                                                            \
    const int result = real(path, info);                                                          \
    const int error =                                                                             \
        result == 0 && is_locked_file(info->st_dev, info->st_ino) ? lock_check_error("path") : 0; \
    if (error == 0) return result;                                                                \
    errno = error;                                                                                \
    return -1;                                                                                    \
  }

FSTAT_WRAPPER(fstat, stat)
FSTAT_WRAPPER(fstat64, stat64)
STAT_WRAPPER(stat, stat)
STAT_WRAPPER(stat64, stat64)
STAT_WRAPPER(lstat, stat)
STAT_WRAPPER(lstat64, stat64)

static int locked_out(int dir, const char* path) {
  struct stat info;
  return locked_fd >= 0 && getenv("TOVRIN_TEST_MANDATORY_LOCKS") != NULL &&
         fstatat(dir, path, &info, 0) == 0 && is_locked_file(info.st_dev, info.st_ino);
}

/* Puts the link asked for at the path of an open that may create a file. */
static void link_before_create(int dir, const char* path, int flags) {
  static int placed;
  if ((flags & O_CREAT) == 0) return;
  const char* target = getenv("TOVRIN_TEST_LINK_AT_EVERY_CREATE");
  if (target == NULL && !placed) target = getenv("TOVRIN_TEST_LINK_AT_CREATE");
  if (target == NULL) return;
  placed = 1;
  /* Where something is there already, the open meets that instead. */
  const int linked = symlinkat(target, dir, path);
  (void)linked;
}

/* Waits as long as TOVRIN_TEST_OPEN_DELAY asks before an open of `path`. */
static void delay_open(const char* path) {
  const size_t path_length = strlen(path);
  for (const char* entry = getenv("TOVRIN_TEST_OPEN_DELAY"); entry != NULL && *entry != '\0';) {
    const char* colon = strchr(entry, ':');
    if (colon == NULL) return;
    const size_t name_length = (size_t)(colon - entry);
    const long milliseconds = atol(colon + 1);
    if (path_length >= name_length &&
        strncmp(path + path_length - name_length, entry, name_length) == 0) {
      const struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
      nanosleep(&pause, NULL);
      return;
    }
    entry = strchr(colon, ',');
    if (entry != NULL) ++entry;
  }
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

#define OPEN_WRAPPER(name)                     \
  int name(const char* path, int flags, ...) { \
    static OpenFunction real;                  \
    NEXT(real, #name);                         \
    MODE_OF(flags, flags);                     \
    if (locked_out(AT_FDCWD, path)) {          \
      errno = EACCES;                          \
      return -1;                               \
    }                                          \
    link_before_create(AT_FDCWD, path, flags); \
    delay_open(path);                          \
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
    link_before_create(dir, path, flags);               \
    delay_open(path);                                   \
    return real(dir, path, flags, mode);                \
  }

OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)
OPENAT_WRAPPER(openat)
OPENAT_WRAPPER(openat64)
