#pragma once
// What stands behind the sink writer: BGRA frames converted to 4:2:0, encoded by libx264 through
// libavcodec and muxed by libavformat into an MP4 file with the index at the front.
#include <cstdint>
#include <map>
#include <memory>

#include "platform/native_string.h"
#include "platform/status.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace platform {

struct VideoFormat {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rate_numerator = 0;
  std::uint32_t rate_denominator = 0;
  std::uint32_t aspect_numerator = 1;
  std::uint32_t aspect_denominator = 1;
  std::uint32_t bitrate = 0;
};

class H264Mp4Output {
 public:
  // Creates (or empties) the file at `path`; a failure says why, as opening the file would.
  static Status create(const NativeString& path, std::unique_ptr<H264Mp4Output>& output);
  ~H264Mp4Output();

  Status add_stream();
  // Opens the H.264 encoder for frames of `format`.
  Status open_encoder(const VideoFormat& format);
  Status write_header();
  // `bgra` holds one whole frame with rows of width * 4 bytes; times count frames.
  Status encode(const std::uint8_t* bgra, std::int64_t frame_number, std::int64_t frame_duration);
  // Drains the encoder, writes the index and closes the file.
  Status finish();

 private:
  struct FormatCloser {
    void operator()(AVFormatContext* format) const;
  };
  struct CodecFreer {
    void operator()(AVCodecContext* codec) const;
  };
  struct FrameFreer {
    void operator()(AVFrame* frame) const;
  };
  struct PacketFreer {
    void operator()(AVPacket* packet) const;
  };

  H264Mp4Output() = default;
  Status write_packets();

  // Declared in the order of creation, so the encoder goes before the file is closed.
  std::unique_ptr<AVFormatContext, FormatCloser> format_;
  std::unique_ptr<AVCodecContext, CodecFreer> codec_;
  std::unique_ptr<AVFrame, FrameFreer> frame_;
  std::unique_ptr<AVPacket, PacketFreer> packet_;
  // The encoder reorders frames; each packet takes the duration of the frame it came from.
  std::map<std::int64_t, std::int64_t> durations_;
};

}  // namespace platform
