#pragma once
// VP8 packets into the WebM segment, at their presentation times.
#include <mkvmuxer/mkvmuxer.h>
#include <vpx/vpx_encoder.h>

#include <cstdint>

// The time of presentation time `pts` in a time base of 1/fps second: round(pts * 1e9 / fps) ns,
// halves away from zero. Frame 1's time is the track's default duration.
std::uint64_t frame_time_ns(std::int64_t pts, std::int32_t fps);

// Moves every packet the encoder has ready into the segment, at frame_time_ns. Raises
// "A VP8 frame could not be added to WebM." when the segment refuses one.
void write_vpx_packets(vpx_codec_ctx_t* encoder, mkvmuxer::Segment* segment,
                       std::uint64_t track_number, std::int32_t fps);
