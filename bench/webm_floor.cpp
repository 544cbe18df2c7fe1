// The floor of a WebM run: the run's own VP8 stream (encoders/vp8_stream.h) with the run's
// settings (vp8_config, the preset's speed), encoding frames already converted to I420 in memory.
// Each frame is copied into the stream's picture, where a run converts it, before the clock runs
// for its encode; the packets are counted, not muxed.
//   bench_webm_floor FRAMES_DIR WIDTH HEIGHT FPS FRAME_COUNT [QUALITY]
#include <vpx/vpx_encoder.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/floor_frames.h"
#include "encoders/quality_preset.h"
#include "encoders/vp8_stream.h"
#include "encoders/webm_encoder.h"

namespace {

// One frame's planes, each row as wide as the picture's.
struct I420Frame {
  std::vector<std::uint8_t> y, u, v;
  I420Planes planes(int width) {
    return {y.data(), u.data(), v.data(), width, width / 2, width / 2};
  }
};

void copy_plane(const std::uint8_t* from, int width, int height, std::uint8_t* to, int stride) {
  for (int row = 0; row < height; ++row) std::memcpy(to + row * stride, from + row * width, width);
}

// The packets ready after an encode; their bytes.
std::size_t take_packets(vpx_codec_ctx_t* encoder) {
  std::size_t bytes = 0;
  vpx_codec_iter_t iterator = nullptr;
  while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(encoder, &iterator)) {
    if (packet->kind == VPX_CODEC_CX_FRAME_PKT) bytes += packet->data.frame.sz;
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = floor_options(argc, argv, "webm");
  const int width = options.width;
  const int height = options.height;
  const auto luma = static_cast<std::size_t>(width) * height;
  std::vector<I420Frame> frames(
      options.frame_count,
      I420Frame{std::vector<std::uint8_t>(luma), std::vector<std::uint8_t>(luma / 4),
                std::vector<std::uint8_t>(luma / 4)});
  convert_frames(options, [&](std::int32_t index) { return frames[index].planes(width); });

  Vp8Stream stream(vp8_config(options, FrameTimes(options)), options,
                   vp8_undershoot_floor(options));
  const I420Planes picture = stream.planes();
  std::chrono::steady_clock::duration encoding{};
  std::size_t bytes = 0;
  const auto timed = [&](const auto& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    bytes += take_packets(stream.encoder());
    encoding += std::chrono::steady_clock::now() - start;
  };
  for (std::int32_t index = 0; index < options.frame_count; ++index) {
    I420Frame& frame = frames[index];
    copy_plane(frame.y.data(), width, height, picture.y, picture.y_stride);
    copy_plane(frame.u.data(), width / 2, height / 2, picture.u, picture.u_stride);
    copy_plane(frame.v.data(), width / 2, height / 2, picture.v, picture.v_stride);
    timed(
        [&] { stream.encode(index, 1, index == 0 ? VPX_EFLAG_FORCE_KF : 0, "Encode VP8 frame"); });
  }
  timed([&] { stream.flush(options.frame_count, "Flush VP8 encoder"); });
  print_floor(std::chrono::duration<double>(encoding).count(), bytes, options);
}
