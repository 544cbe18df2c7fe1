#pragma once
// The media framework's attribute stores and media types: typed values stored by key, set and
// read back the way the sink writer's callers and the writer itself use them. Each backend keeps
// its own objects in State.
#include <cstdint>
#include <memory>
#include <optional>

#include "core/status.h"

namespace platform {

enum class AttributeKey {
  // Creation attributes of a sink writer.
  kEnableHardwareTransforms,
  kDisableThrottling,
  // The most worker threads the encoder may use. The POSIX writer hands it to its encoder; the
  // Windows sink writer keeps creation attributes to itself, so there Media Foundation chooses.
  kEncoderThreads,
  // The units a second of the stream's time line, where sample times do not keep to the frame
  // rate. The POSIX writer times its stream in these units, rounded from the sample times, instead
  // of in frames; the Windows MPEG-4 sink takes the sample times as they are.
  kTimeScale,
  // Media type attributes.
  kMajorType,
  kSubtype,
  kAvgBitrate,
  kInterlaceMode,
  kFrameSize,         // width << 32 | height
  kFrameRate,         // numerator << 32 | denominator
  kPixelAspectRatio,  // numerator << 32 | denominator
  kDefaultStride,
  // Sound: the types of an AAC stream and of its 16-bit PCM input.
  kAudioSamplesPerSecond,
  kAudioNumChannels,
  kAudioBitsPerSample,
  kAudioBlockAlignment,
  kAudioAvgBytesPerSecond,
  kAacPayloadType,  // 0: raw AAC
};

// The GUID values that the media types carry.
enum class MediaGuid { kVideo, kH264, kRgb32, kAudio, kAac, kPcm };

constexpr std::uint32_t kInterlaceProgressive = 2;

// Packs two 32-bit halves the way frame sizes and ratios are stored.
constexpr std::uint64_t pack_halves(std::uint32_t upper, std::uint32_t lower) {
  return static_cast<std::uint64_t>(upper) << 32 | lower;
}

class Attributes {
 public:
  virtual ~Attributes();

  Status set_uint32(AttributeKey key, std::uint32_t value);
  Status set_uint64(AttributeKey key, std::uint64_t value);
  Status set_guid(AttributeKey key, MediaGuid value);

  // A value is found only when it was stored with the same type.
  std::optional<std::uint32_t> uint32(AttributeKey key) const;
  std::optional<std::uint64_t> uint64(AttributeKey key) const;
  std::optional<MediaGuid> guid(AttributeKey key) const;

  struct State;
  // For the rest of the backend.
  const State& state() const { return *state_; }

 protected:
  explicit Attributes(std::unique_ptr<State> state);

 private:
  friend Status create_attributes(std::unique_ptr<Attributes>&, std::uint32_t);
  std::unique_ptr<State> state_;
};

class MediaType : public Attributes {
 private:
  friend Status create_media_type(std::unique_ptr<MediaType>&);
  using Attributes::Attributes;
};

Status create_attributes(std::unique_ptr<Attributes>& attributes, std::uint32_t initial_size);
Status create_media_type(std::unique_ptr<MediaType>& type);

}  // namespace platform
