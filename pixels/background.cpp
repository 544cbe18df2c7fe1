#include "pixels/background.h"

namespace {

// Nearest of x / 255 for x up to 255 × 255; 255 is odd, so no x falls halfway.
constexpr std::uint8_t divide_by_255(unsigned x) {
  return static_cast<std::uint8_t>((x + 127) / 255);
}

}  // namespace

void composite_over(std::uint8_t* bgra, std::size_t pixels, BackgroundColour background) {
  const unsigned under[3] = {background.blue, background.green, background.red};
  for (std::size_t i = 0; i < pixels; ++i, bgra += 4) {
    const unsigned alpha = bgra[3];
    if (alpha == 255) continue;
    for (int channel = 0; channel < 3; ++channel) {
      bgra[channel] = divide_by_255(bgra[channel] * alpha + under[channel] * (255 - alpha));
    }
    bgra[3] = 255;
  }
}
