#pragma once
// 8-bit PNG rows in the file's own sample layout (grey, grey and alpha, RGB, RGBA), turned into
// straight-alpha BGRA; a layout without alpha becomes opaque. Each instruction set has its own
// kernels; all must give the bytes of the scalar ones.
#include <cstddef>
#include <cstdint>
#include <vector>

enum class PngSamples { kGrey = 1, kGreyAlpha = 2, kRgb = 3, kRgba = 4 };  // value: channels

// One row of `width` pixels. The RGBA kernel also works in place (samples == bgra).
using PngRowKernel = void (*)(const std::uint8_t* samples, int width, std::uint8_t* bgra);

struct PngRowKernels {
  PngRowKernel grey, grey_alpha, rgb, rgba;
  PngRowKernel operator[](PngSamples layout) const;
};

struct NamedPngRowKernels {
  const char* name;
  PngRowKernels kernels;
};

// The kernels this processor can run, the scalar ones first and the fastest last.
const std::vector<NamedPngRowKernels>& available_png_row_kernels();

// The fastest kernel for `layout`.
PngRowKernel png_row_kernel(PngSamples layout);

// The scalar kernel over columns [begin, width): the reference, and the tail of the vector ones.
void png_row_scalar(PngSamples layout, const std::uint8_t* samples, int begin, int width,
                    std::uint8_t* bgra);

// RGBA to BGRA in place on `count` pixels spaced `step` pixels apart (an interlace pass fills
// every step-th pixel of a row); a step of 1 takes the fastest kernel.
void rgba_to_bgra_in_place(std::uint8_t* pixels, std::size_t count, std::size_t step);
