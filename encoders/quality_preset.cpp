#include "encoders/quality_preset.h"

#include <algorithm>

namespace {

struct Preset {
  double bitrate_factor;
  double bitrate_floor;
  double bitrate_ceiling;
  int vp8_speed;
  bool vp8_own_key_frames;
  unsigned vp8_undershoot_floor;
  WebpFrameSettings webp;
};

// Under the good-quality deadline libvpx takes speeds above 5 as 5: balanced and compact differ in
// their VP8 only by their targets.
constexpr Preset kHigh{0.1, 2000000.0, 40000000.0, 2, true, 0, {92.0f, 6, 100}};
constexpr Preset kBalanced{0.06, 1500000.0, 25000000.0, 5, false, 20, {80.0f, 4, 100}};
constexpr Preset kCompact{0.035, 1000000.0, 15000000.0, 7, false, 24, {65.0f, 4, 100}};

const Preset& preset_of(const Options& options) {
  if (options.quality == NATIVE_TEXT("high")) return kHigh;
  if (options.quality == NATIVE_TEXT("compact")) return kCompact;
  return kBalanced;
}

}  // namespace

std::uint32_t target_bitrate(const Options& options) {
  const Preset& preset = preset_of(options);
  double value = static_cast<double>(options.width) * static_cast<double>(options.height);
  // A whole rate is exactly its double; the fraction of other rates is rounded once.
  value =
      value * (static_cast<double>(options.fps.frames) / static_cast<double>(options.fps.seconds));
  value = value * preset.bitrate_factor;
  value = std::max(preset.bitrate_floor, value);
  value = std::min(preset.bitrate_ceiling, value);
  return static_cast<std::uint32_t>(value);
}

int vp8_speed(const Options& options) { return preset_of(options).vp8_speed; }

unsigned vp8_undershoot_floor(const Options& options) {
  return preset_of(options).vp8_undershoot_floor;
}

bool vp8_own_key_frames(const Options& options) { return preset_of(options).vp8_own_key_frames; }

WebpFrameSettings webp_frame_settings(const Options& options) { return preset_of(options).webp; }
