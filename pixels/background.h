#pragma once
// Straight-alpha BGRA frames laid over one colour, as a host's "background" asks: each channel
// becomes (colour × alpha + background × (255 − alpha)) / 255, rounded to the nearest, and every
// alpha 255.
#include <cstddef>
#include <cstdint>

struct BackgroundColour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

void composite_over(std::uint8_t* bgra, std::size_t pixels, BackgroundColour background);
