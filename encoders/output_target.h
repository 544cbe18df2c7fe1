#pragma once
// Where a run writes its animation, and when the animation takes the old output's place.
//
// By default the output path itself: the old output goes where the encoder starts, before the
// first frame is read, and the encoder writes the path. With "--replace-output when-done" a
// temporary file beside the output (platform::temporary_path_beside), created and held from the
// same point; only the complete, closed file is renamed over the output, and a run that fails or
// is cancelled removes it, so the old output stays as it was.
#include <functional>
#include <mutex>

#include "core/failure.h"
#include "core/options.h"
#include "platform/files.h"

// The cause of a failure to create or write the output, by its status.
ErrorKind output_failure_kind(platform::Status status);

class OutputTarget {
 public:
  explicit OutputTarget(const Options& options);
  // A temporary file that did not take the output's place is removed.
  ~OutputTarget();
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  // Where the encoder starts, before the first frame. By default the old output goes
  // (replace_output), and a missing output folder is found here, in every format (WebP creates
  // its file only at the end). With when-done an old output that no file may replace (a folder)
  // raises "The existing animation output could not be replaced.", and the temporary file is
  // created and held. A status saying that the file cannot be created goes back to the encoder,
  // which reports it with its own line; else kOk.
  platform::Status prepare();

  // The file to write, for reading and writing: the output created afresh, or the temporary file
  // (empty), with `status` telling why it could not be created.
  platform::OutputFile open(platform::Status& status);
  // For a writer that creates its file itself (MP4's): the path to give it. The held temporary
  // file is let go, so that the writer creates it afresh.
  const platform::NativeString& writer_path();

  // Once the encoder has completed and closed its file: the temporary file takes the output's
  // place ("The existing animation output could not be replaced." where it cannot).
  void commit();

  // What a cancel finds, on the thread that watches for one.
  enum class Cancel {
    kEndNow,   // nothing of the run is left in the file system: the process may end
    kRunEnds,  // a writer holds the run's file: the run's thread stops at its next frame
    kTooLate,  // the output has taken the old one's place
  };
  Cancel cancel();

 private:
  enum class State { kNone, kHeld, kWritten, kCommitted, kRemoved };
  void remove_temporary();

  const platform::NativeString output_;
  const bool when_done_;
  const platform::NativeString temporary_;  // empty by default
  std::mutex mutex_;
  State state_ = State::kNone;
  platform::OutputFile held_;
};
