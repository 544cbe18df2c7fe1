// SSE2 kernels for PNG rows: 16 grey, 8 grey-and-alpha or 4 colour pixels a step.
#include <emmintrin.h>

#include <cstddef>

#include "pixels/png_rows_isa.h"

namespace {

__m128i load(const std::uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

void store(std::uint8_t* bytes, __m128i value) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), value);
}

// The column is widened before the multiplication, so the byte offset is not computed in int.
std::uint8_t* pixel(std::uint8_t* bgra, int x) { return bgra + static_cast<std::size_t>(x) * 4; }

// Red and blue of the pixel in each 32-bit lane swapped: RGBA to BGRA and back.
__m128i swap_red_blue(__m128i pixels) {
  // Green and alpha stay in place while red and blue trade places through the two 16-bit shifts:
  // bytes 10, 20, 30, 40 become 30, 20, 10, 40.
  const __m128i green_alpha = _mm_and_si128(pixels, _mm_set1_epi32(static_cast<int>(0xFF00FF00u)));
  const __m128i red_blue = _mm_and_si128(pixels, _mm_set1_epi32(0x00FF00FF));
  return _mm_or_si128(green_alpha,
                      _mm_or_si128(_mm_slli_epi32(red_blue, 16), _mm_srli_epi32(red_blue, 16)));
}

void grey_row(const std::uint8_t* samples, int width, std::uint8_t* bgra) {
  const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i grey = load(samples + x);
    // Per pixel, a (grey, grey) word then a (grey, 255) word.
    const __m128i grey_grey_low = _mm_unpacklo_epi8(grey, grey);
    const __m128i grey_grey_high = _mm_unpackhi_epi8(grey, grey);
    const __m128i grey_alpha_low = _mm_unpacklo_epi8(grey, opaque);
    const __m128i grey_alpha_high = _mm_unpackhi_epi8(grey, opaque);
    // Interleaving the words gives grey, grey, grey, 255 for each pixel. The low halves hold
    // pixels 0 to 7 and the high halves 8 to 15, four to a store.
    store(pixel(bgra, x), _mm_unpacklo_epi16(grey_grey_low, grey_alpha_low));
    store(pixel(bgra, x + 4), _mm_unpackhi_epi16(grey_grey_low, grey_alpha_low));
    store(pixel(bgra, x + 8), _mm_unpacklo_epi16(grey_grey_high, grey_alpha_high));
    store(pixel(bgra, x + 12), _mm_unpackhi_epi16(grey_grey_high, grey_alpha_high));
  }
  // Takes the last columns from x on, or the whole row when it is narrower than 16 pixels.
  png_row_scalar(PngSamples::kGrey, samples, x, width, bgra);
}

void grey_alpha_row(const std::uint8_t* samples, int width, std::uint8_t* bgra) {
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i grey_alpha = load(samples + static_cast<std::size_t>(x) * 2);
    const __m128i grey = _mm_and_si128(grey_alpha, _mm_set1_epi16(0x00FF));
    // The grey byte is copied into the high byte of its word, and the untouched (grey, alpha) word
    // follows it: 90 and 40 give 90, 90, 90, 40.
    const __m128i grey_grey = _mm_or_si128(grey, _mm_slli_epi16(grey, 8));
    store(pixel(bgra, x), _mm_unpacklo_epi16(grey_grey, grey_alpha));
    store(pixel(bgra, x + 4), _mm_unpackhi_epi16(grey_grey, grey_alpha));
  }
  png_row_scalar(PngSamples::kGreyAlpha, samples, x, width, bgra);
}

void rgb_row(const std::uint8_t* samples, int width, std::uint8_t* bgra) {
  int x = 0;
  // Four pixels from one 16-byte load, which must stay inside the row.
  for (; x + 6 <= width; x += 4) {
    // At least 6 pixels, or 18 bytes, remain here, which covers the 16 read; 5 pixels would be
    // only 15 bytes. The first 12 bytes are used.
    const __m128i rgb = load(samples + static_cast<std::size_t>(x) * 3);
    // Each pixel's three bytes moved to the start of its 32-bit lane.
    const __m128i first_two = _mm_unpacklo_epi32(rgb, _mm_srli_si128(rgb, 3));
    const __m128i last_two = _mm_unpacklo_epi32(_mm_srli_si128(rgb, 6), _mm_srli_si128(rgb, 9));
    const __m128i rgbx = _mm_unpacklo_epi64(first_two, last_two);
    // The top byte of each lane still holds the next pixel's first sample, so the OR with 255 must
    // cover it to make the pixel opaque.
    store(pixel(bgra, x),
          _mm_or_si128(swap_red_blue(rgbx), _mm_set1_epi32(static_cast<int>(0xFF000000u))));
  }
  png_row_scalar(PngSamples::kRgb, samples, x, width, bgra);
}

void rgba_row(const std::uint8_t* samples, int width, std::uint8_t* bgra) {
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    // The load finishes before the store and both cover the same columns, so converting in place
    // works.
    store(pixel(bgra, x), swap_red_blue(load(samples + static_cast<std::size_t>(x) * 4)));
  }
  png_row_scalar(PngSamples::kRgba, samples, x, width, bgra);
}

}  // namespace

// The order must follow the fields of PngRowKernels; they share one type, so the compiler would
// accept a swap.
PngRowKernels png_row_kernels_sse2() { return {grey_row, grey_alpha_row, rgb_row, rgba_row}; }
