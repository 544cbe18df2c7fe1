#pragma once
// The alpha of a BGRA frame as the I420 picture of a VP8 alpha stream: each alpha byte becomes
// the luma sample of its pixel, unchanged (decoders read the stream's luma back as alpha), and
// the chroma is neutral grey (128), which costs the encoder next to nothing. Width and height
// must be even; as with convert_bgra_to_i420, only the picture's areas are written.
#include <cstdint>

#include "pixels/i420.h"

void convert_bgra_alpha_to_i420(const std::uint8_t* bgra, int width, int height,
                                const I420Planes& out);
