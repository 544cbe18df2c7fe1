#pragma once
// Straight-alpha BGRA frames laid over one colour, as a host's "background" asks: each channel
// becomes (colour × alpha + background × (255 − alpha)) / 255, rounded to the nearest, and every
// alpha 255.
#include <cstddef>
#include <cstdint>

#include "core/background_colour.h"

void composite_over(std::uint8_t* bgra, std::size_t pixels, BackgroundColour background);
