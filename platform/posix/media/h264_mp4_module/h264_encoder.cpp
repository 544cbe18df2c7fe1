#include "platform/posix/media/h264_mp4_module/h264_encoder.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <cstdint>

#include "platform/posix/media/h264_mp4_module/libav_status.h"

namespace platform {

namespace {

// The buffer model: its peak rate in halves of the bit rate and its size in seconds of it. With
// the bit rate itself as the peak libx264 keeps the buffer's level rather than the average, and
// two-second clips of noise come out a third over; with a buffer of two seconds photos lose a
// quarter of a dB; a larger peak or buffer lets noise overshoot further.
constexpr std::int64_t kPeakRateHalves = 3;
constexpr std::int64_t kBufferSeconds = 3;

}  // namespace

Status open_h264_encoder(const VideoFormat& format, CodecContextOwner& codec_owner) {
  const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
  if (encoder == nullptr) return kCodecNotFound;
  codec_owner.reset(avcodec_alloc_context3(encoder));
  if (!codec_owner) return kOutOfMemory;

  AVCodecContext& codec = *codec_owner;
  codec.width = static_cast<int>(format.width);
  codec.height = static_cast<int>(format.height);
  codec.pix_fmt = AV_PIX_FMT_YUV420P;
  codec.time_base = AVRational{static_cast<int>(format.ticks_denominator),
                               static_cast<int>(format.ticks_numerator)};
  codec.framerate = AVRational{static_cast<int>(format.rate_numerator),
                               static_cast<int>(format.rate_denominator)};
  codec.sample_aspect_ratio = AVRational{static_cast<int>(format.aspect_numerator),
                                         static_cast<int>(format.aspect_denominator)};
  // An average bit rate alone lets libx264 overshoot on frames it cannot predict (grain, noise)
  // by several times over a clip of a few seconds; a buffer model that drains at 1.5 times the
  // bit rate bounds every stretch of the file, and the average then keeps to the bit rate.
  codec.bit_rate = format.bitrate;
  codec.rc_max_rate = format.bitrate * kPeakRateHalves / 2;
  codec.rc_buffer_size = static_cast<int>(format.bitrate * kBufferSeconds);
  // The frames carry BT.601 limited-range bytes of sRGB pictures; say so completely, since
  // players guess wrongly from an incomplete description.
  codec.colorspace = AVCOL_SPC_SMPTE170M;
  codec.color_primaries = AVCOL_PRI_BT709;
  codec.color_trc = AVCOL_TRC_BT709;
  codec.color_range = AVCOL_RANGE_MPEG;
  codec.thread_count = static_cast<int>(format.threads);
  // Frames timed one by one are shown in the order they are decoded. With reordered frames of
  // unequal durations the track's end depends on how a libavformat release derives it from the
  // packets: Debian 13's made a film of 0.601 s end after 0.135 s, where Debian 12's was right.
  if (format.ticks_numerator != format.rate_numerator ||
      format.ticks_denominator != format.rate_denominator) {
    codec.max_b_frames = 0;
  }
  codec.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int result = av_opt_set(codec.priv_data, "preset", "medium", 0);
  if (result >= 0) result = av_opt_set(codec.priv_data, "profile", "high", 0);
  if (result >= 0) result = avcodec_open2(&codec, encoder, nullptr);
  return status_of(result);
}

}  // namespace platform
