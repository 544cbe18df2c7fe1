#include "pixels/png_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kCanary = 0xA5;
constexpr PngSamples kLayouts[] = {PngSamples::kGrey, PngSamples::kGreyAlpha, PngSamples::kRgb,
                                   PngSamples::kRgba};

int channels(PngSamples layout) { return static_cast<int>(layout); }

Bytes reference(PngSamples layout, const Bytes& samples, int width) {
  Bytes bgra(static_cast<std::size_t>(width) * 4);
  png_row_scalar(layout, samples.data(), 0, width, bgra.data());
  return bgra;
}

TEST(PngRows, ReferenceGivesBgraWithStraightAlphaOrOpaque) {
  struct Case {
    PngSamples layout;
    Bytes samples;
    Bytes bgra;
  };
  const Case cases[] = {
      {PngSamples::kGrey, {7}, {7, 7, 7, 255}},
      {PngSamples::kGreyAlpha, {7, 9}, {7, 7, 7, 9}},
      {PngSamples::kRgb, {1, 2, 3}, {3, 2, 1, 255}},
      {PngSamples::kRgba, {1, 2, 3, 4}, {3, 2, 1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(channels(c.layout));
    EXPECT_EQ(reference(c.layout, c.samples, 1), c.bgra);
  }
}

// Every kernel set on rows of many widths: samples in a buffer of exactly the row's size (so a
// read past it shows under the address sanitizer), and no byte written past the row.
TEST(PngRows, EveryKernelMatchesTheReferenceAndStaysInsideTheRow) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int width = 1; width <= 70; width += (width < 40 ? 1 : 9)) {
    for (const PngSamples layout : kLayouts) {
      Bytes samples(static_cast<std::size_t>(width) * channels(layout));
      for (std::uint8_t& sample : samples) sample = static_cast<std::uint8_t>(byte(random));
      const Bytes expected = reference(layout, samples, width);
      for (const NamedPngRowKernels& named : available_png_row_kernels()) {
        SCOPED_TRACE(testing::Message()
                     << named.name << " width " << width << " channels " << channels(layout));
        for (const int padding : {0, 5, 64}) {
          Bytes bgra(expected.size() + padding, kCanary);
          named.kernels[layout](samples.data(), width, bgra.data());
          EXPECT_EQ(Bytes(bgra.begin(), bgra.begin() + expected.size()), expected);
          for (std::size_t at = expected.size(); at < bgra.size(); ++at)
            ASSERT_EQ(bgra[at], kCanary);
        }
        if (layout == PngSamples::kRgba) {
          Bytes in_place = samples;
          named.kernels[layout](in_place.data(), width, in_place.data());
          EXPECT_EQ(in_place, expected);
        }
      }
    }
  }
  EXPECT_EQ(png_row_kernel(PngSamples::kRgb), available_png_row_kernels().back().kernels.rgb);
}

}  // namespace
