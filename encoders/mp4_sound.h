#pragma once
// The sound stream of an MP4 file: AAC-LC through the sink writer's second stream, fed with
// 16-bit PCM at 44.1 or 48 kHz (the file's own rate where it is one of them, else 48 kHz,
// resampled), written after each frame up to the next frame's start so that the file
// interleaves them. The AAC encoder's priming is the writer's to take back (an edit list).
#include <cstdint>
#include <memory>
#include <vector>

#include "core/options.h"
#include "encoders/frame_times.h"
#include "platform/media_sink.h"
#include "platform/sound_source.h"
#include "sound/sound_track.h"

// Bytes a second, as Media Foundation's AAC encoder takes them (12000, 16000, 20000 or 24000):
// stereo high 24000 (192 kbit/s), balanced 20000, compact 16000; mono 16000, 12000, 12000.
std::uint32_t aac_bytes_per_second(const Options& options, std::int32_t channels);

class Mp4Sound {
 public:
  Mp4Sound(std::unique_ptr<platform::SoundSource> source, const Options& options,
           const FrameTimes& times);

  // Adds the AAC stream and its PCM input to the writer, before writing begins.
  void add_stream(platform::SinkWriter& writer, const Options& options);
  // Writes the sound up to `media_time` (100-ns units), or all that is left.
  void write_until(platform::SinkWriter& writer, std::int64_t media_time);
  void write_rest(platform::SinkWriter& writer) { write_until(writer, INT64_MAX); }

 private:
  static std::int32_t rate_for(std::int32_t file_rate);

  std::int32_t rate_;
  SoundTrack sound_;
  std::uint32_t stream_index_ = 0;
  std::int64_t written_frames_ = 0;
  bool ended_ = false;
  std::vector<float> block_;
  std::vector<std::int16_t> pcm_;
};
