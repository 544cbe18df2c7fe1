#pragma once
// The unfilter loops shared by the SSE2, SSE4.1 and AVX2 kernels. Sub, Average and Paeth take the
// pixel to the left, just unfiltered, so they go one pixel a step with all its samples at once.
// `Isa` is a type of the including file's own, so each file's copies are its own, compiled for its
// instruction set; its kBlends says whether that set has SSE4.1's blend.
#include <smmintrin.h>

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

  // Bits of `if_set` where `mask` is set, of `if_clear` elsewhere: one instruction from SSE4.1 on.
  static __m128i select(__m128i mask, __m128i if_set, __m128i if_clear) {
    if constexpr (Isa::kBlends) {
      return _mm_blendv_epi8(if_clear, if_set, mask);
    } else {
      return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
    }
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

  static __m128i widen(std::uint32_t bits) {
    return _mm_unpacklo_epi8(lanes(bits), _mm_setzero_si128());
  }

  // A Paeth pixel in 16-bit lanes, from its filtered samples and its neighbours. Paeth's choice is
  // left, up or upper left as left lies outside or inside two ranges that up and upper left alone
  // fix (derived from the distances and checked against the definition for every triple of
  // bytes): left itself outside (low, high), upper left within (upper_low, upper_high), else up.
  // So only two compares and two blends wait for the pixel to the left, with each candidate's sum
  // taken beforehand.
  static __m128i paeth_pixel(__m128i filtered, __m128i left, __m128i up, __m128i upper_left) {
    const __m128i low_bytes = _mm_set1_epi16(0xFF);
    const __m128i one = _mm_set1_epi16(1);
    // Twice left is compared with 2 up, 6 upper left - 4 up and 3 upper left - up.
    const __m128i twice_up = _mm_add_epi16(up, up);
    const __m128i step =
        _mm_sub_epi16(_mm_add_epi16(upper_left, _mm_add_epi16(upper_left, upper_left)), twice_up);
    const __m128i far = _mm_add_epi16(step, step);
    const __m128i middle = _mm_add_epi16(step, up);
    const __m128i low = _mm_srai_epi16(_mm_min_epi16(twice_up, far), 1);
    const __m128i high = _mm_srai_epi16(_mm_add_epi16(_mm_max_epi16(twice_up, far), one), 1);
    const __m128i falling = _mm_cmpgt_epi16(upper_left, up);
    const __m128i upper_low = select(falling, _mm_srai_epi16(middle, 1), low);
    const __m128i upper_high = select(falling, high, _mm_srai_epi16(_mm_add_epi16(middle, one), 1));
    const __m128i with_up = _mm_and_si128(_mm_add_epi16(filtered, up), low_bytes);
    const __m128i with_upper_left = _mm_and_si128(_mm_add_epi16(filtered, upper_left), low_bytes);
    const __m128i inside = _mm_and_si128(_mm_cmpgt_epi16(left, low), _mm_cmpgt_epi16(high, left));
    const __m128i is_upper_left =
        _mm_and_si128(_mm_cmpgt_epi16(left, upper_low), _mm_cmpgt_epi16(upper_high, left));
    const __m128i with_left = _mm_and_si128(_mm_add_epi16(filtered, left), low_bytes);
    return select(is_upper_left, with_upper_left, select(inside, with_up, with_left));
  }

  static void paeth(std::uint8_t* row, const std::uint8_t* prior, std::size_t length) {
    __m128i left = _mm_setzero_si128();
    __m128i upper_left = left;
    each_pixel(length, [&](std::size_t i, auto wide) {
      const __m128i up = widen(load<wide>(prior + i));
      left = paeth_pixel(widen(load<wide>(row + i)), left, up, upper_left);
      upper_left = up;
      store(row + i, _mm_packus_epi16(left, left));
    });
  }

  // Both rows in one register, the upper row's pixel in the low half and the lower row's in the
  // high half: one pixel's steps make two, and Paeth's many steps a pixel are what limit it. The
  // lower row runs two pixels behind, so that the upper row's pixels it needs were made two and
  // three steps before and come from registers: reading them back from the row could wait for
  // their stores.
  static void paeth_pair(std::uint8_t* row, std::uint8_t* next, const std::uint8_t* prior,
                         std::size_t length) {
    constexpr std::size_t kLag = 2 * kPixel;
    const __m128i zero = _mm_setzero_si128();
    // Each holds a step's pixels: the last, the one before and the one before that. Until the
    // lower row starts, its half stays zero, which is what lies left of its first pixel.
    __m128i left = zero;
    __m128i before_left = zero;
    __m128i third_left = zero;
    __m128i upper_left = zero;  // the row above the upper row, in the low half
    each_pixel(length, [&](std::size_t i, auto wide) {
      const __m128i prior_up = widen(load<wide>(prior + i));
      // A 3-byte pixel of the lower row has one after it here.
      const std::uint32_t lower = i >= kLag ? load<kPixel == 3>(next + i - kLag) : std::uint32_t{0};
      const __m128i filtered =
          _mm_unpacklo_epi8(_mm_unpacklo_epi32(lanes(load<wide>(row + i)), lanes(lower)), zero);
      const __m128i up = _mm_unpacklo_epi64(prior_up, before_left);
      const __m128i corner = _mm_unpacklo_epi64(upper_left, third_left);
      third_left = before_left;
      before_left = left;
      left = paeth_pixel(filtered, left, up, corner);
      upper_left = prior_up;
      const __m128i bytes = _mm_packus_epi16(left, left);
      store(row + i, bytes);
      if (i >= kLag) store(next + i - kLag, _mm_srli_epi64(bytes, 32));
    });
    // The lower row's last two pixels, alone.
    __m128i next_left = _mm_srli_si128(left, 8);
    const auto last_pixel = [&](std::size_t i, __m128i up, __m128i corner, auto wide) {
      next_left = paeth_pixel(widen(load<wide>(next + i)), next_left, up, corner);
      store(next + i, _mm_packus_epi16(next_left, next_left));
    };
    if (length >= kLag) {
      last_pixel(length - kLag, before_left, third_left, std::bool_constant<kPixel == 3>{});
    }
    last_pixel(length - kPixel, left, before_left, std::false_type{});
  }
};

// `Isa`'s loops where they beat the plain byte loops (measured), and `up` for Up. One pixel a step
// gains for Paeth of 3 and 4 bytes (and of 1 byte with a one-instruction blend, `Isa::kBlends`),
// 4-byte Average, 3-byte Sub and 1-byte Average; elsewhere the plain loops, whose samples' chains
// of steps overlap in the processor, are faster and stay.
template <class Isa>
void use_pixel_steps(PngUnfilterKernels& kernels, PngUnfilterKernel up) {
  const auto use = [&](auto pixel_size) {
    constexpr int kPixel = decltype(pixel_size)::value;
    using Steps = PngPixelSteps<Isa, kPixel>;
    PngUnfilterKernel* by_filter = kernels.by_pixel_size[kPixel - 1];
    if constexpr (kPixel == 3) by_filter[0] = Steps::sub;
    by_filter[1] = up;
    if constexpr (kPixel == 1 || kPixel == 4) by_filter[2] = Steps::average;
    if constexpr (kPixel >= 3 || (kPixel == 1 && Isa::kBlends)) {
      by_filter[3] = Steps::paeth;
      kernels.paeth_pairs[kPixel - 1] = Steps::paeth_pair;
    }
  };
  use(std::integral_constant<int, 1>{});
  use(std::integral_constant<int, 2>{});
  use(std::integral_constant<int, 3>{});
  use(std::integral_constant<int, 4>{});
}
