#pragma once
// The WebM run: the frame directory as one VP8 video track in a WebM file.
#include "core/options.h"

// Replaces the output, then reads, converts and encodes every frame and finalises the file. Raises
// on the first failure after releasing what it holds; a partly written file stays.
void encode_webm(const Options& options);
