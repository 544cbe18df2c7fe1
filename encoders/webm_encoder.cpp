#include "encoders/webm_encoder.h"

#include <vpx/vp8cx.h>

#include <stdexcept>
#include <vector>

#include "core/failure.h"
#include "encoders/progress_lines.h"
#include "encoders/quality_preset.h"
#include "encoders/replace_output.h"
#include "encoders/vpx_check.h"
#include "encoders/vpx_packets.h"
#include "encoders/wide_mkv_writer.h"
#include "frames/frame_path.h"
#include "frames/png_reader.h"
#include "pixels/i420.h"

namespace {

// The encoder context from a successful start until destroyed; a failed start leaves nothing.
class Vp8Encoder {
 public:
  explicit Vp8Encoder(const vpx_codec_enc_cfg_t& config) {
    check_vpx(vpx_codec_enc_init(&context_, vpx_codec_vp8_cx(), &config, 0), "Start VP8 encoder");
  }
  ~Vp8Encoder() { vpx_codec_destroy(&context_); }
  Vp8Encoder(const Vp8Encoder&) = delete;
  Vp8Encoder& operator=(const Vp8Encoder&) = delete;

  vpx_codec_ctx_t* get() { return &context_; }

 private:
  vpx_codec_ctx_t context_{};
};

// The one I420 picture of a run, overwritten for every frame.
class I420Picture {
 public:
  I420Picture(std::int32_t width, std::int32_t height) {
    if (vpx_img_alloc(&image_, VPX_IMG_FMT_I420, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 1) == nullptr) {
      throw std::runtime_error("The VP8 frame buffer could not be allocated.");
    }
  }
  ~I420Picture() { vpx_img_free(&image_); }
  I420Picture(const I420Picture&) = delete;
  I420Picture& operator=(const I420Picture&) = delete;

  vpx_image_t* get() { return &image_; }
  I420Planes planes() const {
    return {image_.planes[VPX_PLANE_Y], image_.planes[VPX_PLANE_U], image_.planes[VPX_PLANE_V],
            image_.stride[VPX_PLANE_Y], image_.stride[VPX_PLANE_U], image_.stride[VPX_PLANE_V]};
  }

 private:
  vpx_image_t image_{};
};

// The pictures hold BT.601 limited-range bytes of sRGB frames. Players take untagged HD video as
// BT.709, so the track says so in full: matrix BT.601, primaries and transfer BT.709.
mkvmuxer::Colour bt601_limited_range_colour() {
  mkvmuxer::Colour colour;
  colour.set_matrix_coefficients(mkvmuxer::Colour::kSmpte170MMc);
  colour.set_range(mkvmuxer::Colour::kBroadcastRange);
  colour.set_primaries(mkvmuxer::Colour::kIturBt709P);
  colour.set_transfer_characteristics(mkvmuxer::Colour::kIturBt709Tc);
  return colour;
}

std::uint64_t add_vp8_track(mkvmuxer::Segment& segment, const Options& options) {
  const std::uint64_t track_number = segment.AddVideoTrack(options.width, options.height, 0);
  auto* track = track_number == 0
                    ? nullptr
                    : static_cast<mkvmuxer::VideoTrack*>(segment.GetTrackByNumber(track_number));
  if (track == nullptr) throw std::runtime_error("The WebM VP8 video track could not be created.");
  track->set_codec_id(mkvmuxer::Tracks::kVp8CodecId);
  track->set_default_duration(frame_time_ns(1, options.fps));
  if (!track->SetColour(bt601_limited_range_colour())) {
    throw std::runtime_error("The WebM VP8 video track could not be created.");
  }
  return track_number;
}

vpx_codec_enc_cfg_t vp8_config(const Options& options) {
  vpx_codec_enc_cfg_t config;
  check_vpx(vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0),
            "Initialize VP8 settings");
  config.g_threads = 4;
  config.g_w = static_cast<unsigned>(options.width);
  config.g_h = static_cast<unsigned>(options.height);
  config.g_timebase.num = 1;
  config.g_timebase.den = options.fps;
  config.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
  config.g_lag_in_frames = 0;
  config.rc_target_bitrate = target_bitrate(options) / 1000;
  return config;
}

}  // namespace

void encode_webm(const Options& options) {
  replace_output(options.output);
  // Declared in the order of acquisition, so every path releases the picture, the encoder, the
  // segment, the writer (closing the file) and the frame reader, in that order.
  const FrameReader reader = create_frame_reader();
  WideMkvWriter writer(options.output);
  mkvmuxer::Segment segment;
  if (!segment.Init(&writer)) {
    throw std::runtime_error("The WebM muxer could not be initialized.");
  }
  segment.set_mode(mkvmuxer::Segment::kFile);
  segment.OutputCues(true);
  const std::uint64_t track_number = add_vp8_track(segment, options);

  Vp8Encoder encoder(vp8_config(options));
  I420Picture picture(options.width, options.height);
  check_vpx(vpx_codec_control(encoder.get(), VP8E_SET_CPUUSED, vp8_speed(options)),
            "Set VP8 speed");

  ProgressLines progress(options);
  std::vector<std::uint8_t> frame;
  for (std::int32_t index = 0; index < options.frame_count; ++index) {
    read_png_bgra(*reader, frame_path(options, index), options.width, options.height, frame);
    convert_bgra_to_i420(frame.data(), options.width, options.height, picture.planes());
    check_vpx(vpx_codec_encode(encoder.get(), picture.get(), index, 1,
                               index == 0 ? VPX_EFLAG_FORCE_KF : 0, VPX_DL_GOOD_QUALITY),
              "Encode VP8 frame");
    write_vpx_packets(encoder.get(), &segment, track_number, options.fps);
    progress.frame_done(index + 1);
  }
  check_vpx(
      vpx_codec_encode(encoder.get(), nullptr, options.frame_count, 1, 0, VPX_DL_GOOD_QUALITY),
      "Flush VP8 encoder");
  write_vpx_packets(encoder.get(), &segment, track_number, options.fps);
  if (!segment.Finalize()) {
    throw std::runtime_error("The WebM container could not be finalized.");
  }
}
