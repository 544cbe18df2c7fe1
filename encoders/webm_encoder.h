#pragma once
// The WebM run: the frame directory as one VP8 video track in a WebM file.
#include <vpx/vpx_encoder.h>

#include "core/options.h"
#include "encoders/frame_times.h"
#include "encoders/output_target.h"

// The VP8 settings of the run's streams (the colour stream and the alpha stream alike), on the
// run's time line; the codec floor benchmark encodes with them too.
vpx_codec_enc_cfg_t vp8_config(const Options& options, const FrameTimes& times);

// Clears the way for the output, then reads, converts and encodes every frame and finalises the
// file. Raises on the first failure after releasing what it holds; a partly written file stays.
void encode_webm(const Options& options, OutputTarget& target);
