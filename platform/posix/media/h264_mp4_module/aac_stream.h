#pragma once
// The MP4 file's sound: libavcodec's own AAC-LC encoder, fed with 16-bit PCM in any amounts and
// encoding whole frames of 1024 samples. Its first packet starts 1024 samples early (the
// encoder's priming), which the muxer's edit list takes back.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/status.h"
#include "platform/posix/media/h264_mp4_module/libav_owners.h"
#include "platform/posix/media/h264_mp4_output.h"

namespace platform {

class AacStream {
 public:
  // Where a packet goes: to the muxer, on the stream of this sound.
  using WritePacket = std::function<Status(AVPacket&, const AVRational& time_base)>;

  Status open(const AudioFormat& format);
  const AVCodecContext& codec() const { return *codec_; }

  Status encode(const std::int16_t* samples, std::size_t frames, const WritePacket& write);
  // Encodes what is left, the last frame shorter, and drains the encoder.
  Status finish(const WritePacket& write);

 private:
  Status send(int frames, const WritePacket& write);
  Status write_packets(const WritePacket& write);

  CodecContextOwner codec_;
  FrameOwner frame_;
  PacketOwner packet_;
  std::vector<float> waiting_;  // interleaved, fewer than a frame's
  std::int64_t next_pts_ = 0;
};

}  // namespace platform
