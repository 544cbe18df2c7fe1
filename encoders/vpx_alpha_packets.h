#pragma once
// A colour VP8 stream with its alpha stream, as WebM carries transparent video: each colour frame
// in a block whose BlockAdditional (BlockAddID 1) holds the alpha frame of the same time.
#include <mkvmuxer/mkvmuxer.h>
#include <vpx/vpx_encoder.h>

#include <cstdint>

// Called right after the colour encoder's call for presentation time `pts` (a frame or the
// flush): encodes `alpha_picture` (null for the flush) at `pts`, forced to a key frame when the
// colour packet is one so that both streams can be decoded from the same blocks, then adds every
// colour packet with its alpha packet to the segment at frame_time_ns. Raises "<phrase> failed:
// ..." when the alpha encoder fails, and "A VP8 frame could not be added to WebM." when the
// segment refuses a block or the two streams do not pair up.
void write_vpx_packets_with_alpha(vpx_codec_ctx_t* colour, vpx_codec_ctx_t* alpha,
                                  const vpx_image_t* alpha_picture, std::int64_t pts,
                                  const char* phrase, mkvmuxer::Segment* segment,
                                  std::uint64_t track_number, std::int32_t fps);
