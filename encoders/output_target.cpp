/*
 * Moves one output file through prepare, then open or writer_path, then commit, either straight at
 * the output path or by way of a temporary file. For the temporary file, state_ records whether
 * this run still has something to delete, and the destructor and cancel act on it. Because cancel
 * comes from another thread, mutex_ covers every step that touches the temporary file or state_. A
 * writer must have closed its file before commit renames it.
 */
#include "encoders/output_target.h"

#include <utility>

#include "core/cancel_request.h"
#include "encoders/replace_output.h"

namespace {

constexpr const char* kNotReplaceable = "The existing animation output could not be replaced.";

}  // namespace

ErrorKind output_failure_kind(platform::Status status) {
  switch (status) {
    case platform::kPathNotFound:
      return ErrorKind::kOutputFolderMissing;
    case platform::kAccessDenied:
      return ErrorKind::kOutputFolderUnwritable;
    case platform::kSharingViolation:
      return ErrorKind::kOutputBusy;
    case platform::kFileExists:
      return ErrorKind::kOutputNotReplaceable;
    case platform::kOutOfMemory:
      return ErrorKind::kOutOfMemory;
    // Statuses without a case of their own land here, including the kInvalidHandle that open can
    // give.
    default:
      return ErrorKind::kOutputWriteFailed;
  }
}

// temporary_ is computed from output_ and when_done_, so both must stay declared before it in the
// class.
OutputTarget::OutputTarget(const Options& options)
    : output_(options.output),
      when_done_(options.replace_when_done),
      temporary_(when_done_ ? platform::temporary_path_beside(output_) : platform::NativeString()) {
}

OutputTarget::~OutputTarget() {
  const std::lock_guard lock(mutex_);
  remove_temporary();
}

// The caller holds mutex_. After kCommitted the file has become the output, so only kHeld and
// kWritten lead to a deletion.
void OutputTarget::remove_temporary() {
  if (state_ != State::kHeld && state_ != State::kWritten) return;
  held_.close();
  platform::remove_own_file(temporary_);
  state_ = State::kRemoved;
}

platform::Status OutputTarget::prepare() {
  if (!when_done_) {
    replace_output(output_);
    // Only a missing folder is passed on; any other status counts as kOk here, and open gives its
    // own status later.
    return platform::replaceable_entry(output_) == platform::kPathNotFound ? platform::kPathNotFound
                                                                           : platform::kOk;
  }
  const std::lock_guard lock(mutex_);
  // Checked under the lock: a cancel that found kNone has already set the request, so no temporary
  // file appears after it answered kEndNow.
  stop_if_cancelled();
  const platform::Status entry = platform::replaceable_entry(output_);
  if (entry == platform::kAccessDenied)
    throw Failure(ErrorKind::kOutputNotReplaceable, kNotReplaceable);
  if (entry != platform::kOk) return entry;
  platform::Status status = platform::kOk;
  held_ = platform::OutputFile::create_temporary(temporary_, &status);
  // A failed creation leaves kNone, so nothing is deleted later for a file that was never made.
  if (held_.is_open()) state_ = State::kHeld;
  return status;
}

platform::OutputFile OutputTarget::open(platform::Status& status) {
  if (!when_done_) {
    return platform::OutputFile::create_always(output_, platform::OutputFile::Access::kReadWrite,
                                               &status);
  }
  const std::lock_guard lock(mutex_);
  status = held_.is_open() ? platform::kOk : platform::kInvalidHandle;
  state_ = State::kWritten;
  // Ownership of the handle passes to the caller; from here held_ no longer keeps the file open.
  return std::move(held_);
}

const platform::NativeString& OutputTarget::writer_path() {
  if (!when_done_) return output_;
  const std::lock_guard lock(mutex_);
  held_.close();
  state_ = State::kWritten;
  return temporary_;
}

void OutputTarget::commit() {
  if (!when_done_) return;
  const std::lock_guard lock(mutex_);
  stop_if_cancelled();
  // Renaming and setting kCommitted happen under one lock, so a cancel comes either before both or
  // after both. A failed rename leaves the state as it was, and the destructor still removes the
  // temporary file.
  const platform::Status renamed = platform::rename_over(temporary_, output_);
  if (renamed != platform::kOk) {
    throw Failure(renamed == platform::kSharingViolation ? ErrorKind::kOutputBusy
                                                         : ErrorKind::kOutputNotReplaceable,
                  kNotReplaceable);
  }
  state_ = State::kCommitted;
}

OutputTarget::Cancel OutputTarget::cancel() {
  const std::lock_guard lock(mutex_);
  switch (state_) {
    case State::kCommitted:
      return Cancel::kTooLate;
    case State::kHeld:
    case State::kWritten:
      // The run's own handle stays open: a writer may still use it, and the file goes with the
      // process. Where a writer's handle keeps it, the run's thread removes it as it unwinds.
      if (!platform::remove_own_file(temporary_)) {
        cancel_request().store(true);
        return Cancel::kRunEnds;
      }
      state_ = State::kRemoved;
      return Cancel::kEndNow;
    case State::kNone:
    case State::kRemoved:
      break;
  }
  // Nothing is there, and nothing will be: a later prepare stops.
  cancel_request().store(true);
  return Cancel::kEndNow;
}
