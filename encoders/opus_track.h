#pragma once
// The run's sound as Opus packets for WebM: 48 kHz, 20 ms a packet, at the preset's bit rate.
// Packet k holds the encoder's samples from k × 960, so its block starts at k × 20 ms on the
// file's time line; the track's CodecDelay (the header's pre-skip, the encoder's look-ahead)
// takes that delay back, so the first sample plays where the sound track puts it. The last
// packet says how much of it is padding.
#include <opus/opus.h>

#include <cstdint>
#include <vector>

#include "core/options.h"
#include "sound/sound_track.h"

inline constexpr std::int32_t kOpusRate = 48000;

// Bits per second: high 160000, balanced 128000, compact 96000 for stereo; half of that for
// mono.
std::int32_t opus_bit_rate(const Options& options, std::int32_t channels);

class OpusTrack {
 public:
  struct Packet {
    std::vector<std::uint8_t> bytes;
    std::uint64_t time_ns = 0;
    std::int64_t discard_padding_ns = 0;  // of the last packet only
  };

  // Raises "Opus encoder could not be started." where libopus refuses.
  OpusTrack(SoundTrack& sound, const Options& options);
  ~OpusTrack();
  OpusTrack(const OpusTrack&) = delete;
  OpusTrack& operator=(const OpusTrack&) = delete;

  // The OpusHead that WebM's CodecPrivate holds, and the delay it says, in nanoseconds.
  std::vector<std::uint8_t> header() const;
  std::uint64_t codec_delay_ns() const;

  // The time of the next packet's block, or none once every packet was taken.
  bool has_packet() const { return !ended_; }
  std::uint64_t next_time_ns() const;
  // Encodes the next packet; raises kSoundNotDecoded when the file breaks off, "Opus encoding
  // failed." when libopus does.
  Packet take();

 private:
  SoundTrack& sound_;
  OpusEncoder* encoder_ = nullptr;
  std::int32_t pre_skip_ = 0;
  std::int64_t packets_ = 0;
  std::int64_t sound_frames_ = 0;  // of the sound track, all of them once it has ended
  bool sound_ended_ = false;
  bool ended_ = false;
  std::vector<float> frame_;
};
