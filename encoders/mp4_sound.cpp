#include "encoders/mp4_sound.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/failure.h"
#include "encoders/writer_samples.h"
#include "platform/media_time.h"
#include "platform/media_types.h"

namespace {

using platform::AttributeKey;
using platform::MediaGuid;

constexpr std::size_t kSampleFrames = 4096;

std::unique_ptr<platform::MediaType> sound_type(MediaGuid subtype, std::int32_t rate,
                                                std::int32_t channels,
                                                std::uint32_t bytes_per_second,
                                                const char* create) {
  std::unique_ptr<platform::MediaType> type;
  check(platform::create_media_type(type), create);
  const auto set = [&](AttributeKey key, std::uint32_t value) {
    check(type->set_uint32(key, value), "Set sound type");
  };
  check(type->set_guid(AttributeKey::kMajorType, MediaGuid::kAudio), "Set sound type");
  check(type->set_guid(AttributeKey::kSubtype, subtype), "Set sound type");
  set(AttributeKey::kAudioBitsPerSample, 16);
  set(AttributeKey::kAudioSamplesPerSecond, static_cast<std::uint32_t>(rate));
  set(AttributeKey::kAudioNumChannels, static_cast<std::uint32_t>(channels));
  if (subtype == MediaGuid::kAac) {
    set(AttributeKey::kAudioAvgBytesPerSecond, bytes_per_second);
    set(AttributeKey::kAacPayloadType, 0);
  } else {
    set(AttributeKey::kAudioBlockAlignment, static_cast<std::uint32_t>(2 * channels));
    set(AttributeKey::kAudioAvgBytesPerSecond, static_cast<std::uint32_t>(2 * channels * rate));
  }
  return type;
}

// 100-ns units of a sample frame's start.
std::int64_t media_time_of(std::int64_t frames, std::int32_t rate) {
  return (frames * platform::kMediaTimeUnitsPerSecond + rate / 2) / rate;
}

}  // namespace

std::uint32_t aac_bytes_per_second(const Options& options, std::int32_t channels) {
  if (options.quality == NATIVE_TEXT("high")) return channels == 2 ? 24000 : 16000;
  if (options.quality == NATIVE_TEXT("compact")) return channels == 2 ? 16000 : 12000;
  return channels == 2 ? 20000 : 12000;
}

std::int32_t Mp4Sound::rate_for(std::int32_t file_rate) {
  return file_rate == 44100 ? 44100 : 48000;
}

Mp4Sound::Mp4Sound(std::unique_ptr<platform::SoundSource> source, const Options& options,
                   const FrameTimes& times)
    : rate_(rate_for(source->rate())),
      sound_(std::move(source), rate_, options.audio_offset_ms,
             times.sample_frames(options.frame_count, rate_)) {
  block_.resize(kSampleFrames * static_cast<std::size_t>(sound_.channels()));
  pcm_.resize(block_.size());
}

void Mp4Sound::add_stream(platform::SinkWriter& writer, const Options& options) {
  const std::int32_t channels = sound_.channels();
  const auto output = sound_type(MediaGuid::kAac, rate_, channels,
                                 aac_bytes_per_second(options, channels), "Create AAC output type");
  check_writer(writer.add_stream(*output, stream_index_), "Add AAC output stream");
  const auto input = sound_type(MediaGuid::kPcm, rate_, channels, 0, "Create PCM input type");
  check_writer(writer.set_input_media_type(stream_index_, *input), "Configure PCM sound input");
}

void Mp4Sound::write_until(platform::SinkWriter& writer, std::int64_t media_time) {
  const std::int64_t target = media_time == INT64_MAX
                                  ? INT64_MAX
                                  : (media_time * rate_ + platform::kMediaTimeUnitsPerSecond / 2) /
                                        platform::kMediaTimeUnitsPerSecond;
  const auto channels = static_cast<std::size_t>(sound_.channels());
  while (!ended_ && written_frames_ < target) {
    const auto want =
        static_cast<std::size_t>(std::min<std::int64_t>(target - written_frames_, kSampleFrames));
    const std::size_t got = sound_.read(block_.data(), want);
    if (got == 0) {
      ended_ = true;
      break;
    }
    for (std::size_t i = 0; i < got * channels; ++i) {
      const float scaled = std::nearbyint(std::clamp(block_[i], -1.0f, 1.0f) * 32767.0f);
      pcm_[i] = static_cast<std::int16_t>(scaled);
    }
    const std::int64_t time = media_time_of(written_frames_, rate_);
    written_frames_ += static_cast<std::int64_t>(got);
    write_writer_sample(writer, stream_index_, reinterpret_cast<const std::uint8_t*>(pcm_.data()),
                        static_cast<std::uint32_t>(got * channels * 2), time,
                        media_time_of(written_frames_, rate_) - time, kSoundPhrases);
  }
}
