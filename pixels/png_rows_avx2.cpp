// AVX2 kernels for PNG rows, 8 pixels a step, called only when the processor has AVX2.
#include <immintrin.h>

#include <cstddef>

#include "pixels/compile_for.h"
#include "pixels/png_rows_isa.h"

PIXELS_COMPILE_FOR("avx2")

namespace {

void store(std::uint8_t* bgra, int x, __m256i pixels) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(bgra + static_cast<std::size_t>(x) * 4), pixels);
}

// The same byte order in both 128-bit halves; -1 gives a zero byte.
__m256i shuffle(__m256i bytes, __m128i order) {
  return _mm256_shuffle_epi8(bytes, _mm256_broadcastsi128_si256(order));
}

__m256i opaque(__m256i pixels) {
  return _mm256_or_si256(pixels, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
}

// Grey in the low byte of each 32-bit lane.
void grey_row(const std::uint8_t* samples, int width, std::uint8_t* bgra) {
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i grey = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + x));
    store(bgra, x,
          opaque(shuffle(_mm256_cvtepu8_epi32(grey),
                         _mm_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1))));
  }
  png_row_scalar(PngSamples::kGrey, samples, x, width, bgra);
}

// Grey and alpha in the low two bytes of each 32-bit lane.
void grey_alpha_row(const std::uint8_t* samples, int width, std::uint8_t* bgra) {
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i grey_alpha = _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(samples + static_cast<std::size_t>(x) * 2));
    store(bgra, x,
          shuffle(_mm256_cvtepu16_epi32(grey_alpha),
                  _mm_setr_epi8(0, 0, 0, 1, 4, 4, 4, 5, 8, 8, 8, 9, 12, 12, 12, 13)));
  }
  png_row_scalar(PngSamples::kGreyAlpha, samples, x, width, bgra);
}

void rgb_row(const std::uint8_t* samples, int width, std::uint8_t* bgra) {
  int x = 0;
  // Eight pixels from one 32-byte load, which must stay inside the row.
  for (; x + 11 <= width; x += 8) {
    const __m256i rgb = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(samples + static_cast<std::size_t>(x) * 3));
    // Bytes 0 to 15 in the low half, 12 to 27 in the high one: four pixels from each half's start.
    const __m256i halves =
        _mm256_permutevar8x32_epi32(rgb, _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6));
    store(bgra, x,
          opaque(shuffle(halves,
                         _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1))));
  }
  png_row_scalar(PngSamples::kRgb, samples, x, width, bgra);
}

void rgba_row(const std::uint8_t* samples, int width, std::uint8_t* bgra) {
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i rgba = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(samples + static_cast<std::size_t>(x) * 4));
    store(bgra, x,
          shuffle(rgba, _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15)));
  }
  png_row_scalar(PngSamples::kRgba, samples, x, width, bgra);
}

}  // namespace

PngRowKernels png_row_kernels_avx2() { return {grey_row, grey_alpha_row, rgb_row, rgba_row}; }

PIXELS_END_COMPILE_FOR
