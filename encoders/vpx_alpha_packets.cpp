/*
 * Pairs the packet that the colour encoder has ready with one that the alpha encoder makes here,
 * and adds both to the segment as a single block. The colour packet is fetched first, because its
 * key flag decides how the alpha picture is encoded. Both encoders must then yield one frame
 * packet with the same pts, or both none; any other outcome throws before the segment is touched.
 */
#include "encoders/vpx_alpha_packets.h"

#include <stdexcept>

#include "encoders/vpx_check.h"
#include "encoders/vpx_packets.h"

namespace {

// WebM's BlockAddID for alpha data.
constexpr std::uint64_t kAlphaAddId = 1;

// Skips packets of other kinds. The iterator keeps its place between calls, so a second call with
// it tells whether another frame packet follows.
const vpx_codec_cx_pkt_t* next_frame_packet(vpx_codec_ctx_t* encoder, vpx_codec_iter_t* iterator) {
  while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(encoder, iterator)) {
    if (packet->kind == VPX_CODEC_CX_FRAME_PKT) return packet;
  }
  return nullptr;
}

bool is_key(const vpx_codec_cx_pkt_t& packet) {
  return (packet.data.frame.flags & VPX_FRAME_IS_KEY) != 0;
}

[[noreturn]] void refuse_block() {
  throw std::runtime_error("A VP8 frame could not be added to WebM.");
}

}  // namespace

void write_vpx_packets_with_alpha(vpx_codec_ctx_t* colour, vpx_codec_ctx_t* alpha,
                                  const vpx_image_t* alpha_picture, std::int64_t pts,
                                  const char* phrase, mkvmuxer::Segment* segment,
                                  std::uint64_t track_number, std::int32_t fps) {
  // Without look-ahead the colour encoder has at most its one packet for `pts` ready; it stays
  // valid until the colour encoder's next call.
  vpx_codec_iter_t colour_iterator = nullptr;
  const vpx_codec_cx_pkt_t* colour_packet = next_frame_packet(colour, &colour_iterator);
  if (colour_packet != nullptr && next_frame_packet(colour, &colour_iterator) != nullptr) {
    refuse_block();
  }
  // With no colour packet, as when a flush yields nothing, no key frame is forced.
  const vpx_enc_frame_flags_t flags =
      colour_packet != nullptr && is_key(*colour_packet) ? VPX_EFLAG_FORCE_KF : 0;
  check_vpx(vpx_codec_encode(alpha, alpha_picture, pts, 1, flags, VPX_DL_GOOD_QUALITY), phrase);
  vpx_codec_iter_t alpha_iterator = nullptr;
  const vpx_codec_cx_pkt_t* alpha_packet = next_frame_packet(alpha, &alpha_iterator);
  if (colour_packet == nullptr && alpha_packet == nullptr) return;
  // The null tests must come first, since the later ones read both packets; the last one advances
  // the alpha iterator to find a surplus packet.
  if (colour_packet == nullptr || alpha_packet == nullptr ||
      alpha_packet->data.frame.pts != colour_packet->data.frame.pts ||
      next_frame_packet(alpha, &alpha_iterator) != nullptr) {
    refuse_block();
  }
  // The block has one key flag, taken from the colour packet; the forced flag above makes it hold
  // for the alpha frame too.
  if (!segment->AddFrameWithAdditional(
          static_cast<const std::uint8_t*>(colour_packet->data.frame.buf),
          colour_packet->data.frame.sz,
          static_cast<const std::uint8_t*>(alpha_packet->data.frame.buf),
          alpha_packet->data.frame.sz, kAlphaAddId, track_number,
          frame_time_ns(colour_packet->data.frame.pts, fps), is_key(*colour_packet))) {
    refuse_block();
  }
}
