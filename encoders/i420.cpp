#include "encoders/i420.h"

#include <algorithm>

namespace {

inline std::uint8_t clamp_byte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

void convert_bgra_to_i420_reference(const std::uint8_t* bgra, int width, int height,
                                    const I420Planes& out) {
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* pixel = bgra + static_cast<std::size_t>(y) * width * 4;
    std::uint8_t* luma = out.y + static_cast<std::ptrdiff_t>(y) * out.y_stride;
    for (int x = 0; x < width; ++x, pixel += 4) {
      const int b = pixel[0], g = pixel[1], r = pixel[2];
      luma[x] = static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    }
  }
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; y += 2) {
    const std::uint8_t* top = bgra + static_cast<std::size_t>(y) * row_bytes;
    const std::uint8_t* bottom = top + row_bytes;
    std::uint8_t* u = out.u + static_cast<std::ptrdiff_t>(y / 2) * out.u_stride;
    std::uint8_t* v = out.v + static_cast<std::ptrdiff_t>(y / 2) * out.v_stride;
    for (int x = 0; x < width; x += 2) {
      const std::size_t o = static_cast<std::size_t>(x) * 4;
      const int b = (top[o] + top[o + 4] + bottom[o] + bottom[o + 4]) / 4;
      const int g = (top[o + 1] + top[o + 5] + bottom[o + 1] + bottom[o + 5]) / 4;
      const int r = (top[o + 2] + top[o + 6] + bottom[o + 2] + bottom[o + 6]) / 4;
      u[x / 2] = clamp_byte(((112 * b - 74 * g - 38 * r + 128) >> 8) + 128);
      v[x / 2] = clamp_byte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    }
  }
}

void convert_bgra_to_i420(const std::uint8_t* bgra, int width, int height, const I420Planes& out) {
  convert_bgra_to_i420_reference(bgra, width, height, out);
}
