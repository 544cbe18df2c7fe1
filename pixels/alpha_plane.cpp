/*
 * Copies the alpha byte of each pixel into the luma plane and fills both chroma planes with 128,
 * row by row because each plane has its own stride.
 */
#include "pixels/alpha_plane.h"

#include <cstddef>
#include <cstring>

void convert_bgra_alpha_to_i420(const std::uint8_t* bgra, int width, int height,
                                const I420Planes& out) {
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    // The + 3 skips B, G and R of the first pixel, so steps of 4 from here land on alpha bytes
    // only.
    const std::uint8_t* pixel = bgra + static_cast<std::size_t>(y) * row_bytes + 3;
    std::uint8_t* luma = out.y + static_cast<std::ptrdiff_t>(y) * out.y_stride;
    for (int x = 0; x < width; ++x) luma[x] = pixel[static_cast<std::size_t>(x) * 4];
  }
  const std::size_t chroma_width = static_cast<std::size_t>(width) / 2;
  for (int y = 0; y < height / 2; ++y) {
    std::memset(out.u + static_cast<std::ptrdiff_t>(y) * out.u_stride, 128, chroma_width);
    std::memset(out.v + static_cast<std::ptrdiff_t>(y) * out.v_stride, 128, chroma_width);
  }
}
