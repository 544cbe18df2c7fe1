// SSE2 unfilter kernels: Up 16 bytes a step, and the pixel-a-step loops where they pay.
#include <emmintrin.h>

#include "pixels/png_unfilter_isa.h"
#include "pixels/png_unfilter_pixel_steps.h"

namespace {

struct Sse2 {
  static constexpr bool kBlends = false;
};

// No byte depends on its left neighbour, so sixteen are added at once, each wrapping modulo 256
// without a carry into the next.
void up_row(std::uint8_t* row, const std::uint8_t* prior, std::size_t length) {
  std::size_t i = 0;
  for (; i + 16 <= length; i += 16) {
    const __m128i sum = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), sum);
  }
  // Finishes byte by byte: of 35 bytes, 32 go above and three here, so nothing past length is
  // touched.
  for (; i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
}

}  // namespace

void use_sse2_unfilters(PngUnfilterKernels& kernels) { use_pixel_steps<Sse2>(kernels, up_row); }
