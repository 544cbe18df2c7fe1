#include "platform/media_sample.h"

#include <mfapi.h>

#include <new>
#include <utility>

#include "platform/windows/media_framework.h"
#include "platform/windows/media_state.h"

namespace platform {

MediaBuffer::MediaBuffer(std::unique_ptr<State> state) : state_(std::move(state)) {}
MediaBuffer::~MediaBuffer() = default;

Status MediaBuffer::lock(std::uint8_t*& data, std::uint32_t& max_length) {
  BYTE* bytes = nullptr;
  DWORD length = 0;
  const HRESULT locked = state_->buffer->Lock(&bytes, &length, nullptr);
  data = bytes;
  max_length = length;
  return locked;
}

Status MediaBuffer::unlock() { return state_->buffer->Unlock(); }

Status MediaBuffer::set_current_length(std::uint32_t length) {
  return state_->buffer->SetCurrentLength(length);
}

std::uint32_t MediaBuffer::current_length() const {
  DWORD length = 0;
  return SUCCEEDED(state_->buffer->GetCurrentLength(&length)) ? length : 0;
}

Status create_memory_buffer(std::uint32_t max_length, std::shared_ptr<MediaBuffer>& buffer) {
  buffer.reset();
  std::unique_ptr<MediaBuffer::State> state(new (std::nothrow) MediaBuffer::State());
  if (!state) return E_OUTOFMEMORY;
  const HRESULT created = media_framework().create_memory_buffer(max_length, &state->buffer);
  if (FAILED(created)) return created;
  std::unique_ptr<MediaBuffer> wrapper(new (std::nothrow) MediaBuffer(std::move(state)));
  if (!wrapper) return E_OUTOFMEMORY;
  buffer = std::move(wrapper);
  return created;
}

Sample::Sample(std::unique_ptr<State> state) : state_(std::move(state)) {}
Sample::~Sample() = default;

// The sample takes its own reference to the buffer.
Status Sample::add_buffer(std::shared_ptr<MediaBuffer> buffer) {
  if (!buffer) return E_INVALIDARG;
  return state_->sample->AddBuffer(buffer->state().buffer.Get());
}

Status Sample::set_sample_time(std::int64_t time) { return state_->sample->SetSampleTime(time); }

Status Sample::set_sample_duration(std::int64_t duration) {
  return state_->sample->SetSampleDuration(duration);
}

std::optional<std::int64_t> Sample::time() const {
  LONGLONG time = 0;
  if (FAILED(state_->sample->GetSampleTime(&time))) return std::nullopt;
  return time;
}

std::optional<std::int64_t> Sample::duration() const {
  LONGLONG duration = 0;
  if (FAILED(state_->sample->GetSampleDuration(&duration))) return std::nullopt;
  return duration;
}

Status create_sample(std::unique_ptr<Sample>& sample) {
  std::unique_ptr<Sample::State> state(new (std::nothrow) Sample::State());
  if (!state) return E_OUTOFMEMORY;
  const HRESULT created = media_framework().create_sample(&state->sample);
  if (FAILED(created)) return created;
  sample.reset(new (std::nothrow) Sample(std::move(state)));
  return sample ? created : E_OUTOFMEMORY;
}

}  // namespace platform
