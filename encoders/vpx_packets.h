#pragma once
// VP8 packets into the WebM segment, at their presentation times.
#include <mkvmuxer/mkvmuxer.h>
#include <vpx/vpx_encoder.h>

#include <cstdint>

#include "encoders/frame_times.h"

// Where a run's blocks go: the segment, the video track's number and the run's time line, which
// turns the codec's times into block times.
struct WebmTrack {
  mkvmuxer::Segment* segment = nullptr;
  std::uint64_t number = 0;
  const FrameTimes* times = nullptr;
};

// One colour packet, with the alpha packet of the same time where there is one, into one block
// at the packet's time; where the frames are timed one by one the block carries its duration.
// Raises "A VP8 frame could not be added to WebM." when the segment refuses it.
void write_vp8_block(const vpx_codec_cx_pkt_t& colour, const vpx_codec_cx_pkt_t* alpha,
                     const WebmTrack& track);

// Moves every packet the encoder has ready into the segment, each in a block of its own.
void write_vpx_packets(vpx_codec_ctx_t* encoder, const WebmTrack& track);
