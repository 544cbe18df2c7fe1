// AVX2 unfilter kernels: Up 32 bytes a step; the pixel-a-step loops as for SSE4.1, in the
// three-operand encoding, which spares them their register copies.
#include <immintrin.h>

#include "pixels/compile_for.h"
#include "pixels/png_unfilter_isa.h"

PIXELS_COMPILE_FOR("avx2")

// After it: the shared loops are compiled for AVX2 here.
#include "pixels/png_unfilter_pixel_steps.h"

namespace {

struct Avx2 {
  static constexpr bool kBlends = true;
};

void up_row(std::uint8_t* row, const std::uint8_t* prior, std::size_t length) {
  std::size_t i = 0;
  for (; i + 32 <= length; i += 32) {
    const __m256i sum =
        _mm256_add_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i)),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prior + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), sum);
  }
  for (; i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
}

}  // namespace

void use_avx2_unfilters(PngUnfilterKernels& kernels) { use_pixel_steps<Avx2>(kernels, up_row); }

PIXELS_END_COMPILE_FOR
