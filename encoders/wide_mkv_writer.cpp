/*
 * Passes the muxer's writes, seeks and position queries to the output file, turning its results
 * into the muxer's convention of 0 for success and -1 for failure.
 */
#include "encoders/wide_mkv_writer.h"

#include "core/failure.h"

WideMkvWriter::WideMkvWriter(OutputTarget& target) {
  platform::Status status = platform::kOk;
  file_ = target.open(status);
  if (!file_.is_open()) throw Failure(output_failure_kind(status), kWebmNotCreated);
}

WideMkvWriter::~WideMkvWriter() = default;

bool WideMkvWriter::close() { return file_.close() == platform::kOk; }

mkvmuxer::int32 WideMkvWriter::Write(const void* buffer, mkvmuxer::uint32 length) {
  return file_.write(buffer, length) ? 0 : -1;
}

mkvmuxer::int64 WideMkvWriter::Position() const { return file_.position(); }

mkvmuxer::int32 WideMkvWriter::Position(mkvmuxer::int64 position) {
  return file_.seek(position) ? 0 : -1;
}

// Being seekable lets the muxer go back when finalizing and fill in sizes it could not know
// earlier.
bool WideMkvWriter::Seekable() const { return true; }

void WideMkvWriter::ElementStartNotify(mkvmuxer::uint64, mkvmuxer::int64) {}
