/*
 * Feeds Opus packets into the WebM segment in step with the video. The constructor sets up the
 * source, the encoder and the track, whose number each later block carries. The caller then moves
 * a time limit forward, and packets that start at or after it stay queued for the next call.
 */
#include "encoders/webm_sound.h"

#include <stdexcept>
#include <utility>

#include "core/failure.h"

namespace {

// What a decoder needs to run in before a seek target to play it right (Opus: 80 ms).
constexpr std::uint64_t kSeekPreRollNs = 80000000;

}  // namespace

WebmSound::WebmSound(std::unique_ptr<platform::SoundSource> source, const Options& options,
                     const FrameTimes& times, mkvmuxer::Segment& segment)
    : segment_(segment),
      sound_(std::move(source), kOpusRate, options.audio_offset_ms,
             times.sample_frames(options.frame_count, kOpusRate),
             SoundTrack::Ending::kWithTheVideo),
      opus_(sound_, options) {
  // The muxer returns track number 0 when it cannot add the track, so 0 is never looked up.
  track_number_ = segment.AddAudioTrack(kOpusRate, sound_.channels(), 0);
  auto* track = track_number_ == 0
                    ? nullptr
                    : static_cast<mkvmuxer::AudioTrack*>(segment.GetTrackByNumber(track_number_));
  const std::vector<std::uint8_t> header = opus_.header();
  if (track == nullptr || !track->SetCodecPrivate(header.data(), header.size())) {
    throw Failure(ErrorKind::kCodecFailed, "The WebM audio track could not be created.");
  }
  track->set_codec_id(mkvmuxer::Tracks::kOpusCodecId);
  track->set_codec_delay(opus_.codec_delay_ns());
  track->set_seek_pre_roll(kSeekPreRollNs);
}

void WebmSound::write_until(std::uint64_t time_ns) {
  // The limit is exclusive: with packets at 0, 20 and 40 ms and a limit of 40 ms, the first two
  // are written and the third waits.
  while (opus_.has_packet() && opus_.next_time_ns() < time_ns) {
    const OpusTrack::Packet packet = opus_.take();
    mkvmuxer::Frame block;
    bool made = block.Init(packet.bytes.data(), packet.bytes.size());
    block.set_track_number(track_number_);
    block.set_timestamp(packet.time_ns);
    block.set_is_key(true);
    // Only a packet with samples to cut from its end carries this element.
    if (packet.discard_padding_ns > 0) block.set_discard_padding(packet.discard_padding_ns);
    if (!made || !segment_.AddGenericFrame(&block)) {
      throw Failure(ErrorKind::kOutputWriteFailed, "An Opus packet could not be added to WebM.");
    }
  }
}
