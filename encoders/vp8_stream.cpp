#include "encoders/vp8_stream.h"

#include <vpx/vp8cx.h>

#include <stdexcept>

#include "core/failure.h"
#include "encoders/quality_preset.h"
#include "encoders/vpx_check.h"
#include "encoders/vpx_packets.h"

Vp8Encoder::Vp8Encoder(const vpx_codec_enc_cfg_t& config) {
  check_vpx(vpx_codec_enc_init(&context_, vpx_codec_vp8_cx(), &config, 0), "Start VP8 encoder");
}

I420Picture::I420Picture(std::int32_t width, std::int32_t height) {
  if (vpx_img_alloc(&image_, VPX_IMG_FMT_I420, static_cast<unsigned>(width),
                    static_cast<unsigned>(height), 1) == nullptr) {
    throw Failure(ErrorKind::kOutOfMemory, "The VP8 frame buffer could not be allocated.");
  }
}

I420Planes I420Picture::planes() const {
  return {image_.planes[VPX_PLANE_Y], image_.planes[VPX_PLANE_U], image_.planes[VPX_PLANE_V],
          image_.stride[VPX_PLANE_Y], image_.stride[VPX_PLANE_U], image_.stride[VPX_PLANE_V]};
}

Vp8Stream::Vp8Stream(const vpx_codec_enc_cfg_t& config, const Options& options,
                     unsigned undershoot_floor)
    : encoder_(config), picture_(options.width, options.height), floor_(config, undershoot_floor) {
  check_vpx(vpx_codec_control(encoder_.get(), VP8E_SET_CPUUSED, vp8_speed(options)),
            "Set VP8 speed");
}

void Vp8Stream::take_frame(const std::uint8_t* bgra, const Options& options) {
  convert_bgra_to_i420(bgra, options.width, options.height, planes());
}

void Vp8Stream::encode(std::int64_t pts, std::int64_t duration, vpx_enc_frame_flags_t flags,
                       const char* phrase) {
  check_vpx(vpx_codec_encode(encoder_.get(), picture_.get(), pts,
                             static_cast<unsigned long>(duration), flags, VPX_DL_GOOD_QUALITY),
            phrase);
  floor_.after_frame(encoder_.get(), duration);
}

void Vp8Stream::flush(std::int64_t pts, const char* phrase) {
  check_vpx(vpx_codec_encode(encoder_.get(), nullptr, pts, 1, 0, VPX_DL_GOOD_QUALITY), phrase);
}

void Vp8Stream::encode_and_write(std::int64_t pts, std::int64_t duration,
                                 vpx_enc_frame_flags_t flags, const char* phrase,
                                 const WebmTrack& track) {
  encode(pts, duration, flags, phrase);
  write_vpx_packets(encoder_.get(), track);
}

void Vp8Stream::flush_and_write(std::int64_t pts, const char* phrase, const WebmTrack& track) {
  flush(pts, phrase);
  write_vpx_packets(encoder_.get(), track);
}
