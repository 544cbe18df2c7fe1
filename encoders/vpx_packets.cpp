/*
 * Drains an encoder's finished packets into muxer blocks, one block per compressed frame, with a
 * single check for block building and adding.
 */
#include "encoders/vpx_packets.h"

#include <stdexcept>

#include "core/failure.h"

namespace {

// WebM's BlockAddID for alpha data.
constexpr std::uint64_t kAlphaAddId = 1;

}  // namespace

void write_vp8_block(const vpx_codec_cx_pkt_t& colour, const vpx_codec_cx_pkt_t* alpha,
                     const WebmTrack& track) {
  const auto& frame = colour.data.frame;
  mkvmuxer::Frame block;
  bool made = block.Init(static_cast<const std::uint8_t*>(frame.buf), frame.sz);
  // A failed copy of the colour bytes skips the alpha and stays in made until the check below, so
  // an incomplete block never reaches the segment.
  if (made && alpha != nullptr) {
    made = block.AddAdditionalData(static_cast<const std::uint8_t*>(alpha->data.frame.buf),
                                   alpha->data.frame.sz, kAlphaAddId);
  }
  block.set_track_number(track.number);
  block.set_timestamp(track.times->block_time_ns_at(frame.pts));
  block.set_is_key((frame.flags & VPX_FRAME_IS_KEY) != 0);
  if (track.times->timed_one_by_one())
    block.set_duration(track.times->block_duration_ns_at(frame.pts));
  if (!made || !track.segment->AddGenericFrame(&block)) {
    throw Failure(ErrorKind::kOutputWriteFailed, "A VP8 frame could not be added to WebM.");
  }
}

void write_vpx_packets(vpx_codec_ctx_t* encoder, const WebmTrack& track) {
  vpx_codec_iter_t iterator = nullptr;
  // A null iterator starts at the first waiting packet, and the loop ends when the encoder returns
  // null.
  while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(encoder, &iterator)) {
    // The encoder can also return packets that hold no frame, such as statistics; those are
    // skipped.
    if (packet->kind == VPX_CODEC_CX_FRAME_PKT) write_vp8_block(*packet, nullptr, track);
  }
}
