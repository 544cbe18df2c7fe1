/*
 * Undoes PNG row filters a byte at a time and assembles the kernel sets for the processor. The
 * scalar loops fill a table by pixel size and filter; each instruction set then overwrites entries
 * in a running copy, so what it leaves alone comes from the set before. Rows must be unfiltered
 * from the top down, because Up, Average and Paeth read the finished row above.
 */
#include "pixels/png_unfilter.h"

#include <cstdlib>

#include "pixels/png_unfilter_isa.h"

namespace {

// Bytes `kPixel` apart are the same sample of neighbouring pixels; left of the first pixel is 0.
template <int kPixel>
void sub_row(std::uint8_t* row, const std::uint8_t*, std::size_t length) {
  // The first pixel has nothing to its left and stays as it is. The loop must run upwards, since
  // each byte adds one already unfiltered; sums wrap modulo 256, so 200 + 100 gives 44.
  for (std::size_t i = kPixel; i < length; ++i)
    row[i] = static_cast<std::uint8_t>(row[i] + row[i - kPixel]);
}

void up_row(std::uint8_t* row, const std::uint8_t* prior, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
}

template <int kPixel>
void average_row(std::uint8_t* row, const std::uint8_t* prior, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const int left = i >= kPixel ? row[i - kPixel] : 0;
    // The sum of left and up is taken in int and keeps its ninth bit: 200 and 101 give 301 >> 1 =
    // 150, and a filtered 120 then becomes 270 - 256 = 14.
    row[i] = static_cast<std::uint8_t>(row[i] + ((left + prior[i]) >> 1));
  }
}

// Of left, up and upper left, the one closest to left + up - upper left; ties go in that order.
std::uint8_t paeth_predictor(int left, int up, int upper_left) {
  // The estimate can lie anywhere from -255 to 510, hence int. For left 30, up 40 and upper left
  // 50 it is 20, at distances 10, 20 and 30, so left is chosen.
  const int estimate = left + up - upper_left;
  const int to_left = std::abs(estimate - left);
  const int to_up = std::abs(estimate - up);
  const int to_upper_left = std::abs(estimate - upper_left);
  if (to_left <= to_up && to_left <= to_upper_left) return static_cast<std::uint8_t>(left);
  return static_cast<std::uint8_t>(to_up <= to_upper_left ? up : upper_left);
}

template <int kPixel>
void paeth_row(std::uint8_t* row, const std::uint8_t* prior, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    // In the first pixel left and upper left count as 0, which makes the predictor equal to up.
    const bool first = i < kPixel;
    const std::uint8_t predictor =
        paeth_predictor(first ? 0 : row[i - kPixel], prior[i], first ? 0 : prior[i - kPixel]);
    row[i] = static_cast<std::uint8_t>(row[i] + predictor);
  }
}

template <int kPixel>
void paeth_pair(std::uint8_t* row, std::uint8_t* next, const std::uint8_t* prior,
                std::size_t length) {
  // The upper row must be finished first, as it is the row above for the second call.
  paeth_row<kPixel>(row, prior, length);
  paeth_row<kPixel>(next, row, length);
}

template <int kPixel>
constexpr PngUnfilterKernel kScalarKernels[4] = {sub_row<kPixel>, up_row, average_row<kPixel>,
                                                 paeth_row<kPixel>};

PngUnfilterKernels scalar_kernels() {
  PngUnfilterKernels kernels{};
  for (int filter = 0; filter < 4; ++filter) {
    // The pixel size is a template argument, so each size needs its own line; index 0 is 1 byte a
    // pixel.
    kernels.by_pixel_size[0][filter] = kScalarKernels<1>[filter];
    kernels.by_pixel_size[1][filter] = kScalarKernels<2>[filter];
    kernels.by_pixel_size[2][filter] = kScalarKernels<3>[filter];
    kernels.by_pixel_size[3][filter] = kScalarKernels<4>[filter];
  }
  kernels.paeth_pairs[0] = paeth_pair<1>;
  kernels.paeth_pairs[1] = paeth_pair<2>;
  kernels.paeth_pairs[2] = paeth_pair<3>;
  kernels.paeth_pairs[3] = paeth_pair<4>;
  return kernels;
}

std::vector<NamedPngUnfilterKernels> detect_kernels() {
  std::vector<NamedPngUnfilterKernels> sets{{"scalar", scalar_kernels()}};
#if defined(__x86_64__)
  // Every x86-64 processor has SSE2; the rest is asked of the processor at run time.
  PngUnfilterKernels kernels = sets.back().kernels;
  // The same table is passed on from set to set, so these calls must stay in this order.
  use_sse2_unfilters(kernels);
  sets.push_back({"sse2", kernels});
  if (!__builtin_cpu_supports("sse4.1")) return sets;
  use_sse41_unfilters(kernels);
  sets.push_back({"sse4.1", kernels});
  if (!__builtin_cpu_supports("avx2")) return sets;
  use_avx2_unfilters(kernels);
  sets.push_back({"avx2", kernels});
#endif
  return sets;
}

}  // namespace

const std::vector<NamedPngUnfilterKernels>& available_png_unfilter_kernels() {
  static const std::vector<NamedPngUnfilterKernels> sets = detect_kernels();
  return sets;
}

const PngUnfilterKernels& png_unfilter_kernels() {
  static const PngUnfilterKernels kernels = available_png_unfilter_kernels().back().kernels;
  return kernels;
}

void png_unfilter_scalar(PngFilter filter, int bytes_per_pixel, std::uint8_t* row,
                         const std::uint8_t* prior, std::size_t length) {
  // None must return here: the lookup subtracts 1 from the filter and would index before the
  // table. It checks no range, so bytes_per_pixel must be 1 to 4 and the filter no higher than
  // kPaeth.
  if (filter == PngFilter::kNone) return;
  scalar_kernels()(bytes_per_pixel, filter)(row, prior, length);
}
