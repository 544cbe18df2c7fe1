#pragma once
// Animated WebP output: every frame goes through libwebp's animation encoder (mixed lossy and
// lossless, looping forever, transparent background); the assembled file is written in one pass
// at the end, so the output exists only once the whole animation has been encoded.
#include "core/options.h"
#include "encoders/output_target.h"

void encode_webp(const Options& options, OutputTarget& target);
