#pragma once
// VP8 packets into the WebM segment, at their presentation times.
#include <mkvmuxer/mkvmuxer.h>
#include <vpx/vpx_encoder.h>

#include <cstdint>

// Where a run's blocks go: the segment, the video track's number and the frame rate that turns
// presentation times into block times.
struct WebmTrack {
  mkvmuxer::Segment* segment = nullptr;
  std::uint64_t number = 0;
  std::int32_t fps = 0;
};

// Moves every packet the encoder has ready into the segment, at frame_time_ns. Raises
// "A VP8 frame could not be added to WebM." when the segment refuses one.
void write_vpx_packets(vpx_codec_ctx_t* encoder, mkvmuxer::Segment* segment,
                       std::uint64_t track_number, std::int32_t fps);
