/*
 * Turns PNG sample rows into BGRA and picks the kernels for the processor at run time. One scalar
 * template covers the four layouts, both for whole rows and for the columns a vector kernel leaves
 * over. The kernel sets are detected once, and the choice takes the last in the list.
 */
#include "pixels/png_rows.h"

#include <cstddef>

#include "pixels/png_rows_isa.h"

namespace {

template <int kChannels>
void row_scalar(const std::uint8_t* samples, int begin, int width, std::uint8_t* bgra) {
  constexpr bool kColour = kChannels >= 3;
  // Layouts with 2 or 4 channels carry alpha, in their last sample.
  constexpr bool kAlpha = kChannels % 2 == 0;
  for (int x = begin; x < width; ++x) {
    const std::uint8_t* in = samples + static_cast<std::size_t>(x) * kChannels;
    // Every sample is read before any is written: the RGBA row may be converted in place.
    const std::uint8_t red = in[0];
    // A grey layout reads sample 0 for all three colours: grey 90 with alpha 40 becomes 90, 90,
    // 90, 40.
    const std::uint8_t green = in[kColour ? 1 : 0];
    const std::uint8_t blue = in[kColour ? 2 : 0];
    const std::uint8_t alpha = kAlpha ? in[kChannels - 1] : 255;
    std::uint8_t* out = bgra + static_cast<std::size_t>(x) * 4;
    out[0] = blue;
    out[1] = green;
    out[2] = red;
    out[3] = alpha;
  }
}

template <int kChannels>
void row_plain(const std::uint8_t* samples, int width, std::uint8_t* bgra) {
  row_scalar<kChannels>(samples, 0, width, bgra);
}

std::vector<NamedPngRowKernels> detect_kernels() {
  std::vector<NamedPngRowKernels> kernels{
      {"scalar", {row_plain<1>, row_plain<2>, row_plain<3>, row_plain<4>}}};
#if defined(__x86_64__)
  // Every x86-64 processor has SSE2; AVX2 is asked of the processor at run time.
  kernels.push_back({"sse2", png_row_kernels_sse2()});
  // The test guards the call as well as the kernels, since png_row_kernels_avx2 is itself compiled
  // for AVX2. A faster set must be appended after the slower ones, because png_row_kernel takes
  // back().
  if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", png_row_kernels_avx2()});
#endif
  return kernels;
}

}  // namespace

PngRowKernel PngRowKernels::operator[](PngSamples layout) const {
  switch (layout) {
    case PngSamples::kGrey:
      return grey;
    case PngSamples::kGreyAlpha:
      return grey_alpha;
    case PngSamples::kRgb:
      return rgb;
    case PngSamples::kRgba:
      break;
  }
  return rgba;
}

void png_row_scalar(PngSamples layout, const std::uint8_t* samples, int begin, int width,
                    std::uint8_t* bgra) {
  switch (layout) {
    case PngSamples::kGrey:
      return row_scalar<1>(samples, begin, width, bgra);
    case PngSamples::kGreyAlpha:
      return row_scalar<2>(samples, begin, width, bgra);
    case PngSamples::kRgb:
      return row_scalar<3>(samples, begin, width, bgra);
    case PngSamples::kRgba:
      break;
  }
  row_scalar<4>(samples, begin, width, bgra);
}

const std::vector<NamedPngRowKernels>& available_png_row_kernels() {
  static const std::vector<NamedPngRowKernels> kernels = detect_kernels();
  return kernels;
}

PngRowKernel png_row_kernel(PngSamples layout) {
  static const PngRowKernels kernels = available_png_row_kernels().back().kernels;
  return kernels[layout];
}

void rgba_to_bgra_in_place(std::uint8_t* pixels, std::size_t count, std::size_t step) {
  if (step == 1) {
    // The kernel's width is an int, so count must fit in one here.
    png_row_kernel(PngSamples::kRgba)(pixels, static_cast<int>(count), pixels);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    // With step 2, pixel i = 3 starts at byte 24; the pixels between are left untouched.
    std::uint8_t* pixel = pixels + i * step * 4;
    row_scalar<4>(pixel, 0, 1, pixel);
  }
}
