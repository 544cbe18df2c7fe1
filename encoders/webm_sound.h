#pragma once
// The sound track of a WebM file: an Opus track beside the video, its blocks added in time order
// between the video's, so the muxer interleaves them cluster by cluster. A sound shorter than the
// video is followed by silence to the video's end: libwebm holds the last sound block back until
// the next cluster and starts that cluster at the block's time, so a sound that ended long before
// a later frame would put that frame out of the cluster's reach (32767 time codes).
#include <mkvmuxer/mkvmuxer.h>

#include <cstdint>
#include <memory>

#include "core/options.h"
#include "encoders/frame_times.h"
#include "encoders/opus_track.h"
#include "platform/sound_source.h"
#include "sound/sound_track.h"

class WebmSound {
 public:
  // Adds the track to the segment; raises "The WebM audio track could not be created." where
  // the muxer refuses it.
  WebmSound(std::unique_ptr<platform::SoundSource> source, const Options& options,
            const FrameTimes& times, mkvmuxer::Segment& segment);

  // Adds every block that starts before `time_ns`; raises "An Opus packet could not be added to
  // WebM." where the muxer refuses one.
  void write_until(std::uint64_t time_ns);
  // Adds the rest.
  void write_rest() { write_until(UINT64_MAX); }

 private:
  mkvmuxer::Segment& segment_;
  SoundTrack sound_;
  OpusTrack opus_;
  std::uint64_t track_number_ = 0;
};
