#pragma once
// The unfilter loops shared by the SSE2, SSSE3 and AVX2 kernels. Sub, Average and Paeth take the
// pixel to the left, just unfiltered, so they go one pixel a step with all its samples at once.
// `Isa` is a type of the including file's own, so each file's copies are its own, compiled for its
// instruction set.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "pixels/png_unfilter.h"

template <class Isa, int kPixel>
struct PngPixelSteps {
  // A 3-byte pixel with another after it comes as one 4-byte load, with that pixel's first byte on
  // top; the last one as two loads. 3-byte stores never reach into a later pixel's load, which
  // would stall it until the store is done.
  template <bool kWide>
  static std::uint32_t load(const std::uint8_t* bytes) {
    std::uint32_t bits = 0;
    if (kPixel != 3 || kWide) {
      std::memcpy(&bits, bytes, kWide ? 4 : kPixel);
      return bits;
    }
    std::uint16_t low;
    std::memcpy(&low, bytes, 2);
    return low | std::uint32_t{bytes[2]} << 16;
  }

  static __m128i lanes(std::uint32_t bits) { return _mm_cvtsi32_si128(static_cast<int>(bits)); }

  static void store(std::uint8_t* bytes, __m128i pixel) {
    const auto bits = static_cast<std::uint32_t>(_mm_cvtsi128_si32(pixel));
    if (kPixel != 3) {
      std::memcpy(bytes, &bits, kPixel);
      return;
    }
    const auto low = static_cast<std::uint16_t>(bits);
    std::memcpy(bytes, &low, 2);
    bytes[2] = static_cast<std::uint8_t>(bits >> 16);
  }

  // Calls step(offset, wide) for every pixel, `wide` a constant: true where a 3-byte pixel has
  // another after it.
  template <class Step>
  static void each_pixel(std::size_t length, Step&& step) {
    std::size_t i = 0;
    for (; i + kPixel < length; i += kPixel) step(i, std::bool_constant<kPixel == 3>{});
    if (i < length) step(i, std::false_type{});
  }

  static void sub(std::uint8_t* row, const std::uint8_t*, std::size_t length) {
    __m128i left = _mm_setzero_si128();
    each_pixel(length, [&](std::size_t i, auto wide) {
      const std::uint32_t filtered = load<wide>(row + i);
      left = _mm_add_epi8(lanes(filtered), left);
      store(row + i, left);
    });
  }

  // The rounded-up average less the bit that rounding added: (left + up) >> 1 in 8 bits.
  static void average(std::uint8_t* row, const std::uint8_t* prior, std::size_t length) {
    const __m128i one = _mm_set1_epi8(1);
    __m128i left = _mm_setzero_si128();
    each_pixel(length, [&](std::size_t i, auto wide) {
      const __m128i up = lanes(load<wide>(prior + i));
      const std::uint32_t filtered = load<wide>(row + i);
      const __m128i halves =
          _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), one));
      left = _mm_add_epi8(lanes(filtered), halves);
      store(row + i, left);
    });
  }

  // In 16-bit lanes. With up_step = up - upper left and left_step = left - upper left, the
  // distances of left + up - upper left are |up_step| to left, |left_step| to up and
  // |up_step + left_step| to upper left, and the predictor is upper left plus left_step, up_step
  // or nothing. Only what depends on the pixel to the left waits for it.
  static void paeth(std::uint8_t* row, const std::uint8_t* prior, std::size_t length) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low_bytes = _mm_set1_epi16(0xFF);
    __m128i left = zero;
    __m128i upper_left = zero;
    each_pixel(length, [&](std::size_t i, auto wide) {
      const __m128i up = _mm_unpacklo_epi8(lanes(load<wide>(prior + i)), zero);
      const std::uint32_t filtered = load<wide>(row + i);
      const __m128i up_step = _mm_sub_epi16(up, upper_left);
      const __m128i to_left = Isa::abs(up_step);
      const __m128i base = _mm_add_epi16(_mm_unpacklo_epi8(lanes(filtered), zero), upper_left);
      const __m128i left_step = _mm_sub_epi16(left, upper_left);
      const __m128i to_up = Isa::abs(left_step);
      const __m128i to_upper_left = Isa::abs(_mm_add_epi16(up_step, left_step));
      const __m128i not_left = _mm_cmpgt_epi16(to_left, _mm_min_epi16(to_up, to_upper_left));
      const __m128i not_up = _mm_cmpgt_epi16(to_up, to_upper_left);
      const __m128i step = _mm_or_si128(_mm_and_si128(not_left, _mm_andnot_si128(not_up, up_step)),
                                        _mm_andnot_si128(not_left, left_step));
      left = _mm_and_si128(_mm_add_epi16(base, step), low_bytes);
      upper_left = up;
      store(row + i, _mm_packus_epi16(left, left));
    });
  }
};

// `Isa`'s loops where they beat the plain byte loops, and `up` for Up. One pixel a step gains for
// 4-byte pixels (Average, Paeth), 3-byte Sub and 1-byte Average; elsewhere the plain loops, whose
// samples' chains of steps overlap in the processor, are faster and stay.
template <class Isa>
void use_pixel_steps(PngUnfilterKernels& kernels, PngUnfilterKernel up) {
  const auto use = [&](auto pixel_size) {
    constexpr int kPixel = decltype(pixel_size)::value;
    using Steps = PngPixelSteps<Isa, kPixel>;
    PngUnfilterKernel* by_filter = kernels.by_pixel_size[kPixel - 1];
    if constexpr (kPixel == 3) by_filter[0] = Steps::sub;
    by_filter[1] = up;
    if constexpr (kPixel == 1 || kPixel == 4) by_filter[2] = Steps::average;
    if constexpr (kPixel == 4) by_filter[3] = Steps::paeth;
  };
  use(std::integral_constant<int, 1>{});
  use(std::integral_constant<int, 2>{});
  use(std::integral_constant<int, 3>{});
  use(std::integral_constant<int, 4>{});
}
