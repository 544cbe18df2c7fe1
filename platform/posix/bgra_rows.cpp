#include "platform/posix/bgra_rows.h"

#include <bit>
#include <cstring>

#include "pixels/png_rows.h"

namespace platform {
namespace {

static_assert(std::endian::native == std::endian::little, "pixel words are read little-endian");

// An RGBA pixel read as one word: red is the low byte, blue the third.
inline std::uint32_t swap_red_blue(std::uint32_t pixel) {
  return (pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
}

// round(sample * 255 / 65535) for every 16-bit sample, without a division.
inline std::uint8_t round_to_8_bits(std::uint32_t sample) {
  return static_cast<std::uint8_t>((sample * 255 + 32895) >> 16);
}

inline void swap_pixel(std::uint8_t* pixel) {
  std::uint32_t word;
  std::memcpy(&word, pixel, 4);
  word = swap_red_blue(word);
  std::memcpy(pixel, &word, 4);
}

inline void round_pixel(const std::uint16_t* source, std::uint8_t* target) {
  target[0] = round_to_8_bits(source[2]);
  target[1] = round_to_8_bits(source[1]);
  target[2] = round_to_8_bits(source[0]);
  target[3] = round_to_8_bits(source[3]);
}

}  // namespace

void rgba8_to_bgra8_in_place(std::uint8_t* pixels, std::size_t count, std::size_t step) {
  if (step == 1) {
    static const PngRowKernel swap_in_place = png_row_kernel(PngSamples::kRgba);
    swap_in_place(pixels, static_cast<int>(count), pixels);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) swap_pixel(pixels + i * step * 4);
}

void rgba16_to_bgra8(const std::uint16_t* source, std::uint8_t* target, std::size_t count,
                     std::size_t step) {
  if (step == 1) {
    for (std::size_t i = 0; i < count; ++i) round_pixel(source + i * 4, target + i * 4);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) round_pixel(source + i * step * 4, target + i * step * 4);
}

}  // namespace platform
