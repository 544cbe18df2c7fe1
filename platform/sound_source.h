#pragma once
// Where a run's sound comes from, whoever decodes it: its rate, its channels and its samples in
// order, as floats from -1 to 1 with the channels of one sample frame side by side. A file is
// read as the encoders take its samples, never whole.
#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr const char* kSoundNotDecoded = "The sound file could not be decoded.";

class SoundSource {
 public:
  virtual ~SoundSource() = default;
  virtual std::int32_t rate() const = 0;
  virtual std::int32_t channels() const = 0;
  // Which speaker each channel is for (bit i of a WAV's channel mask, in the mask's order); 0
  // where the file does not say.
  virtual std::uint32_t channel_mask() const { return 0; }
  // Up to `frames` sample frames into `samples` (room for frames × channels); 0 at the end.
  // Raises kSoundNotDecoded when the file turns out damaged part way.
  virtual std::size_t read(float* samples, std::size_t frames) = 0;
};

}  // namespace platform
