// AVX2 row kernels, the SSE2 ones widened to 256 bits. Called only when the processor has AVX2
// (cpu_has_avx2), so only this file is compiled for it.
#include <immintrin.h>

#include "pixels/compile_for.h"
#include "pixels/i420_rows.h"

PIXELS_COMPILE_FOR("avx2")

namespace {

// The 16-bit lanes of BGRA pixels: [B, R] and [G, A] pairs, one pair per pixel.
__m256i blue_red(__m256i pixels) { return _mm256_and_si256(pixels, _mm256_set1_epi16(0x00FF)); }
__m256i green_alpha(__m256i pixels) { return _mm256_srli_epi16(pixels, 8); }

__m256i load(const std::uint8_t* bytes) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

// Luma of 8 pixels, one per 32-bit lane.
__m256i luma8(const std::uint8_t* bgra) {
  const __m256i pixels = load(bgra);
  const __m256i sum = _mm256_add_epi32(
      _mm256_madd_epi16(blue_red(pixels), _mm256_set1_epi32(word_pair(25, 66))),
      _mm256_madd_epi16(green_alpha(pixels), _mm256_set1_epi32(word_pair(129, 0))));
  return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(kLumaBias)), 8);
}

// Adds each pixel's lane pair to its right neighbour's: a block's sums land in the even dword.
__m256i add_neighbours(__m256i column_sums) {
  return _mm256_add_epi16(column_sums, _mm256_srli_epi64(column_sums, 32));
}

// The even dwords of `left` then of `right` within each 128-bit lane, divided by 4 with the
// remainder dropped.
__m256i block_averages(__m256i left, __m256i right) {
  const __m256 even = _mm256_shuffle_ps(_mm256_castsi256_ps(left), _mm256_castsi256_ps(right),
                                        _MM_SHUFFLE(2, 0, 2, 0));
  return _mm256_srli_epi16(_mm256_castps_si256(even), 2);
}

struct BlockChannels {
  __m256i blue_red;     // [Bavg, Ravg] per block
  __m256i green_alpha;  // [Gavg, Aavg] per block
};

// Channel averages of the 8 blocks of 16 columns, as blocks [0 1 4 5 | 2 3 6 7]: the shuffle stays
// within 128-bit lanes, and the store puts the blocks back in order.
BlockChannels block_channels(const std::uint8_t* top, const std::uint8_t* bottom) {
  __m256i br[2], ga[2];
  for (int half = 0; half < 2; ++half) {
    const __m256i t = load(top + 32 * half);
    const __m256i b = load(bottom + 32 * half);
    br[half] = add_neighbours(_mm256_add_epi16(blue_red(t), blue_red(b)));
    ga[half] = add_neighbours(_mm256_add_epi16(green_alpha(t), green_alpha(b)));
  }
  return {block_averages(br[0], br[1]), block_averages(ga[0], ga[1])};
}

// ((cb * B + cr * R + cg * G + 128) >> 8) + 128 per block. The bias makes the sum positive, so
// the shift rounds down exactly as the reference's arithmetic shift of the unbiased sum does.
__m256i chroma8(const BlockChannels& blocks, int cb, int cr, int cg) {
  const __m256i sum =
      _mm256_add_epi32(_mm256_madd_epi16(blocks.blue_red, _mm256_set1_epi32(word_pair(cb, cr))),
                       _mm256_madd_epi16(blocks.green_alpha, _mm256_set1_epi32(word_pair(cg, 0))));
  return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(kChromaBias)), 8);
}

}  // namespace

void luma_row_avx2(const std::uint8_t* bgra, int width, std::uint8_t* y) {
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const std::uint8_t* pixels = bgra + x * 4;
    const __m256i words_0_15 = _mm256_packs_epi32(luma8(pixels), luma8(pixels + 32));
    const __m256i words_16_31 = _mm256_packs_epi32(luma8(pixels + 64), luma8(pixels + 96));
    // The packs work within 128-bit lanes: dword k holds pixels of group [0 2 4 6 1 3 5 7][k].
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words_0_15, words_16_31),
                                                      _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + x), bytes);
  }
  luma_row_sse2(bgra + x * 4, width - x, y + x);
}

void chroma_row_avx2(const std::uint8_t* top, const std::uint8_t* bottom, int width,
                     std::uint8_t* u, std::uint8_t* v) {
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const BlockChannels left = block_channels(top + x * 4, bottom + x * 4);
    const BlockChannels right = block_channels(top + x * 4 + 64, bottom + x * 4 + 64);
    // Packing with unsigned saturation is the clamp to 0..255. Byte pairs of blocks then sit as [0
    // 2 4 6 | 1 3 5 7] (pairs of U, then of V, in each lane); interleaving the lanes' 16-bit words
    // restores the order.
    const __m256i u16 =
        _mm256_packs_epi32(chroma8(left, 112, -38, -74), chroma8(right, 112, -38, -74));
    const __m256i v16 =
        _mm256_packs_epi32(chroma8(left, -18, 112, -94), chroma8(right, -18, 112, -94));
    const __m256i bytes = _mm256_packus_epi16(u16, v16);
    const __m128i low = _mm256_castsi256_si128(bytes);
    const __m128i high = _mm256_extracti128_si256(bytes, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x / 2), _mm_unpacklo_epi16(low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x / 2), _mm_unpackhi_epi16(low, high));
  }
  chroma_row_sse2(top + x * 4, bottom + x * 4, width - x, u + x / 2, v + x / 2);
}

PIXELS_END_COMPILE_FOR
