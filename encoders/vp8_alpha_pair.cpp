#include "encoders/vp8_alpha_pair.h"

#include <stdexcept>

#include "encoders/frame_times.h"
#include "pixels/alpha_plane.h"

namespace {

// WebM's BlockAddID for alpha data.
constexpr std::uint64_t kAlphaAddId = 1;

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

// The colour stream's settings, rate target included (libvpx spends on a smooth alpha plane only
// what it needs, and the edges stay clean), with key frames only where they are forced.
vpx_codec_enc_cfg_t alpha_config(const vpx_codec_enc_cfg_t& colour_config) {
  vpx_codec_enc_cfg_t config = colour_config;
  config.kf_mode = VPX_KF_DISABLED;
  return config;
}

}  // namespace

Vp8AlphaPair::Vp8AlphaPair(const vpx_codec_enc_cfg_t& colour_config, const Options& options)
    : colour_(colour_config, options), alpha_(alpha_config(colour_config), options) {}

void Vp8AlphaPair::take_frame(const std::uint8_t* bgra, const Options& options) {
  colour_.take_frame(bgra, options);
  convert_bgra_alpha_to_i420(bgra, options.width, options.height, alpha_.planes());
}

void Vp8AlphaPair::encode_and_write(bool frame, std::int64_t pts, vpx_enc_frame_flags_t flags,
                                    const char* phrase, const WebmTrack& track) {
  colour_.encode(frame, pts, flags, phrase);
  // Without look-ahead the colour encoder has at most its one packet for `pts` ready; it stays
  // valid until the colour encoder's next call.
  vpx_codec_iter_t colour_iterator = nullptr;
  const vpx_codec_cx_pkt_t* colour_packet = next_frame_packet(colour_.encoder(), &colour_iterator);
  if (colour_packet != nullptr &&
      next_frame_packet(colour_.encoder(), &colour_iterator) != nullptr) {
    refuse_block();
  }
  alpha_.encode(frame, pts,
                colour_packet != nullptr && is_key(*colour_packet) ? VPX_EFLAG_FORCE_KF : 0,
                phrase);
  vpx_codec_iter_t alpha_iterator = nullptr;
  const vpx_codec_cx_pkt_t* alpha_packet = next_frame_packet(alpha_.encoder(), &alpha_iterator);
  if (colour_packet == nullptr && alpha_packet == nullptr) return;
  if (colour_packet == nullptr || alpha_packet == nullptr ||
      alpha_packet->data.frame.pts != colour_packet->data.frame.pts ||
      next_frame_packet(alpha_.encoder(), &alpha_iterator) != nullptr) {
    refuse_block();
  }
  if (!track.segment->AddFrameWithAdditional(
          static_cast<const std::uint8_t*>(colour_packet->data.frame.buf),
          colour_packet->data.frame.sz,
          static_cast<const std::uint8_t*>(alpha_packet->data.frame.buf),
          alpha_packet->data.frame.sz, kAlphaAddId, track.number,
          frame_time_ns(colour_packet->data.frame.pts, track.fps), is_key(*colour_packet))) {
    refuse_block();
  }
}
