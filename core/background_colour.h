#pragma once
// A colour to lay frames over ("--background RRGGBB"), straight 8-bit channels.
#include <cstdint>

struct BackgroundColour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};
