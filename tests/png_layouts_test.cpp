// The frame reader on every PNG layout, against expectations computed here from the samples
// written, and its size check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/frame_reads.h"
#include "tests/support/platform_services.h"
#include "tests/support/png_writer.h"
#include "tests/support/test_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::PngImage;
using test_support::TempDir;

using test_support::kSizeMismatch;
using test_support::read_failure;
using test_support::read_frame;

// Samples per pixel for a PNG colour type. The default covers both grey (0) and palette (3): a
// palette pixel is one sample, an index, even though it decodes to three colours.
int channels_of(int color_type) {
  switch (color_type) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

// A sample of `depth` bits as 8 bits: exact rounding of the scaled value.
std::uint8_t to_8_bits(int sample, int depth) {
  // The divisor is the largest sample of the depth, so 0 and full scale land exactly on 0 and 255.
  // A 2-bit 1 gives 255 / 3 = 85, and a 16-bit 32768 gives 127.502, which rounds to 128 where
  // truncation would give 127.
  return static_cast<std::uint8_t>(std::lround(sample * 255.0 / ((1 << depth) - 1)));
}

// --- Every PNG layout ---

struct Layout {
  int color_type;
  int bit_depth;
  bool interlaced;
  // For colour type 3 the chunk holds palette alphas, for the others one colour.
  bool transparent_colour;  // with a tRNS chunk
};

// Doubles as the test name suffix, so it keeps to letters, digits and underscores, as GoogleTest
// requires, and differs for every layout: {3, 4, true, true} gives "type3_4bit_interlaced_trns".
std::string describe(const Layout& layout) {
  return "type" + std::to_string(layout.color_type) + "_" + std::to_string(layout.bit_depth) +
         "bit" + (layout.interlaced ? "_interlaced" : "") +
         (layout.transparent_colour ? "_trns" : "");
}

std::string layout_name(const testing::TestParamInfo<Layout>& info) { return describe(info.param); }

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Layout.
void PrintTo(const Layout& layout, std::ostream* out) { *out << describe(layout); }

std::vector<Layout> all_layouts() {
  // The bit depths that PNG allows for each colour type, 15 pairs in all. With both interlace
  // settings, and tRNS where it is permitted, they make 52 layouts.
  const std::vector<std::pair<int, std::vector<int>>> depths = {
      {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
  std::vector<Layout> layouts;
  for (const auto& [color_type, bit_depths] : depths) {
    for (const int bit_depth : bit_depths) {
      for (const bool interlaced : {false, true}) {
        layouts.push_back({color_type, bit_depth, interlaced, false});
        const bool has_alpha = color_type == 4 || color_type == 6;
        // PNG forbids tRNS in the types that carry an alpha channel.
        if (!has_alpha) layouts.push_back({color_type, bit_depth, interlaced, true});
      }
    }
  }
  return layouts;
}

// Random samples for a frame of the layout, the PNG that holds them and the BGRA it stands for.
struct LayoutFrame {
  PngImage image;
  Bytes expected_bgra;
};

LayoutFrame make_layout_frame(const Layout& layout, int width, int height) {
  // A seed fixed by type and depth makes every run repeat the same samples, and gives the
  // interlaced and plain forms of a layout the same picture.
  std::mt19937 random(static_cast<unsigned>(layout.color_type * 100 + layout.bit_depth));
  const int channels = channels_of(layout.color_type);
  const int max_sample = (1 << layout.bit_depth) - 1;
  std::vector<int> samples(static_cast<std::size_t>(width * height * channels));
  // The unsigned modulus keeps samples within 0 to max_sample; at 16 bits it is 65536.
  for (int& sample : samples) sample = static_cast<int>(random() % (max_sample + 1u));

  LayoutFrame frame;
  PngImage& image = frame.image;
  image.width = width;
  image.height = height;
  image.color_type = layout.color_type;
  image.bit_depth = layout.bit_depth;
  image.interlaced = layout.interlaced;

  Bytes palette_alpha;
  if (layout.color_type == 3) {
    // The palette is filled for every value the depth can hold, so no random index falls outside
    // it.
    for (int entry = 0; entry <= max_sample; ++entry) {
      for (int c = 0; c < 3; ++c) image.palette_rgb.push_back(static_cast<std::uint8_t>(random()));
    }
    if (layout.transparent_colour) palette_alpha = {0, 128, 255, 7};
    // A tRNS chunk may not have more entries than the palette: at 1 bit the list is cut to {0,
    // 128}. Without transparency it is empty and stays so.
    palette_alpha.resize(std::min<std::size_t>(palette_alpha.size(), max_sample + 1u));
    image.trns = palette_alpha;
  } else if (layout.transparent_colour) {
    // The colour of the first pixel, which the last pixel repeats.
    std::copy_n(samples.begin(), channels, samples.end() - channels);
    // tRNS stores each sample in two bytes, high byte first, whatever the bit depth: a 1-bit 1
    // becomes 0, 1.
    for (int c = 0; c < channels; ++c) {
      image.trns.push_back(static_cast<std::uint8_t>(samples[c] >> 8));
      image.trns.push_back(static_cast<std::uint8_t>(samples[c] & 0xFF));
    }
  }

  // Rows packed most significant bits first, 16-bit samples big-endian.
  const std::size_t row_bytes = (std::size_t{1} * width * channels * layout.bit_depth + 7) / 8;
  // A row is rounded up to whole bytes: 13 one-bit samples take (13 + 7) / 8 = 2. The zero fill
  // matters because samples below 16 bits are ORed into place.
  image.rows.assign(row_bytes * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int i = 0; i < width * channels; ++i) {
      const int sample = samples[static_cast<std::size_t>(y * width * channels + i)];
      std::uint8_t* row = image.rows.data() + y * row_bytes;
      if (layout.bit_depth == 16) {
        row[i * 2] = static_cast<std::uint8_t>(sample >> 8);
        row[i * 2 + 1] = static_cast<std::uint8_t>(sample & 0xFF);
      } else {
        // At 2 bits, sample 5 starts at bit 10: byte 1, shifted left by 8 - 2 - 2 = 4. At 8 bits
        // the shift is always 0.
        const int bit = i * layout.bit_depth;
        row[bit / 8] |= static_cast<std::uint8_t>(sample << (8 - layout.bit_depth - bit % 8));
      }
    }
  }

  for (int pixel = 0; pixel < width * height; ++pixel) {
    const int* s = &samples[static_cast<std::size_t>(pixel * channels)];
    std::uint8_t r, g, b, a = 255;
    if (layout.color_type == 3) {
      r = image.palette_rgb[s[0] * 3];
      g = image.palette_rgb[s[0] * 3 + 1];
      b = image.palette_rgb[s[0] * 3 + 2];
      // Palette entries beyond the end of tRNS stay opaque, so with four alphas index 4 keeps 255.
      if (static_cast<std::size_t>(s[0]) < palette_alpha.size()) a = palette_alpha[s[0]];
    } else {
      const bool colour = channels >= 3;
      r = to_8_bits(s[0], layout.bit_depth);
      g = colour ? to_8_bits(s[1], layout.bit_depth) : r;
      b = colour ? to_8_bits(s[2], layout.bit_depth) : r;
      if (channels == 2 || channels == 4) a = to_8_bits(s[channels - 1], layout.bit_depth);
      // The match is on raw samples, before reduction to 8 bits, so two 16-bit colours that round
      // alike are not confused. The first pixel's samples are the tRNS colour. Only alpha is
      // cleared; the colour stays, as straight alpha demands.
      if (layout.transparent_colour && std::equal(s, s + channels, samples.begin())) a = 0;
    }
    frame.expected_bgra.insert(frame.expected_bgra.end(), {b, g, r, a});
  }
  return frame;
}

class PngLayoutTest : public test_support::PlatformServices,
                      public testing::WithParamInterface<Layout> {};
using FrameReaderTest = test_support::PlatformServices;

TEST_P(PngLayoutTest, DecodesToStraightBgra) {
  // Odd sizes leave every interlace pass partly filled and rows ending mid-byte.
  constexpr int kWidth = 13;
  constexpr int kHeight = 9;
  const LayoutFrame frame = make_layout_frame(GetParam(), kWidth, kHeight);
  TempDir dir;
  const std::string path = dir / "frame_00000.png";
  test_support::write_png(path, frame.image);

  const Bytes pixels = read_frame(path, kWidth, kHeight);
#ifdef _WIN32
  // How 16-bit samples become 8 bits is the decoder's own: WIC may truncate where we round.
  const int tolerance = GetParam().bit_depth == 16 ? 1 : 0;
#else
  const int tolerance = 0;
#endif
  // Stops the test on a wrong size, which keeps the indexing below within both buffers.
  ASSERT_EQ(pixels.size(), frame.expected_bgra.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    ASSERT_LE(std::abs(pixels[i] - frame.expected_bgra[i]), tolerance) << "byte " << i;
  }
  // The returned buffer must carry no spare capacity beyond the frame's pixels.
  EXPECT_EQ(pixels.capacity(), pixels.size());
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, PngLayoutTest, testing::ValuesIn(all_layouts()), layout_name);

TEST_F(FrameReaderTest, TwoPixelFrameIsBlueGreenRedAlphaOfEachPixelInTurn) {
  TempDir dir;
  const std::string path = dir / "frame_00000.png";
  // Partial alphas of 40 and 80 would expose premultiplied colours as well as a wrong channel
  // order.
  test_support::write_png_rgba(path, 2, 1, {10, 20, 30, 40, 50, 60, 70, 80});
  EXPECT_EQ(read_frame(path, 2, 1), (Bytes{30, 20, 10, 40, 70, 60, 50, 80}));
}

TEST_F(FrameReaderTest, RejectsAFrameOfAnyOtherSize) {
  TempDir dir;
  const std::string path = dir / "frame_00000.png";
  test_support::write_png_rgba(path, 4, 3, Bytes(4 * 3 * 4, 9));
  // Each size is off by one in a single dimension, too large or too small, so both width and
  // height must be compared for equality.
  for (const auto& [width, height] : {std::pair{5, 3}, {4, 4}, {3, 3}, {4, 2}}) {
    EXPECT_EQ(read_failure(path, width, height),
              std::string("(not an HResultError) ") + kSizeMismatch)
        << width << "x" << height;
  }
}

}  // namespace
