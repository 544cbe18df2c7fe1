#pragma once
#include <cstdint>
#include <memory>

#include "core/native_string.h"
#include "core/status.h"

namespace platform {

struct VideoFormat {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rate_numerator = 0;
  std::uint32_t rate_denominator = 0;
  // The clock of the stream's times, ticks a second as a fraction: the frame rate, unless the
  // frames keep to a time scale of their own.
  std::uint32_t ticks_numerator = 0;
  std::uint32_t ticks_denominator = 0;
  std::uint32_t aspect_numerator = 1;
  std::uint32_t aspect_denominator = 1;
  std::uint32_t bitrate = 0;
  std::uint32_t threads = 0;  // 0: the encoder chooses
};

// A sound stream: AAC-LC at the rate and channels of its 16-bit PCM input.
struct AudioFormat {
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bitrate = 0;
};

// The H.264 encoder and MP4 muxer behind the sink writer, with an AAC stream beside the video
// where the writer has one. The implementation lives in a module of
// its own (it pulls in the large media libraries, which the other formats never need) and is
// loaded the first time an MP4 file is created.
class H264Mp4Output {
 public:
  virtual ~H264Mp4Output() = default;

  virtual Status add_stream() = 0;
  // Opens the H.264 encoder for frames of `format`.
  virtual Status open_encoder(const VideoFormat& format) = 0;
  virtual Status write_header() = 0;
  // `bgra` holds one whole frame with rows of width * 4 bytes; times count the stream's ticks.
  virtual Status encode(const std::uint8_t* bgra, std::int64_t time, std::int64_t duration) = 0;
  // The sound stream, added after the video's, and its encoder.
  virtual Status add_audio_stream() = 0;
  virtual Status open_audio_encoder(const AudioFormat& format) = 0;
  // `samples`: `frames` sample frames of 16-bit PCM, the channels side by side, following those
  // before.
  virtual Status encode_audio(const std::int16_t* samples, std::size_t frames) = 0;
  // Drains the encoders, writes the index and closes the file.
  virtual Status finish() = 0;
  // The packets in the file so far; may be asked from any thread.
  virtual std::uint64_t packets_written() const = 0;
};

// Creates (or empties) the file at `path`; a failure says why, as opening the file would. Without
// the module, no H.264 encoder is available (kCodecNotFound).
Status create_h264_mp4_output(const NativeString& path, std::unique_ptr<H264Mp4Output>& output);

// The module's entry point, looked up by name when the module is loaded.
using CreateH264Mp4OutputFunction = Status (*)(const char* path, H264Mp4Output** output);
constexpr const char* kCreateH264Mp4OutputSymbol = "tovrin_create_h264_mp4_output";
constexpr const char* kH264Mp4ModuleName = "tovrin_h264_mp4.so";

}  // namespace platform
