/*
 * Produces the track by pulling through a chain: read asks read_resampled, which asks read_mixed,
 * which asks the source. Each stage may return fewer frames than requested, and 0 passes up as the
 * end of the sound. read adds the time line on top: silence or skipping at the start, then the cut
 * at the video's end. Its counters are in frames at the track's rate, so skipping takes place
 * after resampling.
 */
#include "sound/sound_track.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "core/failure.h"

namespace {

constexpr std::size_t kBlockFrames = 4096;
constexpr float kMiddle = 0.70710678f;

// The usual order of a file's channels where it names no speakers: FL FR FC LFE BL BR FLC FRC
// BC SL SR TC TFL TFC TFR TBL TBC TBR, bit by bit.
constexpr std::uint32_t kLeft = 1u << 0 | 1u << 4 | 1u << 6 | 1u << 9 | 1u << 12 | 1u << 15;
constexpr std::uint32_t kRight = 1u << 1 | 1u << 5 | 1u << 7 | 1u << 10 | 1u << 14 | 1u << 17;
constexpr std::uint32_t kLfe = 1u << 3;

// Each channel's speaker: the mask's set bits in order, then the usual order for the rest.
std::vector<std::uint32_t> speakers(std::uint32_t mask, std::int32_t channels) {
  std::vector<std::uint32_t> result;
  for (std::uint32_t bit = 0; bit < 32 && result.size() < static_cast<std::size_t>(channels);
       ++bit) {
    // A mask of 0 takes each bit in turn, so six channels get bits 0 to 5. With mask 3 and four
    // channels, the last two get 0, which the constructor treats as a middle speaker.
    if (mask == 0 || (mask & 1u << bit) != 0) result.push_back(1u << bit);
  }
  while (result.size() < static_cast<std::size_t>(channels)) result.push_back(0);
  return result;
}

[[noreturn]] void refuse() { throw Failure(ErrorKind::kSoundFile, platform::kSoundNotDecoded); }

// Rounds to the nearest frame for ms of zero or more: 15 ms at 44100 is 661.5 frames and gives
// 662.
std::int64_t frames_of_ms(std::int64_t ms, std::int32_t rate) { return (ms * rate + 500) / 1000; }

}  // namespace

SoundTrack::SoundTrack(std::unique_ptr<platform::SoundSource> source, std::int32_t rate,
                       std::int32_t offset_ms, std::int64_t end_frames, Ending ending)
    : source_(std::move(source)),
      rate_(rate),
      channels_(std::min(source_->channels(), 2)),
      frames_left_(end_frames),
      ending_(ending) {
  const std::int32_t file_channels = source_->channels();
  if (file_channels > 2) {
    for (const std::uint32_t speaker : speakers(source_->channel_mask(), file_channels)) {
      const bool left = (speaker & kLeft) != 0, right = (speaker & kRight) != 0;
      const bool lfe = (speaker & kLfe) != 0;
      left_gains_.push_back(left ? 1.0f : right || lfe ? 0.0f : kMiddle);
      right_gains_.push_back(right ? 1.0f : left || lfe ? 0.0f : kMiddle);
    }
    const auto normalise = [](std::vector<float>& gains) {
      float sum = 0;
      for (const float gain : gains) sum += gain;
      // A side that no channel feeds has a sum of 0 and stays silent instead of being divided by
      // zero. For FL FR FC LFE BL BR the left sum is 1 + 0.707 + 1 = 2.707, so FL ends at about
      // 0.369 and FC at 0.261.
      if (sum > 0) {
        for (float& gain : gains) gain /= sum;
      }
    };
    normalise(left_gains_);
    normalise(right_gains_);
  }
  file_block_.resize(kBlockFrames * static_cast<std::size_t>(file_channels));
  if (source_->rate() != rate_) {
    int error = 0;
    resampler_ = src_new(SRC_SINC_MEDIUM_QUALITY, channels_, &error);
    if (resampler_ == nullptr) throw Failure(ErrorKind::kSoundFile, platform::kSoundNotDecoded);
  }
  if (offset_ms >= 0) {
    silence_left_ = frames_of_ms(offset_ms, rate_);
  } else {
    // Widened before the sign is turned, because the lowest 32-bit value has no positive
    // counterpart.
    skip_left_ = frames_of_ms(-static_cast<std::int64_t>(offset_ms), rate_);
  }
}

