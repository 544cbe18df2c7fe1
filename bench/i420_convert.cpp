// BGRA to I420 on a 1920 x 1080 frame: the scalar reference against every row kernel this
// processor can run and the conversion it dispatches to. Prints the best time of several rounds
// and the speed-up over the reference (goal: at least 4x).
//   bench_i420_convert [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "pixels/i420.h"
#include "pixels/i420_rows.h"
#include "tests/support/example_frames.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFramesPerRound = 20;

using Conversion = std::function<void(const std::uint8_t*, int, int, const I420Planes&)>;

// Best milliseconds per frame over `rounds` rounds of kFramesPerRound conversions.
double best_ms_per_frame(const Conversion& convert, const std::vector<std::uint8_t>& bgra,
                         const I420Planes& out, int rounds) {
  double best = 1e300;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kFramesPerRound; ++frame)
      convert(bgra.data(), kWidth, kHeight, out);
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count() / kFramesPerRound);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  // The example animation's pixels; their byte order does not matter for the timing.
  const std::vector<std::uint8_t> bgra = test_support::example_frame_rgba(kWidth, kHeight, 3, 10);
  std::vector<std::uint8_t> y(kWidth * kHeight), u(kWidth * kHeight / 4), v(kWidth * kHeight / 4);
  const I420Planes out{y.data(), u.data(), v.data(), kWidth, kWidth / 2, kWidth / 2};

  const double reference = best_ms_per_frame(convert_bgra_to_i420_reference, bgra, out, rounds);
  std::printf("BGRA to I420, %dx%d, best of %d rounds of %d frames\n", kWidth, kHeight, rounds,
              kFramesPerRound);
  std::printf("  %-28s %7.3f ms/frame\n", "reference", reference);
  for (const NamedRowKernels& named : available_row_kernels()) {
    const double ms = best_ms_per_frame(
        [kernels = named.kernels](const std::uint8_t* pixels, int width, int height,
                                  const I420Planes& planes) {
          convert_bgra_to_i420_with(kernels, pixels, width, height, planes);
        },
        bgra, out, rounds);
    std::printf("  %-28s %7.3f ms/frame  %5.2fx the reference\n", named.name, ms, reference / ms);
  }
  const double fast = best_ms_per_frame(convert_bgra_to_i420, bgra, out, rounds);
  std::printf("  %-28s %7.3f ms/frame  %5.2fx the reference (goal >= 4x)\n",
              "convert_bgra_to_i420", fast, reference / fast);
  return 0;
}
