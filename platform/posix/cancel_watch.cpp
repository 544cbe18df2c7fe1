#include "platform/cancel_watch.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace platform {
namespace {

// The requests the host has not told the run to ignore (nohup ignores SIGHUP, a shell's
// background job SIGINT): those stay ignored.
sigset_t cancel_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
      sigaddset(&signals, signal);
    }
  }
  return signals;
}

void* watch(void* on_cancel) {
  const sigset_t signals = cancel_signals();
  int signal = 0;
  while (sigwait(&signals, &signal) != 0) {
  }
  reinterpret_cast<void (*)()>(on_cancel)();
  // Requests after the first stay blocked and pending; the run ends on its own.
  return nullptr;
}

}  // namespace

bool watch_for_cancel(void (*on_cancel)()) {
  const sigset_t signals = cancel_signals();
  sigset_t before;
  if (pthread_sigmask(SIG_BLOCK, &signals, &before) != 0) return false;
  pthread_t watcher;
  if (pthread_create(&watcher, nullptr, watch, reinterpret_cast<void*>(on_cancel)) != 0) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return false;
  }
  pthread_detach(watcher);
  return true;
}

void end_process_now(int code) { ::_exit(code); }

}  // namespace platform
