#include "encoders/vp8_alpha_pair.h"

#include <stdexcept>

#include "core/failure.h"
#include "encoders/quality_preset.h"
#include "pixels/alpha_plane.h"

namespace {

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
  throw Failure(ErrorKind::kOutputWriteFailed, "A VP8 frame could not be added to WebM.");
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
    : colour_(colour_config, options, vp8_undershoot_floor(options)),
      // The alpha plane keeps libvpx's floor: it spends only what it needs, far under the colour's
      // target on most frames, and the presets' order is the colour stream's.
      alpha_(alpha_config(colour_config), options, colour_config.rc_min_quantizer) {}

void Vp8AlphaPair::take_frame(const std::uint8_t* bgra, const Options& options) {
  colour_.take_frame(bgra, options);
  convert_bgra_alpha_to_i420(bgra, options.width, options.height, alpha_.planes());
}

void Vp8AlphaPair::encode_and_write(std::int64_t pts, std::int64_t duration,
                                    vpx_enc_frame_flags_t flags, const char* phrase,
                                    const WebmTrack& track) {
  colour_.encode(pts, duration, flags, phrase);
  const vpx_codec_cx_pkt_t* colour = colour_packet();
  alpha_.encode(pts, duration, colour != nullptr && is_key(*colour) ? VPX_EFLAG_FORCE_KF : 0,
                phrase);
  write_block(colour, track);
}

void Vp8AlphaPair::flush_and_write(std::int64_t pts, const char* phrase, const WebmTrack& track) {
  colour_.flush(pts, phrase);
  const vpx_codec_cx_pkt_t* colour = colour_packet();
  alpha_.flush(pts, phrase);
  write_block(colour, track);
}

const vpx_codec_cx_pkt_t* Vp8AlphaPair::colour_packet() {
  // Without look-ahead the colour encoder has at most its one packet for `pts` ready; it stays
  // valid until the colour encoder's next call.
  vpx_codec_iter_t iterator = nullptr;
  const vpx_codec_cx_pkt_t* packet = next_frame_packet(colour_.encoder(), &iterator);
  if (packet != nullptr && next_frame_packet(colour_.encoder(), &iterator) != nullptr) {
    refuse_block();
  }
  return packet;
}

void Vp8AlphaPair::write_block(const vpx_codec_cx_pkt_t* colour, const WebmTrack& track) {
  vpx_codec_iter_t iterator = nullptr;
  const vpx_codec_cx_pkt_t* alpha = next_frame_packet(alpha_.encoder(), &iterator);
  if (colour == nullptr && alpha == nullptr) return;
  if (colour == nullptr || alpha == nullptr || alpha->data.frame.pts != colour->data.frame.pts ||
      next_frame_packet(alpha_.encoder(), &iterator) != nullptr) {
    refuse_block();
  }
  write_vp8_block(*colour, alpha, track);
}
