#pragma once
// Writes PNG files with libspng's encoder, for tests, the demo and the benchmarks.
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// Writes `rgba` (width * height * 4 bytes, straight alpha) as an 8-bit RGBA PNG.
void write_png_rgba(const std::string& path, int width, int height,
                    const std::vector<std::uint8_t>& rgba);

// Writes raw PNG sample rows (already packed for the colour type and bit depth, 16-bit samples
// big-endian) with an optional palette and tRNS chunk.
struct PngImage {
  int width = 0;
  int height = 0;
  int color_type = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
  int bit_depth = 8;
  bool interlaced = false;
  std::vector<std::uint8_t> rows;         // height rows, tightly packed
  std::vector<std::uint8_t> palette_rgb;  // 3 bytes per entry
  std::vector<std::uint8_t> trns;         // raw tRNS chunk body
};
void write_png(const std::string& path, const PngImage& image);

}  // namespace test_support
