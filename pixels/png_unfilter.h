#pragma once
// Undoing the row filters of 8-bit PNG rows (1 to 4 bytes a pixel) in place, so that a decoder
// of our own can unfilter each row while it is still in the cache. Each instruction set has its
// own kernels; all must give the bytes of the scalar ones.
#include <cstddef>
#include <cstdint>
#include <vector>

// The filter types a row's first byte names; anything above kPaeth is a damaged row.
enum class PngFilter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Unfilters `length` bytes of `row` in place. `prior` is the row above, already unfiltered (zeros
// above the first row); `length` is a whole number of pixels.
using PngUnfilterKernel = void (*)(std::uint8_t* row, const std::uint8_t* prior,
                                   std::size_t length);

// Unfilters two Paeth rows in place, `next` right below `row`: as the kernel for one row on `row`
// and then on `next`, with `row` as its row above. The vector kernels carry both rows in one
// register, so each step of Paeth's long one for a pixel serves two.
using PngPaethPairKernel = void (*)(std::uint8_t* row, std::uint8_t* next,
                                    const std::uint8_t* prior, std::size_t length);

struct PngUnfilterKernels {
  // [bytes per pixel - 1][filter - 1], for Sub, Up, Average and Paeth; None needs no kernel.
  PngUnfilterKernel by_pixel_size[4][4];
  // [bytes per pixel - 1].
  PngPaethPairKernel paeth_pairs[4];
  PngUnfilterKernel operator()(int bytes_per_pixel, PngFilter filter) const {
    return by_pixel_size[bytes_per_pixel - 1][static_cast<int>(filter) - 1];
  }
  PngPaethPairKernel paeth_pair(int bytes_per_pixel) const {
    return paeth_pairs[bytes_per_pixel - 1];
  }
};

struct NamedPngUnfilterKernels {
  const char* name;
  PngUnfilterKernels kernels;
};

// The kernels this processor can run, the scalar ones first and the fastest last.
const std::vector<NamedPngUnfilterKernels>& available_png_unfilter_kernels();

// The fastest kernels.
const PngUnfilterKernels& png_unfilter_kernels();

// The reference: the filter's definition, one byte at a time.
void png_unfilter_scalar(PngFilter filter, int bytes_per_pixel, std::uint8_t* row,
                         const std::uint8_t* prior, std::size_t length);
