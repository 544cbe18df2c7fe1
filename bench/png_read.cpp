// Frame decoding speed: read_png_bgra against libpng's simplified API (the usual way to read a PNG
// into BGRA), both producing a fresh 1920x1080 BGRA frame per read, interleaved in one run.
//   bench_png_read [ROUNDS]
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "frames/png_reader.h"
#include "tests/support/example_frames.h"
#include "tests/support/png_writer.h"
#include "tests/support/run_program.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 4;

using Bytes = std::vector<std::uint8_t>;

Bytes read_with_libpng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    throw std::runtime_error(image.message);
  image.format = PNG_FORMAT_BGRA;
  Bytes pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    throw std::runtime_error(image.message);
  }
  return pixels;
}

// A photograph stand-in: smooth gradients with sensor-like noise, opaque.
Bytes noisy_gradient_rgba(int index) {
  std::mt19937 random(static_cast<unsigned>(index));
  std::uniform_int_distribution<int> noise(-6, 6);
  Bytes rgba(static_cast<std::size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      const int base[3] = {x * 200 / kWidth + 20, y * 180 / kHeight + 30,
                           (x + y) * 150 / (kWidth + kHeight) + 60};
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<std::uint8_t>(std::clamp(base[c] + noise(random), 0, 255));
      p[3] = 255;
    }
  }
  return rgba;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Times one read; the frame is dropped right after it, as an encoder drops each frame before
// reading the next.
double milliseconds(const std::function<Bytes()>& read) {
  const auto start = std::chrono::steady_clock::now();
  const std::size_t size = read().size();
  const double elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (size != std::size_t{kWidth} * kHeight * 4) throw std::runtime_error("short frame");
  return elapsed;
}

void run(const char* content, const std::vector<std::string>& paths, int rounds) {
  const FrameReader reader = create_frame_reader();
  const auto ours_read = [&](const std::string& path) {
    return read_png_bgra(*reader, path, kWidth, kHeight);
  };
  std::size_t compressed = 0;
  for (const std::string& path : paths) {
    compressed += test_support::read_file(path).size();
    if (ours_read(path) != read_with_libpng(path)) throw std::runtime_error("decoders disagree");
  }
  std::vector<double> ours, peer;
  for (int round = 0; round < rounds; ++round) {
    for (const std::string& path : paths) {
      ours.push_back(milliseconds([&] { return ours_read(path); }));
      peer.push_back(milliseconds([&] { return read_with_libpng(path); }));
    }
  }
  const double our_ms = median(ours);
  const double peer_ms = median(peer);
  std::printf("%-22s %8.1f KiB %10.2f %10.2f %8.2fx\n", content,
              compressed / 1024.0 / static_cast<double>(paths.size()), our_ms, peer_ms,
              peer_ms / our_ms);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
  test_support::TempDir dir;
  std::vector<std::string> example, noisy;
  for (int i = 0; i < kFrames; ++i) {
    example.push_back(dir / ("example_" + std::to_string(i) + ".png"));
    test_support::write_png_rgba(example.back(), kWidth, kHeight,
                                 test_support::example_frame_rgba(kWidth, kHeight, i, kFrames));
    noisy.push_back(dir / ("noisy_" + std::to_string(i) + ".png"));
    test_support::write_png_rgba(noisy.back(), kWidth, kHeight, noisy_gradient_rgba(i));
  }
  std::printf("%dx%d RGBA frames, %d per content, %d rounds; median ms per frame\n", kWidth,
              kHeight, kFrames, rounds);
  std::printf("%-22s %12s %10s %10s %9s\n", "content", "file size", "ours", "libpng", "speed-up");
  run("example animation", example, rounds);
  run("noisy gradient", noisy, rounds);
}
