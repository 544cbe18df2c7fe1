#pragma once
// One VP8 stream of a WebM file: its encoder and its one I420 picture, overwritten for every
// frame, and the block track that its packets go to.
#include <vpx/vpx_encoder.h>

#include <cstdint>

#include "core/options.h"
#include "encoders/vp8_quantizer_floor.h"
#include "encoders/vpx_packets.h"
#include "pixels/i420.h"

// The encoder context from a successful start until destroyed; a failed start leaves nothing.
class Vp8Encoder {
 public:
  explicit Vp8Encoder(const vpx_codec_enc_cfg_t& config);
  ~Vp8Encoder() { vpx_codec_destroy(&context_); }
  Vp8Encoder(const Vp8Encoder&) = delete;
  Vp8Encoder& operator=(const Vp8Encoder&) = delete;

  vpx_codec_ctx_t* get() { return &context_; }

 private:
  vpx_codec_ctx_t context_{};
};

// The one I420 picture of a stream, overwritten for every frame.
class I420Picture {
 public:
  I420Picture(std::int32_t width, std::int32_t height);
  ~I420Picture() { vpx_img_free(&image_); }
  I420Picture(const I420Picture&) = delete;
  I420Picture& operator=(const I420Picture&) = delete;

  vpx_image_t* get() { return &image_; }
  I420Planes planes() const;

 private:
  vpx_image_t image_{};
};

// Started with `config` and the preset's speed; where it spends far less than its target, with
// `undershoot_floor` under its quantizer (vp8_quantizer_floor.h). Declared encoder first, so the
// picture is freed before the encoder is destroyed.
class Vp8Stream {
 public:
  Vp8Stream(const vpx_codec_enc_cfg_t& config, const Options& options, unsigned undershoot_floor);

  vpx_codec_ctx_t* encoder() { return encoder_.get(); }
  I420Planes planes() const { return picture_.planes(); }

  // The frame's colour into the picture.
  void take_frame(const std::uint8_t* bgra, const Options& options);
  // Encodes the picture at `pts` for `duration`, on the codec's clock; raises "<phrase> failed:
  // ...".
  void encode(std::int64_t pts, std::int64_t duration, vpx_enc_frame_flags_t flags,
              const char* phrase);
  // Asks the encoder for what it still holds; raises like encode.
  void flush(std::int64_t pts, const char* phrase);
  // encode, or flush, then every packet ready into the track.
  void encode_and_write(std::int64_t pts, std::int64_t duration, vpx_enc_frame_flags_t flags,
                        const char* phrase, const WebmTrack& track);
  void flush_and_write(std::int64_t pts, const char* phrase, const WebmTrack& track);

 private:
  Vp8Encoder encoder_;
  I420Picture picture_;
  Vp8QuantizerFloor floor_;
};
