#pragma once
// The media framework's memory buffers and samples: a block of bytes with a valid length, and a
// sample that carries one buffer with its time and duration (100 ns units). Each backend keeps
// its own objects in State.
#include <cstdint>
#include <memory>
#include <optional>

#include "core/status.h"

namespace platform {

class MediaBuffer {
 public:
  ~MediaBuffer();

  // Hands out the memory for writing; every lock is paired with an unlock.
  Status lock(std::uint8_t*& data, std::uint32_t& max_length);
  Status unlock();
  // Refuses a length past the capacity.
  Status set_current_length(std::uint32_t length);
  std::uint32_t current_length() const;

  struct State;
  // For the rest of the backend.
  const State& state() const { return *state_; }

 private:
  friend Status create_memory_buffer(std::uint32_t, std::shared_ptr<MediaBuffer>&);
  explicit MediaBuffer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Buffers are shared: the caller and every sample that carries one hold a reference.
Status create_memory_buffer(std::uint32_t max_length, std::shared_ptr<MediaBuffer>& buffer);

class Sample {
 public:
  ~Sample();

  // The sample keeps the buffer alive for whoever takes its data. The encoder attaches one buffer
  // per sample; the POSIX backend refuses a second.
  Status add_buffer(std::shared_ptr<MediaBuffer> buffer);
  Status set_sample_time(std::int64_t time);
  Status set_sample_duration(std::int64_t duration);

  // Nothing until set.
  std::optional<std::int64_t> time() const;
  std::optional<std::int64_t> duration() const;

  struct State;
  // For the rest of the backend.
  const State& state() const { return *state_; }

 private:
  friend Status create_sample(std::unique_ptr<Sample>&);
  explicit Sample(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

Status create_sample(std::unique_ptr<Sample>& sample);

}  // namespace platform