SoundTrack::~SoundTrack() {
  if (resampler_ != nullptr) src_delete(resampler_);
}

std::size_t SoundTrack::read_mixed(float* samples, std::size_t frames) {
  const std::int32_t file_channels = source_->channels();
  if (file_channels <= 2) return source_->read(samples, frames);
  const std::size_t got = source_->read(file_block_.data(), std::min(frames, kBlockFrames));
  for (std::size_t frame = 0; frame < got; ++frame) {
    const float* in = file_block_.data() + frame * static_cast<std::size_t>(file_channels);
    float left = 0, right = 0;
    for (std::int32_t channel = 0; channel < file_channels; ++channel) {
      left += in[channel] * left_gains_[static_cast<std::size_t>(channel)];
      right += in[channel] * right_gains_[static_cast<std::size_t>(channel)];
    }
    samples[2 * frame] = left;
    samples[2 * frame + 1] = right;
  }
  return got;
}

std::size_t SoundTrack::read_resampled(float* samples, std::size_t frames) {
  if (resampler_ == nullptr) return read_mixed(samples, frames);
  const auto channels = static_cast<std::size_t>(channels_);
  for (;;) {
    // New input is read only once the resampler has used up the old; pending_at_ counts frames,
    // not floats. The read that gives 0 sets file_ended_, and end_of_input then makes the
    // resampler hand out the tail it still holds.
    if (pending_at_ == pending_.size() / channels && !file_ended_) {
      pending_.resize(kBlockFrames * channels);
      const std::size_t got = read_mixed(pending_.data(), kBlockFrames);
      pending_.resize(got * channels);
      pending_at_ = 0;
      file_ended_ = got == 0;
    }
    SRC_DATA data{};
    data.data_in = pending_.data() + pending_at_ * channels;
    data.input_frames = static_cast<long>(pending_.size() / channels - pending_at_);
    data.data_out = samples;
    data.output_frames = static_cast<long>(frames);
    data.end_of_input = file_ended_ ? 1 : 0;
    data.src_ratio = static_cast<double>(rate_) / static_cast<double>(source_->rate());
    if (src_process(resampler_, &data) != 0) refuse();
    pending_at_ += static_cast<std::size_t>(data.input_frames_used);
    // The resampler may take input without giving output yet; returning 0 then would look like the
    // end, so the loop feeds it more.
    if (data.output_frames_gen > 0 || file_ended_) {
      return static_cast<std::size_t>(data.output_frames_gen);
    }
  }
}

std::size_t SoundTrack::read(float* samples, std::size_t frames) {
  const auto channels = static_cast<std::size_t>(channels_);
  frames = static_cast<std::size_t>(
      std::min<std::int64_t>(frames_left_, static_cast<std::int64_t>(frames)));
  if (frames == 0) return 0;
  std::size_t got = 0;
  if (silence_left_ > 0) {
    got = static_cast<std::size_t>(
        std::min<std::int64_t>(silence_left_, static_cast<std::int64_t>(frames)));
    std::fill(samples, samples + got * channels, 0.0f);
    silence_left_ -= static_cast<std::int64_t>(got);
  } else {
    for (;;) {
      // With 1500 frames to skip and 1024 per read, the first block is dropped whole and 476
      // frames of the second, leaving 548 to move to the front.
      got = read_resampled(samples, frames);
      if (got == 0 || skip_left_ == 0) break;
      const std::size_t skipped = static_cast<std::size_t>(
          std::min<std::int64_t>(skip_left_, static_cast<std::int64_t>(got)));
      skip_left_ -= static_cast<std::int64_t>(skipped);
      got -= skipped;
      std::copy(samples + skipped * channels, samples + (skipped + got) * channels, samples);
      if (got > 0) break;
    }
    if (got == 0 && ending_ == Ending::kWithTheVideo) {
      // The sound is over but frames_left_ is above 0 here, so the second call takes the silence
      // branch and does not come back to this point.
      silence_left_ = frames_left_;
      return read(samples, frames);
    }
  }
  frames_left_ -= static_cast<std::int64_t>(got);
  return got;
}
