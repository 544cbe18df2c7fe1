#pragma once
// The PNG row kernels of each instruction set, for the run-time choice in png_rows.cpp.
#include "pixels/png_rows.h"

#if defined(__x86_64__)
PngRowKernels png_row_kernels_sse2();
PngRowKernels png_row_kernels_avx2();
#endif
