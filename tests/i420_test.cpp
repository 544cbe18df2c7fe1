#include "pixels/i420.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pixels/alpha_plane.h"
#include "pixels/i420_rows.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kCanary = 0xA5;

// An I420 picture in three canary-filled buffers whose strides exceed the plane widths by
// `padding`, `padding` + 3 and `padding` + 5 bytes.
struct PaddedPicture {
  PaddedPicture(int width, int height, int padding)
      : y_stride(width + padding),
        u_stride(width / 2 + padding + 3),
        v_stride(width / 2 + padding + 5),
        y(static_cast<std::size_t>(y_stride) * height, kCanary),
        u(static_cast<std::size_t>(u_stride) * height / 2, kCanary),
        v(static_cast<std::size_t>(v_stride) * height / 2, kCanary) {}

  I420Planes planes() { return {y.data(), u.data(), v.data(), y_stride, u_stride, v_stride}; }

  int y_stride, u_stride, v_stride;
  Bytes y, u, v;
};

struct Converter {
  std::string name;
  std::function<void(const std::uint8_t*, int, int, const I420Planes&)> convert;
};

// The reference and every conversion this processor can run.
std::vector<Converter> converters() {
  std::vector<Converter> all = {
      {"reference", convert_bgra_to_i420_reference},
      {"dispatched", convert_bgra_to_i420},
  };
  for (const NamedRowKernels& named : available_row_kernels()) {
    all.push_back({named.name, [kernels = named.kernels](const std::uint8_t* bgra, int width,
                                                         int height, const I420Planes& out) {
                     convert_bgra_to_i420_with(kernels, bgra, width, height, out);
                   }});
  }
  return all;
}

struct Rgb {
  std::uint8_t r, g, b;
};

// A frame whose 2 x 2 blocks all repeat `block` (top left, top right, bottom left, bottom right),
// with alpha varying (0 at the first pixel) so that it is seen to have no effect.
Bytes tiled_frame(int width, int height, const Rgb (&block)[4]) {
  Bytes bgra(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb& c = block[(y % 2) * 2 + x % 2];
      std::uint8_t* pixel = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
      pixel[0] = c.b;
      pixel[1] = c.g;
      pixel[2] = c.r;
      pixel[3] = static_cast<std::uint8_t>(x * 37 + y * 11);
    }
  }
  return bgra;
}

// Wide enough that every vector width and the scalar tail see the block.
constexpr int kTiledWidth = 2 * 32 + 16 + 2;
constexpr int kTiledHeight = 4;

struct ExpectedBlock {
  std::uint8_t y[4];
  std::uint8_t u, v;
};

void expect_tiled(const Rgb (&block)[4], const ExpectedBlock& expected) {
  const Bytes bgra = tiled_frame(kTiledWidth, kTiledHeight, block);
  for (const Converter& converter : converters()) {
    SCOPED_TRACE(converter.name);
    PaddedPicture picture(kTiledWidth, kTiledHeight, 0);
    converter.convert(bgra.data(), kTiledWidth, kTiledHeight, picture.planes());
    for (int y = 0; y < kTiledHeight; ++y) {
      for (int x = 0; x < kTiledWidth; ++x) {
        ASSERT_EQ(picture.y[y * picture.y_stride + x], expected.y[(y % 2) * 2 + x % 2])
            << "luma at " << x << "," << y;
      }
    }
    for (int y = 0; y < kTiledHeight / 2; ++y) {
      for (int x = 0; x < kTiledWidth / 2; ++x) {
        ASSERT_EQ(picture.u[y * picture.u_stride + x], expected.u) << "U at " << x << "," << y;
        ASSERT_EQ(picture.v[y * picture.v_stride + x], expected.v) << "V at " << x << "," << y;
      }
    }
  }
}

TEST(I420, PlainColours) {
  struct Case {
    Rgb colour;
    std::uint8_t y, u, v;
  };
  const Case cases[] = {
      {{0, 0, 0}, 16, 128, 128},        {{255, 255, 255}, 235, 128, 128},
      {{128, 128, 128}, 126, 128, 128}, {{255, 0, 0}, 82, 90, 240},
      {{0, 255, 0}, 144, 54, 34},       {{0, 0, 255}, 41, 240, 110},
      {{255, 255, 0}, 210, 16, 146},  // U: -28432 >> 8 is -112, not -111
      {{0, 255, 255}, 169, 166, 16},    {{255, 0, 255}, 107, 202, 222},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "RGB " << +c.colour.r << "," << +c.colour.g << "," << +c.colour.b);
    expect_tiled({c.colour, c.colour, c.colour, c.colour}, {{c.y, c.y, c.y, c.y}, c.u, c.v});
  }
}

TEST(I420, ChannelsAreAveragedWithTheRemainderDroppedBeforeTheTransform) {
  const Rgb blue{0, 0, 255}, nearly_blue{0, 0, 254}, red{255, 0, 0};
  // Blue sum 1019: the average is 254, so U is 239 rather than 240.
  expect_tiled({blue, blue, blue, nearly_blue}, {{41, 41, 41, 41}, 239, 110});
  // Red over blue: averages R = B = 127, G = 0, not the mean of the pixels' chroma.
  expect_tiled({red, red, blue, blue}, {{82, 82, 41, 41}, 165, 175});
}

