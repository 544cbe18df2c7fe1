#include "encoders/webm_encoder.h"

#include <vpx/vp8cx.h>

#include <optional>
#include <stdexcept>
#include <vector>

#include "core/failure.h"
#include "encoders/progress_lines.h"
#include "encoders/quality_preset.h"
#include "encoders/replace_output.h"
#include "encoders/vpx_alpha_packets.h"
#include "encoders/vpx_check.h"
#include "encoders/vpx_packets.h"
#include "encoders/wide_mkv_writer.h"
#include "frames/frame_path.h"
#include "frames/png_reader.h"
#include "pixels/alpha_plane.h"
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

// The one I420 picture of a stream, overwritten for every frame.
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

// One VP8 stream of the file: its encoder, started with `config` and the preset's speed, and its
// picture. Declared encoder first, so the picture is freed before the encoder is destroyed.
class Vp8Stream {
 public:
  Vp8Stream(const vpx_codec_enc_cfg_t& config, const Options& options)
      : encoder_(config), picture_(options.width, options.height) {
    check_vpx(vpx_codec_control(encoder_.get(), VP8E_SET_CPUUSED, vp8_speed(options)),
              "Set VP8 speed");
  }

  vpx_codec_ctx_t* encoder() { return encoder_.get(); }
  vpx_image_t* picture() { return picture_.get(); }
  I420Planes planes() const { return picture_.planes(); }

  // Encodes the picture at `pts`, or flushes when `picture` is null.
  void encode(const vpx_image_t* picture, std::int64_t pts, vpx_enc_frame_flags_t flags,
              const char* phrase) {
    check_vpx(vpx_codec_encode(encoder_.get(), picture, pts, 1, flags, VPX_DL_GOOD_QUALITY),
              phrase);
  }

 private:
  Vp8Encoder encoder_;
  I420Picture picture_;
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
  if (!track->SetColour(bt601_limited_range_colour()) ||
      (options.keep_alpha && !track->SetAlphaMode(mkvmuxer::VideoTrack::kAlpha))) {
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

// The alpha stream's settings: the colour stream's, rate target included (libvpx spends on a
// smooth alpha plane only what it needs, and the edges stay clean), with key frames only where
// the colour stream has them (they are forced there), so that both streams always decode from the
// same blocks.
vpx_codec_enc_cfg_t vp8_alpha_config(const Options& options) {
  vpx_codec_enc_cfg_t config = vp8_config(options);
  config.kf_mode = VPX_KF_DISABLED;
  return config;
}

}  // namespace

void encode_webm(const Options& options) {
  replace_output(options);
  // Declared in the order of acquisition, so every path releases the pictures and encoders, the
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

  Vp8Stream colour(vp8_config(options), options);
  std::optional<Vp8Stream> alpha;
  if (options.keep_alpha) alpha.emplace(vp8_alpha_config(options), options);
  // Every packet goes to the segment as soon as its frame is encoded; with alpha, each colour
  // packet waits in its encoder for the alpha packet of the same frame.
  const auto encode_and_write = [&](const bool frame, std::int64_t pts, vpx_enc_frame_flags_t flags,
                                    const char* phrase) {
    colour.encode(frame ? colour.picture() : nullptr, pts, flags, phrase);
    if (alpha) {
      write_vpx_packets_with_alpha(colour.encoder(), alpha->encoder(),
                                   frame ? alpha->picture() : nullptr, pts, phrase, &segment,
                                   track_number, options.fps);
    } else {
      write_vpx_packets(colour.encoder(), &segment, track_number, options.fps);
    }
  };

  ProgressLines progress(options);
  std::vector<std::uint8_t> frame;
  for (std::int32_t index = 0; index < options.frame_count; ++index) {
    read_png_bgra(*reader, frame_path(options, index), options.width, options.height, frame);
    convert_bgra_to_i420(frame.data(), options.width, options.height, colour.planes());
    if (alpha) {
      convert_bgra_alpha_to_i420(frame.data(), options.width, options.height, alpha->planes());
    }
    encode_and_write(true, index, index == 0 ? VPX_EFLAG_FORCE_KF : 0, "Encode VP8 frame");
    progress.frame_done(index + 1);
  }
  encode_and_write(false, options.frame_count, 0, "Flush VP8 encoder");
  if (!segment.Finalize()) {
    throw std::runtime_error("The WebM container could not be finalized.");
  }
}
