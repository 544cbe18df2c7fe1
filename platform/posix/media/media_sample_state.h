#pragma once
// What the POSIX memory buffers and samples hold, for the sink writer and its encoding thread.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/media_sample.h"

namespace platform {

struct MediaBuffer::State {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::uint32_t max_length = 0;
  std::uint32_t current_length = 0;
  int locks = 0;
};

struct Sample::State {
  std::shared_ptr<MediaBuffer> buffer;
  std::optional<std::int64_t> time;
  std::optional<std::int64_t> duration;
};

}  // namespace platform
