// SSE2 row kernels (every x86-64 processor has SSE2). Products and sums are formed in 32-bit lanes
// by _mm_madd_epi16 and shifted like the reference, so the bytes are the reference's.
#include <emmintrin.h>

#include "pixels/i420_rows.h"

namespace {

// The 16-bit lanes of BGRA pixels: [B, R] and [G, A] pairs, one pair per pixel.
__m128i blue_red(__m128i pixels) { return _mm_and_si128(pixels, _mm_set1_epi16(0x00FF)); }
__m128i green_alpha(__m128i pixels) { return _mm_srli_epi16(pixels, 8); }

// Luma of 4 pixels, one per 32-bit lane.
__m128i luma4(const std::uint8_t* bgra) {
  const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgra));
  const __m128i sum =
      _mm_add_epi32(_mm_madd_epi16(blue_red(pixels), _mm_set1_epi32(word_pair(25, 66))),
                    _mm_madd_epi16(green_alpha(pixels), _mm_set1_epi32(word_pair(129, 0))));
  return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(kLumaBias)), 8);
}

// Adds each pixel's lane pair to its right neighbour's: a block's sums land in the even dword.
__m128i add_neighbours(__m128i column_sums) {
  return _mm_add_epi16(column_sums, _mm_srli_epi64(column_sums, 32));
}

// The even dwords of `left` then of `right`, divided by 4 with the remainder dropped.
__m128i block_averages(__m128i left, __m128i right) {
  const __m128 even =
      _mm_shuffle_ps(_mm_castsi128_ps(left), _mm_castsi128_ps(right), _MM_SHUFFLE(2, 0, 2, 0));
  return _mm_srli_epi16(_mm_castps_si128(even), 2);
}

struct BlockChannels {
  __m128i blue_red;     // [Bavg, Ravg] per block
  __m128i green_alpha;  // [Gavg, Aavg] per block
};

// Channel averages of the 4 blocks of 8 columns, in order.
BlockChannels block_channels(const std::uint8_t* top, const std::uint8_t* bottom) {
  __m128i br[2], ga[2];
  for (int half = 0; half < 2; ++half) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 16 * half));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 16 * half));
    br[half] = add_neighbours(_mm_add_epi16(blue_red(t), blue_red(b)));
    ga[half] = add_neighbours(_mm_add_epi16(green_alpha(t), green_alpha(b)));
  }
  return {block_averages(br[0], br[1]), block_averages(ga[0], ga[1])};
}

// ((cb * B + cr * R + cg * G + 128) >> 8) + 128 per block. The bias makes the sum positive, so
// the shift rounds down exactly as the reference's arithmetic shift of the unbiased sum does.
__m128i chroma4(const BlockChannels& blocks, int cb, int cr, int cg) {
  const __m128i sum =
      _mm_add_epi32(_mm_madd_epi16(blocks.blue_red, _mm_set1_epi32(word_pair(cb, cr))),
                    _mm_madd_epi16(blocks.green_alpha, _mm_set1_epi32(word_pair(cg, 0))));
  return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(kChromaBias)), 8);
}

}  // namespace

void luma_row_sse2(const std::uint8_t* bgra, int width, std::uint8_t* y) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const std::uint8_t* pixels = bgra + x * 4;
    const __m128i low = _mm_packs_epi32(luma4(pixels), luma4(pixels + 16));
    const __m128i high = _mm_packs_epi32(luma4(pixels + 32), luma4(pixels + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), _mm_packus_epi16(low, high));
  }
  luma_row_scalar(bgra, x, width, y);
}

void chroma_row_sse2(const std::uint8_t* top, const std::uint8_t* bottom, int width,
                     std::uint8_t* u, std::uint8_t* v) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const BlockChannels left = block_channels(top + x * 4, bottom + x * 4);
    const BlockChannels right = block_channels(top + x * 4 + 32, bottom + x * 4 + 32);
    // Packing with unsigned saturation is the clamp to 0..255.
    const __m128i u16 =
        _mm_packs_epi32(chroma4(left, 112, -38, -74), chroma4(right, 112, -38, -74));
    const __m128i v16 =
        _mm_packs_epi32(chroma4(left, -18, 112, -94), chroma4(right, -18, 112, -94));
    const __m128i bytes = _mm_packus_epi16(u16, v16);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_srli_si128(bytes, 8));
  }
  chroma_row_scalar(top, bottom, x, width, u, v);
}
