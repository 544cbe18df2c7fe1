#include "pixels/png_unfilter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kCanary = 0xA5;
constexpr PngFilter kFilters[] = {PngFilter::kSub, PngFilter::kUp, PngFilter::kAverage,
                                  PngFilter::kPaeth};

// The second byte of a row of one-byte pixels, unfiltered below (`upper_left`, `up`), where the
// first byte is made to unfilter to `left`.
std::uint8_t unfiltered(PngFilter filter, std::uint8_t left, std::uint8_t up,
                        std::uint8_t upper_left, std::uint8_t filtered) {
  Bytes row = {left, filtered};
  const Bytes prior = {upper_left, up};
  // What the filter adds to the first byte does not depend on it: take it off beforehand.
  png_unfilter_scalar(filter, 1, row.data(), prior.data(), 1);
  const std::uint8_t first_added = static_cast<std::uint8_t>(row[0] - left);
  row = {static_cast<std::uint8_t>(left - first_added), filtered};
  png_unfilter_scalar(filter, 1, row.data(), prior.data(), 2);
  EXPECT_EQ(row[0], left);
  return row[1];
}

TEST(PngUnfilter, ReferenceFollowsTheFilterDefinitions) {
  struct Case {
    PngFilter filter;
    std::uint8_t left, up, upper_left, filtered, expected;
  };
  const Case cases[] = {
      {PngFilter::kSub, 200, 0, 0, 100, 44},  // sums wrap at 256
      {PngFilter::kUp, 0, 255, 0, 2, 1},
      {PngFilter::kAverage, 255, 254, 0, 0, 254},  // the sum takes nine bits before the halving
      {PngFilter::kAverage, 3, 0, 0, 0, 1},        // rounded down
      // Paeth: the nearest of left, up and upper left to left + up - upper left.
      {PngFilter::kPaeth, 0, 4, 1, 0, 4},    // up nearest
      {PngFilter::kPaeth, 4, 0, 1, 0, 4},    // left nearest
      {PngFilter::kPaeth, 3, 5, 4, 0, 4},    // upper left nearest
      {PngFilter::kPaeth, 2, 5, 4, 0, 2},    // left and upper left tie: left
      {PngFilter::kPaeth, 2, 5, 3, 0, 5},    // up and upper left tie: up
      {PngFilter::kPaeth, 9, 9, 9, 250, 3},  // the predictor is added with wrap-around
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "filter " << static_cast<int>(c.filter) << " left "
                                    << int{c.left} << " up " << int{c.up});
    EXPECT_EQ(unfiltered(c.filter, c.left, c.up, c.upper_left, c.filtered), c.expected);
  }
}

// Every kernel set, every filter and pixel size, rows of 1 to 300 pixels: the row and the row
// above sit between canaries, which must stay as they were. Small samples make Paeth's ties
// common; full-range ones make its distances large.
TEST(PngUnfilter, EveryKernelMatchesTheReferenceAndStaysInsideTheRow) {
  std::mt19937 random(25);
  constexpr std::size_t kPadding = 40;
  for (const int sample_range : {4, 256}) {
    std::uniform_int_distribution<int> sample(0, sample_range - 1);
    for (int bytes_per_pixel = 1; bytes_per_pixel <= 4; ++bytes_per_pixel) {
      for (std::size_t width = 1; width <= 300; ++width) {
        const std::size_t length = width * bytes_per_pixel;
        Bytes prior(length + 2 * kPadding, kCanary);
        Bytes filtered(length + 2 * kPadding, kCanary);
        Bytes next_filtered(length + 2 * kPadding, kCanary);
        for (std::size_t i = 0; i < length; ++i) {
          prior[kPadding + i] = static_cast<std::uint8_t>(sample(random));
          filtered[kPadding + i] = static_cast<std::uint8_t>(sample(random));
          next_filtered[kPadding + i] = static_cast<std::uint8_t>(sample(random));
        }
        const Bytes prior_before = prior;
        for (const PngFilter filter : kFilters) {
          Bytes expected = filtered;
          png_unfilter_scalar(filter, bytes_per_pixel, expected.data() + kPadding,
                              prior.data() + kPadding, length);
          for (const NamedPngUnfilterKernels& named : available_png_unfilter_kernels()) {
            SCOPED_TRACE(testing::Message() << named.name << " filter " << static_cast<int>(filter)
                                            << " bytes per pixel " << bytes_per_pixel << " width "
                                            << width << " range " << sample_range);
            Bytes row = filtered;
            named.kernels(bytes_per_pixel, filter)(row.data() + kPadding, prior.data() + kPadding,
                                                   length);
            ASSERT_EQ(row, expected);
            ASSERT_EQ(prior, prior_before);
          }
        }
        // Two Paeth rows at once: as one and then the other below it.
        Bytes expected = filtered;
        Bytes expected_next = next_filtered;
        png_unfilter_scalar(PngFilter::kPaeth, bytes_per_pixel, expected.data() + kPadding,
                            prior.data() + kPadding, length);
        png_unfilter_scalar(PngFilter::kPaeth, bytes_per_pixel, expected_next.data() + kPadding,
                            expected.data() + kPadding, length);
        for (const NamedPngUnfilterKernels& named : available_png_unfilter_kernels()) {
          SCOPED_TRACE(testing::Message()
                       << named.name << " Paeth pair, bytes per pixel " << bytes_per_pixel
                       << " width " << width << " range " << sample_range);
          Bytes row = filtered;
          Bytes next = next_filtered;
          named.kernels.paeth_pair(bytes_per_pixel)(row.data() + kPadding, next.data() + kPadding,
                                                    prior.data() + kPadding, length);
          ASSERT_EQ(row, expected);
          ASSERT_EQ(next, expected_next);
          ASSERT_EQ(prior, prior_before);
        }
      }
    }
  }
}

TEST(PngUnfilter, TheFastestKernelsAreTheLastAvailable) {
  EXPECT_EQ(png_unfilter_kernels()(3, PngFilter::kPaeth),
            available_png_unfilter_kernels().back().kernels(3, PngFilter::kPaeth));
}

}  // namespace
