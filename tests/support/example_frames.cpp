#include "tests/support/example_frames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "tests/support/png_writer.h"

namespace test_support {

std::vector<std::uint8_t> example_frame_rgba(int width, int height, int index, int count) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  const double phase = count > 1 ? static_cast<double>(index) / count : 0.0;
  const double cx = width * (0.2 + 0.6 * phase);
  const double cy = height * (0.5 + 0.25 * std::sin(phase * 2.0 * std::numbers::pi));
  const double radius = std::max(2.0, std::min(width, height) * 0.2);
  const int border = std::max(1, std::min(width, height) / 16);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      if (x < border || y < border || x >= width - border || y >= height - border) {
        continue;  // fully transparent frame edge
      }
      const double fx = static_cast<double>(x) / width;
      const double fy = static_cast<double>(y) / height;
      double r = 40 + 180 * fx, g = 60 + 120 * fy, b = 200 - 150 * fx, a = 160 + 60 * fy;
      const double d = std::hypot(x - cx, y - cy);
      const double disc = std::clamp(radius - d, 0.0, 1.5) / 1.5;  // anti-aliased edge
      r = r * (1 - disc) + 250 * disc;
      g = g * (1 - disc) + 200 * disc;
      b = b * (1 - disc) + 30 * disc;
      a = a * (1 - disc) + 255 * disc;
      p[0] = static_cast<std::uint8_t>(r);
      p[1] = static_cast<std::uint8_t>(g);
      p[2] = static_cast<std::uint8_t>(b);
      p[3] = static_cast<std::uint8_t>(a);
    }
  }
  return rgba;
}

std::vector<std::uint8_t> holes_frame_rgba(int width, int height, int index, int count) {
  std::vector<std::uint8_t> rgba = example_frame_rgba(width, height, index, count);
  const double phase = count > 1 ? static_cast<double>(index) / count : 0.0;
  const double radius = std::max(2.0, std::min(width, height) * 0.12);
  const double edge = std::max(1.0, radius / 4);  // a soft rim a quarter of the radius wide
  const double centres[2][2] = {{width * (0.85 - 0.7 * phase), height * 0.3},
                                {width * (0.15 + 0.7 * phase), height * 0.7}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double keep = 1.0;
      for (const auto& centre : centres) {
        const double d = std::hypot(x - centre[0], y - centre[1]);
        keep *= std::clamp((d - radius) / edge + 1.0, 0.0, 1.0);
      }
      std::uint8_t& alpha = rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3];
      alpha = static_cast<std::uint8_t>(std::lround(alpha * keep));
    }
  }
  return rgba;
}

void write_example_frames(const std::string& dir, int width, int height, int count, bool holes) {
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%05d.png", i);
    write_png_rgba(dir + name, width, height,
                   holes ? holes_frame_rgba(width, height, i, count)
                         : example_frame_rgba(width, height, i, count));
  }
}

}  // namespace test_support
