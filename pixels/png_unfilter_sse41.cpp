// SSE4.1 unfilter kernels: the pixel-a-step loops with SSE4.1's one-instruction blend, which
// shortens Paeth's chain of steps that waits for the pixel to the left.
#include <smmintrin.h>

#include "pixels/compile_for.h"
#include "pixels/png_unfilter_isa.h"

PIXELS_COMPILE_FOR("sse4.1")

// After it: the shared loops are compiled for SSE4.1 here.
#include "pixels/png_unfilter_pixel_steps.h"

namespace {

struct Sse41 {
  static constexpr bool kBlends = true;
};

}  // namespace

// Up stays as it was.
void use_sse41_unfilters(PngUnfilterKernels& kernels) {
  use_pixel_steps<Sse41>(kernels, kernels(1, PngFilter::kUp));
}

PIXELS_END_COMPILE_FOR
