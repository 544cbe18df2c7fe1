// The floor of an MP4 run: the H.264 module's encoder (libx264 through libavcodec, opened by
// open_h264_encoder with the run's bit rate and frame rate) encoding frames already converted to
// I420 in memory, each in a frame of its own as the module allocates them; the packets are
// counted, not muxed. The clock runs from the first frame handed over to the last packet taken.
//   bench_mp4_floor FRAMES_DIR WIDTH HEIGHT FPS FRAME_COUNT [QUALITY]
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "bench/floor_frames.h"
#include "core/failure.h"
#include "encoders/quality_preset.h"
#include "platform/posix/media/h264_mp4_module/h264_encoder.h"
#include "platform/posix/media/h264_mp4_module/libav_owners.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Every packet the encoder has ready; their bytes. Until the end of the stream once it is drained.
std::size_t take_packets(AVCodecContext* codec, AVPacket* packet) {
  std::size_t bytes = 0;
  for (;;) {
    const int result = avcodec_receive_packet(codec, packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return bytes;
    if (result < 0) throw std::runtime_error("the H.264 encoder failed");
    bytes += static_cast<std::size_t>(packet->size);
    av_packet_unref(packet);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = floor_options(argc, argv, "mp4");
  // Silent, as the module keeps the libraries.
  av_log_set_level(AV_LOG_QUIET);
  // As the sink writer describes the run's frames to the module.
  platform::VideoFormat format;
  format.width = static_cast<std::uint32_t>(options.width);
  format.height = static_cast<std::uint32_t>(options.height);
  format.rate_numerator = static_cast<std::uint32_t>(options.fps.frames);
  format.rate_denominator = 1;
  format.ticks_numerator = format.rate_numerator;
  format.ticks_denominator = 1;
  format.bitrate = target_bitrate(options);
  CodecContextOwner codec;
  check(platform::open_h264_encoder(format, codec), "Open H.264 encoder");

  std::vector<FrameOwner> frames;
  for (std::int32_t index = 0; index < options.frame_count; ++index) {
    frames.emplace_back(av_frame_alloc());
    AVFrame* frame = frames.back().get();
    if (frame == nullptr) throw std::runtime_error("no memory for a frame");
    frame->format = codec->pix_fmt;
    frame->width = codec->width;
    frame->height = codec->height;
    frame->pts = index;
    if (av_frame_get_buffer(frame, 0) < 0) throw std::runtime_error("no memory for a frame");
  }
  convert_frames(options, [&](std::int32_t index) {
    const AVFrame& frame = *frames[index];
    return I420Planes{frame.data[0],     frame.data[1],     frame.data[2],
                      frame.linesize[0], frame.linesize[1], frame.linesize[2]};
  });

  const PacketOwner packet(av_packet_alloc());
  if (!packet) throw std::runtime_error("no memory for a packet");
  std::size_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const FrameOwner& frame : frames) {
    if (avcodec_send_frame(codec.get(), frame.get()) < 0) {
      throw std::runtime_error("the H.264 encoder refused a frame");
    }
    bytes += take_packets(codec.get(), packet.get());
  }
  if (avcodec_send_frame(codec.get(), nullptr) < 0) {
    throw std::runtime_error("the H.264 encoder could not be drained");
  }
  bytes += take_packets(codec.get(), packet.get());
  print_floor(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              bytes, options);
}
