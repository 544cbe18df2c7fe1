#include "platform/media_sample.h"

#include <new>
#include <utility>

#include "platform/posix/media/media_sample_state.h"

namespace platform {

MediaBuffer::MediaBuffer(std::unique_ptr<State> state) : state_(std::move(state)) {}
MediaBuffer::~MediaBuffer() = default;

Status MediaBuffer::lock(std::uint8_t*& data, std::uint32_t& max_length) {
  ++state_->locks;
  data = state_->bytes.get();
  max_length = state_->max_length;
  return kOk;
}

Status MediaBuffer::unlock() {
  if (state_->locks == 0) return kInvalidRequest;
  --state_->locks;
  return kOk;
}

Status MediaBuffer::set_current_length(std::uint32_t length) {
  if (length > state_->max_length) return kInvalidArgument;
  state_->current_length = length;
  return kOk;
}

std::uint32_t MediaBuffer::current_length() const { return state_->current_length; }

// The bytes are left uninitialised: every caller overwrites them before setting the length.
Status create_memory_buffer(std::uint32_t max_length, std::shared_ptr<MediaBuffer>& buffer) {
  buffer.reset();
  std::unique_ptr<MediaBuffer::State> state(new (std::nothrow) MediaBuffer::State());
  if (!state) return kOutOfMemory;
  state->bytes.reset(new (std::nothrow) std::uint8_t[max_length]);
  state->max_length = max_length;
  if (!state->bytes) return kOutOfMemory;
  std::unique_ptr<MediaBuffer> created(new (std::nothrow) MediaBuffer(std::move(state)));
  if (!created) return kOutOfMemory;
  buffer = std::move(created);
  return kOk;
}

Sample::Sample(std::unique_ptr<State> state) : state_(std::move(state)) {}
Sample::~Sample() = default;

Status Sample::add_buffer(std::shared_ptr<MediaBuffer> buffer) {
  if (!buffer) return kInvalidArgument;
  if (state_->buffer) return kInvalidRequest;
  state_->buffer = std::move(buffer);
  return kOk;
}

Status Sample::set_sample_time(std::int64_t time) {
  state_->time = time;
  return kOk;
}

Status Sample::set_sample_duration(std::int64_t duration) {
  state_->duration = duration;
  return kOk;
}

std::optional<std::int64_t> Sample::time() const { return state_->time; }
std::optional<std::int64_t> Sample::duration() const { return state_->duration; }

Status create_sample(std::unique_ptr<Sample>& sample) {
  std::unique_ptr<Sample::State> state(new (std::nothrow) Sample::State());
  if (state) sample.reset(new (std::nothrow) Sample(std::move(state)));
  return sample ? kOk : kOutOfMemory;
}

}  // namespace platform
