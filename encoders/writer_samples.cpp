/*
 * Wraps a block of encoded or raw bytes in a timed sample and passes it to the sink writer,
 * sorting writer failures by cause. Buffer and sample steps use the plain check, while the write
 * itself goes through check_writer, since only there can a full disk or an absent encoder show up.
 */
#include "encoders/writer_samples.h"

#include <cstring>
#include <memory>

#include "core/failure.h"

ErrorKind sink_writer_failure_kind(platform::Status status) {
  switch (status) {
    case platform::kDiskFull:
    case platform::kUnspecified:
      return ErrorKind::kOutputWriteFailed;
    case platform::kCodecNotFound:
      return ErrorKind::kFormatUnavailable;
    case platform::kOutOfMemory:
      return ErrorKind::kOutOfMemory;
    // Any other status is ambiguous, so the presence of an H.264 encoder decides between a codec
    // failure and an unavailable format.
    default:
      // Where this installation has no H.264 encoder (Wine's Media Foundation), the format is
      // not there to be written.
      return platform::h264_encoder_available() ? ErrorKind::kCodecFailed
                                                : ErrorKind::kFormatUnavailable;
  }
}

void check_writer(platform::Status status, const char* phrase) {
  check(status, phrase, sink_writer_failure_kind(status));
}

void write_writer_sample(platform::SinkWriter& writer, std::uint32_t stream_index,
                         const std::uint8_t* bytes, std::uint32_t size, std::int64_t time,
                         std::int64_t duration, const SamplePhrases& phrases) {
  std::shared_ptr<platform::MediaBuffer> buffer;
  check(platform::create_memory_buffer(size, buffer), phrases.create_buffer);
  std::uint8_t* data = nullptr;
  std::uint32_t max_length = 0;
  check(buffer->lock(data, max_length), phrases.lock_buffer);
  // The size is tested before the copy, which would otherwise run past the buffer; this path
  // unlocks by hand because the throw skips the unlock below.
  if (max_length < size) {
    buffer->unlock();
    throw Failure(ErrorKind::kCodecFailed, phrases.undersized_buffer);
  }
  std::memcpy(data, bytes, size);
  check(buffer->unlock(), phrases.unlock_buffer);
  // A new media buffer counts as empty whatever was copied into it, so its length must be set.
  check(buffer->set_current_length(size), phrases.set_length);

  std::unique_ptr<platform::Sample> sample;
  check(platform::create_sample(sample), phrases.create_sample);
  check(sample->add_buffer(buffer), phrases.attach_buffer);
  check(sample->set_sample_time(time), phrases.set_time);
  check(sample->set_sample_duration(duration), phrases.set_duration);
  check_writer(writer.write_sample(stream_index, *sample), phrases.write);
  // Released here: the sample, then the buffer.
}
