#include "platform/cancel_watch.h"

#include <windows.h>

#include <atomic>

namespace platform {
namespace {

void (*cancel_step)() = nullptr;
std::atomic_flag cancelled = ATOMIC_FLAG_INIT;

// The system calls this on a thread of its own.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      break;
    default:
      return FALSE;
  }
  if (!cancelled.test_and_set()) cancel_step();
  // A closed console ends the process as soon as this returns: the run's thread uses the
  // system's grace to end on its own.
  if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

bool watch_for_cancel(void (*on_cancel)()) {
  cancel_step = on_cancel;
  return SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
}

// TerminateProcess, not ExitProcess: the other threads stop where they are, and no library's
// detach code runs after them.
void end_process_now(int code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace platform
