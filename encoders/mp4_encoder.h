#pragma once
#include "core/options.h"
#include "encoders/output_target.h"

// Encodes the run's frames as H.264 in an MP4 file through the media sink writer: RGB32 samples
// in, the writer converts, encodes and muxes them.
void encode_mp4(const Options& options, OutputTarget& target);
