/*
 * Converts BGRA frames to I420 either with the scalar reference, plane by plane, or with row
 * kernels called through function pointers, two rows at a time. The kernels that the processor can
 * run are detected once and listed from plainest to fastest, and the normal conversion uses the
 * last in the list. Frame rows are tightly packed, while each output plane advances by its own
 * stride.
 */
#include "pixels/i420.h"

#include <algorithm>
#include <cstddef>

#include "pixels/i420_rows.h"

namespace {

std::uint8_t clamp_byte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

std::uint8_t* plane_row(std::uint8_t* plane, int stride, int row) {
  return plane + static_cast<std::ptrdiff_t>(row) * stride;
}

const std::uint8_t* frame_row(const std::uint8_t* bgra, int width, int row) {
  return bgra + static_cast<std::size_t>(row) * static_cast<std::size_t>(width) * 4;
}

}  // namespace

// Converts the pixels from `begin` up to `width`, so a caller can also have just the tail of a row
// done. No clamp is needed: black gives (128 >> 8) + 16 = 16, and white gives (56228 >> 8) + 16 =
// 235.
void luma_row_scalar(const std::uint8_t* bgra, int begin, int width, std::uint8_t* y) {
  for (int x = begin; x < width; ++x) {
    const std::uint8_t* pixel = bgra + static_cast<std::size_t>(x) * 4;
    const int b = pixel[0], g = pixel[1], r = pixel[2];
    y[x] = static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
  }
}

// Makes one U and one V sample from each 2 x 2 block of pixels. `begin` and `width` must be even,
// since each step also reads the pixel at x + 1. Pure blue gives U = (28688 >> 8) + 128 = 240 and
// V = (-4462 >> 8) + 128 = 110.
void chroma_row_scalar(const std::uint8_t* top, const std::uint8_t* bottom, int begin, int width,
                       std::uint8_t* u, std::uint8_t* v) {
  for (int x = begin; x < width; x += 2) {
    const std::size_t o = static_cast<std::size_t>(x) * 4;
    // The average drops its remainder: 10, 10, 10 and 13 sum to 43 and give 10. A vector kernel
    // has to truncate in the same way to match these bytes.
    const int b = (top[o] + top[o + 4] + bottom[o] + bottom[o + 4]) / 4;
    const int g = (top[o + 1] + top[o + 5] + bottom[o + 1] + bottom[o + 5]) / 4;
    const int r = (top[o + 2] + top[o + 6] + bottom[o + 2] + bottom[o + 6]) / 4;
    // >> on a negative int is an arithmetic shift (C++20), so it rounds toward minus infinity.
    u[x / 2] = clamp_byte(((112 * b - 74 * g - 38 * r + 128) >> 8) + 128);
    v[x / 2] = clamp_byte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
  }
}

void convert_bgra_to_i420_reference(const std::uint8_t* bgra, int width, int height,
                                    const I420Planes& out) {
  for (int y = 0; y < height; ++y) {
    luma_row_scalar(frame_row(bgra, width, y), 0, width, plane_row(out.y, out.y_stride, y));
  }
  // Each chroma row takes two frame rows, so with an odd height y + 1 would lie past the last row.
  for (int y = 0; y < height; y += 2) {
    chroma_row_scalar(frame_row(bgra, width, y), frame_row(bgra, width, y + 1), 0, width,
                      plane_row(out.u, out.u_stride, y / 2), plane_row(out.v, out.v_stride, y / 2));
  }
}

// Finishes luma and chroma for a pair of rows before moving on, so the frame is walked once rather
// than twice as in the reference. The kernels get whole rows and must handle any even width
// themselves.
void convert_bgra_to_i420_with(const I420RowKernels& kernels, const std::uint8_t* bgra, int width,
                               int height, const I420Planes& out) {
  for (int y = 0; y < height; y += 2) {
    const std::uint8_t* top = frame_row(bgra, width, y);
    const std::uint8_t* bottom = frame_row(bgra, width, y + 1);
    kernels.luma(top, width, plane_row(out.y, out.y_stride, y));
    kernels.luma(bottom, width, plane_row(out.y, out.y_stride, y + 1));
    kernels.chroma(top, bottom, width, plane_row(out.u, out.u_stride, y / 2),
                   plane_row(out.v, out.v_stride, y / 2));
  }
}

namespace {

// The scalar kernels in the vector kernels' shape, for processors without those.
void luma_row_plain(const std::uint8_t* bgra, int width, std::uint8_t* y) {
  luma_row_scalar(bgra, 0, width, y);
}

void chroma_row_plain(const std::uint8_t* top, const std::uint8_t* bottom, int width,
                      std::uint8_t* u, std::uint8_t* v) {
  chroma_row_scalar(top, bottom, 0, width, u, v);
}

// The order matters: convert_bgra_to_i420 takes the last entry, so a faster set belongs after the
// slower ones. The scalar set is there on every platform, so the list is never empty.
std::vector<NamedRowKernels> detect_row_kernels() {
  std::vector<NamedRowKernels> kernels{{"scalar", {luma_row_plain, chroma_row_plain}}};
#if defined(__x86_64__)
  // Every x86-64 processor has SSE2; AVX2 is asked of the processor at run time.
  kernels.push_back({"sse2", {luma_row_sse2, chroma_row_sse2}});
  // Listed only when the processor reports AVX2, as running these kernels without it would stop
  // the program with an illegal instruction.
  if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", {luma_row_avx2, chroma_row_avx2}});
#endif
  return kernels;
}

}  // namespace

// Detection runs on the first call, and C++ makes that initialisation thread-safe; the returned
// reference stays valid until the program exits.
const std::vector<NamedRowKernels>& available_row_kernels() {
  static const std::vector<NamedRowKernels> kernels = detect_row_kernels();
  return kernels;
}

void convert_bgra_to_i420(const std::uint8_t* bgra, int width, int height, const I420Planes& out) {
  // Copies the chosen function pointers once, so later frames skip both the detection and the list
  // lookup.
  static const I420RowKernels kernels = available_row_kernels().back().kernels;
  convert_bgra_to_i420_with(kernels, bgra, width, height, out);
}
