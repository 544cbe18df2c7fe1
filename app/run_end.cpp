/*
 * Settles which ending of a run wins, through one mutex shared by the run's last lines and the
 * cancel callback. The run marks itself ended after writing, which turns later cancels into
 * nothing; a cancel that goes through ends the process with the mutex still held, so the run can
 * add no lines.
 */
#include "app/run_end.h"

#include <iostream>
#include <mutex>

#include "core/cancel_request.h"
#include "encoders/progress_lines.h"
#include "platform/cancel_watch.h"

namespace {

std::mutex ending;
// Under `ending`: whether the last lines are written, and the output a cancel takes away.
bool ended = false;
enum class Scope { kBefore, kWithin, kAfter } scope = Scope::kBefore;
OutputTarget* cancellable = nullptr;
bool cancel_lines = false;

void on_cancel() {
  const std::lock_guard lock(ending);
  if (ended || scope == Scope::kAfter) return;
  // `cancellable` is null before the scope opens, so `scope` must be tested first.
  if (scope == Scope::kWithin && cancellable->cancel() != OutputTarget::Cancel::kEndNow) return;
  // Kept until the process ends: no progress line comes after these.
  line_output_lock().lock();
  write_error_lines(kCancelled, ErrorKind::kCancelled, cancel_lines);
  platform::end_process_now(1);
}

}  // namespace

void write_error_lines(const char* message, ErrorKind kind, bool progress_lines) {
  if (progress_lines) std::cout << "error_kind=" << error_kind_word(kind) << "\n" << std::flush;
  std::cerr << "Tovrin motion encoder error: " << message << "\n" << std::flush;
}

void report_run_end(const std::function<void()>& write) {
  const std::lock_guard lock(ending);
  write();
  // Skipped when `write` throws, which leaves a later error report free to end the run.
  ended = true;
}

void watch_for_cancel(bool progress_lines) {
  cancel_lines = progress_lines;
  platform::watch_for_cancel(on_cancel);
}

CancelScope::CancelScope(OutputTarget& target) {
  const std::lock_guard lock(ending);
  cancellable = &target;
  scope = Scope::kWithin;
}

CancelScope::~CancelScope() {
  const std::lock_guard lock(ending);
  cancellable = nullptr;
  scope = Scope::kAfter;
}
