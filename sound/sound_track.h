#pragma once
// The run's sound as an encoder takes it: one channel or two (more are mixed down to stereo), at
// the encoder's rate (resampled by libsamplerate where the file has another), laid on the video's
// time line: its first sample `offset_ms` after frame 0 starts (silence before it; a negative
// offset leaves out that much of the sound's beginning), and cut off at the sample where the
// video ends. A sound shorter than the video simply ends, or, where the encoder asks for it, is
// followed by silence up to the video's end.
//
// Mixing down: each channel goes to the side its speaker is on (a WAV's channel mask, or the
// usual order FL FR FC LFE BL BR ...), channels in the middle to both sides at -3 dB, the LFE
// channel to neither; each side is then divided by the sum of its gains, so it cannot clip.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sound_source.h"

struct SRC_STATE_tag;

class SoundTrack {
 public:
  // `end_frames`: where the video ends, in sample frames at `rate`.
  enum class Ending { kWithTheSound, kWithTheVideo };
  SoundTrack(std::unique_ptr<platform::SoundSource> source, std::int32_t rate,
             std::int32_t offset_ms, std::int64_t end_frames,
             Ending ending = Ending::kWithTheSound);
  ~SoundTrack();
  SoundTrack(const SoundTrack&) = delete;
  SoundTrack& operator=(const SoundTrack&) = delete;

  std::int32_t channels() const { return channels_; }
  std::int32_t source_rate() const { return source_->rate(); }

  // Up to `frames` sample frames at the track's rate into `samples`; 0 once the track has
  // ended. Raises "The sound file could not be decoded." when the file breaks off.
  std::size_t read(float* samples, std::size_t frames);

 private:
  // The file's samples mixed to the track's channels, at the file's rate.
  std::size_t read_mixed(float* samples, std::size_t frames);
  // ... and at the track's rate.
  std::size_t read_resampled(float* samples, std::size_t frames);

  std::unique_ptr<platform::SoundSource> source_;
  std::int32_t rate_;
  std::int32_t channels_;
  std::vector<float> left_gains_, right_gains_;  // per channel of the file, when mixing down
  std::vector<float> file_block_;
  // The resampler, and the mixed samples waiting for it.
  SRC_STATE_tag* resampler_ = nullptr;
  std::vector<float> pending_;
  std::size_t pending_at_ = 0;
  bool file_ended_ = false;
  // Sample frames of silence still to come, and of the sound still to leave out.
  std::int64_t silence_left_ = 0;
  std::int64_t skip_left_ = 0;
  std::int64_t frames_left_;  // before the video's end
  Ending ending_;
};
