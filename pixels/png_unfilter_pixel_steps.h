#pragma once
// The unfilter loops shared by the SSE2 and SSSE3 kernels. Sub, Average and Paeth take the pixel
// to the left, just unfiltered, so they go one pixel a step with all its samples at once. `Isa` is
// a type of the including file's own, so each file's copies are its own, compiled for its
// instruction set.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

template <class Isa, int kPixel>
struct PngPixelSteps {
  static __m128i load(const std::uint8_t* bytes) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes, kPixel);
    return _mm_cvtsi32_si128(static_cast<int>(word));
  }

  static void store(std::uint8_t* bytes, __m128i pixel) {
    const auto word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(pixel));
    std::memcpy(bytes, &word, kPixel);
  }

  // Bits of `if_set` where `mask` is set, of `if_clear` elsewhere.
  static __m128i select(__m128i mask, __m128i if_set, __m128i if_clear) {
    return _mm_xor_si128(if_clear, _mm_and_si128(mask, _mm_xor_si128(if_set, if_clear)));
  }

  static void sub(std::uint8_t* row, const std::uint8_t*, std::size_t length) {
    __m128i left = _mm_setzero_si128();
    for (std::size_t i = 0; i < length; i += kPixel) {
      left = _mm_add_epi8(load(row + i), left);
      store(row + i, left);
    }
  }

  // The rounded-up average less the bit that rounding added: (left + up) >> 1 in 8 bits.
  static void average(std::uint8_t* row, const std::uint8_t* prior, std::size_t length) {
    const __m128i one = _mm_set1_epi8(1);
    __m128i left = _mm_setzero_si128();
    for (std::size_t i = 0; i < length; i += kPixel) {
      const __m128i up = load(prior + i);
      const __m128i halves =
          _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), one));
      left = _mm_add_epi8(load(row + i), halves);
      store(row + i, left);
    }
  }

  // In 16-bit lanes. With estimate = left + up - upper left, the distances are |up - upper left|
  // to left, |left - upper left| to up and the sum of both differences to upper left, so only two
  // of them wait for the pixel to the left.
  static void paeth(std::uint8_t* row, const std::uint8_t* prior, std::size_t length) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low_bytes = _mm_set1_epi16(0xFF);
    __m128i left = zero;
    __m128i upper_left = zero;
    for (std::size_t i = 0; i < length; i += kPixel) {
      const __m128i up = _mm_unpacklo_epi8(load(prior + i), zero);
      const __m128i filtered = _mm_unpacklo_epi8(load(row + i), zero);
      const __m128i up_step = _mm_sub_epi16(up, upper_left);
      const __m128i to_left = Isa::abs(up_step);
      const __m128i left_step = _mm_sub_epi16(left, upper_left);
      const __m128i to_up = Isa::abs(left_step);
      const __m128i to_upper_left = Isa::abs(_mm_add_epi16(up_step, left_step));
      const __m128i not_left = _mm_cmpgt_epi16(to_left, _mm_min_epi16(to_up, to_upper_left));
      const __m128i not_up = _mm_cmpgt_epi16(to_up, to_upper_left);
      const __m128i predictor = select(not_left, select(not_up, upper_left, up), left);
      left = _mm_and_si128(_mm_add_epi16(filtered, predictor), low_bytes);
      upper_left = up;
      store(row + i, _mm_packus_epi16(left, left));
    }
  }
};
