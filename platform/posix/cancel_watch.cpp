#include "platform/cancel_watch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace platform {
namespace {

// The handler only tells the watch's thread, through a pipe: whichever thread a signal lands on
// (one that a library started before the program's own code ran too), nothing else runs in it.
int wake_pipe[2] = {-1, -1};

void on_signal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_pipe[1], &byte, 1);
  errno = saved;
}

void* watch(void* on_cancel) {
  char byte = 0;
  while (::read(wake_pipe[0], &byte, 1) != 1) {
  }
  reinterpret_cast<void (*)()>(on_cancel)();
  // Requests after the first find a full pipe or nobody reading: the run ends on its own.
  return nullptr;
}

}  // namespace

bool watch_for_cancel(void (*on_cancel)()) {
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  // The reading end waits; the handler's end never blocks.
  ::fcntl(wake_pipe[0], F_SETFL, 0);
  pthread_t watcher;
  if (pthread_create(&watcher, nullptr, watch, reinterpret_cast<void*>(on_cancel)) != 0) {
    return false;
  }
  pthread_detach(watcher);
  // The requests the host has not told the run to ignore (nohup ignores SIGHUP, a shell's
  // background job SIGINT) stay ignored. SA_RESTART: the run's own calls go on where the signal
  // found them.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = on_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
  return true;
}

void end_process_now(int code) { ::_exit(code); }

}  // namespace platform