// Every byte between a row's last sample and the next row still holds the canary.
void expect_canaries_kept(const PaddedPicture& picture, int width) {
  const auto expect_plane = [](const Bytes& plane, int stride, int samples) {
    for (std::size_t row = 0; row < plane.size() / static_cast<std::size_t>(stride); ++row) {
      for (int x = samples; x < stride; ++x) {
        ASSERT_EQ(plane[row * stride + x], kCanary) << "row " << row << " byte " << x;
      }
    }
  };
  expect_plane(picture.y, picture.y_stride, width);
  expect_plane(picture.u, picture.u_stride, width / 2);
  expect_plane(picture.v, picture.v_stride, width / 2);
}

TEST(I420, TinyFrameWritesOnlyItsSamples) {
  const Rgb black{0, 0, 0};
  const Bytes bgra = tiled_frame(2, 2, {black, black, black, black});
  for (const Converter& converter : converters()) {
    SCOPED_TRACE(converter.name);
    PaddedPicture picture(2, 2, 6);
    converter.convert(bgra.data(), 2, 2, picture.planes());
    EXPECT_EQ(picture.y[0], 16);
    EXPECT_EQ(picture.y[1], 16);
    EXPECT_EQ(picture.y[picture.y_stride], 16);
    EXPECT_EQ(picture.y[picture.y_stride + 1], 16);
    EXPECT_EQ(picture.u[0], 128);
    EXPECT_EQ(picture.v[0], 128);
    expect_canaries_kept(picture, 2);
  }
}

// Uniform bytes, and bytes drawn from the extremes where products and sums are largest.
Bytes random_frame(int width, int height, std::mt19937& random, bool extremes) {
  Bytes bgra(static_cast<std::size_t>(width) * height * 4);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::uint8_t& value : bgra) {
    const int drawn = byte(random);
    value =
        static_cast<std::uint8_t>(extremes ? (drawn & 1 ? 255 - (drawn >> 7) : drawn >> 7) : drawn);
  }
  return bgra;
}

TEST(I420, FastConversionsMatchTheReferenceOnRandomFrames) {
  const struct {
    int width, height;
  } sizes[] = {{2, 2},  {4, 2},   {14, 2},  {16, 2},  {18, 4},   {30, 2},   {32, 2},
               {34, 6}, {46, 2},  {48, 4},  {62, 2},  {64, 2},   {66, 4},   {94, 2},
               {96, 8}, {126, 2}, {130, 6}, {640, 2}, {1920, 4}, {1922, 4}, {1938, 2}};
  std::mt19937 random(20240611);
  for (const auto& size : sizes) {
    for (const int padding : {0, 7, 64}) {
      for (const bool extremes : {false, true}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " padding "
                                        << padding << (extremes ? " extremes" : " uniform"));
        const Bytes bgra = random_frame(size.width, size.height, random, extremes);
        PaddedPicture expected(size.width, size.height, padding);
        convert_bgra_to_i420_reference(bgra.data(), size.width, size.height, expected.planes());
        for (const Converter& converter : converters()) {
          SCOPED_TRACE(converter.name);
          PaddedPicture picture(size.width, size.height, padding);
          converter.convert(bgra.data(), size.width, size.height, picture.planes());
          // Whole buffers, so the canaries past each row's samples are compared too.
          ASSERT_EQ(picture.y, expected.y);
          ASSERT_EQ(picture.u, expected.u);
          ASSERT_EQ(picture.v, expected.v);
        }
        expect_canaries_kept(expected, size.width);
      }
    }
  }
}

// Alpha bytes, every one of them, land as luma whatever the colour; chroma is neutral; nothing
// past a row's samples is written.
TEST(I420, AlphaPlaneIsTheAlphaBytesAsLumaWithNeutralChroma) {
  std::mt19937 random(20261216);
  for (const auto& [width, height] : {std::pair{2, 2}, std::pair{6, 4}, std::pair{34, 6}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    const Bytes bgra = random_frame(width, height, random, false);
    PaddedPicture picture(width, height, 5);
    convert_bgra_alpha_to_i420(bgra.data(), width, height, picture.planes());
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        ASSERT_EQ(picture.y[static_cast<std::size_t>(y * picture.y_stride + x)],
                  bgra[static_cast<std::size_t>(y * width + x) * 4 + 3])
            << x << "," << y;
      }
    }
    for (int y = 0; y < height / 2; ++y) {
      for (int x = 0; x < width / 2; ++x) {
        ASSERT_EQ(picture.u[static_cast<std::size_t>(y * picture.u_stride + x)], 128);
        ASSERT_EQ(picture.v[static_cast<std::size_t>(y * picture.v_stride + x)], 128);
      }
    }
    expect_canaries_kept(picture, width);
  }
}

}  // namespace
