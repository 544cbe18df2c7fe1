#pragma once
// A WAV file's samples: PCM of 8, 16, 24 or 32 bits, IEEE floats of 32 or 64 bits, plain or as
// WAVE_FORMAT_EXTENSIBLE, read block by block from the data chunk.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/files.h"
#include "platform/sound_source.h"

class WavSound final : public platform::SoundSource {
 public:
  // `file` is positioned after `riff`, the first 12 bytes ("RIFF", a size, "WAVE"). Reads up to
  // the data chunk; raises platform::kSoundNotDecoded when there is none or its format is not one
  // of the above.
  WavSound(platform::InputFile file, const std::array<std::uint8_t, 12>& riff);

  static bool is_wav(const std::array<std::uint8_t, 12>& start);

  std::int32_t rate() const override { return rate_; }
  std::int32_t channels() const override { return channels_; }
  std::uint32_t channel_mask() const override { return channel_mask_; }
  std::size_t read(float* samples, std::size_t frames) override;

 private:
  enum class Encoding { kUnsignedInt, kSignedInt, kFloat };
  // Exactly `length` bytes, or false at the end; raises on a read error.
  bool read_exactly(std::uint8_t* data, std::size_t length);
  void skip(std::uint64_t length);
  void read_format(std::uint32_t length);

  platform::InputFile file_;
  Encoding encoding_ = Encoding::kSignedInt;
  std::int32_t rate_ = 0;
  std::int32_t channels_ = 0;
  std::uint32_t channel_mask_ = 0;
  std::uint32_t bytes_per_sample_ = 0;
  // The data chunk's bytes not yet read; kToTheEnd where the header leaves it open.
  static constexpr std::uint64_t kToTheEnd = UINT64_MAX;
  std::uint64_t data_left_ = 0;
  std::vector<std::uint8_t> block_;
};
