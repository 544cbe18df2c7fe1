#pragma once
// How a run ends: with its result line, its error line or a host's cancel, whichever comes first.
// Once one of them is written, the others write nothing.
#include <functional>

#include "encoders/output_target.h"

// Writes the run's last lines with `write`, before a cancel can end the run, or not at all. A
// failure that `write` raises goes on, and the run may still end another way.
void report_run_end(const std::function<void()>& write);

// For a run that replaces its output when done: from now on a host's cancel ends the run with "The
// run was cancelled." (and "error_kind=cancelled" before it, under progress lines), at once while
// the run has no file yet.
void watch_for_cancel(bool progress_lines);

// While the scope lasts, a cancel takes `target`'s file away and ends the run, or asks the run's
// thread to, where a writer holds the file. Once it has gone the run ends with its own line.
class CancelScope {
 public:
  explicit CancelScope(OutputTarget& target);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;
};

// The error line of a failure, after its cause's word under progress lines.
void write_error_lines(const char* message, ErrorKind kind, bool progress_lines);
