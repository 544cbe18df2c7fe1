#pragma once
// The unfilter kernels of each instruction set, for the run-time choice in png_unfilter.cpp. Each
// replaces the kernels of `kernels` that it does faster and leaves the others.
#include "pixels/png_unfilter.h"

#if defined(__x86_64__)
void use_sse2_unfilters(PngUnfilterKernels& kernels);
void use_sse41_unfilters(PngUnfilterKernels& kernels);
void use_avx2_unfilters(PngUnfilterKernels& kernels);
#endif
