#pragma once
// Stand-in for the media framework's memory buffers and samples: a block of bytes with a valid
// length, and a sample that carries one buffer with its time and duration (100 ns units).
#include <cstdint>
#include <memory>
#include <optional>

#include "core/status.h"

namespace platform {

class MediaBuffer {
 public:
  explicit MediaBuffer(std::uint32_t max_length);

  // Hands out the memory for writing; every lock is paired with an unlock.
  Status lock(std::uint8_t*& data, std::uint32_t& max_length);
  Status unlock();
  // Refuses a length past the capacity.
  Status set_current_length(std::uint32_t length);

  const std::uint8_t* data() const { return bytes_.get(); }
  std::uint32_t current_length() const { return current_length_; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::uint32_t max_length_;
  std::uint32_t current_length_ = 0;
  int locks_ = 0;
};

// Buffers are shared: the caller and every sample that carries one hold a reference.
Status create_memory_buffer(std::uint32_t max_length, std::shared_ptr<MediaBuffer>& buffer);

class Sample {
 public:
  // A sample carries one buffer; a second one is refused.
  Status add_buffer(std::shared_ptr<MediaBuffer> buffer);
  Status set_sample_time(std::int64_t time);
  Status set_sample_duration(std::int64_t duration);

  // Whoever takes the sample's data keeps the buffer alive for as long as it needs it.
  const std::shared_ptr<MediaBuffer>& buffer() const { return buffer_; }
  std::optional<std::int64_t> time() const { return time_; }
  std::optional<std::int64_t> duration() const { return duration_; }

 private:
  std::shared_ptr<MediaBuffer> buffer_;
  std::optional<std::int64_t> time_;
  std::optional<std::int64_t> duration_;
};

Status create_sample(std::unique_ptr<Sample>& sample);

}  // namespace platform
