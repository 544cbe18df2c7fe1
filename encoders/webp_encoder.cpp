#include "encoders/webp_encoder.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/failure.h"
#include "encoders/frame_loop.h"
#include "encoders/frame_times.h"
#include "encoders/quality_preset.h"
#include "encoders/webp_owners.h"
#include "platform/files.h"

namespace {

// No single write carries more than this, whatever the size of the file.
constexpr std::size_t kMaxWriteBytes = 16777216;

constexpr const char* kNotWritten = "The animation output could not be written.";

AnimEncoderOwner create_anim_encoder(const Options& options) {
  WebPAnimEncoderOptions anim_options;
  if (!WebPAnimEncoderOptionsInit(&anim_options)) {
    throw Failure(ErrorKind::kCodecFailed, "Animated WebP options could not be initialized.");
  }
  anim_options.anim_params.bgcolor = 0;
  anim_options.anim_params.loop_count = 0;
  anim_options.allow_mixed = 1;
  AnimEncoderOwner encoder(WebPAnimEncoderNew(options.width, options.height, &anim_options));
  if (!encoder)
    throw Failure(ErrorKind::kCodecFailed, "Animated WebP encoder could not be created.");
  return encoder;
}

WebPConfig frame_config(const Options& options) {
  WebPConfig config;
  if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 75.0f)) {
    throw Failure(ErrorKind::kCodecFailed,
                  "Animated WebP frame settings could not be initialized.");
  }
  const WebpFrameSettings settings = webp_frame_settings(options);
  config.quality = settings.quality;
  config.alpha_quality = settings.alpha_quality;
  config.method = settings.method;
  if (!WebPValidateConfig(&config)) {
    throw Failure(ErrorKind::kCodecFailed, "Animated WebP frame settings are invalid.");
  }
  return config;
}

// Little-endian BGRA bytes are exactly libwebp's 32-bit ARGB words, so the picture can use the
// frame's own pixels instead of a copy: one full-frame copy and its memory less per frame. The
// encoder copies what it keeps before it returns.
bool attach_pixels(WebPPicture& picture, std::vector<std::uint8_t>& bgra, std::int32_t width) {
  if constexpr (std::endian::native == std::endian::little) {
    picture.argb = reinterpret_cast<std::uint32_t*>(bgra.data());
    picture.argb_stride = width;
    return true;
  } else {
    return WebPPictureImportBGRA(&picture, bgra.data(), width * 4) != 0;
  }
}

// Whole milliseconds; the run's checks keep the end of the animation within an int.
int timestamp_ms(const FrameTimes& times, std::int32_t index) {
  return static_cast<int>(times.milliseconds(index));
}

void add_frame(WebPAnimEncoder* encoder, const WebPConfig& config, std::vector<std::uint8_t>& bgra,
               const Options& options, int timestamp) {
  // The picture lives on the stack for one frame's turn; its owner frees what the library added.
  WebPPicture picture{};
  if (!WebPPictureInit(&picture)) {
    throw Failure(ErrorKind::kCodecFailed, "Animated WebP picture could not be initialized.");
  }
  const PictureOwner picture_owner(&picture);
  picture.use_argb = 1;
  picture.width = options.width;
  picture.height = options.height;
  const bool added = attach_pixels(picture, bgra, options.width) &&
                     WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
  if (!added) {
    const char* library_text = WebPAnimEncoderGetError(encoder);
    std::string message = "Animated WebP frame encoding failed. ";
    if (library_text != nullptr) message += library_text;
    throw Failure(ErrorKind::kCodecFailed, message);
  }
}

constexpr const char* kNotCreated = "The animation output could not be created.";

void write_animation(OutputTarget& target, const std::uint8_t* bytes, std::size_t size) {
  platform::Status status = platform::kOk;
  platform::OutputFile file = target.open(status);
  if (!file.is_open()) throw Failure(output_failure_kind(status), kNotCreated);
  for (std::size_t position = 0; position < size;) {
    const std::size_t chunk = std::min(size - position, kMaxWriteBytes);
    if (!file.write(bytes + position, chunk)) {
      file.close();
      throw Failure(ErrorKind::kOutputWriteFailed, kNotWritten);
    }
    position += chunk;
  }
  // Late write errors (a network share, a disk quota) come with the close.
  if (file.close() != platform::kOk) throw Failure(ErrorKind::kOutputWriteFailed, kNotWritten);
}

}  // namespace

// Owners are declared in acquisition order, so leaving the scope (on success or failure)
// releases the assembled bytes (after write_animation has closed the file), then the encoder,
// then the frames' reader.
void encode_webp(const Options& options, OutputTarget& target) {
  // The file is written at the end; a folder that is not there is found before the first frame.
  const platform::Status ready = target.prepare();
  if (ready != platform::kOk) throw Failure(output_failure_kind(ready), kNotCreated);
  FrameLoop frames(options);
  const AnimEncoderOwner encoder = create_anim_encoder(options);
  const WebPConfig config = frame_config(options);
  const FrameTimes times(options);

  const auto add = [&](std::int32_t index, std::vector<std::uint8_t>& bgra) {
    add_frame(encoder.get(), config, bgra, options, timestamp_ms(times, index));
  };
  const auto assemble_and_write = [&] {
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp_ms(times, options.frame_count),
                            nullptr)) {
      throw Failure(ErrorKind::kCodecFailed,
                    "Animated WebP final frame duration could not be written.");
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    const WebPDataOwner assembled_owner(&assembled);
    if (!WebPAnimEncoderAssemble(encoder.get(), &assembled)) {
      throw Failure(ErrorKind::kCodecFailed, "Animated WebP output could not be assembled.");
    }
    write_animation(target, assembled.bytes, assembled.size);
  };
  frames.run(add, assemble_and_write);
}
