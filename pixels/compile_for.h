#pragma once
// How a kernel file has its own functions compiled for an instruction set that not every x86-64
// processor has: PIXELS_COMPILE_FOR("avx2") after the file's includes, PIXELS_END_COMPILE_FOR at
// its end. Inline functions of headers included before stay as they are, so no copy of them that
// needs the instruction set can stand in for the plain one. The caller asks the processor first.
#define PIXELS_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define PIXELS_COMPILE_FOR(isa) \
  PIXELS_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define PIXELS_END_COMPILE_FOR PIXELS_PRAGMA(clang attribute pop)
#else
#define PIXELS_COMPILE_FOR(isa) PIXELS_PRAGMA(GCC push_options) PIXELS_PRAGMA(GCC target(isa))
#define PIXELS_END_COMPILE_FOR PIXELS_PRAGMA(GCC pop_options)
#endif
