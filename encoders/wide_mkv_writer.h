#pragma once
// The byte sink of the WebM muxer: an exclusive create-or-empty file with unbuffered writes and
// absolute seeks. Never deletes the file; closes it once: when told to, or when destroyed. The
// name is the one the encoder's design gives it; "wide" is the path type on Windows, a byte
// string on POSIX.
#include <mkvmuxer/mkvmuxer.h>

#include "encoders/output_target.h"
#include "platform/files.h"

inline constexpr const char* kWebmNotCreated = "The WebM output could not be created.";

class WideMkvWriter : public mkvmuxer::IMkvWriter {
 public:
  // The target's file; raises "The WebM output could not be created." when it cannot be created.
  explicit WideMkvWriter(OutputTarget& target);
  ~WideMkvWriter() override;

  // Closes the file once the muxer is done with it; false when the system reports a failure
  // there (a late write error). Raises nothing.
  bool close();

  mkvmuxer::int32 Write(const void* buffer, mkvmuxer::uint32 length) override;
  mkvmuxer::int64 Position() const override;
  mkvmuxer::int32 Position(mkvmuxer::int64 position) override;
  bool Seekable() const override;
  void ElementStartNotify(mkvmuxer::uint64 element_id, mkvmuxer::int64 position) override;

 private:
  platform::OutputFile file_;
};
