#pragma once
// The row kernel that turns libspng's 16-bit RGBA output into BGRA (8-bit RGBA rows become BGRA
// through rgba_to_bgra_in_place of pixels/png_rows.h). It works on `count` pixels spaced `step`
// pixels apart (an interlace pass fills every step-th pixel of a row).
#include <cstddef>
#include <cstdint>

namespace platform {

// Rounds 16-bit RGBA samples (host byte order) to the nearest 8-bit value, into BGRA.
void rgba16_to_bgra8(const std::uint16_t* source, std::uint8_t* target, std::size_t count,
                     std::size_t step);

}  // namespace platform
