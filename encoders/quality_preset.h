#pragma once
// What each quality preset ("high", "balanced", "compact") means for each output format.
#include <cstdint>

#include "core/options.h"

// Bits per second for the two video formats: width * height * frame rate * factor, clamped to the
// preset's floor and ceiling, truncated.
std::uint32_t target_bitrate(const Options& options);

// libvpx VP8E_SET_CPUUSED value.
int vp8_speed(const Options& options);

// Whether libvpx may add key frames of its own choosing between the fixed ones (every kf_max_dist
// frames). At speed 5 its test, a jump in the share of intra-coded blocks, fires on flat shapes
// over a plain background, where up to every other frame became a key frame.
bool vp8_own_key_frames(const Options& options);

// The VP8 quantizer floor (rc_min_quantizer, 0 to 63) of a stream that spends far less than its
// target (vp8_quantizer_floor.h).
unsigned vp8_undershoot_floor(const Options& options);

struct WebpFrameSettings {
  float quality;
  int method;
  int alpha_quality;
};
WebpFrameSettings webp_frame_settings(const Options& options);
