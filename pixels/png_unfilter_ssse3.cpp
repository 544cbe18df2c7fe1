// SSSE3 unfilter kernels: Paeth with the 16-bit absolute value that SSE2 lacks, which shortens
// the chain of steps that waits for the pixel to the left.
#include <tmmintrin.h>

#include "pixels/compile_for.h"
#include "pixels/png_unfilter_isa.h"

PIXELS_COMPILE_FOR("ssse3")

// After it: the shared loops are compiled for SSSE3 here.
#include "pixels/png_unfilter_pixel_steps.h"

namespace {

struct Ssse3 {
  static __m128i abs(__m128i value) { return _mm_abs_epi16(value); }
};

}  // namespace

// Sub and Average gain nothing from SSSE3 but come along; Up stays as it was.
void use_ssse3_unfilters(PngUnfilterKernels& kernels) {
  use_pixel_steps<Ssse3>(kernels, kernels(1, PngFilter::kUp));
}

PIXELS_END_COMPILE_FOR
