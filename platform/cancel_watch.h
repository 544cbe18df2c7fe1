#pragma once
// A host's request that a run stop: SIGINT, SIGTERM or SIGHUP on POSIX; Ctrl+C, Ctrl+Break or a
// closed console on Windows.

namespace platform {

// From now on, a request calls `on_cancel` on a thread of its own (once: later requests change
// nothing), and the process goes on when it returns. On POSIX a handler that only wakes the
// watch's thread takes the signals, whichever thread they land on (calls they interrupt are
// restarted). A closed console ends the process once `on_cancel` returns and the system's grace of
// a few seconds is over, so the run's thread has that long to end. False when the watch could not
// start; the requests then end the process as they always did.
bool watch_for_cancel(void (*on_cancel)());

// Ends the process at once with `code`: no other thread runs on, nothing more is flushed.
[[noreturn]] void end_process_now(int code);

}  // namespace platform
