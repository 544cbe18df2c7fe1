#include "platform/posix/media/h264_mp4_module/aac_stream.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "platform/posix/media/h264_mp4_module/libav_status.h"

namespace platform {

Status AacStream::open(const AudioFormat& format) {
  const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
  if (encoder == nullptr) return kCodecNotFound;
  codec_.reset(avcodec_alloc_context3(encoder));
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!codec_ || !frame_ || !packet_) return kOutOfMemory;
  AVCodecContext& codec = *codec_;
  codec.sample_fmt = AV_SAMPLE_FMT_FLTP;
  codec.sample_rate = static_cast<int>(format.rate);
  av_channel_layout_default(&codec.ch_layout, static_cast<int>(format.channels));
  codec.bit_rate = format.bitrate;
  codec.time_base = AVRational{1, codec.sample_rate};
  codec.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int result = avcodec_open2(&codec, encoder, nullptr);
  if (result < 0) return status_from_av_error(result);
  frame_->format = codec.sample_fmt;
  frame_->sample_rate = codec.sample_rate;
  result = av_channel_layout_copy(&frame_->ch_layout, &codec.ch_layout);
  frame_->nb_samples = codec.frame_size;
  if (result >= 0) result = av_frame_get_buffer(frame_.get(), 0);
  return status_of(result);
}

Status AacStream::encode(const std::int16_t* samples, std::size_t frames,
                         const WritePacket& write) {
  const auto channels = static_cast<std::size_t>(codec_->ch_layout.nb_channels);
  const auto frame_size = static_cast<std::size_t>(codec_->frame_size);
  for (std::size_t i = 0; i < frames * channels; ++i) {
    waiting_.push_back(static_cast<float>(samples[i]) / 32768.0f);
    if (waiting_.size() == frame_size * channels) {
      const Status sent = send(codec_->frame_size, write);
      if (sent < 0) return sent;
    }
  }
  return kOk;
}

Status AacStream::send(int frames, const WritePacket& write) {
  int result = av_frame_make_writable(frame_.get());
  if (result < 0) return status_from_av_error(result);
  const auto channels = static_cast<std::size_t>(codec_->ch_layout.nb_channels);
  frame_->nb_samples = frames;
  for (std::size_t channel = 0; channel < channels; ++channel) {
    auto* plane = reinterpret_cast<float*>(frame_->data[channel]);
    for (std::size_t i = 0; i < static_cast<std::size_t>(frames); ++i) {
      plane[i] = waiting_[i * channels + channel];
    }
  }
  waiting_.clear();
  frame_->pts = next_pts_;
  next_pts_ += frames;
  result = avcodec_send_frame(codec_.get(), frame_.get());
  if (result < 0) return status_from_av_error(result);
  return write_packets(write);
}

Status AacStream::write_packets(const WritePacket& write) {
  for (;;) {
    const int result = avcodec_receive_packet(codec_.get(), packet_.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return kOk;
    if (result < 0) return status_from_av_error(result);
    const Status written = write(*packet_, codec_->time_base);
    if (written < 0) return written;
  }
}

Status AacStream::finish(const WritePacket& write) {
  if (!waiting_.empty()) {
    const auto channels = static_cast<std::size_t>(codec_->ch_layout.nb_channels);
    const Status sent = send(static_cast<int>(waiting_.size() / channels), write);
    if (sent < 0) return sent;
  }
  const int result = avcodec_send_frame(codec_.get(), nullptr);
  if (result < 0) return status_from_av_error(result);
  return write_packets(write);
}

}  // namespace platform
