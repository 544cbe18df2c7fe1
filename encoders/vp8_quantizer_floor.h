#pragma once
// What a preset does where its stream spends far less than its target: flat shapes over a plain
// background, still frames, where the rate control sits at libvpx's quantizer floor and the target
// never binds. There the speed of balanced and compact spends more bits at that floor than high's
// speed does, so the presets' sizes would run backwards. Once a stream has spent under half its
// target for a second of film, its floor moves to the preset's own (high: finer, so that high stays
// the largest; balanced and compact: coarser); once it spends near its target again, the floor
// goes back. A run whose rate control keeps near its target never moves it: its bytes are
// libvpx's own.
#include <vpx/vpx_encoder.h>

#include <cstdint>

class Vp8QuantizerFloor {
 public:
  // `config` as the encoder was started; `undershoot_floor` the preset's floor for a stream that
  // spends far less than its target (the config's own: the floor never moves).
  Vp8QuantizerFloor(const vpx_codec_enc_cfg_t& config, unsigned undershoot_floor);

  // After each frame that the encoder has taken, with its duration on the codec's clock: counts
  // the bytes the encoder handed back for it (its packets stay for whoever writes them). May
  // change the encoder's floor; raises "Set VP8 quantizer floor failed: ..." where libvpx refuses.
  void after_frame(vpx_codec_ctx_t* encoder, std::int64_t duration);

 private:
  void set_floor(vpx_codec_ctx_t* encoder, unsigned floor);

  vpx_codec_enc_cfg_t config_;
  const unsigned own_floor_;
  const unsigned undershoot_floor_;
  const double target_bits_per_second_;
  const double seconds_per_tick_;
  // The last second of film: what it spent and how long it lasted.
  double window_bits_ = 0;
  double window_seconds_ = 0;
};
