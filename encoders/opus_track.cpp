#include "encoders/opus_track.h"

#include <algorithm>
#include <stdexcept>

#include "core/failure.h"

namespace {

constexpr std::int32_t kPacketFrames = 960;  // 20 ms at 48 kHz
constexpr std::int64_t kNsPerPacket = 20000000;
constexpr std::size_t kMostPacketBytes = 4000;

std::uint64_t ns_of_frames(std::int64_t frames) {
  return static_cast<std::uint64_t>(frames) * 1000000000u / static_cast<std::uint64_t>(kOpusRate);
}

}  // namespace

std::int32_t opus_bit_rate(const Options& options, std::int32_t channels) {
  const std::int32_t stereo = options.quality == NATIVE_TEXT("high")      ? 160000
                              : options.quality == NATIVE_TEXT("compact") ? 96000
                                                                          : 128000;
  return channels == 2 ? stereo : stereo / 2;
}

OpusTrack::OpusTrack(SoundTrack& sound, const Options& options) : sound_(sound) {
  int error = OPUS_OK;
  encoder_ = opus_encoder_create(kOpusRate, sound.channels(), OPUS_APPLICATION_AUDIO, &error);
  opus_int32 look_ahead = 0;
  if (encoder_ == nullptr || error != OPUS_OK ||
      opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(opus_bit_rate(options, sound.channels()))) !=
          OPUS_OK ||
      opus_encoder_ctl(encoder_, OPUS_GET_LOOKAHEAD(&look_ahead)) != OPUS_OK) {
    throw Failure(ErrorKind::kCodecFailed, "Opus encoder could not be started.");
  }
  pre_skip_ = look_ahead;
  frame_.resize(static_cast<std::size_t>(kPacketFrames * sound.channels()));
}

OpusTrack::~OpusTrack() {
  if (encoder_ != nullptr) opus_encoder_destroy(encoder_);
}

std::vector<std::uint8_t> OpusTrack::header() const {
  // "OpusHead", version 1, channels, pre-skip, the file's rate, no output gain, mapping family 0;
  // numbers little-endian.
  std::vector<std::uint8_t> head(19, 0);
  const char* magic = "OpusHead";
  std::copy(magic, magic + 8, head.begin());
  head[8] = 1;
  head[9] = static_cast<std::uint8_t>(sound_.channels());
  head[10] = static_cast<std::uint8_t>(pre_skip_);
  head[11] = static_cast<std::uint8_t>(pre_skip_ >> 8);
  const auto rate = static_cast<std::uint32_t>(sound_.source_rate());
  for (int i = 0; i < 4; ++i)
    head[static_cast<std::size_t>(12 + i)] = static_cast<std::uint8_t>(rate >> (8 * i));
  return head;
}

std::uint64_t OpusTrack::codec_delay_ns() const { return ns_of_frames(pre_skip_); }

std::uint64_t OpusTrack::next_time_ns() const {
  return static_cast<std::uint64_t>(packets_) * kNsPerPacket;
}

OpusTrack::Packet OpusTrack::take() {
  const auto channels = static_cast<std::size_t>(sound_.channels());
  std::size_t got = 0;
  while (!sound_ended_ && got < static_cast<std::size_t>(kPacketFrames)) {
    const std::size_t count = sound_.read(frame_.data() + got * channels, kPacketFrames - got);
    if (count == 0) sound_ended_ = true;
    got += count;
  }
  std::fill(frame_.begin() + static_cast<std::ptrdiff_t>(got * channels), frame_.end(), 0.0f);
  sound_frames_ += static_cast<std::int64_t>(got);
  Packet packet;
  packet.time_ns = next_time_ns();
  packet.bytes.resize(kMostPacketBytes);
  const opus_int32 size = opus_encode_float(encoder_, frame_.data(), kPacketFrames,
                                            packet.bytes.data(), kMostPacketBytes);
  if (size < 0) throw Failure(ErrorKind::kCodecFailed, "Opus encoding failed.");
  packet.bytes.resize(static_cast<std::size_t>(size));
  ++packets_;
  // Enough packets that a decoder, once it has left out the pre-skip, has every sample.
  const std::int64_t decoded = packets_ * kPacketFrames - pre_skip_;
  if (sound_ended_ && decoded >= sound_frames_) {
    ended_ = true;
    packet.discard_padding_ns = static_cast<std::int64_t>(ns_of_frames(decoded - sound_frames_));
  }
  return packet;
}
