#include "bench/floor_frames.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frames/frame_path.h"
#include "frames/png_reader.h"

Options floor_options(int argc, char** argv, const char* format) {
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr,
                 "usage: bench_%s_floor FRAMES_DIR WIDTH HEIGHT FPS FRAME_COUNT [QUALITY]\n",
                 format);
    std::exit(2);
  }
  Options options;
  options.format = format;
  options.frames_dir = argv[1];
  options.width = std::atoi(argv[2]);
  options.height = std::atoi(argv[3]);
  options.fps = {std::atoi(argv[4]), 1};
  options.frame_count = std::atoi(argv[5]);
  if (argc == 7) options.quality = argv[6];
  return options;
}

void convert_frames(const Options& options,
                    const std::function<I420Planes(std::int32_t index)>& planes_of) {
  const FrameReader reader = create_frame_reader();
  std::vector<std::uint8_t> bgra;
  for (std::int32_t index = 0; index < options.frame_count; ++index) {
    read_png_bgra(*reader, frame_path(options, index), options.width, options.height, bgra);
    convert_bgra_to_i420(bgra.data(), options.width, options.height, planes_of(index));
  }
}

void print_floor(double seconds, std::size_t bytes, const Options& options) {
  std::printf("encode_s=%.3f bytes=%zu frames=%d\n", seconds, bytes, options.frame_count);
}
