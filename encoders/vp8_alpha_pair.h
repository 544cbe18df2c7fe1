#pragma once
// A colour VP8 stream with its alpha stream, as WebM carries transparent video: each colour frame
// in a block whose BlockAdditional (BlockAddID 1) holds the alpha frame of the same time. The
// alpha stream has key frames exactly where the colour stream has them, so both decode from the
// same blocks.
#include "encoders/vp8_stream.h"

class Vp8AlphaPair {
 public:
  // The alpha stream takes the colour stream's settings but places no key frames of its own.
  Vp8AlphaPair(const vpx_codec_enc_cfg_t& colour_config, const Options& options);

  // The frame's colour and its alpha into the two pictures.
  void take_frame(const std::uint8_t* bgra, const Options& options);
  // Encodes both pictures at `pts` (or flushes both) and adds each colour packet with its alpha
  // packet to the track. Raises "<phrase> failed: ..." when an encoder fails, and "A VP8 frame
  // could not be added to WebM." when the segment refuses a block or the two streams do not pair
  // up.
  void encode_and_write(std::int64_t pts, std::int64_t duration, vpx_enc_frame_flags_t flags,
                        const char* phrase, const WebmTrack& track);
  void flush_and_write(std::int64_t pts, const char* phrase, const WebmTrack& track);

 private:
  // The colour stream's one packet for `pts`, null when it has none.
  const vpx_codec_cx_pkt_t* colour_packet();
  // The alpha stream's packet beside `colour` into one block.
  void write_block(const vpx_codec_cx_pkt_t* colour, const WebmTrack& track);

  Vp8Stream colour_;
  Vp8Stream alpha_;
};
