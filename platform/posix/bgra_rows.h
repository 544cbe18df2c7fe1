#pragma once
// Row kernels that turn libspng's RGBA output into BGRA. Each works on `count` pixels spaced `step`
// pixels apart (an interlace pass fills every step-th pixel of a row); a step of 1 takes the
// vectorised path.
#include <cstddef>
#include <cstdint>

namespace platform {

// Swaps red and blue of 8-bit RGBA pixels in place.
void rgba8_to_bgra8_in_place(std::uint8_t* pixels, std::size_t count, std::size_t step);

// Rounds 16-bit RGBA samples (host byte order) to the nearest 8-bit value, into BGRA.
void rgba16_to_bgra8(const std::uint16_t* source, std::uint8_t* target, std::size_t count,
                     std::size_t step);

}  // namespace platform
