#pragma once
// The row kernels behind convert_bgra_to_i420 and the frame loop that drives them. Each instruction
// set gets its own kernels; all must give the bytes of the scalar ones.
#include <cstdint>
#include <vector>

#include "pixels/i420.h"

struct I420RowKernels {
  // Luma of one row of `width` pixels.
  void (*luma)(const std::uint8_t* bgra, int width, std::uint8_t* y);
  // Chroma of one row of 2 x 2 blocks: `width` (even) pixels of two rows.
  void (*chroma)(const std::uint8_t* top, const std::uint8_t* bottom, int width, std::uint8_t* u,
                 std::uint8_t* v);
};

// Scalar kernels over columns [begin, width): the reference, and the tail of the vector ones.
void luma_row_scalar(const std::uint8_t* bgra, int begin, int width, std::uint8_t* y);
void chroma_row_scalar(const std::uint8_t* top, const std::uint8_t* bottom, int begin, int width,
                       std::uint8_t* u, std::uint8_t* v);

#if defined(__x86_64__)
void luma_row_sse2(const std::uint8_t* bgra, int width, std::uint8_t* y);
void chroma_row_sse2(const std::uint8_t* top, const std::uint8_t* bottom, int width,
                     std::uint8_t* u, std::uint8_t* v);
void luma_row_avx2(const std::uint8_t* bgra, int width, std::uint8_t* y);
void chroma_row_avx2(const std::uint8_t* top, const std::uint8_t* bottom, int width,
                     std::uint8_t* u, std::uint8_t* v);
#endif

struct NamedRowKernels {
  const char* name;
  I420RowKernels kernels;
};

// The kernels this processor can run, the scalar ones first and the fastest last. Elsewhere than
// on x86-64 that is the scalar ones alone.
const std::vector<NamedRowKernels>& available_row_kernels();

// Converts a whole frame with `kernels`, block row by block row: both luma rows of a block row and
// then its chroma, so the chroma pass reads pixels that are still in the cache.
void convert_bgra_to_i420_with(const I420RowKernels& kernels, const std::uint8_t* bgra, int width,
                               int height, const I420Planes& out);

// Two 16-bit lanes as one 32-bit value (`low` first in memory): the coefficient pairs of
// _mm_madd_epi16, which multiplies 16-bit pairs and adds each pair's products in 32 bits.
constexpr std::int32_t word_pair(int low, int high) {
  const auto low_bits = static_cast<std::uint16_t>(low);
  const auto high_bits = static_cast<std::uint32_t>(static_cast<std::uint16_t>(high));
  return static_cast<std::int32_t>(high_bits << 16 | low_bits);
}

// ((s + 128) >> 8) + offset == (s + 128 + (offset << 8)) >> 8, so each plane adds one bias.
inline constexpr std::int32_t kLumaBias = 128 + (16 << 8);
inline constexpr std::int32_t kChromaBias = 128 + (128 << 8);
