// Frames laid over a colour: every channel rounded to the nearest of the straight-alpha mix, and
// opaque, for every alpha and value against an exact reference.
#include "pixels/background.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(Background, EveryAlphaMixesToTheNearestValue) {
  const BackgroundColour background{200, 100, 7};
  std::vector<std::uint8_t> frame;
  for (int alpha = 0; alpha < 256; ++alpha) {
    for (int value = 0; value < 256; value += 5) {
      frame.insert(frame.end(),
                   {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(255 - value),
                    static_cast<std::uint8_t>(value / 2), static_cast<std::uint8_t>(alpha)});
    }
  }
  std::vector<std::uint8_t> laid = frame;
  composite_over(laid.data(), laid.size() / 4, background);
  const int under[3] = {background.blue, background.green, background.red};
  for (std::size_t i = 0; i < frame.size(); i += 4) {
    const double alpha = frame[i + 3];
    for (int channel = 0; channel < 3; ++channel) {
      const double exact =
          (frame[i + static_cast<std::size_t>(channel)] * alpha + under[channel] * (255 - alpha)) /
          255;
      ASSERT_EQ(laid[i + static_cast<std::size_t>(channel)], std::lround(exact)) << i;
    }
    ASSERT_EQ(laid[i + 3], 255);
  }
}
