#include "encoders/vp8_quantizer_floor.h"

#include "encoders/vpx_check.h"

namespace {

// Judged on a second of film at a time: shorter, and a key frame's bytes decide alone.
constexpr double kWindowSeconds = 1.0;
// Far under the target: libvpx's VBR keeps within a few percent of it where it binds.
constexpr double kUndershoot = 0.5;
// Near the target again: the preset's floor would hold the stream back.
constexpr double kNearTarget = 0.9;

}  // namespace

Vp8QuantizerFloor::Vp8QuantizerFloor(const vpx_codec_enc_cfg_t& config, unsigned undershoot_floor)
    : config_(config),
      own_floor_(config.rc_min_quantizer),
      undershoot_floor_(undershoot_floor),
      target_bits_per_second_(config.rc_target_bitrate * 1000.0),
      seconds_per_tick_(static_cast<double>(config.g_timebase.num) / config.g_timebase.den) {}

void Vp8QuantizerFloor::after_frame(vpx_codec_ctx_t* encoder, std::int64_t duration) {
  if (undershoot_floor_ == own_floor_) return;
  vpx_codec_iter_t iterator = nullptr;
  while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(encoder, &iterator)) {
    if (packet->kind == VPX_CODEC_CX_FRAME_PKT) window_bits_ += packet->data.frame.sz * 8.0;
  }
  window_seconds_ += static_cast<double>(duration) * seconds_per_tick_;
  if (window_seconds_ < kWindowSeconds) return;
  const double share = window_bits_ / (target_bits_per_second_ * window_seconds_);
  window_bits_ = 0;
  window_seconds_ = 0;
  if (share < kUndershoot && config_.rc_min_quantizer == own_floor_) {
    set_floor(encoder, undershoot_floor_);
  } else if (share > kNearTarget && config_.rc_min_quantizer != own_floor_) {
    set_floor(encoder, own_floor_);
  }
}

void Vp8QuantizerFloor::set_floor(vpx_codec_ctx_t* encoder, unsigned floor) {
  config_.rc_min_quantizer = floor;
  check_vpx(vpx_codec_enc_config_set(encoder, &config_), "Set VP8 quantizer floor");
}
