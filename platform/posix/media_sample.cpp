#include "platform/media_sample.h"

#include <new>
#include <utility>

namespace platform {

// The bytes are left uninitialised: every caller overwrites them before setting the length.
MediaBuffer::MediaBuffer(std::uint32_t max_length)
    : bytes_(new (std::nothrow) std::uint8_t[max_length]), max_length_(max_length) {}

Status MediaBuffer::lock(std::uint8_t*& data, std::uint32_t& max_length) {
  ++locks_;
  data = bytes_.get();
  max_length = max_length_;
  return kOk;
}

Status MediaBuffer::unlock() {
  if (locks_ == 0) return kInvalidRequest;
  --locks_;
  return kOk;
}

Status MediaBuffer::set_current_length(std::uint32_t length) {
  if (length > max_length_) return kInvalidArgument;
  current_length_ = length;
  return kOk;
}

Status create_memory_buffer(std::uint32_t max_length, std::shared_ptr<MediaBuffer>& buffer) {
  buffer.reset();
  std::unique_ptr<MediaBuffer> created(new (std::nothrow) MediaBuffer(max_length));
  if (!created || created->data() == nullptr) return kOutOfMemory;
  buffer = std::move(created);
  return kOk;
}

Status Sample::add_buffer(std::shared_ptr<MediaBuffer> buffer) {
  if (!buffer) return kInvalidArgument;
  if (buffer_) return kInvalidRequest;
  buffer_ = std::move(buffer);
  return kOk;
}

Status Sample::set_sample_time(std::int64_t time) {
  time_ = time;
  return kOk;
}

Status Sample::set_sample_duration(std::int64_t duration) {
  duration_ = duration;
  return kOk;
}

Status create_sample(std::unique_ptr<Sample>& sample) {
  sample.reset(new (std::nothrow) Sample());
  return sample ? kOk : kOutOfMemory;
}

}  // namespace platform
