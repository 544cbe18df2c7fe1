#include "encoders/webm_encoder.h"

#include <vpx/vp8cx.h>

#include <stdexcept>
#include <vector>

#include "core/failure.h"
#include "encoders/codec_threads.h"
#include "encoders/frame_loop.h"
#include "encoders/frame_times.h"
#include "encoders/quality_preset.h"
#include "encoders/vp8_alpha_pair.h"
#include "encoders/vp8_stream.h"
#include "encoders/vpx_check.h"
#include "encoders/webm_sound.h"
#include "encoders/wide_mkv_writer.h"
#include "sound/open_sound.h"

namespace {

constexpr const char* kNotFinalized = "The WebM container could not be finalized.";

// The pictures hold BT.601 limited-range bytes of sRGB frames. Players take untagged HD video as
// BT.709, so the track says so in full: matrix BT.601, primaries and transfer BT.709.
mkvmuxer::Colour bt601_limited_range_colour() {
  mkvmuxer::Colour colour;
  colour.set_matrix_coefficients(mkvmuxer::Colour::kSmpte170MMc);
  colour.set_range(mkvmuxer::Colour::kBroadcastRange);
  colour.set_primaries(mkvmuxer::Colour::kIturBt709P);
  colour.set_transfer_characteristics(mkvmuxer::Colour::kIturBt709Tc);
  return colour;
}

std::uint64_t add_vp8_track(mkvmuxer::Segment& segment, const Options& options,
                            const FrameTimes& times) {
  const std::uint64_t track_number = segment.AddVideoTrack(options.width, options.height, 0);
  auto* track = track_number == 0
                    ? nullptr
                    : static_cast<mkvmuxer::VideoTrack*>(segment.GetTrackByNumber(track_number));
  if (track == nullptr)
    throw Failure(ErrorKind::kCodecFailed, "The WebM VP8 video track could not be created.");
  track->set_codec_id(mkvmuxer::Tracks::kVp8CodecId);
  // Frames timed one by one carry their durations in their blocks instead.
  if (times.default_duration_ns() != 0) track->set_default_duration(times.default_duration_ns());
  if (!track->SetColour(bt601_limited_range_colour()) ||
      (options.keep_alpha && !track->SetAlphaMode(mkvmuxer::VideoTrack::kAlpha))) {
    throw Failure(ErrorKind::kCodecFailed, "The WebM VP8 video track could not be created.");
  }
  return track_number;
}

// Every frame, then the flush, through the stream (a Vp8Stream, or a Vp8AlphaPair), each frame's
// packets into the track as soon as it is encoded; then the segment is finalised, while the
// streams still exist, and the file closed.
// The sound, where there is one, goes in between: after each frame, the sound up to the next
// frame's start.
template <class Streams>
void encode_and_finalize(FrameLoop& frames, const Options& options, Streams& streams,
                         const WebmTrack& track, WebmSound* sound, WideMkvWriter& writer) {
  const FrameTimes& times = *track.times;
  const auto encode = [&](std::int32_t index, std::vector<std::uint8_t>& bgra) {
    streams.take_frame(bgra.data(), options);
    streams.encode_and_write(times.codec_time(index), times.codec_duration(index),
                             index == 0 ? VPX_EFLAG_FORCE_KF : 0, "Encode VP8 frame", track);
    if (sound != nullptr) sound->write_until(times.block_time_ns(index + 1));
  };
  const auto finish = [&] {
    streams.flush_and_write(times.codec_time(options.frame_count), "Flush VP8 encoder", track);
    if (sound != nullptr) sound->write_rest();
    if (!track.segment->Finalize()) throw Failure(ErrorKind::kOutputWriteFailed, kNotFinalized);
    // Late write errors (a network share, a disk quota) come with the close: the file is not
    // whole.
    if (!writer.close()) throw Failure(ErrorKind::kOutputWriteFailed, kNotFinalized);
  };
  frames.run(encode, finish);
}

}  // namespace

vpx_codec_enc_cfg_t vp8_config(const Options& options, const FrameTimes& times) {
  vpx_codec_enc_cfg_t config;
  check_vpx(vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0),
            "Initialize VP8 settings");
  config.g_threads = static_cast<unsigned>(codec_threads(options));
  config.g_w = static_cast<unsigned>(options.width);
  config.g_h = static_cast<unsigned>(options.height);
  // A tick of the codec's clock is its time base.
  const FrameRate ticks = times.codec_ticks_per_second();
  config.g_timebase.num = ticks.seconds;
  config.g_timebase.den = ticks.frames;
  config.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
  config.g_lag_in_frames = 0;
  config.rc_target_bitrate = target_bitrate(options) / 1000;
  // Equal distances leave only the fixed key frames.
  if (!vp8_own_key_frames(options)) config.kf_min_dist = config.kf_max_dist;
  return config;
}

void encode_webm(const Options& options, OutputTarget& target) {
  // The sound file is opened first: a missing one leaves the old output in place.
  std::unique_ptr<platform::SoundSource> sound_file =
      options.audio_file ? open_sound(*options.audio_file) : nullptr;
  const platform::Status ready = target.prepare();
  if (ready != platform::kOk) throw Failure(output_failure_kind(ready), kWebmNotCreated);
  // Declared in the order of acquisition, so every path releases the pictures and encoders, the
  // segment, the writer (closing the file, unless a finished run closed it) and the frames' reader,
  // in that order.
  FrameLoop frames(options);
  WideMkvWriter writer(target);
  mkvmuxer::Segment segment;
  if (!segment.Init(&writer)) {
    throw Failure(ErrorKind::kCodecFailed, "The WebM muxer could not be initialized.");
  }
  segment.set_mode(mkvmuxer::Segment::kFile);
  segment.OutputCues(true);
  const FrameTimes times(options);
  segment.GetSegmentInfo()->set_timecode_scale(times.webm_timecode_scale());
  const WebmTrack track{&segment, add_vp8_track(segment, options, times), &times};
  // The segment lasts until the last frame ends: the muxer would end it where the last frame
  // starts, since no block of a steady rate carries a duration.
  segment.set_duration(times.segment_duration());
  std::unique_ptr<WebmSound> sound;
  if (sound_file)
    sound = std::make_unique<WebmSound>(std::move(sound_file), options, times, segment);

  const vpx_codec_enc_cfg_t config = vp8_config(options, times);
  if (options.keep_alpha) {
    Vp8AlphaPair streams(config, options);
    encode_and_finalize(frames, options, streams, track, sound.get(), writer);
  } else {
    Vp8Stream stream(config, options, vp8_undershoot_floor(options));
    encode_and_finalize(frames, options, stream, track, sound.get(), writer);
  }
}
