#include "encoders/mkv_file_writer.h"

#include <stdexcept>

MkvFileWriter::MkvFileWriter(const platform::NativeString& path)
    : file_(platform::OutputFile::create_always(path, platform::OutputFile::Access::kReadWrite)) {
  if (!file_.is_open()) throw std::runtime_error("The WebM output could not be created.");
}

MkvFileWriter::~MkvFileWriter() = default;

mkvmuxer::int32 MkvFileWriter::Write(const void* buffer, mkvmuxer::uint32 length) {
  return file_.write(buffer, length) ? 0 : -1;
}

mkvmuxer::int64 MkvFileWriter::Position() const { return file_.position(); }

mkvmuxer::int32 MkvFileWriter::Position(mkvmuxer::int64 position) {
  return file_.seek(position) ? 0 : -1;
}

bool MkvFileWriter::Seekable() const { return true; }

void MkvFileWriter::ElementStartNotify(mkvmuxer::uint64, mkvmuxer::int64) {}
