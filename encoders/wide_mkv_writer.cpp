/*
 * Adapts a platform file to the muxer's writer interface, turning the file's success or failure
 * into the 0 or -1 that the muxer expects.
 */
#include "encoders/wide_mkv_writer.h"

#include <stdexcept>

WideMkvWriter::WideMkvWriter(const platform::NativeString& path)
    : file_(platform::OutputFile::create_always(path, platform::OutputFile::Access::kReadWrite)) {
  if (!file_.is_open()) throw std::runtime_error("The WebM output could not be created.");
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

// Answering true lets the muxer seek back when it finalises, to fill in sizes and positions that
// it could not know earlier.
bool WideMkvWriter::Seekable() const { return true; }

void WideMkvWriter::ElementStartNotify(mkvmuxer::uint64, mkvmuxer::int64) {}
