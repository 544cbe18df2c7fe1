#include "platform/media_sink.h"

#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/media_time.h"
#include "platform/posix/media/encode_worker.h"
#include "platform/posix/media/h264_mp4_output.h"
#include "platform/posix/media/media_sample_state.h"

namespace platform {
namespace {

enum class Phase { kNoStream, kStreamAdded, kInputSet, kWriting, kFinalized };

constexpr std::uint32_t upper_half(std::uint64_t value) {
  return static_cast<std::uint32_t>(value >> 32);
}
constexpr std::uint32_t lower_half(std::uint64_t value) {
  return static_cast<std::uint32_t>(value);
}

// The picture description shared by both types, or nothing if the type is not progressive
// video of `subtype` with an even size and a positive frame rate and aspect ratio.
std::optional<VideoFormat> video_format(const MediaType& type, MediaGuid subtype) {
  const auto size = type.uint64(AttributeKey::kFrameSize);
  const auto rate = type.uint64(AttributeKey::kFrameRate);
  const auto aspect = type.uint64(AttributeKey::kPixelAspectRatio).value_or(pack_halves(1, 1));
  const auto interlace = type.uint32(AttributeKey::kInterlaceMode);
  if (type.guid(AttributeKey::kMajorType) != MediaGuid::kVideo ||
      type.guid(AttributeKey::kSubtype) != subtype || !size || !rate ||
      interlace.value_or(kInterlaceProgressive) != kInterlaceProgressive) {
    return std::nullopt;
  }
  VideoFormat format;
  format.width = upper_half(*size);
  format.height = lower_half(*size);
  format.rate_numerator = upper_half(*rate);
  format.rate_denominator = lower_half(*rate);
  format.aspect_numerator = upper_half(aspect);
  format.aspect_denominator = lower_half(aspect);
  const bool even_size =
      format.width > 0 && format.height > 0 && format.width % 2 == 0 && format.height % 2 == 0;
  // libavcodec keeps ratios as signed ints.
  const auto fits = [](std::uint32_t value) { return value > 0 && value <= 0x7FFFFFFF; };
  if (!even_size || !fits(format.rate_numerator) || !fits(format.rate_denominator) ||
      !fits(format.aspect_numerator) || !fits(format.aspect_denominator)) {
    return std::nullopt;
  }
  return format;
}

// The sound of an audio type of `subtype` (AAC out, 16-bit PCM in), or nothing: one or two
// channels at a rate the AAC encoder takes.
std::optional<AudioFormat> audio_format(const MediaType& type, MediaGuid subtype) {
  const auto rate = type.uint32(AttributeKey::kAudioSamplesPerSecond);
  const auto channels = type.uint32(AttributeKey::kAudioNumChannels);
  const auto bits = type.uint32(AttributeKey::kAudioBitsPerSample);
  if (type.guid(AttributeKey::kMajorType) != MediaGuid::kAudio ||
      type.guid(AttributeKey::kSubtype) != subtype || !rate || !channels || bits != 16u ||
      (*rate != 44100 && *rate != 48000) || *channels < 1 || *channels > 2) {
    return std::nullopt;
  }
  AudioFormat format;
  format.rate = *rate;
  format.channels = *channels;
  return format;
}

std::uint64_t frame_bytes(const VideoFormat& format) {
  return static_cast<std::uint64_t>(format.width) * format.height * 4;
}

}  // namespace

struct SinkWriter::State {
  std::unique_ptr<H264Mp4Output> output;
  VideoFormat format;
  std::uint32_t threads = 0;
  std::uint32_t time_scale = 0;  // 0: the stream's times count frames
  Phase phase = Phase::kNoStream;
  // The sound stream, index 1, where one was added, and whether its input type is set.
  std::optional<AudioFormat> audio;
  bool audio_input_set = false;
  // Between writing begun and finalized; goes before the output it encodes into.
  std::unique_ptr<EncodeWorker> worker;
};

SinkWriter::SinkWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
SinkWriter::~SinkWriter() = default;

Status create_sink_writer_from_url(const NativeString& url, const Attributes* attributes,
                                   std::unique_ptr<SinkWriter>& writer) {
  std::unique_ptr<SinkWriter::State> state(new (std::nothrow) SinkWriter::State());
  if (!state) return kOutOfMemory;
  if (attributes != nullptr) {
    state->threads = attributes->uint32(AttributeKey::kEncoderThreads).value_or(0);
    state->time_scale = attributes->uint32(AttributeKey::kTimeScale).value_or(0);
  }
  const Status created = create_h264_mp4_output(url, state->output);
  if (created < 0) return created;
  writer.reset(new (std::nothrow) SinkWriter(std::move(state)));
  return writer ? kOk : kOutOfMemory;
}

Status SinkWriter::add_stream(const MediaType& output_type, std::uint32_t& stream_index) {
  State& state = *state_;
  // The sound stream comes after the video's, before writing begins.
  if (output_type.guid(AttributeKey::kMajorType) == MediaGuid::kAudio) {
    if (state.phase == Phase::kNoStream || state.phase == Phase::kWriting ||
        state.phase == Phase::kFinalized || state.audio) {
      return kInvalidRequest;
    }
    auto format = audio_format(output_type, MediaGuid::kAac);
    const auto bytes_per_second = output_type.uint32(AttributeKey::kAudioAvgBytesPerSecond);
    if (!format || !bytes_per_second || *bytes_per_second == 0) return kInvalidMediaType;
    const Status added = state.output->add_audio_stream();
    if (added < 0) return added;
    format->bitrate = *bytes_per_second * 8;
    state.audio = format;
    stream_index = 1;
    return kOk;
  }
  if (state.phase != Phase::kNoStream) return kInvalidRequest;
  const auto format = video_format(output_type, MediaGuid::kH264);
  const auto bitrate = output_type.uint32(AttributeKey::kAvgBitrate);
  if (!format || !bitrate || *bitrate == 0) return kInvalidMediaType;
  // libavcodec keeps its time base as signed ints too.
  if (state.time_scale > 0x7FFFFFFF) return kInvalidArgument;
  const Status added = state.output->add_stream();
  if (added < 0) return added;
  state.format = *format;
  state.format.bitrate = *bitrate;
  state.format.threads = state.threads;
  state.format.ticks_numerator = state.time_scale != 0 ? state.time_scale : format->rate_numerator;
  state.format.ticks_denominator = state.time_scale != 0 ? 1 : format->rate_denominator;
  state.phase = Phase::kStreamAdded;
  stream_index = 0;
  return kOk;
}

Status SinkWriter::set_input_media_type(std::uint32_t stream_index, const MediaType& input_type) {
  State& state = *state_;
  if (stream_index == 1) {
    if (!state.audio || state.audio_input_set || state.phase == Phase::kWriting ||
        state.phase == Phase::kFinalized) {
      return kInvalidRequest;
    }
    const auto format = audio_format(input_type, MediaGuid::kPcm);
    if (!format || format->rate != state.audio->rate || format->channels != state.audio->channels) {
      return kInvalidMediaType;
    }
    const Status opened = state.output->open_audio_encoder(*state.audio);
    if (opened < 0) return opened;
    state.audio_input_set = true;
    return kOk;
  }
  if (state.phase != Phase::kStreamAdded) return kInvalidRequest;
  if (stream_index != 0) return kInvalidArgument;
  const auto format = video_format(input_type, MediaGuid::kRgb32);
  const auto& out = state.format;
  // Rows must run top to bottom without gaps, as the frames are handed over unchanged.
  const auto stride = input_type.uint32(AttributeKey::kDefaultStride);
  if (!format || format->width != out.width || format->height != out.height ||
      format->rate_numerator != out.rate_numerator ||
      format->rate_denominator != out.rate_denominator ||
      (stride && *stride != static_cast<std::uint64_t>(out.width) * 4)) {
    return kInvalidMediaType;
  }
  const Status opened = state.output->open_encoder(out);
  if (opened < 0) return opened;
  state.phase = Phase::kInputSet;
  return kOk;
}

Status SinkWriter::begin_writing() {
  State& state = *state_;
  if (state.phase != Phase::kInputSet || (state.audio && !state.audio_input_set)) {
    return kInvalidRequest;
  }
  const Status begun = state.output->write_header();
  if (begun < 0) return begun;
  try {
    state.worker = std::make_unique<EncodeWorker>(*state.output);
  } catch (const std::system_error&) {
    return kOutOfMemory;
  }
  state.phase = Phase::kWriting;
  return kOk;
}

Status SinkWriter::write_sample(std::uint32_t stream_index, const Sample& sample) {
  State& state = *state_;
  if (state.phase != Phase::kWriting) return kInvalidRequest;
  const auto& buffer = sample.state().buffer;
  // Sound goes on where the last samples ended, as the MPEG-4 sink lays a stream's samples.
  if (stream_index == 1 && state.audio) {
    const std::uint64_t frame = 2ull * state.audio->channels;
    if (!buffer || buffer->current_length() == 0 || buffer->current_length() % frame != 0) {
      return kInvalidArgument;
    }
    return state.worker->push_audio(buffer, buffer->current_length() / frame);
  }
  if (stream_index != 0 || !buffer || !sample.time() ||
      buffer->current_length() != frame_bytes(state.format)) {
    return kInvalidArgument;
  }
  const auto ticks = [&](std::int64_t time) {
    return ticks_at(time, state.format.ticks_numerator, state.format.ticks_denominator);
  };
  const std::int64_t duration = sample.duration() ? ticks(*sample.duration()) : 1;
  return state.worker->push(buffer, ticks(*sample.time()), duration);
}

Status SinkWriter::samples_in_file(std::uint32_t stream_index, std::uint64_t& count) {
  if (stream_index != 0) return kInvalidArgument;
  count = state_->output->packets_written();
  return kOk;
}

Status SinkWriter::finalize() {
  State& state = *state_;
  if (state.phase != Phase::kWriting) return kInvalidRequest;
  state.phase = Phase::kFinalized;
  const Status encoded = state.worker->drain();
  state.worker.reset();
  if (encoded < 0) return encoded;
  return state.output->finish();
}

}  // namespace platform
