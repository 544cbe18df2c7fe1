#pragma once
// WAV files for the tests: any channels, rate and sample format the program reads, from samples
// given as floats from -1 to 1, channels side by side.
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct WavFormat {
  int rate = 48000;
  int channels = 2;
  int bits = 16;  // 8, 16, 24, 32 (integers) or 32, 64 (floats)
  bool floating = false;
  bool extensible = false;  // WAVE_FORMAT_EXTENSIBLE, with `channel_mask`
  std::uint32_t channel_mask = 0;
  bool open_data_size = false;  // the data chunk's size all ones, as a streaming writer leaves it
};

std::vector<std::uint8_t> wav_bytes(const WavFormat& format, const std::vector<float>& samples);

// A short pulse (four samples up, four down) at each of `times` (seconds) in every channel, the
// rest silence, `seconds` long.
std::vector<float> click_track(const WavFormat& format, const std::vector<double>& times,
                               double seconds);

}  // namespace test_support
