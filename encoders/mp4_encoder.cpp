#include "encoders/mp4_encoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/failure.h"
#include "encoders/codec_threads.h"
#include "encoders/frame_loop.h"
#include "encoders/frame_times.h"
#include "encoders/mp4_sound.h"
#include "encoders/quality_preset.h"
#include "encoders/writer_samples.h"
#include "platform/media_sink.h"
#include "platform/media_time.h"
#include "sound/open_sound.h"

namespace {

using platform::AttributeKey;
using platform::MediaGuid;

std::unique_ptr<platform::Attributes> create_writer_attributes(const Options& options,
                                                               const FrameTimes& times) {
  std::unique_ptr<platform::Attributes> attributes;
  check(platform::create_attributes(attributes, 2), "Create encoder attributes");
  check(attributes->set_uint32(AttributeKey::kEnableHardwareTransforms, 1),
        "Enable Windows encoder transforms");
  check(attributes->set_uint32(AttributeKey::kDisableThrottling, 1), "Disable encoder throttling");
  // Without the host's figure the encoder counts the CPUs itself (libx264 those of the affinity
  // mask), as it always has.
  if (options.threads > 0) {
    check(attributes->set_uint32(AttributeKey::kEncoderThreads,
                                 static_cast<std::uint32_t>(codec_threads(options))),
          "Limit encoder threads");
  }
  // Frames timed one by one fall off the rate's grid: the file counts milliseconds instead.
  if (times.timed_one_by_one()) {
    check(attributes->set_uint32(AttributeKey::kTimeScale,
                                 static_cast<std::uint32_t>(times.codec_ticks_per_second().frames)),
          "Set MP4 time scale");
  }
  return attributes;
}

std::uint64_t frame_size(const Options& options) {
  return platform::pack_halves(static_cast<std::uint32_t>(options.width),
                               static_cast<std::uint32_t>(options.height));
}

std::uint64_t frame_rate(const Options& options) {
  return platform::pack_halves(static_cast<std::uint32_t>(options.fps.frames),
                               static_cast<std::uint32_t>(options.fps.seconds));
}

std::unique_ptr<platform::MediaType> create_output_type(const Options& options) {
  std::unique_ptr<platform::MediaType> type;
  check(platform::create_media_type(type), "Create H.264 output type");
  check(type->set_guid(AttributeKey::kMajorType, MediaGuid::kVideo), "Set output major type");
  check(type->set_guid(AttributeKey::kSubtype, MediaGuid::kH264), "Set H.264 output subtype");
  check(type->set_uint32(AttributeKey::kAvgBitrate, target_bitrate(options)), "Set H.264 bitrate");
  check(type->set_uint32(AttributeKey::kInterlaceMode, platform::kInterlaceProgressive),
        "Set progressive output");
  check(type->set_uint64(AttributeKey::kFrameSize, frame_size(options)), "Set output frame size");
  check(type->set_uint64(AttributeKey::kFrameRate, frame_rate(options)), "Set output frame rate");
  check(type->set_uint64(AttributeKey::kPixelAspectRatio, platform::pack_halves(1, 1)),
        "Set output pixel aspect ratio");
  return type;
}

std::unique_ptr<platform::MediaType> create_input_type(const Options& options) {
  std::unique_ptr<platform::MediaType> type;
  check(platform::create_media_type(type), "Create RGB input type");
  check(type->set_guid(AttributeKey::kMajorType, MediaGuid::kVideo), "Set input major type");
  check(type->set_guid(AttributeKey::kSubtype, MediaGuid::kRgb32), "Set RGB32 input subtype");
  check(type->set_uint32(AttributeKey::kInterlaceMode, platform::kInterlaceProgressive),
        "Set progressive input");
  check(
      type->set_uint32(AttributeKey::kDefaultStride, static_cast<std::uint32_t>(options.width) * 4),
      "Set RGB32 stride");
  check(type->set_uint64(AttributeKey::kFrameSize, frame_size(options)), "Set input frame size");
  check(type->set_uint64(AttributeKey::kFrameRate, frame_rate(options)), "Set input frame rate");
  check(type->set_uint64(AttributeKey::kPixelAspectRatio, platform::pack_halves(1, 1)),
        "Set input pixel aspect ratio");
  return type;
}

// Hands one BGRA frame to the writer as an RGB32 sample: the byte layouts are the same, so the
// bytes go over unchanged and the alpha byte is ignored. The caller frees the frame next.
void write_frame(platform::SinkWriter& writer, std::uint32_t stream_index,
                 const std::vector<std::uint8_t>& bgra, std::int64_t time, std::int64_t duration) {
  write_writer_sample(writer, stream_index, bgra.data(), static_cast<std::uint32_t>(bgra.size()),
                      time, duration, kFramePhrases);
}

// The writer creates the file: its status says why it could not, or that the writer itself
// failed.
void check_created(platform::Status status) {
  switch (status) {
    case platform::kPathNotFound:
    case platform::kAccessDenied:
    case platform::kSharingViolation:
    case platform::kFileExists:
    case platform::kDiskFull:
      check(status, "Create MP4 sink writer", output_failure_kind(status));
      break;
    default:
      check_writer(status, "Create MP4 sink writer");
  }
}

}  // namespace

void encode_mp4(const Options& options, OutputTarget& target) {
  // The sound file is opened first: a missing one leaves the old output in place.
  std::unique_ptr<platform::SoundSource> sound_file =
      options.audio_file ? open_sound(*options.audio_file) : nullptr;
  check_created(target.prepare());
  FrameLoop frames(options);
  const FrameTimes times(options);
  std::unique_ptr<Mp4Sound> sound;
  if (sound_file) sound = std::make_unique<Mp4Sound>(std::move(sound_file), options, times);
  auto attributes = create_writer_attributes(options, times);
  std::unique_ptr<platform::SinkWriter> writer;
  check_created(
      platform::create_sink_writer_from_url(target.writer_path(), attributes.get(), writer));
  auto output_type = create_output_type(options);
  std::uint32_t stream_index = 0;
  check_writer(writer->add_stream(*output_type, stream_index), "Add H.264 output stream");
  auto input_type = create_input_type(options);
  check_writer(writer->set_input_media_type(stream_index, *input_type),
               "Configure RGB32 encoder input");
  if (sound) sound->add_stream(*writer, options);
  check_writer(writer->begin_writing(), "Begin MP4 encoding");
  // The writer keeps what it needs of the types and attributes.
  input_type.reset();
  output_type.reset();
  attributes.reset();

  const auto write = [&](std::int32_t index, const std::vector<std::uint8_t>& bgra) {
    write_frame(*writer, stream_index, bgra, times.media_time(index), times.media_duration(index));
    if (sound) sound->write_until(*writer, times.media_time(index + 1));
  };
  const auto finalize = [&] {
    if (sound) sound->write_rest(*writer);
    check_writer(writer->finalize(), "Finalize MP4");
  };
  // The encoder holds frames in its look-ahead: the file has what the writer has written.
  const auto frames_in_file = [&](std::int32_t taken) {
    std::uint64_t written = 0;
    if (writer->samples_in_file(stream_index, written) < 0) return taken;
    return static_cast<std::int32_t>(
        std::min<std::uint64_t>(written, static_cast<std::uint64_t>(taken)));
  };
  frames.run(write, finalize, frames_in_file);
}
