/*
 * Drains one encoder after an encode or flush call, adding each compressed frame to the segment as
 * its own block and throwing at the first one refused.
 */
#include "encoders/vpx_packets.h"

#include <stdexcept>

#include "encoders/frame_times.h"

void write_vpx_packets(vpx_codec_ctx_t* encoder, mkvmuxer::Segment* segment,
                       std::uint64_t track_number, std::int32_t fps) {
  // Starting from null gives the first ready packet; the library advances the iterator until
  // nothing is left.
  vpx_codec_iter_t iterator = nullptr;
  while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(encoder, &iterator)) {
    if (packet->kind != VPX_CODEC_CX_FRAME_PKT) continue;
    if (!segment->AddFrame(static_cast<const std::uint8_t*>(packet->data.frame.buf),
                           packet->data.frame.sz, track_number,
                           frame_time_ns(packet->data.frame.pts, fps),
                           (packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0)) {
      throw std::runtime_error("A VP8 frame could not be added to WebM.");
    }
  }
}
