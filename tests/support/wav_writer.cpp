/*
 * Builds a WAV file in memory from float samples, and makes click tracks to put in one. wav_bytes
 * encodes the samples first, because the sizes written ahead of them depend on the encoded length,
 * and then appends the chunks in file order. The numbers in the headers go through put, and the
 * format's fields choose both the sample encoding and the shape of the header.
 */
#include "tests/support/wav_writer.h"

#include <cmath>
#include <cstring>

namespace test_support {
namespace {

// Writes the lowest byte first on any host: 0x1234 in two bytes gives 0x34, 0x12. Higher bytes are
// dropped, which leaves a negative sample cast to unsigned in two's complement at its own width.
void put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_text(std::vector<std::uint8_t>& out, const char* text) {
  out.insert(out.end(), text, text + std::strlen(text));
}

void put_sample(std::vector<std::uint8_t>& out, const WavFormat& format, float value) {
  if (format.floating && format.bits == 32) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    put(out, bits, 4);
  } else if (format.floating) {
    const double wide = value;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &wide, 8);
    put(out, bits, 8);
  } else if (format.bits == 8) {
    // Samples of 8 bits are unsigned around 128: -1 gives 1, 0 gives 128 and 1 gives 255.
    out.push_back(static_cast<std::uint8_t>(std::lround(value * 127.0f) + 128));
  } else {
    // The largest positive value is the scale for both signs, 32767 at 16 bits, so that 1.0 does
    // not overflow. It is a double because a float cannot hold the 2147483647 of 32 bits exactly.
    const double scale = std::ldexp(1.0, format.bits - 1) - 1;
    put(out, static_cast<std::uint64_t>(std::llround(value * scale)), format.bits / 8);
  }
}

}  // namespace

std::vector<std::uint8_t> wav_bytes(const WavFormat& format, const std::vector<float>& samples) {
  // Bytes of one sample in every channel: 2 channels of 16 bits give 4, and so 192000 bytes per
  // second at a rate of 48000.
  const int block = format.channels * format.bits / 8;
  std::vector<std::uint8_t> data;
  for (const float sample : samples) put_sample(data, format, sample);
  std::vector<std::uint8_t> out;
  const std::uint32_t format_size = format.extensible ? 40 : 16;
  put_text(out, "RIFF");
  put(out, 4 + 8 + format_size + 8 + data.size(), 4);
  put_text(out, "WAVE");
  put_text(out, "fmt ");
  put(out, format_size, 4);
  // The extensible tag takes the place of the sample type, 3 for floats or 1 for integers, which
  // then goes at the start of the sub-format below.
  put(out, format.extensible ? 0xFFFE : format.floating ? 3 : 1, 2);
  put(out, static_cast<std::uint64_t>(format.channels), 2);
  put(out, static_cast<std::uint64_t>(format.rate), 4);
  put(out, static_cast<std::uint64_t>(format.rate * block), 4);
  put(out, static_cast<std::uint64_t>(block), 2);
  put(out, static_cast<std::uint64_t>(format.bits), 2);
  if (format.extensible) {
    // The 22 bytes that follow are the valid bits (2), the channel mask (4) and the sub-format (2
    // and the tail's 14). With this size field they make up the 24 that 40 has over 16.
    put(out, 22, 2);
    put(out, static_cast<std::uint64_t>(format.bits), 2);
    put(out, format.channel_mask, 4);
    put(out, format.floating ? 3 : 1, 2);
    const std::uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    out.insert(out.end(), tail, tail + 14);
  }
  // Another chunk before the data, as many writers put one, of an odd size and so padded.
  put_text(out, "JUNK");
  // The size counts the three letters, not the padding byte.
  put(out, 3, 4);
  out.insert(out.end(), {'a', 'b', 'c', 0});
  put_text(out, "data");
  put(out, format.open_data_size ? 0xFFFFFFFFu : data.size(), 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<float> click_track(const WavFormat& format, const std::vector<double>& times,
                               double seconds) {
  const auto frames = static_cast<std::size_t>(std::llround(seconds * format.rate));
  const auto channels = static_cast<std::size_t>(format.channels);
  std::vector<float> samples(frames * channels, 0.0f);
  for (const double time : times) {
    const auto start = static_cast<std::size_t>(std::llround(time * format.rate));
    // A pulse that starts near the end is cut there. At a rate of 48000 a time of 0.5 starts at
    // frame 24000, which with two channels is index 48000 of `samples`.
    for (std::size_t i = 0; i < 8 && start + i < frames; ++i) {
      for (std::size_t channel = 0; channel < channels; ++channel) {
        samples[(start + i) * channels + channel] = i < 4 ? 0.8f : -0.8f;
      }
    }
  }
  return samples;
}

}  // namespace test_support
